// Preset bundles: the loaded preset exported with the library files it selects, and a bundle
// brought onto the pedal (missing files uploaded, then its values or its native preset).

#include "services/quintavellor_usb/quintavellor_service.h"

#include "services/quintavellor_usb/library_payload.h"
#include "services/quintavellor_usb/session_shared.h"
#include "services/zarvo_parameter_store.h"

using namespace pedal_content;

namespace {

// The order here decides the order of files in the manifest, and with it the number in each
// "files/N." entry name. Export looks up lists for these kinds and no others.
constexpr LibraryKind kFileKinds[] = {LibraryKind::amps,           LibraryKind::drives,
                                      LibraryKind::parametricAmps, LibraryKind::parametricDrives,
                                      LibraryKind::zramps,         LibraryKind::irs};

// A file of the export: the list it comes from, its slot and the name the list shows.
struct ExportedFile
{
    LibraryKind kind;
    QString listPath;
    qint64 slot;
    QString name;
};

// A file of an import that the pedal lacks.
struct NewFile
{
    // The file's list name and its extension joined by a dot, as handed to _uploadLibraryFile.
    QString fileName;
    LibraryKind kind;
    QByteArray bytes;
};

// A missing node and a node without a value both give nullopt. Two nullopts compare equal, so the
// "has the preset changed" checks pass when there was no preset value before or after.
std::optional<QString> loadedPresetOf(const ZarvoTree &tree)
{
    const ZarvoNode *node = tree.node(kPresetPath);
    const std::optional<Json> value = node ? node->value() : std::nullopt;
    return value ? std::optional(json::valueText(*value)) : std::nullopt;
}

} // namespace

QCoro::Task<QByteArray> QuintavellorUsbService::exportPresetBundle(QString name)
{
    name = name.trimmed();
    if (const std::optional<QString> problem = presetNameProblem(name))
        throw ArgumentError(*problem);
    // The service can be destroyed while a coroutine is suspended. The weak pointer is therefore
    // tested after a co_await before any member is touched again.
    QPointer<QuintavellorUsbService> self(this);
    // Pending edits are settled first, so that the values collected by the export steps include
    // them.
    co_await settleEdits();
    if (!self)
        throw connectionClosed();
    QCoro::Task<QByteArray> exporting =
        _libraryOperation<QByteArray>([this, name] { return _exportPresetBundleSteps(name); });
    co_return co_await std::move(exporting);
}

// Takes a snapshot of the values and the loaded preset, reads the files those values select, then
// re-reads the tree and compares it with the snapshot. A difference throws, so an archive is not
// returned with values from one state and files from another.
QCoro::Task<QByteArray> QuintavellorUsbService::_exportPresetBundleSteps(QString name)
{
    QPointer<QuintavellorUsbService> self(this);
    Json values = Json::object();
    const Json edits = _editValues();
    // Edits outside the preset area are dropped. The remaining keys also decide below which nodes
    // may contribute a file.
    for (const auto &[key, value] : edits.items())
        if (inPresetArea(json::toQString(key)))
            values[key] = value;
    const std::optional<QString> loaded = loadedPresetOf(_tree);

    QList<ExportedFile> exported;
    for (LibraryKind kind : kFileKinds) {
        const std::optional<QString> listPath = listRefFor(kind);
        if (!listPath)
            continue;
        // A name's position in this list is its slot number, which is what _readListItem is given.
        // An unknown list gives an empty QStringList, so a file chosen from it ends in the
        // StateError below.
        const QStringList slotNames = lists.value(*listPath + kSlotsSuffix);
        QStringList chosen;
        for (const ZarvoNode &node : _tree.nodes()) {
            const std::optional<Json> value = node.value();
            // A node counts if it is a plist referring to this very list, its path is among the
            // collected values, and it holds a string.
            if (node.type() != QStringLiteral("plist") || json::stringMember(node.meta(), "ref") != *listPath
                || !values.contains(json::toStd(node.path())) || !value || !value->is_string())
                continue;
            const QString file = json::valueText(*value);
            // An empty string selects no file. Several nodes may select the same file, which is
            // exported once: "A", "", "A", "B" gives A and B.
            if (!file.isEmpty() && !chosen.contains(file))
                chosen.append(file);
        }
        for (const QString &file : std::as_const(chosen)) {
            const qsizetype slot = slotNames.indexOf(file);
            if (slot < 0)
                throw StateError(l10n::tr("“{0}” is not on the pedal.", file));
            exported.append({kind, *listPath, slot, file});
        }
    }

    ZipEntries entries;
    Json files = Json::array();
    for (qsizetype i = 0; i < exported.size(); ++i) {
        const ExportedFile &pick = exported[i];
        QCoro::Task<PedalFile> reading = _readListItem(pick.listPath, pick.slot);
        const PedalFile file = co_await std::move(reading);
        if (!self)
            throw connectionClosed();
        // Entries are numbered rather than named after the file, so equal names in different lists
        // cannot collide. The third file becomes "files/2." plus the cleaned extension, while the
        // manifest keeps the list name and the unaltered extension.
        const QString entry = QStringLiteral("files/%1.").arg(i) + entryNamePart(file.extension);
        entries.insert(entry, file.bytes);
        Json described = Json::object();
        described["kind"] = json::toStd(libraryKindName(pick.kind));
        described["name"] = json::toStd(pick.name);
        described["extension"] = json::toStd(file.extension);
        described["entry"] = json::toStd(entry);
        files.push_back(std::move(described));
    }

    Json manifest = Json::object();
    manifest["format"] = json::toStd(kPresetBundleFormat);
    manifest["version"] = 1;
    manifest["name"] = json::toStd(name);
    manifest["model"] = json::toStd(m_info.model);
    manifest["firmware"] = json::toStd(m_info.firmware);
    manifest["values"] = values;
    manifest["files"] = std::move(files);
    entries.insert(kPresetManifest, QByteArray::fromStdString(manifest.dump()));

    // The pedal itself may have changed the preset while its files were read.
    QCoro::Task<ZarvoTree> rereading = store->refresh();
    ZarvoTree tree = co_await std::move(rereading);
    if (!self)
        throw connectionClosed();
    // The session adopts the fresh tree even if the comparison below then rejects the export.
    _tree = std::move(tree);
    const StateError changed(l10n::tr("The preset changed during export. Try again."));
    if (loadedPresetOf(_tree) != loaded)
        throw changed;
    for (const auto &[key, value] : values.items()) {
        const QString path = json::toQString(key);
        const ZarvoNode *node = _tree.node(path);
        // A node that has disappeared counts as a change, and one without a value is compared as
        // JSON null. _editEqual gets the path as well as both values.
        if (!node || !_editEqual(path, node->value().value_or(Json()), value))
            throw changed;
    }
    co_return zipStore(entries);
}

// Checks every file and every value before the first upload, so an unsuitable bundle is refused
// without adding files to the pedal. Uploads come next, and the preset is written last because its
// values refer to those files.
QCoro::Task<> QuintavellorUsbService::importPresetBundle(PresetBundle bundle,
                                                         std::optional<PresetDestination> destination)
{
    QPointer<QuintavellorUsbService> self(this);
    co_await settleEdits();
    if (!self)
        throw connectionClosed();
    const PresetBundle prepared = preparePresetBundle(bundle);
    if (prepared.nativePreset) {
        // A destination is required for a native preset alone; plain values go to the loaded
        // preset. This check is also what makes dereferencing the destination at the end valid.
        if (!destination)
            throw StateError(l10n::tr("Choose slot…"));
        _checkNativeDestination(*destination);
    }
    const std::optional<QString> loaded = loadedPresetOf(_tree);

    const QString firmware = m_info.firmware.trimmed();
    // The model is compared without regard to case, the firmware exactly: "2.4.4" matches,
    // "2.4.40" does not.
    const bool authorFirmware = m_info.model.trimmed().toLower() == QLatin1String("quintavellor pro")
                                && (firmware == QLatin1String("2.4.4") || firmware == QLatin1String("2.5.3"));
    QList<NewFile> uploads;
    // Counts the new files per kind, so that several files bound for one list are checked against
    // its empty slots together.
    QMap<LibraryKind, qsizetype> wanted;
    for (const BundleFile &file : prepared.files) {
        if (!validSlotName(file.name) || file.name != file.name.trimmed())
            throw FormatError(l10n::tr("Use a shorter filename (up to 63 UTF-8 bytes)."));
        const std::optional<QString> listPath = listRefFor(file.kind);
        const ZarvoNode *listNode = listPath ? listNodes.find(*listPath) : nullptr;
        if (!listNode || !acceptsLibraryFile(file.kind, file.extension))
            throw StateError(l10n::tr("Incompatible file for this pedal list."));
        // The slot size comes from the list's metadata and must lie between 1 and maxSlotBytes
        // before a payload is built for it.
        const std::optional<qint64> size = integerMember(listNode->meta(), "size");
        if (!size || *size < 1 || *size > maxSlotBytes)
            throw invalidSlotSize();
        const QString itemType = json::stringMember(listNode->meta(), "item_type").value_or(QString());
        const bool authorCandidate = file.extension == QLatin1String("pnam") && authorFirmware;
        QByteArray bytes = file.bytes;
        if (authorCandidate) {
            QCoro::Task<std::optional<QByteArray>> swapping = _author5153Variant(bytes, pnamReplacement, fetchFile);
            const std::optional<QByteArray> replacement = co_await std::move(swapping);
            if (!self)
                throw connectionClosed();
            // Without a replacement the bundle's own bytes are kept.
            bytes = replacement.value_or(bytes);
        }
        // Builds the payload for this list's item type and slot size. It captures loop variables
        // by reference, so it must not outlive the iteration.
        const auto payloadOf = [&](const QString &extension, const QByteArray &content, bool candidate) {
            return _libraryPayload(extension, itemType, content, *size, supportsNativePnamContainer(),
                                   extension == QLatin1String("pnam") && canPreparePnam(),
                                   candidate ? std::optional(firmware) : std::nullopt)
                .payload;
        };
        const QByteArray payload = payloadOf(file.extension, bytes, authorCandidate);
        const QStringList slotNames = lists.value(*listPath + kSlotsSuffix);
        // A name already on the pedal is acceptable if both files yield the same payload.
        // Comparing payloads instead of raw bytes lets a file match when only its container
        // differs. Such a file needs no upload and takes no empty slot.
        if (slotNames.contains(file.name)) {
            QCoro::Task<PedalFile> downloading = downloadByName(file.kind, file.name);
            const PedalFile present = co_await std::move(downloading);
            if (!self)
                throw connectionClosed();
            if (payloadOf(present.extension, present.bytes, false) != payload)
                throw StateError(l10n::tr("A different file named “{0}” is already on the pedal.", file.name));
            continue;
        }
        // The counter is raised before comparing. With two empty slots the first two new files
        // pass (2 < 1 and 2 < 2 are false) and the third throws (2 < 3).
        if (slotNames.count(QString()) < ++wanted[file.kind])
            throw StateError(l10n::tr("No empty slot in this pedal list."));
        uploads.append({file.name + QLatin1Char('.') + file.extension, file.kind, bytes});
    }
    // Each value must belong to an existing node that _undoable accepts. This runs before the
    // uploads, so a foreign parameter stops the import early.
    for (const auto &[key, value] : prepared.values.items()) {
        const ZarvoNode *node = _tree.node(json::toQString(key));
        if (!node || !_undoable(*node))
            throw StateError(l10n::tr("Parameter not offered by the pedal"));
    }

    for (const NewFile &file : std::as_const(uploads)) {
        QCoro::Task<std::optional<PnamVariant>> uploading =
            _uploadLibraryFile(file.fileName, file.kind, file.bytes, {});
        co_await std::move(uploading);
        if (!self)
            throw connectionClosed();
    }
    // The uploads take time, during which another preset may have been loaded. Without this check
    // the values would be applied to a preset the user did not start from.
    if (loadedPresetOf(_tree) != loaded)
        throw StateError(l10n::tr("The preset or destination changed. Choose the slot again."));
    if (prepared.nativePreset) {
        QCoro::Task<> installing = _installNativeBundle(prepared, *destination);
        co_await std::move(installing);
    } else {
        QCoro::Task<> applying = applyEditValues(prepared.values, prepared.name);
        co_await std::move(applying);
    }
}
