// Renaming and deleting the files in the pedal's lists. A file's name lives only in its slot's
// name header, and saved presets name the model files they use, so renaming a model file also
// rewrites the saved presets that use it and the loaded preset's values; deleting one is preceded
// by a search for the presets that use it.

#include "services/quintavellor_usb/quintavellor_service.h"

#include "services/quintavellor_usb/preset_text.h"
#include "services/quintavellor_usb/session_shared.h"
#include "services/utf8.h"
#include "services/zarvo_parameter_store.h"

#include <QStringDecoder>

using namespace pedal_content;

namespace {

constexpr qsizetype kReplyExcerpt = 120;

StateError slotChanged()
{
    return StateError(l10n::tr("The slot has changed. Check the Library and try again."));
}

StateError changeNotConfirmed()
{
    return StateError(l10n::tr("The pedal did not confirm the change."));
}

QString renameCommand(const QString &listPath, qint64 slot, const QString &name)
{
    return dwriteCommand(listPath, slot, -1, nameHeader(name));
}

QByteArray padded(QByteArray bytes, qint64 size)
{
    bytes.append(QByteArray(qsizetype(size) - bytes.size(), '\0'));
    return bytes;
}

// The path of a preset line: its text before the first colon, without a leading "write ".
QString linePath(QStringView line)
{
    static const QRegularExpression write(QStringLiteral(R"(^write\s+)"));
    QString path = line.left(std::max<qsizetype>(0, line.indexOf(u':'))).trimmed().toString();
    return path.remove(write);
}

// The preset text with the one line of each path in `paths` set to `name`; "Unexpected reply
// from the pedal." when a path has no line or several.
QString withModelName(const QString &text, const QStringList &paths, const QString &name)
{
    QStringList lines = text.split(u'\n');
    for (const QString &path : paths) {
        QList<qsizetype> found;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(u':') && linePath(lines[i]) == path
                && (lines[i].startsWith(path) || lines[i].startsWith(QStringLiteral("write "))))
                found.append(i);
        if (found.size() != 1)
            throw unexpectedReply();
        QString &line = lines[found.first()];
        const bool endsWithCr = line.endsWith(u'\r');
        Json value = Json::object();
        value["value"] = json::toStd(name);
        line = path + u':' + json::text(value) + (endsWithCr ? QStringLiteral("\r") : QString());
    }
    return lines.join(u'\n');
}

// One saved preset to write again during a rename, with its file before and after.
struct Rewrite
{
    qint64 slot = 0;
    QString name;
    QByteArray before;
    QByteArray after;
};

// Writes one preset file inside a list transfer, once the preset list still reads `names`.
QCoro::Task<> rewriteSlot(QPointer<QuintavellorUsbService> session, QString presetPath, QStringList names, qint64 slot,
                          QString name, QByteArray bytes, ZarvoSend send)
{
    const ZarvoTree list = co_await QuintavellorUsbService::_readLibraryList(presetPath, send);
    if (plistNames(list, presetPath, true) != names)
        throw StateError(l10n::tr("The preset or destination changed. Choose the slot again."));
    if (!session)
        throw connectionClosed();
    co_await session->_writeListSlot(*list.node(presetPath), name, {}, bytes, send, slot);
}

// A delete inside one list transfer: the list read, the slot checked, emptied and read again.
// Gives the last list read and the error, if any.
QCoro::Task<std::pair<std::optional<ZarvoTree>, std::exception_ptr>> deleteTransfer(QString listPath, qint64 slot,
                                                                                    QString expectedName,
                                                                                    ZarvoSend send)
{
    std::optional<ZarvoTree> list;
    try {
        list = co_await QuintavellorUsbService::_readLibraryList(listPath, send);
        const QStringList names = plistNames(*list, listPath, true);
        if (slot >= names.size() || names[slot] != expectedName)
            throw slotChanged();
        const QString command = renameCommand(listPath, slot, QString());
        co_await send(command);
        list = co_await QuintavellorUsbService::_readLibraryList(listPath, send);
        const QStringList after = plistNames(*list, listPath, true);
        if (after.size() != names.size() || !after[slot].isEmpty())
            throw StateError(l10n::tr("The pedal did not confirm the deletion."));
    } catch (...) {
        co_return std::pair{list, std::current_exception()};
    }
    co_return std::pair{list, std::exception_ptr()};
}

} // namespace

QStringList QuintavellorUsbService::_modelPaths(const QString &listPath) const
{
    QStringList paths;
    for (const ZarvoNode &node : _tree.nodes())
        if (node.type() == QStringLiteral("plist") && json::stringMember(node.meta(), "ref") == listPath)
            paths.append(node.path());
    return paths;
}

std::optional<QString> QuintavellorUsbService::loadedPresetUsing(LibraryKind kind, const QString &fileName) const
{
    const std::optional<QString> listPath = listRefFor(kind);
    if (!listPath)
        return std::nullopt;
    for (const QString &path : _modelPaths(*listPath)) {
        const std::optional<Json> value = _tree.node(path)->value();
        if (value && value->is_string() && json::valueText(*value) == fileName) {
            const ZarvoNode *preset = _tree.node(kPresetPath);
            const std::optional<Json> loaded = preset ? preset->value() : std::nullopt;
            return loaded && loaded->is_string() ? std::optional<QString>(json::valueText(*loaded)) : std::nullopt;
        }
    }
    return std::nullopt;
}

// ---- preset slot rename ----

QCoro::Task<> QuintavellorUsbService::renamePresetSlot(qint64 slot, QString newName)
{
    const QString name = newName.trimmed();
    if (const std::optional<QString> problem = presetNameProblem(name))
        throw ArgumentError(*problem);
    const std::optional<QString> listPath = listRefFor(LibraryKind::presets);
    const auto found = listPath ? lists.constFind(*listPath + kSlotsSuffix) : lists.constEnd();
    if (found == lists.constEnd() || slot < 0 || slot >= found->size())
        throw listUnreadable();
    const QStringList names = *found;
    if (names[slot].isEmpty())
        throw StateError(l10n::tr("This place on the pedal is empty."));
    if (names[slot] == name)
        co_return;
    if (names.contains(name))
        throw ArgumentError(l10n::tr("A preset with this name already exists."));
    if (closed || failed)
        throw connectionClosed();
    if (exclusiveBusy || backupRunning)
        throw StateError(l10n::tr("Already in progress"));
    co_await _renamePresetSteps(*listPath, slot, name);
}

QCoro::Task<> QuintavellorUsbService::_renamePresetSteps(QString listPath, qint64 slot, QString newName)
{
    QPointer<QuintavellorUsbService> self(this);
    const QString command = renameCommand(listPath, slot, newName);
    exclusiveBusy = true;
    ++editCounter;
    try {
        while (busy) {
            co_await m_clock->delay(busyWaitMs);
            if (!self || closed || failed)
                throw connectionClosed();
        }
        busy = true;
        QString reply;
        try {
            reply = co_await client->command(command);
        } catch (...) {
            if (self)
                _releaseBusy();
            throw;
        }
        if (!self)
            throw connectionClosed();
        _releaseBusy();
        log(QStringLiteral("rename: preset %1 → \"%2\", pedal replied %3")
                .arg(slot)
                .arg(newName, reply.size() > kReplyExcerpt ? reply.left(kReplyExcerpt) : reply));
        const qsizetype colon = reply.indexOf(u':');
        Json answer;
        try {
            answer = colon < 0 ? Json() : json::parse(reply.mid(colon + 1));
        } catch (const std::exception &) { }
        const Json *index = answer.is_object() ? json::member(answer, "index") : nullptr;
        if (!index || !index->is_number_integer() || index->get<qint64>() < 0)
            throw StateError(l10n::tr("The pedal did not rename the preset."));
    } catch (...) {
        if (self) {
            if (client->closed() && !closed && !failed)
                _fail(std::current_exception());
            exclusiveBusy = false;
        }
        throw;
    }
    exclusiveBusy = false;
    while (busy) {
        co_await m_clock->delay(busyWaitMs);
        if (!self || closed || failed)
            co_return;
    }
    busy = true;
    try {
        co_await _rereadPresets();
    } catch (...) {
        if (self) {
            _releaseBusy();
            _failIfLinkGone(std::current_exception());
        }
        throw;
    }
    if (!self)
        co_return;
    _releaseBusy();
    _rebase();
    _publish();
}

// ---- library file rename ----

QCoro::Task<> QuintavellorUsbService::renameLibrarySlot(LibraryKind kind, qint64 slot, QString oldName, QString newName)
{
    const QString name = newName.trimmed();
    if (const std::optional<QString> problem = presetNameProblem(name))
        throw ArgumentError(*problem);
    if (name == oldName)
        co_return;
    if (kind == LibraryKind::presets) {
        co_await renamePresetSlot(slot, name);
        co_return;
    }
    const std::optional<QString> listPath = listRefFor(kind);
    const std::optional<QString> presetPath = listRefFor(LibraryKind::presets);
    if (!listPath || !presetPath)
        throw listUnreadable();
    QPointer<QuintavellorUsbService> self(this);
    co_await settleEdits();
    if (!self)
        throw connectionClosed();
    QCoro::Task<> renaming =
        _libraryOperation<void>([this, path = *listPath, presets = *presetPath, slot, oldName, name]() {
            return _renameFileSteps(path, presets, slot, oldName, name);
        });
    co_await std::move(renaming);
}

QCoro::Task<> QuintavellorUsbService::_renameFileSteps(QString listPath, QString presetPath, qint64 slot,
                                                       QString oldName, QString newName)
{
    QPointer<QuintavellorUsbService> self(this);
    ZarvoClient *link = client;
    const Request request = [link](QString command) { return link->command(std::move(command)); };

    // Every check before the first write.
    const ZarvoTree list = co_await _readLibraryList(listPath, request);
    const QStringList names = plistNames(list, listPath, true);
    if (slot < 0 || slot >= names.size() || names[slot] != oldName)
        throw slotChanged();
    if (names.contains(newName))
        throw StateError(l10n::tr("A file named “{0}” already exists on the pedal.", newName));
    const ZarvoTree presetList = co_await _readLibraryList(presetPath, request);
    if (!self)
        throw connectionClosed();
    const QStringList presetNames = plistNames(presetList, presetPath, true);
    const QStringList modelPaths = _modelPaths(listPath);
    const std::optional<qint64> size = integerMember(presetList.node(presetPath)->meta(), "size");
    if (!size || *size < 1 || *size > maxSlotBytes)
        throw invalidSlotSize();

    QList<Rewrite> rewrites;
    for (qint64 preset = 0; preset < presetNames.size(); ++preset) {
        if (presetNames[preset].isEmpty())
            continue;
        const PedalFile file = co_await _readListItem(presetPath, preset, presetNames[preset]);
        if (!self)
            throw connectionClosed();
        const Json values = pstValues(file.bytes);
        if (file.extension != QStringLiteral("pst") || values.empty())
            throw StateError(l10n::tr("The saved presets could not be checked. Nothing was renamed."));
        QStringList using_;
        for (const QString &path : modelPaths) {
            const Json *value = json::member(values, json::toStd(path).c_str());
            if (value && value->is_string() && json::valueText(*value) == oldName)
                using_.append(path);
        }
        if (using_.isEmpty())
            continue;
        const QByteArray after = withModelName(utf8::decode(file.bytes), using_, newName).toUtf8();
        if (file.bytes.size() > *size || after.size() > *size)
            throw StateError(l10n::tr("The file exceeds the capacity of one pedal slot."));
        rewrites.append({preset, presetNames[preset], padded(file.bytes, *size), padded(after, *size)});
    }

    ZarvoTree tree = co_await store->refresh();
    if (!self)
        throw connectionClosed();
    _tree = std::move(tree);
    const Json loaded = _editValues();
    Json renamed = loaded;
    for (const QString &path : modelPaths) {
        const std::string key = json::toStd(path);
        if (renamed.contains(key) && renamed[key] == Json(json::toStd(oldName)))
            renamed[key] = json::toStd(newName);
    }

    // The writes, put back in reverse when one fails.
    replaying = true;
    std::exception_ptr error;
    QList<Rewrite> started;
    bool renamedHeader = false;
    try {
        const QString command = renameCommand(listPath, slot, newName);
        co_await client->command(command);
        renamedHeader = true;
        const ZarvoTree after = co_await _readLibraryList(listPath, request);
        QStringList expected = names;
        expected[slot] = newName;
        if (plistNames(after, listPath, true) != expected)
            throw changeNotConfirmed();
        if (!self)
            throw connectionClosed();
        _publishLibraryList(listPath, after);
        for (const Rewrite &rewrite : std::as_const(rewrites)) {
            started.append(rewrite);
            const auto job = [self, presetPath, presetNames, rewrite](ZarvoSend send) {
                return rewriteSlot(self, presetPath, presetNames, rewrite.slot, rewrite.name, rewrite.after, send);
            };
            auto transfer = client->listTransfer(job);
            co_await std::move(transfer);
            if (!self)
                throw connectionClosed();
        }
        co_await _writeEditValues(renamed);
        if (!self)
            throw connectionClosed();
        history.clear();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        std::rethrow_exception(error ? error : std::make_exception_ptr(connectionClosed()));

    if (error) {
        try {
            if (renamedHeader) {
                const QString command = renameCommand(listPath, slot, oldName);
                co_await client->command(command);
                const ZarvoTree back = co_await _readLibraryList(listPath, request);
                if (plistNames(back, listPath, true) != names)
                    throw changeNotConfirmed();
                if (self)
                    _publishLibraryList(listPath, back);
            }
            while (self && !started.isEmpty()) {
                const Rewrite rewrite = started.takeLast();
                const auto job = [self, presetPath, presetNames, rewrite](ZarvoSend send) {
                    return rewriteSlot(self, presetPath, presetNames, rewrite.slot, rewrite.name, rewrite.before, send);
                };
                auto transfer = client->listTransfer(job);
                co_await std::move(transfer);
            }
            if (!self)
                throw connectionClosed();
            ZarvoTree reread = co_await store->discover();
            if (!self)
                throw connectionClosed();
            _tree = std::move(reread);
            co_await _writeEditValues(loaded);
        } catch (...) {
            if (self)
                history.clear();
            error =
                std::make_exception_ptr(StateError(l10n::tr("Restore incomplete. Check the pedal before continuing.")));
        }
        if (!self)
            std::rethrow_exception(error);
    }
    replaying = false;
    if (!closed && !failed)
        _republish();
    if (error)
        std::rethrow_exception(error);
}

// ---- delete ----

QCoro::Task<> QuintavellorUsbService::deleteLibrarySlot(LibraryKind kind, qint64 slot, QString expectedName)
{
    const std::optional<QString> listPath = listRefFor(kind);
    if (!listPath || expectedName.isEmpty() || slot < 0)
        throw listUnreadable();
    QCoro::Task<> deleting =
        _libraryOperation<void>([this, path = *listPath, slot, expectedName, preset = kind == LibraryKind::presets]() {
            return _deleteSteps(path, slot, expectedName, preset);
        });
    co_await std::move(deleting);
}

QCoro::Task<> QuintavellorUsbService::_deleteSteps(QString listPath, qint64 slot, QString expectedName, bool preset)
{
    QPointer<QuintavellorUsbService> self(this);
    const auto job = [listPath, slot, expectedName](ZarvoSend send) {
        return deleteTransfer(listPath, slot, expectedName, send);
    };
    auto transfer = client->listTransfer(job);
    const auto [list, error] = co_await std::move(transfer);
    if (!self)
        throw connectionClosed();
    if (!error && preset && _mapped.snapshot.current == slot)
        slotHint = slot;
    if (list && !closed && !failed)
        _publishLibraryList(listPath, *list);
    if (error)
        std::rethrow_exception(error);
}

// ---- presets using a file ----

QCoro::Task<PresetUsage> QuintavellorUsbService::savedPresetsUsing(LibraryKind kind, QString fileName,
                                                                   std::function<bool()> isCancelled)
{
    const std::optional<QString> presetPath = listRefFor(LibraryKind::presets);
    const std::optional<QString> listPath = listRefFor(kind);
    if (!presetPath || !listPath)
        throw listUnreadable();
    QCoro::Task<PresetUsage> searching =
        _libraryOperation<PresetUsage>([this, path = *presetPath, models = _modelPaths(*listPath), fileName,
                                        isCancelled]() { return _usageSteps(path, models, fileName, isCancelled); });
    co_return co_await std::move(searching);
}

QCoro::Task<PresetUsage> QuintavellorUsbService::_usageSteps(QString presetPath, QStringList modelPaths,
                                                             QString fileName, std::function<bool()> isCancelled)
{
    QPointer<QuintavellorUsbService> self(this);
    ZarvoClient *link = client;
    const Request request = [link](QString command) { return link->command(std::move(command)); };
    const ZarvoTree list = co_await _readLibraryList(presetPath, request);
    const QStringList names = plistNames(list, presetPath, true);
    PresetUsage usage;
    const ProgressCallback cancelling = [isCancelled](double) {
        if (isCancelled())
            throw StateError(QStringLiteral("Cancel"));
    };
    for (qint64 slot = 0; slot < names.size(); ++slot) {
        if (isCancelled())
            break;
        if (names[slot].isEmpty())
            continue;
        try {
            const PedalFile file = co_await _readListItem(presetPath, slot, names[slot], cancelling);
            const Json values = pstValues(file.bytes);
            const bool uses = std::any_of(modelPaths.cbegin(), modelPaths.cend(), [&](const QString &path) {
                const Json *value = json::member(values, json::toStd(path).c_str());
                return value && value->is_string() && json::valueText(*value) == fileName;
            });
            if (uses) {
                usage.names.append(QString::number(slot + 1) + QStringLiteral(" · ") + names[slot]);
                continue;
            }
            bool underApp = false;
            for (const auto &[path, value] : values.items())
                underApp = underApp || json::toQString(path).startsWith(QStringLiteral("root\\app\\"));
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString text = decoder(file.bytes);
            bool unreadModel = false;
            for (const QString &line : text.split(u'\n')) {
                const QString path = linePath(line);
                unreadModel =
                    unreadModel || (modelPaths.contains(path) && !json::member(values, json::toStd(path).c_str()));
            }
            if (file.extension != QStringLiteral("pst") || !underApp || modelPaths.isEmpty() || decoder.hasError()
                || unreadModel)
                usage.incomplete = true;
        } catch (...) {
            if (!self || closed || failed || client->closed())
                throw;
            usage.incomplete = true;
        }
    }
    co_return usage;
}
