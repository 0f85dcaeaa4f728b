// The real pedal's tree turned into the app's model: blocks in chain order with their
// parameters and model choices, the preset slots, the library lists.

#include "services/quintavellor_usb/usb_snapshot.h"

#include "l10n/l10n.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "services/quintavellor_usb/session_shared.h"

#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace {

const QString kAppPrefix = QStringLiteral("root\\app\\");
const QString kConnectorParallel = QStringLiteral("p");
const QString kJoiner = QStringLiteral(" · ");

constexpr Argb kBlockFace = 0xFF1E1E1D;
constexpr Argb kBlockInk = 0xFFE4E2D8;
constexpr Argb kDefaultPresetColor = 0xFFE8641E;
constexpr Argb kNamedSlotColor = 0xFF5A5A5A;
constexpr Argb kEmptySlotColor = 0xFF2A2A2A;

// One place of the chain that may become a block.
struct Candidate
{
    QString path;
    bool parallel = false; // joined to the next block by a "p" connector
    bool fixed = false;
};

// The text of a value as the model shows it: a text as it is, anything else as JSON.
QString textOf(const Json &value)
{
    return value.is_string() ? json::toQString(value.get_ref<const std::string &>()) : json::text(value);
}

bool isBlockPlace(const Json &element)
{
    return element.is_string() && json::toQString(element.get_ref<const std::string &>()).startsWith(kAppPrefix);
}

// The router's row when it is usable: a list holding exactly one list.
const Json *routerRow(const ZarvoTree &tree)
{
    const ZarvoNode *router = tree.node(kRouterPath);
    const Json *value = router ? json::member(router->meta(), "value") : nullptr;
    if (!value || !value->is_array() || value->size() != 1 || !value->front().is_array())
        return nullptr;
    return &value->front();
}

QList<Candidate> routerCandidates(const ZarvoTree &tree, const Json &row)
{
    static const Json noFixedRow = Json::array();
    const Json *fixed = json::member(tree.node(kRouterPath)->meta(), "fixed");
    const Json &fixedRow =
        fixed && fixed->is_array() && !fixed->empty() && fixed->front().is_array() ? fixed->front() : noFixedRow;
    QList<Candidate> candidates;
    for (size_t p = 0; p < row.size(); ++p) {
        if (!isBlockPlace(row[p]))
            continue;
        Candidate candidate;
        candidate.path = json::toQString(row[p].get_ref<const std::string &>());
        candidate.fixed = p < fixedRow.size() && fixedRow[p].is_boolean() && fixedRow[p].get<bool>();
        candidate.parallel = p + 2 < row.size() && row[p + 1].is_string()
                             && json::toQString(row[p + 1].get_ref<const std::string &>()) == kConnectorParallel
                             && isBlockPlace(row[p + 2]);
        candidates.append(candidate);
    }
    return candidates;
}

// Without a usable router: every folder directly below "root\app" (but the output) that holds
// an editable node, in tree order, all in series and all fixed.
QList<Candidate> folderCandidates(const ZarvoTree &tree)
{
    QSet<QString> withEditable;
    for (const ZarvoNode &node : tree.nodes()) {
        const QString &path = node.path();
        const qsizetype third = path.indexOf(u'\\', kAppPrefix.size());
        if (third > 0 && path.startsWith(kAppPrefix) && node.editable())
            withEditable.insert(path.left(third));
    }
    QList<Candidate> candidates;
    for (const ZarvoNode &node : tree.nodes()) {
        const QString &path = node.path();
        if (path.count(u'\\') == 2 && path != QStringLiteral("root\\app\\output") && withEditable.contains(path))
            candidates.append(Candidate{path, false, true});
    }
    return candidates;
}

Param paramOf(const ZarvoTree &tree, const QString &blockPath, const ZarvoNode &node)
{
    Param param;
    const QString rest = node.path().mid(blockPath.size() + 1);
    const qsizetype slash = rest.indexOf(u'\\');
    if (slash >= 0) {
        const ZarvoNode *folder = tree.node(blockPath + u'\\' + rest.left(slash));
        param.name = (folder ? folder->name() : QString()) + kJoiner + node.name();
    } else {
        param.name = node.name();
    }
    param.value = node.toDisplay(node.value()->get<double>());
    param.min = node.displayMin().value_or(0);
    param.max = node.displayMax().value_or(1);
    param.unit = json::stringMember(node.meta(), "unit").value_or(QString());
    param.decimals = node.decimals();
    param.isSigned = param.min < 0;
    const std::optional<Json> wireDefault = node.wireDefault();
    param.defaultValue =
        wireDefault && wireDefault->is_number() ? node.toDisplay(wireDefault->get<double>()) : param.value;
    param.shape = json::numberMember(node.meta(), "shape").value_or(0.5);
    return param;
}

// The node holding a block's model choice and the names it offers.
struct Choice
{
    const ZarvoNode *node = nullptr;
    QStringList names;
};

Choice choiceOf(const ZarvoTree &tree, const QString &blockPath, const PedalLists &lists)
{
    QStringList keys = {QStringLiteral("model"), QStringLiteral("amp"), QStringLiteral("ir")};
    const QString prefix = blockPath + u'\\';
    for (const ZarvoNode &node : tree.nodes())
        if (node.path().startsWith(prefix) && node.path().indexOf(u'\\', prefix.size()) < 0
            && node.type() == QStringLiteral("plist"))
            keys.append(node.path().mid(prefix.size()));
    for (const QString &key : std::as_const(keys)) {
        const ZarvoNode *node = tree.node(prefix + key);
        if (std::optional<QStringList> names = QuintavellorUsbService::_choicesFor(node, lists))
            return Choice{node, *names};
    }
    const ZarvoNode *mode = tree.node(prefix + QStringLiteral("mode"));
    if (mode && mode->editable() && mode->type() == QStringLiteral("enum"))
        return Choice{mode, mode->options()};
    return {};
}

QString descriptionOf(const ZarvoTree &tree, const QString &blockPath, const QString &blockName, const Choice &choice)
{
    QString shown;
    const ZarvoNode *model = tree.node(blockPath + QStringLiteral("\\model"));
    if (choice.node && choice.node->type() == QStringLiteral("plist"))
        shown = textOf(choice.node->value().value_or(Json()));
    else if (!model || model->ancestorHidden() || model->_ownHidden())
        shown = blockName;
    else
        shown = textOf(model->value().value_or(Json()));
    return shown + QStringLiteral(" · USB live");
}

BlockKind kindOf(const QString &blockPath)
{
    if (blockPath.endsWith(QStringLiteral("\\amp")))
        return BlockKind::amp;
    if (blockPath.endsWith(QStringLiteral("\\ir")))
        return BlockKind::cab;
    return BlockKind::pedal;
}

// Six (or fewer) hexadecimal digits; nothing for an empty or unreadable text.
std::optional<Argb> hexColor(const QString &text)
{
    static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]{1,16}$"));
    if (!hexDigits.match(text).hasMatch())
        return std::nullopt;
    return Argb(0xFF000000u | (text.toULongLong(nullptr, 16) & 0xFFFFFFu));
}

std::optional<double> numberAt(const ZarvoTree &tree, const QString &path)
{
    const ZarvoNode *node = tree.node(path);
    const Json *value = node ? json::member(node->meta(), "value") : nullptr;
    return value && value->is_number() ? std::optional<double>(value->get<double>()) : std::nullopt;
}

// The presets and the current index.
std::pair<QList<Preset>, qint64> presetsOf(const ZarvoTree &tree, const PedalLists &lists,
                                           std::optional<qint64> slotHint)
{
    const ZarvoNode *presetNode = tree.node(kPresetPath);
    const std::optional<Json> presetValue = presetNode ? presetNode->value() : std::nullopt;
    const QString currentName =
        presetValue && !presetValue->is_null() ? textOf(*presetValue) : QStringLiteral("Preset corrente");
    QStringList slotNames = QuintavellorUsbService::_presetSlots(tree.nodes(), lists).value_or(QStringList());
    qint64 current = 0;
    if (slotHint && *slotHint >= 0 && *slotHint < slotNames.size() && slotNames.at(*slotHint).isEmpty()
        && (currentName.isEmpty() || !slotNames.contains(currentName))) {
        current = *slotHint;
    } else {
        if (!slotNames.contains(currentName))
            slotNames.append(currentName);
        current = slotNames.indexOf(currentName);
    }

    QList<Preset> presets;
    presets.reserve(slotNames.size());
    for (qsizetype i = 0; i < slotNames.size(); ++i) {
        Preset preset;
        preset.name = slotNames.at(i).isEmpty() ? QStringLiteral("—") : slotNames.at(i);
        if (i == current) {
            const ZarvoNode *color = tree.node(QStringLiteral("root\\app\\output\\pst\\color"));
            const std::optional<Json> colorValue = color ? color->value() : std::nullopt;
            preset.color = hexColor(colorValue ? textOf(*colorValue) : QString()).value_or(kDefaultPresetColor);
            preset.level =
                qint64(std::llround(numberAt(tree, QStringLiteral("root\\app\\output\\pst\\level")).value_or(0)));
            preset.bpm =
                qint64(std::llround(numberAt(tree, QStringLiteral("root\\app\\output\\pst\\tmp")).value_or(120)));
        } else {
            preset.color = slotNames.at(i).isEmpty() ? kEmptySlotColor : kNamedSlotColor;
        }
        preset.saturation = 80;
        presets.append(preset);
    }
    return {presets, current};
}

struct LibraryRow
{
    LibraryKind kind;
    const char *node;
    const char *fallbackNode; // tried when the first node has no list reference
    const char *format;
    bool always;
};

constexpr LibraryRow kLibraryRows[] = {
    {LibraryKind::amps, "root\\app\\amp\\model", "root\\app\\amp\\amp", "NAM", true},
    {LibraryKind::drives, "root\\app\\drive\\model", nullptr, "NAM", true},
    {LibraryKind::parametricAmps, "root\\app\\amp\\pmodel", nullptr, "PNAM", false},
    {LibraryKind::parametricDrives, "root\\app\\drive\\pmodel", nullptr, "PNAM", false},
    {LibraryKind::zramps, "root\\app\\zramp\\model", nullptr, "ZrAmp", false},
    {LibraryKind::irs, "root\\app\\ir\\ir", nullptr, "IR", true},
    {LibraryKind::presets, "root\\app\\preset", nullptr, "Preset", true},
};

std::optional<QString> listReference(const ZarvoTree &tree, const char *path)
{
    const ZarvoNode *node = tree.node(QString::fromLatin1(path));
    return node ? json::stringMember(node->meta(), "ref") : std::nullopt;
}

QMap<LibraryKind, QList<LibraryItem>> libraryOf(const ZarvoTree &tree, const PedalLists &lists)
{
    QMap<LibraryKind, QList<LibraryItem>> library;
    for (const LibraryRow &row : kLibraryRows) {
        std::optional<QString> ref = listReference(tree, row.node);
        if (!ref && row.fallbackNode)
            ref = listReference(tree, row.fallbackNode);
        if (!row.always && (!ref || !lists.contains(*ref)))
            continue;
        QList<LibraryItem> items;
        const auto item = [&row](const QString &name, std::optional<qint64> slot) {
            return LibraryItem{name, Source::local, QString::fromLatin1(row.format), QStringLiteral("—"), slot, true};
        };
        if (ref && lists.contains(*ref + QStringLiteral("#slots"))) {
            const QStringList &slotNames = lists[*ref + QStringLiteral("#slots")];
            for (qsizetype i = 0; i < slotNames.size(); ++i)
                if (!slotNames.at(i).isEmpty())
                    items.append(item(slotNames.at(i), i));
        } else if (ref) {
            for (const QString &name : lists.value(*ref))
                items.append(item(name, std::nullopt));
        }
        library.insert(row.kind, items);
    }
    return library;
}

} // namespace

std::optional<QStringList> QuintavellorUsbService::_choicesFor(const ZarvoNode *node, const PedalLists &lists,
                                                               bool allowEmpty)
{
    if (!node || node->ancestorHidden() || node->_ownHidden() || node->type() != QStringLiteral("plist"))
        return std::nullopt;
    const std::optional<QString> ref = json::stringMember(node->meta(), "ref");
    if (!ref || !lists.contains(*ref))
        return std::nullopt;
    const QStringList &names = lists[*ref];
    const std::optional<QString> value = json::stringMember(node->meta(), "value");
    if (value && names.contains(*value))
        return names;
    if (allowEmpty && ((value && value->isEmpty()) || lists.contains(*ref + QStringLiteral("#slots"))))
        return names;
    return std::nullopt;
}

UsbSnapshot mapUsbSnapshot(const ZarvoTree &tree, const DeviceInfo &info, const PedalLists &lists,
                           std::optional<qint64> slotHint)
{
    const Json *row = routerRow(tree);
    const QList<Candidate> candidates = row ? routerCandidates(tree, *row) : folderCandidates(tree);

    UsbSnapshot mapped;
    QSet<QString> made;
    qint64 group = 0;
    qint64 lane = 0;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const Candidate &candidate = candidates.at(i);
        const ZarvoNode *blockNode = tree.node(candidate.path);
        if (!blockNode || made.contains(candidate.path))
            continue;
        made.insert(candidate.path);
        const QString &path = candidate.path;

        Block block;
        QStringList paramPaths;
        const QString prefix = path + u'\\';
        for (const ZarvoNode &node : tree.nodes()) {
            if (node.path().startsWith(prefix) && node.isFloat() && node.editable()) {
                block.params.append(paramOf(tree, path, node));
                paramPaths.append(node.path());
            }
        }
        const Choice choice = choiceOf(tree, path, lists);
        block.name = blockNode->name();
        block.nodePath = path;
        block.description = descriptionOf(tree, path, block.name, choice);
        block.kind = kindOf(path);
        block.types = choice.names;
        block.type = choice.names.isEmpty() ? 0 : choice.names.indexOf(textOf(choice.node->value().value_or(Json())));
        const ZarvoNode *onOff = tree.node(prefix + QStringLiteral("on_off"));
        block.on = !(onOff && json::stringMember(onOff->meta(), "value") == QStringLiteral("OFF"));
        block.fixed = candidate.fixed;

        const bool current = candidate.parallel;
        const bool previous = i > 0 && candidates.at(i - 1).parallel;
        if (current && !previous) {
            ++group;
            lane = 0;
        }
        if (previous)
            ++lane;
        block.group = current || previous ? group : 0;
        block.path = current || previous ? lane : 0;
        block.caption = QString();
        block.face = kBlockFace;
        block.ink = kBlockInk;

        mapped.snapshot.blocks.append(block);
        mapped.blockPaths.append(path);
        mapped.paramPaths.append(paramPaths);
        mapped.choicePaths.append(choice.names.isEmpty() ? std::nullopt : std::optional<QString>(choice.node->path()));
        mapped.choices.append(choice.names);
    }
    if (mapped.snapshot.blocks.isEmpty())
        throw StateError(l10n::tr("The pedal returned no usable blocks."));

    auto [presets, current] = presetsOf(tree, lists, slotHint);
    mapped.snapshot.presets = std::move(presets);
    mapped.snapshot.current = current;
    mapped.snapshot.settings.pedalName = info.name;
    mapped.snapshot.settings.nickname = QString();
    mapped.snapshot.settings.ownerName = QString();
    mapped.snapshot.library = libraryOf(tree, lists);
    return mapped;
}
