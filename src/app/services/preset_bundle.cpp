#include "services/preset_bundle.h"

#include "l10n/l10n.h"
#include "services/errors.h"
#include "services/quintavellor_usb/library_payload.h"
#include "services/quintavellor_usb/preset_text.h"
#include "services/quintavellor_usb/session_shared.h"
#include "services/utf8.h"
#include "services/zarvo_protocol.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace pedal_content {

namespace {

const QString kNativeManifest = QStringLiteral("bdinfo.json");
const QString kPresetOutput = QStringLiteral("root\\app\\output\\");
const QString kPresetOutputPst = QStringLiteral("root\\app\\output\\pst\\");
constexpr LibraryKind kFileKinds[] = {LibraryKind::amps,           LibraryKind::drives,
                                      LibraryKind::parametricAmps, LibraryKind::parametricDrives,
                                      LibraryKind::zramps,         LibraryKind::irs};

FormatError damagedZip()
{
    return FormatError(l10n::tr("This ZIP is damaged or unsupported."));
}

FormatError noPreset()
{
    return FormatError(l10n::tr("This ZIP does not contain a supported preset."));
}

// A JSON document of at most 1 MiB, strict UTF-8.
Json manifestJson(const QByteArray &bytes)
{
    return json::parse(utf8::decode(bytes));
}

std::optional<LibraryKind> fileKindNamed(const std::string &name)
{
    for (LibraryKind kind : kFileKinds)
        if (json::toStd(libraryKindName(kind)) == name)
            return kind;
    return std::nullopt;
}

// The text of a manifest member; `fallback` when it is missing or null.
QString textMember(const Json &object, const char *key, const QString &fallback)
{
    const Json *value = json::member(object, key);
    return !value || value->is_null() ? fallback : json::valueText(*value);
}

bool droppedEntry(const QString &path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    return std::any_of(segments.begin(), segments.end(), [](const QString &segment) {
        return segment == QLatin1String("__MACOSX") || segment.startsWith(QLatin1Char('.'));
    });
}

QString extensionOf(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : path.mid(dot + 1).toLower();
}

// One file object of "bdinfo.json", with its list path's backslash runs made single.
NativeFile nativeFileOf(const Json &object, const ZipEntries &entries, bool preset)
{
    if (!object.is_object())
        throw damagedZip();
    for (const char *key : {"name", "extension", "nodePath", "archivePath"})
        if (!object.contains(key) || !object[key].is_string())
            throw damagedZip();
    NativeFile file;
    file.name = json::toQString(object["name"].get<std::string>());
    file.extension = json::toQString(object["extension"].get<std::string>()).toLower();
    static const QRegularExpression backslashRuns(QStringLiteral(R"(\\+)"));
    file.ref = json::toQString(object["nodePath"].get<std::string>()).replace(backslashRuns, QStringLiteral("\\"));
    validatePath(file.ref);
    const QString archivePath = json::toQString(object["archivePath"].get<std::string>());
    if (!entries.contains(archivePath) || !validSlotName(file.name) || file.name != file.name.trimmed()
        || file.ref.count(QLatin1Char('\\')) != 1 || !file.ref.startsWith(QLatin1String("root\\"))
        || !archivePath.toLower().endsWith(QLatin1Char('.') + file.extension))
        throw damagedZip();
    if (preset ? file.extension != QLatin1String("pst") : !isLibraryFileExtension(file.extension))
        throw damagedZip();
    file.bytes = entries.value(archivePath);
    return file;
}

PresetBundle loosePreset(const QString &path, const QByteArray &bytes, std::shared_ptr<const ZipEntries> library)
{
    PresetBundle bundle;
    bundle.name = path.section(QLatin1Char('/'), -1).chopped(4).trimmed();
    bundle.values = _readNativePreset(bytes);
    bundle.archivePath = path;
    bundle.archiveFiles = std::move(library);
    return bundle;
}

} // namespace

bool isLibraryFileExtension(const QString &extension)
{
    static const QStringList extensions = {QStringLiteral("nam"), QStringLiteral("pnam"), QStringLiteral("wav"),
                                           QStringLiteral("zramp")};
    return extensions.contains(extension);
}

QString libraryKindName(LibraryKind kind)
{
    return enumText(kind).section(QLatin1Char('.'), 1);
}

bool inPresetArea(const QString &path)
{
    return path.startsWith(QLatin1String("root\\app\\")) && path != kPresetPath
           && (!path.startsWith(kPresetOutput) || path.startsWith(kPresetOutputPst));
}

QList<PresetBundle> readPresetArchive(const QByteArray &zip)
{
    ZipEntries all;
    try {
        all = unzipStoreChecked(zip);
    } catch (const FormatError &) {
        throw damagedZip();
    }
    ZipEntries entries;
    for (const ZipEntries::Entry &entry : all)
        if (!droppedEntry(entry.name))
            entries.insert(entry.name, entry.data);
    if (entries.contains(kNativeManifest))
        return {_readNativeBundle(entries)};
    if (entries.contains(kPresetManifest))
        return {PresetBundle::_fromEntries(entries)};

    QList<QByteArray> presets;
    auto library = std::make_shared<ZipEntries>();
    for (const ZipEntries::Entry &entry : entries) {
        if (entry.name.toLower().endsWith(QLatin1String(".pst")))
            presets.append(entry.name.toUtf8());
        if (isLibraryFileExtension(extensionOf(entry.name)))
            library->insert(entry.name, entry.data);
    }
    if (presets.isEmpty() || presets.size() > maxLoosePresets)
        throw noPreset();
    // UTF-8 bytes sort in character-code order.
    std::sort(presets.begin(), presets.end());
    QList<PresetBundle> bundles;
    for (const QByteArray &name : std::as_const(presets)) {
        const QString path = QString::fromUtf8(name);
        bundles.append(loosePreset(path, entries.value(path), library));
    }
    return bundles;
}

PresetBundle _readNativeBundle(const ZipEntries &entries)
{
    const QByteArray manifest = entries.value(kNativeManifest);
    if (manifest.size() > maxManifestBytes)
        throw damagedZip();
    Json info;
    try {
        info = manifestJson(manifest);
    } catch (const FormatError &) {
        throw damagedZip();
    }
    const Json *model = json::member(info, "applicationName");
    const Json *preset = json::member(info, "preset");
    const Json *dependencies = json::member(info, "dependencies");
    if (!info.is_object() || !model || !model->is_string() || !preset || !preset->is_object() || !dependencies
        || !dependencies->is_array() || qsizetype(dependencies->size()) > maxBundleFiles)
        throw damagedZip();

    const NativeFile presetFile = nativeFileOf(*preset, entries, true);
    PresetBundle bundle;
    QSet<QString> seen;
    for (const Json &object : *dependencies) {
        NativeFile file = nativeFileOf(object, entries, false);
        const QString key = file.ref + QLatin1Char(':') + file.name;
        if (seen.contains(key))
            throw damagedZip();
        seen.insert(key);
        bundle.nativeFiles.append(std::move(file));
    }
    bundle.name = presetFile.name;
    bundle.model = json::toQString(model->get<std::string>());
    bundle.values = _readNativePreset(presetFile.bytes);
    bundle.archivePath = json::toQString((*preset)["archivePath"].get<std::string>());
    bundle.archiveFiles = std::make_shared<const ZipEntries>();
    bundle.nativePreset = presetFile.bytes;
    bundle.nativeRef = presetFile.ref;
    return bundle;
}

} // namespace pedal_content

using namespace pedal_content;

bool PresetBundle::operator==(const PresetBundle &other) const
{
    const bool sameArchive = !archiveFiles || !other.archiveFiles ? !archiveFiles == !other.archiveFiles
                                                                  : *archiveFiles == *other.archiveFiles;
    return nativePreset == other.nativePreset && nativeRef == other.nativeRef && nativeFiles == other.nativeFiles
           && sameArchive && archivePath == other.archivePath && name == other.name && model == other.model
           && json::sameText(values, other.values) && files == other.files;
}

PresetBundle PresetBundle::_fromEntries(const ZipEntries &entries)
{
    if (!entries.contains(kPresetManifest) || entries.value(kPresetManifest).size() > maxManifestBytes)
        throw FormatError(QStringLiteral("Missing preset manifest"));
    const Json manifest = manifestJson(entries.value(kPresetManifest));
    const Json *values = json::member(manifest, "values");
    const Json *files = json::member(manifest, "files");
    if (!manifest.is_object() || json::stringMember(manifest, "format") != kPresetBundleFormat
        || !json::member(manifest, "version") || !manifest["version"].is_number() || manifest["version"] != Json(1)
        || !values || !values->is_object() || !files || !files->is_array() || qsizetype(files->size()) > maxBundleFiles)
        throw FormatError(QStringLiteral("Invalid preset bundle"));

    for (const auto &[key, value] : values->items()) {
        const QString path = json::toQString(key);
        validatePath(path);
        if (!inPresetArea(path))
            throw FormatError(QStringLiteral("Invalid preset path"));
    }
    PresetBundle bundle;
    bundle.values = *values;

    const FormatError badFile(QStringLiteral("Invalid bundle file"));
    QSet<QString> seen;
    for (const Json &object : *files) {
        if (!object.is_object())
            throw badFile;
        for (const char *key : {"kind", "name", "entry", "extension"})
            if (!object.contains(key) || !object[key].is_string())
                throw badFile;
        const std::optional<LibraryKind> kind = fileKindNamed(object["kind"].get<std::string>());
        const QString entry = json::toQString(object["entry"].get<std::string>());
        const QString name = json::toQString(object["name"].get<std::string>());
        const QString extension = json::toQString(object["extension"].get<std::string>());
        if (!kind || !entries.contains(entry))
            throw badFile;
        const QString key = libraryKindName(*kind) + QLatin1Char(':') + name;
        if (seen.contains(key) || !validSlotName(name) || !isLibraryFileExtension(extension))
            throw badFile;
        seen.insert(key);
        bundle.files.append({entries.value(entry), extension, *kind, name});
    }
    bundle.name = textMember(manifest, "name", QStringLiteral("Preset"));
    bundle.model = textMember(manifest, "model", QString());
    return bundle;
}
