// The pedal's own undo and redo: which values an edit holds, when two of them are equal,
// recording an edit, and writing stored values back to the pedal (undo, redo, block presets).

#include "services/quintavellor_usb/quintavellor_service.h"

#include "services/quintavellor_usb/chain_router.h"
#include "services/quintavellor_usb/session_shared.h"
#include "services/zarvo_parameter_store.h"

#include <algorithm>

namespace {

const QString kPresetOutput = QStringLiteral("root\\app\\output\\pst\\");
const QString kSwitchSuffix = QStringLiteral("\\on_off");

bool isColorItem(const ZarvoNode &node)
{
    return json::stringMember(node.meta(), "item_type") == QStringLiteral("color");
}

// Values are written back in phases: the router first (it decides which blocks exist), then
// enumerations (a model choice brings its own parameters), list choices, plain values, and the
// block switches last.
int writePhase(const ZarvoTree &tree, const QString &path)
{
    if (path == kRouterPath)
        return 0;
    const ZarvoNode *node = tree.node(path);
    const QString type = node ? node->type() : QString();
    if (type == QStringLiteral("enum") && !path.endsWith(kSwitchSuffix))
        return 1;
    if (type == QStringLiteral("plist"))
        return 2;
    if (path.endsWith(kSwitchSuffix))
        return 4;
    return 3;
}

StateError notOffered()
{
    return StateError(l10n::tr("Parameter not offered by the pedal"));
}

StateError notConfirmed()
{
    return StateError(l10n::tr("The pedal did not confirm the change."));
}

} // namespace

bool QuintavellorUsbService::_editEqual(const QString &path, const Json &a, const Json &b) const
{
    if (!a.is_string() || !b.is_string())
        return _same(a, b);
    const ZarvoNode *node = _tree.node(path);
    if (node && isColorItem(*node))
        return json::toQString(a.get<std::string>()).compare(json::toQString(b.get<std::string>()), Qt::CaseInsensitive)
               == 0;
    return _same(a, b);
}

Json QuintavellorUsbService::_editValues() const
{
    Json values = Json::object();
    for (const ZarvoNode &node : _tree.nodes()) {
        if (!_undoable(node) || node.hidden())
            continue;
        const QString &path = node.path();
        const QString type = node.type();
        const bool color = isColorItem(node);
        if (!node.editable() && !(path.startsWith(kPresetOutput) && (node.isFloat() || type == QStringLiteral("enum")))
            && type != QStringLiteral("plist") && path != kRouterPath && !isControllerLink(path) && !color)
            continue;
        Json value = node.value().value_or(Json());
        if (color && value.is_string())
            value = json::toStd(json::toQString(value.get<std::string>()).toLower());
        values[json::toStd(path)] = std::move(value);
    }
    return values;
}

void QuintavellorUsbService::_recordEdit(const Json &before, const QString &label, const QString &key)
{
    if (!replaying)
        history.record(before, _editValues(), label, key);
}

QCoro::Task<> QuintavellorUsbService::settleEdits()
{
    QPointer<QuintavellorUsbService> self(this);
    for (;;) {
        if (!self || closed || failed)
            throw connectionClosed();
        if (!busy && !drainingGlobals && pendingWrites.empty() && pendingGlobals.empty())
            co_return;
        if (!busy && !pendingWrites.empty()) {
            _cancel(writeTimer);
            co_await _drain();
            if (!self)
                throw connectionClosed();
        }
        if (!drainingGlobals && !pendingGlobals.empty()) {
            _cancel(globalsTimer);
            co_await _drainGlobals();
            if (!self)
                throw connectionClosed();
        }
        co_await m_clock->delay(busyWaitMs);
    }
}

QCoro::Task<> QuintavellorUsbService::applyEditValues(Json values, QString label, bool record)
{
    if (replaying || applying || exclusiveBusy || backupRunning)
        throw StateError(l10n::tr("Already in progress"));
    QPointer<QuintavellorUsbService> self(this);
    applying = true;
    try {
        co_await settleEdits();
    } catch (...) {
        if (self)
            applying = false;
        throw;
    }
    if (!self)
        throw connectionClosed();
    replaying = true;
    ++appliedRevision;
    ++editCounter;
    busy = true;
    const Json before = _editValues();
    std::exception_ptr error;
    try {
        _publish();
        co_await _writeEditValues(values);
        if (!self)
            throw connectionClosed();
        presetEdited = true;
        if (record)
            history.record(before, _editValues(), label);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        std::rethrow_exception(error ? error : std::make_exception_ptr(connectionClosed()));

    if (error) {
        bool restored = false;
        if (!closed && !failed) {
            try {
                ZarvoTree tree = co_await store->discover();
                if (self) {
                    _tree = std::move(tree);
                    co_await _writeEditValues(before);
                    restored = true;
                }
            } catch (...) { }
            if (!self)
                std::rethrow_exception(error);
        }
        if (!restored) {
            history.clear();
            if (client->closed() && !closed && !failed)
                _fail(std::make_exception_ptr(connectionClosed()));
            error =
                std::make_exception_ptr(StateError(l10n::tr("Restore incomplete. Check the pedal before continuing.")));
        }
    }
    replaying = false;
    applying = false;
    _releaseBusy();
    if (!closed && !failed)
        _republish();
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<> QuintavellorUsbService::_writeEditValues(Json values)
{
    QList<std::pair<QString, Json>> entries;
    for (const auto &[key, value] : values.items())
        entries.append({json::toQString(key), value});
    const ZarvoTree start = _tree;
    std::stable_sort(entries.begin(), entries.end(), [&start](const auto &a, const auto &b) {
        return writePhase(start, a.first) < writePhase(start, b.first);
    });

    QPointer<QuintavellorUsbService> self(this);
    for (const auto &[path, value] : std::as_const(entries)) {
        const ZarvoNode *node = _tree.node(path);
        if (!node || !_undoable(*node) || value.is_null())
            throw notOffered();
        if (_editEqual(path, node->value().value_or(Json()), value))
            continue;
        co_await _writeEditValue(path, value);
        if (!self)
            throw connectionClosed();
        const ZarvoNode *written = _tree.node(path);
        if (!written || !_editEqual(path, written->value().value_or(Json()), value))
            throw notConfirmed();
        if (globalNodes.contains(path))
            globalNodes.insert(*written);
    }
    for (const auto &[key, value] : values.items()) {
        const QString path = json::toQString(key);
        const ZarvoNode *node = _tree.node(path);
        if (!node || !_editEqual(path, node->value().value_or(Json()), value))
            throw notConfirmed();
    }
}

QCoro::Task<> QuintavellorUsbService::_writeEditValue(QString path, Json value)
{
    const ZarvoNode node = *_tree.node(path);
    const QString type = node.type();
    QPointer<QuintavellorUsbService> self(this);
    if (path == kRouterPath || type == QStringLiteral("plist")) {
        if (path == kRouterPath)
            _checkEditRouter(value);
        if (!_allowed(path, value))
            throw StateError(l10n::tr("Value not offered by the pedal for {0}.", node.name()));
        ZarvoTree tree = co_await store->writeStructural(path, value);
        if (self)
            _tree = std::move(tree);
    } else if (isColorItem(node)) {
        co_await client->writeChecked(path, value, false);
        const ZarvoBrowseList read = co_await client->browseList(path);
        if (!self)
            co_return;
        const ZarvoNode *back = read.tree.node(path);
        const std::optional<Json> returned = back ? back->value() : std::nullopt;
        if (!returned || !_editEqual(path, *returned, value))
            throw notConfirmed();
        store->patch(path, *returned);
        _tree = store->snapshot();
    } else if (isControllerLink(path)) {
        if (!value.is_string() || !_allowed(path, value))
            throw notOffered();
        co_await client->command(controllerLinkLine(path, json::valueText(value)));
        QCoro::Task<ZarvoTree> reading = store->refreshPaths(QStringList{path});
        ZarvoTree tree = co_await std::move(reading);
        if (self)
            _tree = std::move(tree);
    } else if (!node.editable() && path.startsWith(kPresetOutput)
               && (node.isFloat() || type == QStringLiteral("enum"))) {
        // The preset's output values are not editable in the tree's own terms; a copy counted as
        // part of an effect lets the write's validation accept the value.
        const ZarvoNode back =
            co_await client->writeVerified(ZarvoNode(node.path(), node.meta(), true, false), std::move(value));
        if (!self)
            co_return;
        store->patch(path, back.value().value_or(Json()));
        _tree = store->snapshot();
    } else {
        node.validate(value);
        ZarvoTree tree = co_await store->write(path, value);
        if (self)
            _tree = std::move(tree);
    }
}

void QuintavellorUsbService::_checkEditRouter(const Json &router) const
{
    const ZarvoNode *node = _tree.node(kRouterPath);
    const std::optional<Json> current = node ? routerRow(node->value().value_or(Json())) : std::nullopt;
    const std::optional<Json> row = routerRow(router);
    if (!current || !row)
        throw FormatError(QStringLiteral("Invalid router"));
    if (row->size() != current->size())
        throw FormatError(QStringLiteral("Invalid router size"));
    const Json *fixed = json::member(node->meta(), "fixed");
    QSet<QString> named;
    for (size_t place = 0; place < row->size(); ++place) {
        const Json &entry = (*row)[place];
        if (place % 2 == 1) {
            if (entry != Json("s") && entry != Json("p"))
                throw FormatError(QStringLiteral("Invalid router link"));
            continue;
        }
        if (fixed && routerPlaceLocked(*fixed, qsizetype(place))) {
            if (entry != (*current)[place])
                throw StateError(l10n::tr("Fixed block"));
        }
        if (entry == Json(""))
            continue;
        const QString block = entry.is_string() ? json::valueText(entry) : QString();
        const ZarvoNode *blockNode = block.isEmpty() ? nullptr : _tree.node(block);
        if (!blockNode || json::stringMember(blockNode->meta(), "item_type") != QStringLiteral("block")
            || named.contains(block))
            throw FormatError(QStringLiteral("Invalid router block"));
        named.insert(block);
    }
}

QCoro::Task<> QuintavellorUsbService::undoEdit()
{
    return _stepHistory(false);
}

QCoro::Task<> QuintavellorUsbService::redoEdit()
{
    return _stepHistory(true);
}

QCoro::Task<> QuintavellorUsbService::_stepHistory(bool redo)
{
    if (replaying || applying)
        co_return;
    QPointer<QuintavellorUsbService> self(this);
    co_await settleEdits();
    if (!self || replaying || applying)
        co_return;
    const QList<PedalEdit> &from = redo ? history.redo : history.undo;
    if (from.isEmpty())
        co_return;
    const PedalEdit entry = from.last();
    const Json values = redo ? entry.after : entry.before;
    co_await applyEditValues(values, entry.label, false);
    if (!self)
        co_return;
    QList<PedalEdit> &source = redo ? history.redo : history.undo;
    if (!source.isEmpty())
        source.removeLast();
    (redo ? history.undo : history.redo).append(entry);
    if (!closed && !failed)
        _republish();
}

bool QuintavellorUsbService::canUndoEdit() const
{
    return !closed && !failed && !replaying && !applying && !history.undo.isEmpty();
}

bool QuintavellorUsbService::canRedoEdit() const
{
    return !closed && !failed && !replaying && !applying && !history.redo.isEmpty();
}

QCoro::Task<BlockPreset> QuintavellorUsbService::captureBlockPreset(QString blockPath, QString name)
{
    QPointer<QuintavellorUsbService> self(this);
    co_await settleEdits();
    if (!self)
        throw connectionClosed();
    const ZarvoNode *block = _tree.node(blockPath);
    const QString trimmed = name.trimmed();
    if (!block || json::stringMember(block->meta(), "item_type") != QStringLiteral("block") || trimmed.isEmpty())
        throw notOffered();
    const QString prefix = blockPath + u'\\';
    const Json snapshot = _editValues();
    Json values = Json::object();
    for (const auto &[key, value] : snapshot.items()) {
        const QString path = json::toQString(key);
        if (path.startsWith(prefix) && !isControllerLink(path))
            values[json::toStd(path.mid(prefix.size()))] = value;
    }
    co_return BlockPreset::create(trimmed, BlockPreset::kindOf(blockPath), m_info.model, m_info.firmware, values);
}

QCoro::Task<> QuintavellorUsbService::loadBlockPreset(QString blockPath, BlockPreset preset)
{
    const ZarvoNode *block = _tree.node(blockPath);
    if (!block || json::stringMember(block->meta(), "item_type") != QStringLiteral("block")
        || BlockPreset::kindOf(blockPath) != preset.kind())
        throw StateError(l10n::tr("This configuration belongs to a different block."));
    const BlockPreset checked = BlockPreset::fromJson(preset.toJson());
    Json values = Json::object();
    for (const auto &[key, value] : checked.values().items())
        values[json::toStd(blockPath + u'\\' + json::toQString(key))] = value;
    co_await applyEditValues(std::move(values), checked.name());
}
