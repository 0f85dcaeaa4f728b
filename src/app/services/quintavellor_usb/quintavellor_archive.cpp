// Presets read from ZIP files, tested against the connected pedal before anything is sent, and
// the install of a native preset into a slot with its roll-back.

#include "services/quintavellor_usb/quintavellor_service.h"

#include "services/json_members.h"
#include "services/quintavellor_usb/library_payload.h"
#include "services/quintavellor_usb/session_shared.h"
#include "services/utf8.h"
#include "services/zarvo_parameter_store.h"

#include <QRegularExpression>
#include <cmath>

using namespace pedal_content;

namespace {

constexpr LibraryKind kFileKinds[] = {LibraryKind::amps,           LibraryKind::drives,
                                      LibraryKind::parametricAmps, LibraryKind::parametricDrives,
                                      LibraryKind::zramps,         LibraryKind::irs};
const QString kOutputPst = QStringLiteral("root\\app\\output\\pst");

StateError incompatibleFile()
{
    return StateError(l10n::tr("Incompatible file for this pedal list."));
}

StateError destinationChanged()
{
    return StateError(l10n::tr("The preset or destination changed. Choose the slot again."));
}

StateError restoreIncomplete()
{
    return StateError(l10n::tr("Restore incomplete. Check the pedal before continuing."));
}

// A model name as two spellings of one pedal compare: letters and digits in lower case; the
// pedal's former name is the same pedal.
QString comparableModel(const QString &model)
{
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]"));
    const QString letters = model.toLower().remove(other);
    return letters == QLatin1String("fallowmere") ? QStringLiteral("quintavellor") : letters;
}

// The folder names that mark a file of `kind` inside a loose-preset ZIP.
QStringList kindFolders(LibraryKind kind)
{
    switch (kind) {
    case LibraryKind::amps:
    case LibraryKind::parametricAmps:
        return {QStringLiteral("amp"), QStringLiteral("amps"), QStringLiteral("nam_amp")};
    case LibraryKind::drives:
    case LibraryKind::parametricDrives:
        return {QStringLiteral("drive"), QStringLiteral("drives"), QStringLiteral("nam_drive")};
    case LibraryKind::irs:
        return {QStringLiteral("ir"), QStringLiteral("irs")};
    case LibraryKind::zramps:
        return {QStringLiteral("zramp"), QStringLiteral("zramps")};
    case LibraryKind::presets:
        break;
    }
    return {};
}

bool inKindFolder(const QString &entry, LibraryKind kind)
{
    const QStringList folders = kindFolders(kind);
    QStringList segments = entry.split(QLatin1Char('/'));
    segments.removeLast();
    return std::any_of(segments.begin(), segments.end(),
                       [&folders](const QString &segment) { return folders.contains(segment.toLower()); });
}

bool holdsFile(const QList<BundleFile> &files, LibraryKind kind, const QString &name)
{
    return std::any_of(files.begin(), files.end(),
                       [&](const BundleFile &file) { return file.kind == kind && file.name == name; });
}

// The native preset file with only the lines of `values`, each ended by CR LF.
QByteArray keptLines(const QByteArray &file, const Json &values)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    const QString text = utf8::decode(_withoutPadding(file));
    QByteArray kept;
    for (const QString &line : text.split(breaks)) {
        QString body = line.trimmed();
        if (body.startsWith(QLatin1String("write ")))
            body = body.mid(6);
        const qsizetype colon = body.indexOf(QLatin1Char(':'));
        if (colon >= 1 && values.contains(json::toStd(body.left(colon))))
            kept += line.toUtf8() + "\r\n";
    }
    return kept;
}

// Whether the pedal's `actual` value of `path` confirms the `expected` one of a native preset:
// equal, an empty model choice in a block switched off on both sides, or an out-of-range number
// the pedal brought into its range.
bool confirmedAfterInstall(const QuintavellorUsbService &service, const ZarvoTree &tree, const Json &values,
                           const QString &path, const Json &expected)
{
    const ZarvoNode *node = tree.node(path);
    if (!node)
        return false;
    const Json actual = node->value().value_or(Json());
    if (service._editEqual(path, actual, expected))
        return true;
    if (node->type() == QStringLiteral("plist") && expected == Json("")) {
        for (QString folder = path.section(QLatin1Char('\\'), 0, -2); folder.startsWith(QLatin1String("root\\app\\"));
             folder = folder.section(QLatin1Char('\\'), 0, -2)) {
            const QString switchPath = folder + QStringLiteral("\\on_off");
            const ZarvoNode *onOff = tree.node(switchPath);
            if (!onOff)
                continue;
            const Json *wanted = json::member(values, json::toStd(switchPath).c_str());
            return wanted && *wanted == Json("OFF") && onOff->value() == Json("OFF");
        }
        return false;
    }
    const QString type = node->type();
    if ((type == QStringLiteral("float") || type == QStringLiteral("pfloat")) && expected.is_number()
        && actual.is_number() && std::isfinite(actual.get<double>())) {
        const std::optional<double> min = json::numberMember(node->meta(), "min");
        const std::optional<double> max = json::numberMember(node->meta(), "max");
        const double wanted = expected.get<double>();
        const double held = actual.get<double>();
        return min && max && (wanted < *min || wanted > *max) && held >= *min && held <= *max;
    }
    return false;
}

} // namespace

PresetBundle QuintavellorUsbService::preparePresetBundle(const PresetBundle &bundle) const
{
    const bool fromFile = bundle.archiveFiles != nullptr;
    const bool native = bundle.nativePreset.has_value();
    if (native
        && (comparableModel(bundle.model) != comparableModel(m_info.model)
            || bundle.nativeRef != listRefFor(LibraryKind::presets)))
        throw StateError(l10n::tr("This preset is incompatible with the connected pedal: {0}.", bundle.model));

    Json kept = Json::object();
    json::MemberIndex keptMembers(kept);
    for (const auto &[key, value] : bundle.values.items()) {
        const QString path = json::toQString(key);
        validatePath(path);
        if (!inPresetArea(path)) {
            if (fromFile && path == kOutputPst && value == Json(""))
                continue;
            throw FormatError(l10n::tr("The preset contains unsupported settings."));
        }
        const ZarvoNode *node = _tree.node(path);
        if (fromFile && node && !_undoable(*node) && node->type() == QStringLiteral("item")
            && !node->meta().contains("action_type") && node->value() && json::sameText(*node->value(), value))
            continue;
        if (!node || !_undoable(*node) || value.is_null() || node->readOnly())
            throw StateError(l10n::tr("This preset is incompatible with the connected pedal: {0}.", path));
        if (path == kRouterPath)
            _checkEditRouter(value);
        const QString type = node->type();
        if (type != QStringLiteral("float") && type != QStringLiteral("pfloat")) {
            const Json *options = json::member(node->meta(), "options");
            if (type == QStringLiteral("enum")
                && (!value.is_string() || !options || !options->is_array()
                    || std::find(options->begin(), options->end(), value) == options->end()))
                throw StateError(l10n::tr("Invalid option for {0}", node->name()));
            if (isControllerLink(path) && !_allowed(path, value))
                throw StateError(l10n::tr("Parameter not offered by the pedal"));
        } else {
            const std::optional<double> min = json::numberMember(node->meta(), "min");
            const std::optional<double> max = json::numberMember(node->meta(), "max");
            const bool finite = value.is_number() && std::isfinite(value.get<double>());
            if (!finite
                || (!native && type == QStringLiteral("float")
                    && (!min || !max || value.get<double>() < *min || value.get<double>() > *max)))
                throw StateError(l10n::tr("Value out of range for {0}", node->name()));
        }
        keptMembers[key] = value;
    }

    QList<BundleFile> files = bundle.files;
    for (const NativeFile &dependency : bundle.nativeFiles) {
        const auto kind = std::find_if(std::begin(kFileKinds), std::end(kFileKinds),
                                       [&](LibraryKind k) { return listRefFor(k) == dependency.ref; });
        if (kind == std::end(kFileKinds) || !acceptsLibraryFile(*kind, dependency.extension))
            throw incompatibleFile();
        if (!holdsFile(files, *kind, dependency.name))
            files.append({dependency.bytes, dependency.extension, *kind, dependency.name});
    }

    for (auto &[key, value] : kept.items()) {
        const ZarvoNode *node = _tree.node(json::toQString(key));
        if (node->type() != QStringLiteral("plist") || value == Json(""))
            continue;
        if (!value.is_string())
            throw FormatError(l10n::tr("The preset contains unsupported settings."));
        const std::optional<QString> ref = json::stringMember(node->meta(), "ref");
        const auto kind = std::find_if(std::begin(kFileKinds), std::end(kFileKinds),
                                       [&](LibraryKind k) { return ref && listRefFor(k) == ref; });
        if (kind == std::end(kFileKinds))
            throw incompatibleFile();
        QString name = json::valueText(value);
        if (bundle.archiveFiles) {
            QList<const ZipEntries::Entry *> candidates;
            for (const ZipEntries::Entry &entry : *bundle.archiveFiles) {
                const QString last = entry.name.section(QLatin1Char('/'), -1);
                const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
                if (dot >= 1 && last.left(dot).trimmed() == name.trimmed()
                    && acceptsLibraryFile(*kind, last.mid(dot + 1).toLower()))
                    candidates.append(&entry);
            }
            if (candidates.size() >= 2) {
                QList<const ZipEntries::Entry *> foldered;
                for (const ZipEntries::Entry *entry : std::as_const(candidates))
                    if (inKindFolder(entry->name, *kind))
                        foldered.append(entry);
                if (!foldered.isEmpty())
                    candidates = foldered;
            }
            if (!candidates.isEmpty()) {
                for (const ZipEntries::Entry *entry : std::as_const(candidates))
                    if (entry->data != candidates.first()->data)
                        throw StateError(l10n::tr("The ZIP contains different files named “{0}”.", name));
                name = name.trimmed();
                value = json::toStd(name);
                if (!holdsFile(files, *kind, name))
                    files.append({candidates.first()->data,
                                  candidates.first()->name.section(QLatin1Char('.'), -1).toLower(), *kind, name});
            }
        }
        if (!lists.value(*ref + kSlotsSuffix).contains(name) && !holdsFile(files, *kind, name))
            throw StateError(l10n::tr("“{0}” is missing from both the ZIP and the pedal.", name));
    }
    if (kept.empty())
        throw FormatError(l10n::tr("This ZIP does not contain a supported preset."));

    PresetBundle prepared;
    prepared.name = bundle.name;
    prepared.model = bundle.model;
    prepared.values = std::move(kept);
    prepared.files = std::move(files);
    prepared.nativeRef = bundle.nativeRef;
    if (native) {
        const QByteArray file = keptLines(*bundle.nativePreset, prepared.values);
        const ZarvoNode *list = listNodes.find(*bundle.nativeRef);
        const std::optional<qint64> size = list ? integerMember(list->meta(), "size") : std::nullopt;
        if (!list || json::stringMember(list->meta(), "item_type") != QStringLiteral("pst_pst") || !size || *size < 1
            || *size > maxSlotBytes || *size < file.size())
            throw StateError(l10n::tr("The file exceeds the capacity of one pedal slot."));
        prepared.nativePreset = file;
    }
    return prepared;
}

void QuintavellorUsbService::_checkNativeDestination(const PresetDestination &destination) const
{
    const QStringList slotNames = presetSlots();
    const ZarvoNode *loaded = _tree.node(kPresetPath);
    if (destination.slot < 0 || destination.slot >= slotNames.size()
        || slotNames[destination.slot] != destination.slotName || !loaded
        || loaded->value() != Json(json::toStd(destination.loadedName)))
        throw destinationChanged();
    if (const std::optional<QString> problem = presetNameProblem(destination.name))
        throw ArgumentError(*problem);
    for (qsizetype slot = 0; slot < slotNames.size(); ++slot)
        if (slot != destination.slot && slotNames[slot] == destination.name)
            throw StateError(l10n::tr("A preset with this name already exists."));
}

QCoro::Task<> QuintavellorUsbService::_installNativeBundle(PresetBundle bundle, PresetDestination destination)
{
    QPointer<QuintavellorUsbService> self(this);
    const Json before = _editValues();
    auto progress = std::make_shared<NativeInstall>();
    std::exception_ptr error;
    try {
        QCoro::Task<> installing = _libraryOperation<void>(
            [this, bundle, destination, progress] { return _installNativeSteps(bundle, destination, progress); });
        co_await std::move(installing);
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (self && progress->loadedNew && !closed && !failed) {
        // The slot and the previous preset are back: so are its unsaved edits.
        try {
            QCoro::Task<> restoring = applyEditValues(before, QStringLiteral("Restore import"), false);
            co_await std::move(restoring);
        } catch (...) { }
    }
    std::rethrow_exception(error);
}

QCoro::Task<> QuintavellorUsbService::_installNativeSteps(PresetBundle bundle, PresetDestination destination,
                                                          std::shared_ptr<NativeInstall> progress)
{
    QPointer<QuintavellorUsbService> self(this);
    QCoro::Task<ZarvoTree> rereading = store->refresh();
    ZarvoTree tree = co_await std::move(rereading);
    if (!self)
        throw connectionClosed();
    _tree = std::move(tree);
    co_await _loadLists();
    if (!self)
        throw connectionClosed();
    _checkNativeDestination(destination);
    const QString listPath = *bundle.nativeRef;
    if (!destination.slotName.isEmpty()) {
        QCoro::Task<PedalFile> reading = _readListItem(listPath, destination.slot);
        progress->backup = co_await std::move(reading);
        if (!self)
            throw connectionClosed();
    }

    std::exception_ptr error;
    try {
        QCoro::Task<ZarvoTree> transfer = client->listTransfer([this, bundle, destination, progress](ZarvoSend send) {
            return _installTransfer(bundle, destination, progress, Request(std::move(send)));
        });
        const ZarvoTree list = co_await std::move(transfer);
        if (!self)
            throw connectionClosed();
        _publishLibraryList(listPath, list);
        progress->loadedNew = true;
        QCoro::Task<ZarvoTree> loading = store->writeStructural(kPresetPath, Json(json::toStd(destination.name)));
        ZarvoTree loadedTree = co_await std::move(loading);
        if (!self)
            throw connectionClosed();
        _tree = std::move(loadedTree);
        const ZarvoNode *loaded = _tree.node(kPresetPath);
        if (!loaded || loaded->value() != Json(json::toStd(destination.name)))
            throw StateError(l10n::tr("The pedal did not confirm the change."));
        QStringList differences;
        for (const auto &[key, expected] : bundle.values.items()) {
            const QString path = json::toQString(key);
            if (confirmedAfterInstall(*this, _tree, bundle.values, path, expected))
                continue;
            const ZarvoNode *node = _tree.node(path);
            const Json actual = node ? node->value().value_or(Json()) : Json();
            differences << path + QStringLiteral(": ") + json::text(actual) + QStringLiteral(" (expected ")
                               + json::text(expected) + QLatin1Char(')');
        }
        if (!differences.isEmpty())
            throw StateError(l10n::tr("The pedal did not accept the change of {0}: it returned {1}.", bundle.name,
                                      differences.join(QStringLiteral("; "))));
        _rebase();
        _publish();
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || !progress->written)
        std::rethrow_exception(error);
    try {
        QCoro::Task<ZarvoTree> transfer = client->listTransfer([this, listPath, destination, progress](ZarvoSend send) {
            return _rollbackTransfer(listPath, destination, progress, Request(std::move(send)));
        });
        const ZarvoTree list = co_await std::move(transfer);
        if (!self)
            throw connectionClosed();
        _publishLibraryList(listPath, list);
        if (progress->loadedNew) {
            QCoro::Task<ZarvoTree> reloading =
                store->writeStructural(kPresetPath, Json(json::toStd(destination.loadedName)));
            ZarvoTree reloaded = co_await std::move(reloading);
            if (!self)
                throw connectionClosed();
            _tree = std::move(reloaded);
        }
    } catch (...) {
        throw restoreIncomplete();
    }
    std::rethrow_exception(error);
}

QCoro::Task<ZarvoTree> QuintavellorUsbService::_installTransfer(PresetBundle bundle, PresetDestination destination,
                                                                std::shared_ptr<NativeInstall> progress,
                                                                Request request)
{
    const QString listPath = *bundle.nativeRef;
    QCoro::Task<ZarvoTree> listing = _readLibraryList(listPath, request);
    const ZarvoTree list = co_await std::move(listing);
    progress->seen = plistNames(list, listPath, true);
    QCoro::Task<QString> asking = request(QStringLiteral("browse ") + kPresetPath);
    const ZarvoTree loaded = ZarvoTree::parse(co_await std::move(asking));
    const ZarvoNode *loadedNode = loaded.node(kPresetPath);
    if (progress->seen.value(destination.slot) != destination.slotName || destination.slot >= progress->seen.size()
        || !loadedNode || loadedNode->value() != Json(json::toStd(destination.loadedName)))
        throw destinationChanged();
    const ZarvoNode listNode = *list.node(listPath);
    const std::optional<qint64> size = integerMember(listNode.meta(), "size");
    if (!size || *size < 1 || *size > maxSlotBytes || *size < bundle.nativePreset->size())
        throw invalidSlotSize();
    progress->written = true;
    QByteArray payload = *bundle.nativePreset;
    payload.append(QByteArray(qsizetype(*size) - payload.size(), '\0'));
    QCoro::Task<ZarvoTree> writing =
        _writeListSlot(listNode, destination.name, {}, std::move(payload), request, destination.slot);
    co_return co_await std::move(writing);
}

QCoro::Task<ZarvoTree> QuintavellorUsbService::_rollbackTransfer(QString listPath, PresetDestination destination,
                                                                 std::shared_ptr<NativeInstall> progress,
                                                                 Request request)
{
    QCoro::Task<ZarvoTree> listing = _readLibraryList(listPath, request);
    const ZarvoTree list = co_await std::move(listing);
    const QStringList names = plistNames(list, listPath, true);
    if (names.size() != progress->seen.size())
        throw destinationChanged();
    for (qsizetype slot = 0; slot < names.size(); ++slot) {
        const bool kept = slot == destination.slot
                              ? names[slot] == destination.slotName || names[slot] == destination.name
                              : names[slot] == progress->seen[slot];
        if (!kept)
            throw destinationChanged();
    }
    if (!progress->backup) {
        QCoro::Task<QString> emptying =
            request(dwriteCommand(listPath, destination.slot, -1, QByteArray(nameHeaderBytes, '\0')));
        co_await std::move(emptying);
        QCoro::Task<ZarvoTree> checking = _readLibraryList(listPath, request);
        ZarvoTree emptied = co_await std::move(checking);
        if (plistNames(emptied, listPath, true) != progress->seen)
            throw StateError(l10n::tr("The pedal did not confirm the deletion."));
        co_return emptied;
    }
    const ZarvoNode listNode = *list.node(listPath);
    const std::optional<qint64> size = integerMember(listNode.meta(), "size");
    QByteArray payload = progress->backup->bytes;
    if (!size || *size < payload.size())
        throw invalidSlotSize();
    payload.append(QByteArray(qsizetype(*size) - payload.size(), '\0'));
    QCoro::Task<ZarvoTree> writing =
        _writeListSlot(listNode, destination.slotName, {}, std::move(payload), request, destination.slot);
    co_return co_await std::move(writing);
}
