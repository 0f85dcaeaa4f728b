// Preset slots of the live session and the saved state of the loaded preset (its baseline),
// against which the session tells whether the loaded preset has unsaved changes.

#include "services/quintavellor_usb/quintavellor_service.h"
#include "services/quintavellor_usb/chain_router.h"
#include "services/quintavellor_usb/session_shared.h"
#include "services/zarvo_parameter_store.h"

namespace {

// Saves the loaded preset, creates empty presets and keeps the baseline that modified() compares
// with the live tree. savePresetToSlot and createEmptyPreset check their arguments, then run
// _saveSteps or _createSteps as a library operation, which settle edits and pass a job to a list
// transfer. Inside the transfer the pedal's list and loaded preset are read again and compared
// with what the caller saw before anything is written. Afterwards _tree has to be renewed before
// _rebase, which copies the baseline from it, and _publish comes last.
constexpr qsizetype kMaxPresetName = 31;
const QString kPresetControllers = QStringLiteral("root\\app\\output\\pst");
// The trailing backslash makes a prefix test match only paths below this node, not the node itself
// or a sibling whose name starts the same way.
const QString kPresetOutput = QStringLiteral("root\\app\\output\\pst\\");
const QString kOutputPath = QStringLiteral("root\\app\\output");

// A missing node and a node without a value both give null, so comparisons with the baseline need
// no separate case for a node that has gone.
Json valueOrNull(const ZarvoNode *node)
{
    return node ? node->value().value_or(Json()) : Json();
}

StateError presetChanged()
{
    return StateError(l10n::tr("The preset or destination changed. Choose the slot again."));
}

// The command that saves the edit buffer: under `name`, or in place for the empty name.
QString saveCommand(const QString &name)
{
    Json payload = Json::object();
    payload["value"] = json::toStd(name);
    payload["save"] = "save";
    return QStringLiteral("write ") + kPresetPath + u':' + json::text(payload);
}

QCoro::Task<QStringList> readSlots(QString listPath, ZarvoSend send)
{
    const ZarvoTree tree = co_await QuintavellorUsbService::_readLibraryList(listPath, send);
    co_return plistNames(tree, listPath, true);
}

// One save inside a list transfer: the checks against what the caller saw, the save command, its
// confirmation, and the swap that brings a preset saved into the first empty slot to `index`.
QCoro::Task<> saveTransfer(QString listPath, qint64 index, QString name, QString seenSlot, QString seenLoaded,
                           ZarvoSend send)
{
    // Both reads happen inside the transfer, so the checks below use the pedal's present state and
    // not the session's copy, which may be older.
    const QStringList names = co_await readSlots(listPath, send);
    const std::optional<QString> loaded = co_await readPreset(send);
    if (index < 0 || index >= names.size() || names[index] != seenSlot || loaded != seenLoaded)
        throw presetChanged();
    for (qsizetype slot = 0; slot < names.size(); ++slot)
        if (slot != index && names[slot] == name)
            throw StateError(l10n::tr("A preset with this name already exists."));
    // A preset saved under a new name is expected in the first empty slot, whichever empty slot
    // was chosen. With A, empty, B, empty and index 3, the target is 1: the save gives A, N, B,
    // empty, and swapping 1 with 3 gives A, empty, B, N. The search finds a slot because
    // names[index] was just checked to be empty.
    const qsizetype target = seenSlot.isEmpty() ? names.indexOf(QString()) : index;
    // The loaded preset saved over its own slot under its own name is saved in place.
    const QString command = saveCommand(seenLoaded == name && seenSlot == name ? QString() : name);
    co_await send(command);

    QStringList expected = names;
    expected[target] = name;
    const QStringList saved = co_await readSlots(listPath, send);
    const std::optional<QString> savedLoaded = co_await readPreset(send);
    // When an existing slot is saved over, the name stays the same and expected equals names, so
    // the loaded preset's name is the only part that can show a change. A loaded preset that could
    // not be named also fails here.
    if (saved != expected || savedLoaded != name)
        throw savedFileNotConfirmed();
    if (target == index)
        co_return;
    Json swap = Json::object();
    swap["index"] = target;
    swap["index2"] = index;
    const QString swapCommand = QStringLiteral("dswap ") + listPath + u':' + json::text(swap);
    co_await send(swapCommand);
    // Built from the names before the save, since after the swap the first empty slot is empty
    // again and only the chosen slot differs.
    QStringList moved = names;
    moved[index] = name;
    const QStringList after = co_await readSlots(listPath, send);
    if (after == moved)
        co_return;
    // The save itself worked and only the swap did not, so the message tells where the preset is.
    // Slots count from 1 there: target 1 is shown as slot 2.
    if (after.value(target) == name)
        throw StateError(l10n::tr("The copy is in slot {0}. The pedal did not move it to the selected slot.",
                                  QString::number(target + 1)));
    throw savedFileNotConfirmed();
}

// A preset file: one line per value, "path:{"value":…}" and CR LF.
QByteArray presetText(const Json &values)
{
    QByteArray text;
    for (const auto &[path, value] : values.items()) {
        Json line = Json::object();
        line["value"] = value;
        text += QByteArray::fromStdString(path) + ':' + json::text(line).toUtf8() + "\r\n";
    }
    return text;
}

// The slot's size when it holds `text`: an integer up to the largest slot the pedal has.
qint64 slotSizeFor(const ZarvoNode &list, const QByteArray &text)
{
    // The result is never smaller than the text, so callers can subtract the two to get the length
    // of the padding.
    const std::optional<qint64> size = pedal_content::integerMember(list.meta(), "size");
    if (!size || *size > QuintavellorUsbService::maxSlotBytes || *size < text.size())
        throw invalidSlotSize();
    return *size;
}

// Writes a saved preset's file again, inside a list transfer, once its slot still holds it.
QCoro::Task<> rewriteTransfer(QPointer<QuintavellorUsbService> session, QString listPath, qint64 index, QString name,
                              QByteArray text, ZarvoSend send)
{
    const ZarvoTree list = co_await QuintavellorUsbService::_readLibraryList(listPath, send);
    // value() gives an empty string for an index out of range, so a shortened list fails this
    // comparison instead of reading past the end.
    if (plistNames(list, listPath, true).value(index) != name)
        throw presetChanged();
    const ZarvoNode node = *list.node(listPath);
    const qint64 size = slotSizeFor(node, text);
    // The session may have been destroyed while the list was being read, so the pointer is tested
    // again before use.
    if (!session)
        throw connectionClosed();
    // Zero bytes fill the rest of the slot: a text of 900 bytes in a slot of 1024 gets 124 of
    // them.
    co_await session->_writeListSlot(node, name, {}, text + QByteArray(size - text.size(), '\0'), send, index);
}

// Writes a new preset file into an empty slot, inside a list transfer; gives the list read back.
QCoro::Task<ZarvoTree> createTransfer(QPointer<QuintavellorUsbService> session, QString listPath, qint64 index,
                                      QString name, QString seenLoaded, QByteArray text, ZarvoSend send)
{
    const ZarvoTree list = co_await QuintavellorUsbService::_readLibraryList(listPath, send);
    const QStringList names = plistNames(list, listPath, true);
    const std::optional<QString> loaded = co_await readPreset(send);
    if (index < 0 || index >= names.size() || !names[index].isEmpty() || loaded != seenLoaded)
        throw presetChanged();
    // The loaded preset's name is refused even when no slot holds it, because the new preset is
    // loaded by name afterwards and the two could not be told apart.
    if (names.contains(name) || name == seenLoaded)
        throw StateError(l10n::tr("A preset with this name already exists."));
    const ZarvoNode node = *list.node(listPath);
    if (json::stringMember(node.meta(), "item_type") != QStringLiteral("pst_pst"))
        throw invalidSlotSize();
    const qint64 size = slotSizeFor(node, text);
    if (!session)
        throw connectionClosed();
    co_return co_await session->_writeListSlot(node, name, {}, text + QByteArray(size - text.size(), '\0'), send,
                                               index);
}

// The text with every run of backslashes made one.
QString singleBackslashes(QString text)
{
    // Two or more backslashes in a row match, and a single one is left alone. The replacement is
    // one backslash, which Qt treats as a back-reference only when a digit follows.
    static const QRegularExpression runs(QStringLiteral(R"(\\{2,})"));
    return text.replace(runs, QStringLiteral("\\"));
}

} // namespace

// Looks the slots up under the preset node's "ref" with "#slots" added. No value means the node or
// its list is not available, which differs from a list that is present but empty.
std::optional<QStringList> QuintavellorUsbService::_presetSlots(const ZarvoNodeMap &nodes, const PedalLists &lists)
{
    const ZarvoNode *preset = nodes.find(kPresetPath);
    if (!preset || preset->hidden() || preset->type() != QStringLiteral("plist"))
        return std::nullopt;
    const std::optional<QString> ref = json::stringMember(preset->meta(), "ref");
    const auto found = ref ? lists.constFind(*ref + QStringLiteral("#slots")) : lists.constEnd();
    if (found == lists.constEnd())
        return std::nullopt;
    return *found;
}

QStringList QuintavellorUsbService::presetSlots() const
{
    return _presetSlots(_tree.nodes(), lists).value_or(QStringList());
}

// Removing the empty slots shifts the positions, so an index into this list is not a slot number;
// use presetSlots for that.
QStringList QuintavellorUsbService::presetNames() const
{
    QStringList names = presetSlots();
    names.removeAll(QString());
    return names;
}

// Makes the present tree the saved state and drops the undo history, whose steps belong to the
// state before. Call it only after _tree holds what the pedal has stored, or unsaved values would
// count as saved.
void QuintavellorUsbService::_rebase()
{
    history.clear();
    presetEdited = false;
    Json values = Json::object();
    for (const ZarvoNode &node : _tree.nodes())
        if (_undoable(node))
            values[json::toStd(node.path())] = valueOrNull(&node);
    baseline = std::move(values);
    baselinePreset = valueOrNull(_tree.node(kPresetPath));
}

// Gives the first baseline path whose live value differs, or nothing. Nodes that appeared after
// the baseline was taken are not looked at.
std::optional<QString> QuintavellorUsbService::modifiedPath() const
{
    for (const auto &[key, saved] : baseline.items()) {
        const QString path = json::toQString(key);
        if (!_same(valueOrNull(_tree.node(path)), saved))
            return path;
    }
    return std::nullopt;
}

bool QuintavellorUsbService::modified() const
{
    // Both parts are needed: a value that differs without an edit does not count, and an edit that
    // was turned back to the saved value does not either.
    return presetEdited && modifiedPath().has_value();
}

QString QuintavellorUsbService::presetNameForPedal(const QString &name) const
{
    QString free = name.trimmed();
    if (presetNameProblem(free))
        return {};
    const QStringList taken = presetNames();
    // Puts underscores in front until the name is free: with Lead and _Lead taken, Lead becomes
    // __Lead. At 31 characters the loop stops, and a name still taken then gives an empty result.
    while (taken.contains(free) && free.size() < kMaxPresetName)
        free.prepend(u'_');
    return taken.contains(free) ? QString() : free;
}

QCoro::Task<> QuintavellorUsbService::savePresetToSlot(qint64 index, QString name, QString seenSlot, QString seenLoaded)
{
    static const QRegularExpression unsavable(QStringLiteral(R"(["\\\x00-\x1f])"));
    const std::optional<QString> listPath = listRefFor(LibraryKind::presets);
    if (!listPath)
        throw listUnreadable();
    // The full naming rules apply only to an empty slot. Over an existing preset the name must
    // equal the slot's, so one stored under a name those rules reject can still be saved, unless
    // it holds a quote, a backslash or a control character.
    if (seenSlot.isEmpty())
        if (const std::optional<QString> problem = presetNameProblem(name))
            throw ArgumentError(*problem);
    if (name.isEmpty() || unsavable.match(name).hasMatch() || (!seenSlot.isEmpty() && name != seenSlot))
        throw ArgumentError(l10n::tr("Invalid value for {0}", l10n::tr("Name")));
    QCoro::Task<> saving = _libraryOperation<void>([this, path = *listPath, index, name, seenSlot, seenLoaded]() {
        return _saveSteps(path, index, name, seenSlot, seenLoaded);
    });
    co_await std::move(saving);
}

QCoro::Task<> QuintavellorUsbService::_saveSteps(QString listPath, qint64 index, QString name, QString seenSlot,
                                                 QString seenLoaded)
{
    QPointer<QuintavellorUsbService> self(this);
    co_await settleEdits();
    if (!self)
        throw connectionClosed();
    // The error is kept and not thrown at once, because the pedal may have changed before the
    // failure and the tree has to be read again either way. co_await could not be used in the
    // handler itself.
    std::exception_ptr error;
    try {
        const auto job = [listPath, index, name, seenSlot, seenLoaded](ZarvoSend send) {
            return saveTransfer(listPath, index, name, seenSlot, seenLoaded, send);
        };
        auto transfer = client->listTransfer(job);
        co_await std::move(transfer);
        if (!self)
            throw connectionClosed();
        // Runs inside the try, so a failure to correct the links is reported as a failed save, but
        // still after the presets were read again.
        co_await _keepPresetLinks(listPath, index, name);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        std::rethrow_exception(error ? error : std::make_exception_ptr(connectionClosed()));
    if (closed && !error)
        co_return;
    if (!closed && !failed && !client->closed()) {
        co_await _rereadPresets();
        if (!self)
            co_return;
        // After a failed save the pedal may have loaded the preset under its new name.
        if (!error || valueOrNull(_tree.node(kPresetPath)) != Json(json::toStd(seenLoaded)))
            _rebase();
        _publish();
    }
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<> QuintavellorUsbService::_rereadPresets()
{
    // Returns without an error when the session is gone, so callers must test their own pointer
    // after waiting for it.
    QPointer<QuintavellorUsbService> self(this);
    ZarvoTree tree = co_await store->refresh();
    if (!self)
        co_return;
    _tree = std::move(tree);
    co_await _loadLists();
}

QCoro::Task<bool> QuintavellorUsbService::saveLoadedPreset()
{
    if (closed || failed || exclusiveBusy || backupRunning)
        co_return false;
    QPointer<QuintavellorUsbService> self(this);
    try {
        const Json loaded = valueOrNull(_tree.node(kPresetPath));
        const QStringList names = presetSlots();
        // Without a preset name or a slot list there is no index to save to, so the edit buffer is
        // saved in place.
        if (!loaded.is_string() || names.isEmpty())
            co_return co_await _saveWithoutList();
        const QString name = json::valueText(loaded);
        const qsizetype index = names.indexOf(name);
        if (index < 0)
            co_return false;
        // The same name for slot, preset and loaded preset makes saveTransfer choose the save in
        // place, and makes it refuse if the pedal has loaded something else since.
        co_await savePresetToSlot(index, name, name, name);
        co_return true;
    } catch (...) {
        if (self) {
            if (client->closed())
                _fail(std::current_exception());
            else if (!closed)
                _send(std::make_shared<const DeviceFailure>(
                    l10n::tr("The preset was not saved: {0}", errorText(std::current_exception()))));
        }
    }
    co_return false;
}

QCoro::Task<bool> QuintavellorUsbService::_saveWithoutList()
{
    QPointer<QuintavellorUsbService> self(this);
    const QString command = saveCommand(QString());
    co_await _looseWrite(command);
    if (!self)
        co_return false;
    ++editCounter;
    // Waits until no other work holds busy. The flag is set right after the loop with no
    // suspension between, so another coroutine on this thread cannot take it first.
    while (busy) {
        co_await m_clock->delay(busyWaitMs);
        if (!self || closed || failed)
            co_return false;
    }
    busy = true;
    try {
        co_await _rereadPresets();
    } catch (...) {
        if (self)
            _releaseBusy();
        throw;
    }
    if (!self)
        co_return false;
    // Released before the test for closed or failed, so an early return does not leave the flag
    // set.
    _releaseBusy();
    if (closed || failed)
        co_return false;
    _rebase();
    _publish();
    co_return true;
}

// Checks the controller links in the file just saved against the live ones and rewrites the file
// when its backslashes are repeated. It does so for one model and firmware only, and does nothing
// when no controller is linked.
QCoro::Task<> QuintavellorUsbService::_keepPresetLinks(QString listPath, qint64 index, QString name)
{
    if (m_info.model.trimmed().toLower() != QStringLiteral("quintavellor pro")
        || m_info.firmware.trimmed() != QStringLiteral("2.4.4") || !has(kPresetControllers))
        co_return;
    QPointer<QuintavellorUsbService> self(this);
    const ZarvoBrowseList reply = co_await client->browseList(kPresetControllers);
    if (!self)
        throw connectionClosed();
    if (!reply.tree.invalid().isEmpty())
        throw unexpectedReply();
    QList<std::pair<QString, QString>> links;
    for (const ZarvoNode &node : reply.tree.nodes()) {
        const Json value = node.value().value_or(Json());
        if (isControllerLink(node.path()) && value.is_string() && !json::valueText(value).isEmpty())
            links.append({node.path(), singleBackslashes(json::valueText(value))});
    }
    if (links.isEmpty())
        co_return;

    const PedalFile file = co_await _readListItem(listPath, index, name);
    if (!self)
        throw connectionClosed();
    // Splitting at the line feed leaves each carriage return at the end of its line, so joining
    // with line feeds later gives back the untouched lines byte for byte.
    QStringList lines = QString::fromUtf8(file.bytes).split(u'\n');
    bool replaced = false;
    for (const auto &[link, target] : std::as_const(links)) {
        validatePath(target);
        // The target goes between quotes as it stands; a quote inside it cannot be written.
        if (target.contains(u'"'))
            throw savedFileNotConfirmed();
        const QString wanted = link + QStringLiteral(R"(:{"value":")") + target + QStringLiteral(R"("})");
        const QRegularExpression linkLine(u'^' + QRegularExpression::escape(link)
                                          + QStringLiteral(R"(:\{"value":"[^"\r\n]*"\}\r?$)"));
        QList<qsizetype> found;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (linkLine.match(lines[i]).hasMatch())
                found.append(i);
        // A link must stand on exactly one line. With none or several it is unclear which one to
        // correct, so the file is left as it is.
        if (found.size() != 1)
            throw savedFileNotConfirmed();
        QString &line = lines[found.first()];
        const bool endsWithCr = line.endsWith(u'\r');
        const QString content = endsWithCr ? line.chopped(1) : line;
        if (content == wanted)
            continue;
        const qsizetype colon = content.indexOf(u':');
        // Only repeated backslashes in the value may differ. A stored root\\app\\x for the target
        // root\app\x is corrected, while any other target stops the whole rewrite, as nothing is
        // written before the loop ends.
        if (content.left(colon) + singleBackslashes(content.mid(colon)) != wanted)
            throw savedFileNotConfirmed();
        line = wanted + (endsWithCr ? QStringLiteral("\r") : QString());
        replaced = true;
    }
    if (replaced)
        co_await _writePresetFile(listPath, index, name, lines.join(u'\n').toUtf8());
}

QCoro::Task<> QuintavellorUsbService::_writePresetFile(QString listPath, qint64 index, QString name, QByteArray text)
{
    QPointer<QuintavellorUsbService> self(this);
    // The job owns copies of its arguments and a guarded pointer, so it does not depend on this
    // object while it waits for the transfer.
    const auto job = [self, listPath, index, name, text](ZarvoSend send) {
        return rewriteTransfer(self, listPath, index, name, text, send);
    };
    auto transfer = client->listTransfer(job);
    co_await std::move(transfer);
}

QCoro::Task<> QuintavellorUsbService::createEmptyPreset(qint64 index, QString name, QString seenLoaded)
{
    if (const std::optional<QString> problem = presetNameProblem(name))
        throw ArgumentError(*problem);
    const std::optional<QString> listPath = listRefFor(LibraryKind::presets);
    if (!listPath)
        throw listUnreadable();
    QCoro::Task<> creating = _libraryOperation<void>(
        [this, path = *listPath, index, name, seenLoaded]() { return _createSteps(path, index, name, seenLoaded); });
    co_await std::move(creating);
}

QCoro::Task<> QuintavellorUsbService::_createSteps(QString listPath, qint64 index, QString name, QString seenLoaded)
{
    QPointer<QuintavellorUsbService> self(this);
    co_await settleEdits();
    if (!self)
        throw connectionClosed();
    // The values of the empty preset are derived from the tree, so it is refreshed first and after
    // the edits have settled.
    ZarvoTree tree = co_await store->refresh();
    if (!self)
        throw connectionClosed();
    _tree = std::move(tree);
    const QByteArray text = presetText(_emptyPresetValues());
    const auto job = [self, listPath, index, name, seenLoaded, text](ZarvoSend send) {
        return createTransfer(self, listPath, index, name, seenLoaded, text, send);
    };
    auto transfer = client->listTransfer(job);
    const ZarvoTree list = co_await std::move(transfer);
    if (!self)
        throw connectionClosed();
    // Published before the new preset is loaded, so the filled slot shows even if loading it
    // fails.
    _publishLibraryList(listPath, list);
    ZarvoTree loaded = co_await store->writeStructural(kPresetPath, json::toStd(name));
    if (!self)
        throw connectionClosed();
    _tree = std::move(loaded);
    _rebase();
    _publish();
}

Json QuintavellorUsbService::_emptyPresetValues() const
{
    Json values = Json::object();
    if (const ZarvoNode *router = _tree.node(kRouterPath)) {
        const std::optional<Json> row = routerRow(router->value().value_or(Json()));
        const Json *fixed = json::member(router->meta(), "fixed");
        // Requires a single row of flags as long as the router row, which is what makes indexing
        // both with the same place valid below.
        if (!row || !fixed || !fixed->is_array() || fixed->size() != 1 || !(*fixed)[0].is_array()
            || (*fixed)[0].size() != row->size())
            throw unexpectedReply();
        Json empty = Json::array();
        // Fixed places keep their value; of the rest, odd ones become "s" and even ones empty. The
        // row a, p, b, p with only place 0 fixed becomes a, s, empty, s.
        for (size_t place = 0; place < row->size(); ++place) {
            if ((*fixed)[0][place] == Json(true))
                empty.push_back((*row)[place]);
            else
                empty.push_back(place % 2 == 1 ? "s" : "");
        }
        values[json::toStd(kRouterPath)] = Json::array({empty});
    }
    QSet<QString> blocks(_mapped.blockPaths.cbegin(), _mapped.blockPaths.cend());
    for (const ZarvoNode &node : _tree.nodes())
        if (json::stringMember(node.meta(), "item_type") == QStringLiteral("block") && node.path() != kOutputPath)
            blocks.insert(node.path());
    for (const ZarvoNode &node : _tree.nodes()) {
        const QString &path = node.path();
        if (!_undoable(node) || path == kRouterPath)
            continue;
        const QStringList parts = path.split(u'\\');
        // Keeps values below a block or below the preset part of the output. For root\app\amp\gain
        // the first three parts, root\app\amp, must be a known block; a path of three parts or
        // fewer is the block itself or lies above it.
        if (!(parts.size() >= 4 && blocks.contains(parts.mid(0, 3).join(u'\\'))) && !path.startsWith(kPresetOutput))
            continue;
        // The default comes from the node's "def". A plist without one is set to empty, and other
        // nodes without one are left out of the file.
        if (const Json *def = json::member(node.meta(), "def"))
            values[json::toStd(path)] = *def;
        else if (node.type() == QStringLiteral("plist"))
            values[json::toStd(path)] = "";
    }
    if (values.empty())
        throw unexpectedReply();
    return values;
}
