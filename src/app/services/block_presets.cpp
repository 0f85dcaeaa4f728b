#include "services/block_presets.h"

#include "l10n/l10n.h"
#include "services/backup_file.h"
#include "services/backup_file_io.h"
#include "services/errors.h"
#include "services/utf8.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr qsizetype maxValues = 512;
const std::string formatName = "brevado-block";

[[noreturn]] void invalidPreset()
{
    throw FormatError(QStringLiteral("Invalid block preset"));
}

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

bool isWordChar(QChar c)
{
    return isAsciiLetterOrDigit(c) || c == QLatin1Char('_');
}

bool isKind(const QString &kind)
{
    return !kind.isEmpty() && std::all_of(kind.begin(), kind.end(), isWordChar);
}

// A path below the block: segments separated by one backslash, each a letter or digit followed
// by letters, digits or underscores.
bool isValuePath(const QString &path)
{
    for (const QString &segment : path.split(QLatin1Char('\\'))) {
        if (segment.isEmpty() || !isAsciiLetterOrDigit(segment.front())
            || !std::all_of(segment.begin(), segment.end(), isWordChar))
            return false;
    }
    return true;
}

// The text form of an optional member: a string as it is, another value as its JSON text, ""
// when absent or null.
QString textOf(const Json &object, const char *key)
{
    const Json *value = json::member(object, key);
    return !value || value->is_null() ? QString() : json::valueText(*value);
}

QStringList blockFileExtensions()
{
    return {QStringLiteral("json")};
}

[[noreturn]] void blockFileTooLarge()
{
    throw FormatError(QStringLiteral("Invalid block preset file"));
}

// The library edit of put: the preset replaces every one with its id, at the end.
std::function<void(QList<BlockPreset> &)> putting(const BlockPreset &preset)
{
    return [preset](QList<BlockPreset> &presets) {
        presets.removeIf([&preset](const BlockPreset &p) { return p.id() == preset.id(); });
        presets.append(preset);
    };
}

QString textOfJson(const QList<BlockPreset> &presets)
{
    Json list = Json::array();
    for (const BlockPreset &preset : presets)
        list.push_back(preset.toJson());
    return json::text(list);
}

} // namespace

const QString BlockPresetLibrary::documentName = QStringLiteral("block-presets");

BlockPreset::BlockPreset(QString id, QString name, QString kind, QString model, QString firmware, Json values)
    : m_id(std::move(id)),
      m_name(std::move(name)),
      m_kind(std::move(kind)),
      m_model(std::move(model)),
      m_firmware(std::move(firmware)),
      m_values(std::move(values))
{
    if (m_name.trimmed().isEmpty() || !isKind(m_kind) || !m_values.is_object() || m_values.empty()
        || m_values.size() > size_t(maxValues))
        invalidPreset();
    for (const auto &[key, value] : m_values.items()) {
        const bool goodValue = value.is_string() || (value.is_number() && std::isfinite(value.get<double>()));
        if (!isValuePath(json::toQString(key)) || !goodValue)
            throw FormatError(QStringLiteral("Invalid block parameter"));
    }
}

BlockPreset BlockPreset::fromJson(const Json &value)
{
    if (!value.is_object())
        invalidPreset();
    const std::optional<QString> format = json::stringMember(value, "format");
    const std::optional<double> version = json::numberMember(value, "version");
    const std::optional<QString> name = json::stringMember(value, "name");
    const std::optional<QString> kind = json::stringMember(value, "kind");
    const Json *values = json::member(value, "values");
    if (format != json::toQString(formatName) || version != 1.0 || !name || !kind || !values)
        invalidPreset();
    const Json *id = json::member(value, "id");
    return BlockPreset(id && !id->is_null() ? json::valueText(*id) : newId(), *name, *kind, textOf(value, "model"),
                       textOf(value, "firmware"), *values);
}

BlockPreset BlockPreset::create(const QString &name, const QString &kind, const QString &model, const QString &firmware,
                                const Json &values)
{
    return BlockPreset(newId(), name, kind, model, firmware, values);
}

Json BlockPreset::toJson() const
{
    Json object = Json::object();
    object["format"] = formatName;
    object["version"] = 1;
    object["id"] = json::toStd(m_id);
    object["name"] = json::toStd(m_name);
    object["kind"] = json::toStd(m_kind);
    object["model"] = json::toStd(m_model);
    object["firmware"] = json::toStd(m_firmware);
    object["values"] = m_values;
    return object;
}

BlockPreset BlockPreset::renamed(const QString &name) const
{
    return BlockPreset(m_id, name, m_kind, m_model, m_firmware, m_values);
}

BlockPreset BlockPreset::withNewId() const
{
    return BlockPreset(newId(), m_name, m_kind, m_model, m_firmware, m_values);
}

QString BlockPreset::kindOf(const QString &path)
{
    QString segment = path.section(QLatin1Char('\\'), -1);
    while (!segment.isEmpty() && segment.back() >= QLatin1Char('0') && segment.back() <= QLatin1Char('9'))
        segment.chop(1);
    return segment;
}

QString BlockPreset::newId()
{
    using namespace std::chrono;
    return QString::number(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

QString BlockPreset::fileName() const
{
    QString safe = m_name;
    for (QChar &c : safe) {
        if (!isAsciiLetterOrDigit(c) && c != QLatin1Char(' ') && c != QLatin1Char('_') && c != QLatin1Char('.')
            && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    }
    return safe + QStringLiteral(".brevado-block.json");
}

BlockPresetLibrary::BlockPresetLibrary(Reader reader, Writer writer)
    : m_parts(std::make_shared<Parts>(Parts{std::move(reader), std::move(writer), {}}))
{ }

BlockPresetLibrary &BlockPresetLibrary::shared()
{
    static BlockPresetLibrary library;
    return library;
}

QCoro::Task<QList<BlockPreset>> BlockPresetLibrary::load() const
{
    return loadFrom(m_parts->reader);
}

QCoro::Task<> BlockPresetLibrary::put(BlockPreset preset)
{
    return queue(m_parts, putting(preset));
}

QCoro::Task<> BlockPresetLibrary::remove(QString id)
{
    return queue(m_parts, [id](QList<BlockPreset> &presets) {
        presets.removeIf([&id](const BlockPreset &p) { return p.id() == id; });
    });
}

QCoro::Task<std::optional<BlockPreset>> BlockPresetLibrary::importFile(QString blockPath)
{
    return importInto(m_parts, std::move(blockPath));
}

QCoro::Task<QList<BlockPreset>> BlockPresetLibrary::loadFrom(Reader reader)
{
    const std::optional<QString> text = co_await reader(documentName);
    QList<BlockPreset> presets;
    if (!text)
        co_return presets;
    const Json document = json::parse(*text);
    if (!document.is_array())
        throw FormatError(QStringLiteral("Invalid block preset library"));
    for (const Json &element : document)
        presets.append(BlockPreset::fromJson(element));
    co_return presets;
}

QCoro::Task<> BlockPresetLibrary::change(std::shared_ptr<Parts> parts, Edit edit)
{
    QList<BlockPreset> presets = co_await loadFrom(parts->reader);
    edit(presets);
    co_await parts->writer(documentName, textOfJson(presets));
}

QCoro::Task<> BlockPresetLibrary::queue(std::shared_ptr<Parts> parts, Edit edit)
{
    return parts->changes.run([parts, edit] { return change(parts, edit); });
}

QCoro::Task<std::optional<BlockPreset>> BlockPresetLibrary::importInto(std::shared_ptr<Parts> parts, QString blockPath)
{
    const std::optional<QString> path = co_await BackupFileDialogs::installed().openPath(blockFileExtensions());
    if (!path || path->isEmpty())
        co_return std::nullopt;
    const std::optional<QByteArray> bytes = readChosenFile(*path, maxFileSize);
    if (!bytes)
        blockFileTooLarge();
    const BlockPreset preset = BlockPreset::fromJson(json::parse(utf8::decode(*bytes))).withNewId();
    if (preset.kind() != BlockPreset::kindOf(blockPath))
        throw StateError(l10n::tr("This configuration belongs to a different block."));
    co_await queue(parts, putting(preset));
    co_return preset;
}

QCoro::Task<std::optional<QString>> exportBlockFile(BlockPreset preset)
{
    return saveBackupFile(preset.fileName(), json::text(preset.toJson()).toUtf8());
}
