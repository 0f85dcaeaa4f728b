// The full backup of the pedal (settings, lists and every occupied slot into one ZIP), and
// writing a backup's settings or one of its presets back.

#include "services/quintavellor_usb/quintavellor_service.h"

#include "services/json_members.h"
#include "services/quintavellor_usb/session_shared.h"
#include "services/zarvo_framing.h"
#include "services/zarvo_parameter_store.h"

#include <QDateTime>

using namespace pedal_content;

namespace {

// A slot whose file goes into the backup.
struct SlotFile
{
    LibraryKind kind;
    QString listPath;
    qint64 slot;
};

bool secretLeaf(const QString &path)
{
    static const QStringList leaves = {QStringLiteral("key"), QStringLiteral("pwd"), QStringLiteral("password"),
                                       QStringLiteral("token")};
    return leaves.contains(path.section(QLatin1Char('\\'), -1).toLower());
}

bool backedUpSetting(const ZarvoNode &node)
{
    static const QStringList types = {QStringLiteral("float"), QStringLiteral("enum"), QStringLiteral("item"),
                                      QStringLiteral("plist")};
    const QString &path = node.path();
    return !(path == QLatin1String("root\\app")
             || (path.startsWith(QLatin1String("root\\app\\")) && path != kPresetPath))
           && !secretLeaf(path) && !anySegmentStartsWith(path, u"_") && !node.meta().contains("action_type")
           && types.contains(node.type());
}

} // namespace

QCoro::Task<BackupResult> QuintavellorUsbService::fullBackup(BackupProgress progress)
{
    const auto report = [&progress](double fraction, const QString &step) {
        if (progress)
            progress(fraction, step);
    };
    if (closed || failed)
        throw StateError(l10n::tr("Pedal not connected"));
    if (backupRunning || exclusiveBusy)
        throw StateError(l10n::tr("Already in progress"));
    backupRunning = true;
    exclusiveBusy = true;
    ++editCounter;
    QPointer<QuintavellorUsbService> self(this);
    std::exception_ptr error;
    try {
        while (busy) {
            co_await m_clock->delay(busyWaitMs);
            if (!self || closed || failed)
                throw connectionClosed();
        }
        report(0, l10n::tr("Reading settings"));
        QCoro::Task<BackupSettings> gathering = _settingsForBackup();
        const BackupSettings settings = co_await std::move(gathering);
        if (!self)
            throw connectionClosed();
        ZipEntries entries;
        entries.insert(kBackupSettings, backupSettingsText(QDateTime::fromMSecsSinceEpoch(m_clock->nowMs()),
                                                           m_info.model, m_info.name, m_info.firmware, settings));

        QList<SlotFile> slotFiles;
        BackupResult result;
        for (LibraryKind kind : backupKinds) {
            result.counts.append({kind, 0});
            const std::optional<QString> listPath = listRefFor(kind);
            const auto names = listPath ? lists.constFind(*listPath + kSlotsSuffix) : lists.constEnd();
            if (names == lists.constEnd())
                continue;
            for (qsizetype slot = 0; slot < names->size(); ++slot)
                if (!names->at(slot).isEmpty())
                    slotFiles.append({kind, *listPath, slot});
        }
        const qsizetype count = slotFiles.size();
        for (qsizetype i = 0; i < count; ++i) {
            const SlotFile &slotFile = slotFiles[i];
            const QString name = lists.value(slotFile.listPath + kSlotsSuffix).value(slotFile.slot);
            const QString step = l10n::tr("{0} of {1}: {2}", i + 1, count, name);
            report(double(i) / double(count), step);
            if (closed || failed)
                throw StateError(l10n::tr("Connection lost during the backup"));
            const ProgressCallback onFile = [&report, &step, i, count](double fraction) {
                report((double(i) + fraction) / double(count), step);
            };
            try {
                QCoro::Task<PedalFile> reading = _readListItem(slotFile.listPath, slotFile.slot, std::nullopt, onFile);
                const PedalFile file = co_await std::move(reading);
                if (!self)
                    throw connectionClosed();
                entries.insert(backupEntryPath(slotFile.kind, slotFile.slot, name, file.extension, entries),
                               file.bytes);
                for (auto &[kind, saved] : result.counts)
                    saved += kind == slotFile.kind ? 1 : 0;
            } catch (...) {
                if (!self || client->closed())
                    throw;
                result.failed << backupFolder(slotFile.kind) + QLatin1Char('/') + name + QStringLiteral(": ")
                                     + errorText(std::current_exception());
            }
        }
        report(1, l10n::tr("Done"));
        backupRunning = false;
        exclusiveBusy = false;
        result.zip = zipStore(entries);
        co_return result;
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        if (client->closed() && !closed && !failed)
            _fail(error);
        backupRunning = false;
        exclusiveBusy = false;
    }
    std::rethrow_exception(error);
}

QCoro::Task<BackupSettings> QuintavellorUsbService::_settingsForBackup()
{
    QCoro::Task<ZarvoBrowseList> reading = client->browseList(QStringLiteral("root"));
    const ZarvoBrowseList read = co_await std::move(reading);
    BackupSettings gathered;
    for (const ZarvoNode &node : read.tree.nodes()) {
        const std::string path = json::toStd(node.path());
        if (node.type() == QStringLiteral("list"))
            gathered.lists[path] = node.value().value_or(Json());
        else if (backedUpSetting(node))
            gathered.settings[path] = node.value().value_or(Json());
    }
    co_return gathered;
}

QCoro::Task<SettingsRestoreResult> QuintavellorUsbService::restoreSettings(Json backup)
{
    const Json *settings = json::member(backup, "settings");
    if (!settings || !settings->is_object())
        throw FormatError(l10n::tr("Backup without settings"));
    QPointer<QuintavellorUsbService> self(this);
    QCoro::Task<ZarvoTree> reading = readSettings();
    const ZarvoTree tree = co_await std::move(reading);
    if (!self)
        throw connectionClosed();
    SettingsRestoreResult result;
    for (const auto &[key, value] : settings->items()) {
        const ZarvoNode *node = tree.node(json::toQString(key));
        if (!node || !settingWritable(*node) || value.is_null() || _same(value, node->value().value_or(Json())))
            continue;
        try {
            // A value the node itself cannot take, or one too long for a command frame, is
            // refused without troubling the pedal.
            const Json sent = checkedSetting(*node, value);
            checkZarvoCommandLength(zarvoWriteCommand(node->path(), sent));
            QCoro::Task<> writing = client->writeChecked(node->path(), sent);
            co_await std::move(writing);
            if (!self)
                throw connectionClosed();
            ++result.written;
        } catch (const ZarvoRejected &) {
            result.refused << node->name();
        } catch (const ArgumentError &) {
            result.refused << node->name();
        }
    }
    QCoro::Task<ZarvoTree> rereading = readSettings();
    co_await std::move(rereading);
    co_return result;
}

QCoro::Task<bool> QuintavellorUsbService::applyPresetValues(Json values)
{
    if (closed || failed || exclusiveBusy || backupRunning || !values.is_object())
        co_return false;
    QPointer<QuintavellorUsbService> self(this);
    ++editCounter;
    _cancel(writeTimer);
    pendingWrites = Json::object();
    // Only the preset's own values: a preset file holds nothing else the pedal would keep in it.
    Json preset = Json::object();
    json::MemberIndex presetMembers(preset);
    for (const auto &[key, value] : values.items())
        if (inPresetArea(json::toQString(key)))
            presetMembers[key] = value;

    const ZarvoNode *router = _tree.node(kRouterPath);
    if (const Json *row = json::member(preset, json::toStd(kRouterPath).c_str());
        row && row->is_array() && !(router && _same(*row, router->value().value_or(Json())))) {
        QCoro::Task<bool> writing = _structural(kRouterPath, *row, true);
        const bool written = co_await std::move(writing);
        if (!self || !written)
            co_return false;
    }
    for (const auto &[key, value] : preset.items()) {
        const QString path = json::toQString(key);
        const ZarvoNode *node = _tree.node(path);
        if (!node || node->type() != QStringLiteral("plist") || !value.is_string() || value == Json("")
            || _same(value, node->value().value_or(Json())))
            continue;
        QCoro::Task<bool> writing = _structural(path, value, true);
        const bool written = co_await std::move(writing);
        if (!self || !written)
            co_return false;
    }

    while (busy) {
        co_await m_clock->delay(busyWaitMs);
        if (!self || closed || failed)
            co_return false;
    }
    busy = true;
    bool finished = true;
    try {
        finished = co_await _applyLinksAndValues(preset);
    } catch (...) {
        if (!self)
            co_return false;
        _fail(std::current_exception());
        finished = false;
    }
    if (!self)
        co_return false;
    _releaseBusy();
    if (!finished)
        co_return false;
    if (client->closed()) {
        _fail(std::make_exception_ptr(StateError(l10n::tr("Connection closed during undo"))));
        co_return false;
    }
    for (const char *path :
         {"root\\app\\output\\pst\\level", "root\\app\\output\\pst\\tmp", "root\\app\\output\\pst\\color"}) {
        const Json *value = json::member(preset, path);
        const ZarvoNode *node = _tree.node(QString::fromLatin1(path));
        if (value && !value->is_null() && !(node && _same(*value, node->value().value_or(Json()))))
            setGlobal(QString::fromLatin1(path), *value);
    }
    if (!closed)
        _publish();
    co_return true;
}

QCoro::Task<bool> QuintavellorUsbService::_applyLinksAndValues(Json preset)
{
    QPointer<QuintavellorUsbService> self(this);
    for (const auto &[key, value] : preset.items()) {
        const QString path = json::toQString(key);
        const ZarvoNode *node = _tree.node(path);
        if (!isControllerLink(path) || !value.is_string() || !node || _same(value, node->value().value_or(Json())))
            continue;
        const QString target = json::valueText(value);
        QString line;
        try {
            if (!target.isEmpty())
                validatePath(target);
            line = controllerLinkLine(path, target);
        } catch (const AppError &) {
            // A link the file cannot mean is never sent.
            co_return false;
        }
        QCoro::Task<QString> sending = client->command(line);
        co_await std::move(sending);
        QCoro::Task<ZarvoBrowseList> reading = client->browseList(path);
        const ZarvoBrowseList read = co_await std::move(reading);
        if (!self)
            co_return false;
        const ZarvoNode *back = read.tree.node(path);
        if (!back || back->value() != Json(json::toStd(target)))
            co_return false;
        QCoro::Task<ZarvoTree> refreshing = store->refreshPaths(QStringList{path});
        ZarvoTree tree = co_await std::move(refreshing);
        if (!self)
            co_return false;
        _tree = std::move(tree);
    }
    for (const bool numbers : {false, true}) {
        for (const auto &[key, value] : preset.items()) {
            const QString path = json::toQString(key);
            const ZarvoNode *node = _tree.node(path);
            if (!node || !node->editable() || value.is_null() || _same(value, node->value().value_or(Json())))
                continue;
            const QString type = node->type();
            const bool inPass = numbers ? type == QStringLiteral("float") || type == QStringLiteral("pfloat")
                                        : type == QStringLiteral("enum");
            if (!inPass)
                continue;
            try {
                QCoro::Task<ZarvoTree> writing = store->write(path, value);
                ZarvoTree tree = co_await std::move(writing);
                if (!self)
                    co_return false;
                _tree = std::move(tree);
            } catch (const ArgumentError &) {
            } catch (const StateError &) { }
        }
    }
    co_return true;
}
