// Writing files into the slots of the pedal's library lists, and uploads from the computer.

#include "services/quintavellor_usb/quintavellor_service.h"

#include "services/gunzip_io.h"
#include "services/quintavellor_usb/library_payload.h"
#include "services/quintavellor_usb/session_shared.h"

#include <QRegularExpression>

using namespace pedal_content;

namespace {

// Writes a file into an empty slot of a pedal library list and proves it by reading it back.
// _uploadLibraryFile checks the name and session state, may swap the bytes, then takes
// exclusiveBusy and runs _uploadTransfer as one list transfer. That reads the list afresh, picks
// the slot and builds the payload, which _writeListSlot sends chunk by chunk through _sendChunk.
// The list read after the write travels back up and is published. The session object can vanish
// during a wait, so a QPointer is tested before members are used again.
const QString kMetersPath = QStringLiteral("root\\sys\\_meters");
// The longest command is 8,999 bytes: a chunk's hexadecimal text, the list path and the rest.
constexpr qint64 maxChunkCommand = 9000;

// Each byte becomes two hexadecimal digits, so the chunk counts double: a 4,096-byte chunk takes
// 8,192 characters and leaves 808 for the path and the allowance for the rest.
bool fitsOneCommand(qint64 chunkBytes, const QString &listPath)
{
    return 2 * chunkBytes + listPath.size() + nameHeaderBytes <= maxChunkCommand;
}

// Whether `firmware` (trimmed) is "a.b.c", or "a.b.c+…", at least `minimum`.
bool firmwareAtLeast(const QString &firmware, std::array<quint64, 3> minimum)
{
    // Other suffixes do not match: "2.5.3+7" passes, while "2.5" and "2.5.3-beta" are treated as
    // too old.
    static const QRegularExpression version(QStringLiteral(R"(^(\d+)\.(\d+)\.(\d+)(?:$|\+))"));
    const QRegularExpressionMatch match = version.match(firmware.trimmed());
    if (!match.hasMatch())
        return false;
    std::array<quint64, 3> found{};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        found[size_t(i)] = match.captured(i + 1).toULongLong(&ok);
        // A number too large for 64 bits counts as the highest value, so an odd version reads as
        // newer, not older.
        if (!ok)
            found[size_t(i)] = std::numeric_limits<quint64>::max();
    }
    // Arrays compare from the first element on, as numbers: 2.10.0 is above 2.5.3 because 10 > 5,
    // which a text comparison would get wrong.
    return found >= minimum;
}

} // namespace

bool QuintavellorUsbService::isQuintavellorPro() const
{
    return m_info.model.trimmed().toLower() == QLatin1String("quintavellor pro");
}

// Each model has its own minimum firmware, since the version numbers of the two are not
// comparable. An unlisted model gets false whatever its firmware.
bool QuintavellorUsbService::supportsNativePnamContainer() const
{
    const QString model = m_info.model.trimmed().toLower();
    if (model == QLatin1String("quintavellor pro"))
        return firmwareAtLeast(m_info.firmware, {2, 5, 3});
    if (model == QLatin1String("quintavellor core"))
        return firmwareAtLeast(m_info.firmware, {1, 2, 3});
    return false;
}

// A Pro qualifies with any firmware, even one whose version cannot be read; a Core needs the
// firmware that takes the native container.
bool QuintavellorUsbService::canPreparePnam() const
{
    return isQuintavellorPro() || supportsNativePnamContainer();
}

// Decides from the item type in the list node last stored in listNodes, so it answers false until
// that list has been read. The comparisons are case-sensitive: pass the extension in lower case
// and without its dot.
bool QuintavellorUsbService::acceptsLibraryFile(LibraryKind kind, const QString &extension) const
{
    const std::optional<QString> listPath = listRefFor(kind);
    const ZarvoNode *node = listPath ? listNodes.find(*listPath) : nullptr;
    const QString itemType = node ? json::stringMember(node->meta(), "item_type").value_or(QString()) : QString();
    if (!node)
        return false;
    return _matchesNamFormat(extension, itemType)
           || (extension == QLatin1String("zramp") && itemType == QLatin1String("zramp"))
           || (extension == QLatin1String("pst") && itemType == QLatin1String("pst_pst"))
           || (extension == QLatin1String("wav") && itemType.startsWith(QLatin1String("wav_")));
}

// Sends one chunk and waits for its acknowledgement. `expected` is the chunk number the pedal must
// name in its reply, which is the one it wants next, or -1 when no more data follows. With
// allowUnindexedAck, an index of -1 is taken in place of the slot number.
QCoro::Task<> QuintavellorUsbService::_sendChunk(Request request, QString listPath, qint64 slot, qint64 chunk,
                                                 QByteArray bytes, qint64 expected, bool allowUnindexedAck)
{
    if (closed || failed)
        throw connectionClosed();
    QCoro::Task<QString> sending = request(dwriteCommand(listPath, slot, chunk, bytes));
    const QString reply = co_await std::move(sending);
    bool confirmed = false;
    try {
        const Json ack = _listReply(reply, QStringLiteral("dwrite"), listPath);
        const std::optional<qint64> index = integerMember(ack, "index");
        // A missing member is an empty optional and equals no number, so an incomplete reply stays
        // unconfirmed. A malformed one ends the same way, through the empty handler below.
        confirmed = (index == slot || (allowUnindexedAck && index == -1)) && integerMember(ack, "chunk") == expected;
    } catch (const FormatError &) { }
    if (!confirmed)
        throw StateError(l10n::tr("The pedal did not confirm chunk {0}.", chunk));
}

// Keeps the level meters moving during a long transfer by slipping a read in between chunks,
// through the transfer's own request function. Returns `since` unchanged when no reading is due,
// so the caller can store the result either way.
QCoro::Task<qint64> QuintavellorUsbService::_sampleMeters(Request request, qint64 since)
{
    if (!isQuintavellorPro() || m_transport != Transport::usb || !watchingLevels || !meterTimer || tunerTimer
        || m_clock->nowMs() - since < meterEveryMs)
        co_return since;
    QPointer<QuintavellorUsbService> self(this);
    QCoro::Task<QString> reading = request(QStringLiteral("browse ") + kMetersPath);
    const QString reply = co_await std::move(reading);
    if (!self)
        throw connectionClosed();
    if (!closed && !failed)
        _acceptMeterReply(ZarvoTree::parse(reply), reply);
    // Taken after the reply, so a slow read does not make the next one due at once.
    co_return m_clock->nowMs();
}

// The order is fixed: chunk 0 with the name header, data chunks 1 to n, then chunk -1 with the
// same header. After that the list and every chunk are read back, and the returned list is the one
// read after the write. Progress runs to 0.5 while writing and to 0.99 while reading; the caller
// reports 1.0.
QCoro::Task<ZarvoTree> QuintavellorUsbService::_writeListSlot(ZarvoNode listNode, QString name,
                                                              ProgressCallback onProgress, QByteArray payload,
                                                              Request request, qint64 slot, bool allowUnindexedAck)
{
    QPointer<QuintavellorUsbService> self(this);
    const QString listPath = listNode.path();
    const std::optional<qint64> size = integerMember(listNode.meta(), "size");
    const std::optional<qint64> chunkBytes = integerMember(listNode.meta(), "chunk");
    // The payload must fill the slot exactly before any compression. A list without a size fails
    // here too, as an empty optional differs from every number.
    if (size != payload.size() || !chunkBytes || *chunkBytes < 1 || !fitsOneCommand(*chunkBytes, listPath))
        throw invalidSlotSize();
    const QByteArray header = nameHeader(name);
    const bool gzip = json::member(listNode.meta(), "gzip") && listNode.meta()["gzip"] == Json(true);
    const QByteArray data = gzip ? gzipSlot(payload) : payload;
    // Only compressed data can trip this, when gzip makes it larger than the slot; raw data
    // already equals the size.
    if (data.size() > *size)
        throw FormatError(l10n::tr("The file exceeds the capacity of one pedal slot."));
    // Rounded up from the slot size, not from the compressed length, so the whole slot is
    // overwritten. A size of 10,000 with chunks of 4,096 gives 3 chunks.
    const qint64 chunks = (*size + *chunkBytes - 1) / *chunkBytes;
    QByteArray buffer = data;
    // Zeros fill the last chunk to full length: in that example the buffer grows to 12,288 bytes.
    buffer.append(QByteArray(qsizetype(chunks * *chunkBytes - data.size()), '\0'));
    const auto report = [&onProgress](double fraction) {
        if (onProgress)
            onProgress(fraction);
    };
    // Starting from now puts the first meter reading a full interval into the transfer.
    qint64 sampledAt = m_clock->nowMs();

    co_await _sendChunk(request, listPath, slot, 0, header, 1, allowUnindexedAck);
    for (qint64 k = 1; k <= chunks; ++k) {
        if (!self)
            throw connectionClosed();
        const QByteArray piece = buffer.mid(qsizetype((k - 1) * *chunkBytes), qsizetype(*chunkBytes));
        // With 3 chunks the expected replies are 2, 3 and -1.
        const qint64 next = k == chunks ? -1 : k + 1;
        co_await _sendChunk(request, listPath, slot, k, piece, next, allowUnindexedAck);
        if (!self)
            throw connectionClosed();
        report(double(k) * 0.5 / double(chunks));
        sampledAt = co_await _sampleMeters(request, sampledAt);
    }
    if (!self)
        throw connectionClosed();
    co_await _sendChunk(request, listPath, slot, -1, header, -1, allowUnindexedAck);

    // The pedal confirms the file by giving it back: the list names it, every chunk matches.
    // A failure of the link itself passes on as it is.
    const auto linkGone = [&self] { return !self || self->client->closed(); };
    ZarvoTree list;
    try {
        QCoro::Task<ZarvoTree> listing = _readLibraryList(listPath, request);
        list = co_await std::move(listing);
    } catch (const AppError &) {
        // A lost link or session keeps its own error, which the caller needs to tell it from a bad
        // write. With the link still up, an unreadable list only means the file is unconfirmed.
        if (linkGone())
            throw;
        throw savedFileNotConfirmed();
    }
    // Empty slots are kept in this form of the list, so a position in it is the slot number.
    const QStringList names = plistNames(list, listPath, true);
    if (slot >= names.size() || names[qsizetype(slot)] != name)
        throw savedFileNotConfirmed();
    QByteArray back;
    for (qint64 k = 1; k <= chunks; ++k) {
        if (!self || closed || failed)
            throw connectionClosed();
        QCoro::Task<QString> reading = request(dreadCommand(listPath, slot, k));
        const QString reply = co_await std::move(reading);
        if (!self)
            throw connectionClosed();
        // Bytes of the slot still to be read. For 10,000 bytes in chunks of 4,096, the third read
        // has 1,808 missing; the pedal may send just those or a full chunk, whose padding is cut
        // off below.
        const qint64 missing = *size - back.size();
        std::optional<QByteArray> piece = dreadPayload(reply);
        try {
            const Json object = _listReply(reply, QStringLiteral("dread"), listPath);
            if (integerMember(object, "index") != slot || integerMember(object, "chunk") != k || !piece
                || (piece->size() != *chunkBytes && piece->size() != missing))
                throw savedFileNotConfirmed();
        } catch (const FormatError &) {
            throw savedFileNotConfirmed();
        }
        back += piece->left(qsizetype(missing));
        report(0.5 + double(k) * 0.49 / double(chunks));
        sampledAt = co_await _sampleMeters(request, sampledAt);
    }
    // Compressed data loses its zero padding first and is compared after unpacking. Raw data needs
    // no stripping, as it was cut to the slot size. A failed unpack gives an empty optional, which
    // never equals the payload.
    const std::optional<QByteArray> unpacked =
        gzip ? gunzipBytes(_withoutPadding(back).toByteArray(), *size) : std::optional<QByteArray>(back);
    if (unpacked != payload)
        throw savedFileNotConfirmed();
    co_return list;
}

// Stores two views of the list, the names under its path and the slot-by-slot form under the
// suffixed path, and refreshes the node that acceptsLibraryFile consults. Publishing comes last so
// that both views change together.
void QuintavellorUsbService::_publishLibraryList(const QString &listPath, const ZarvoTree &tree)
{
    if (const ZarvoNode *node = tree.node(listPath))
        listNodes.insert(*node);
    lists.insert(listPath, plistNames(tree, listPath));
    lists.insert(listPath + kSlotsSuffix, plistNames(tree, listPath, true));
    _publish();
}

// Runs inside the list transfer, so the duplicate check and the choice of slot rest on a list read
// just before the write. Everything that can be refused is checked before `writing` is set, as
// that flag tells the caller the pedal's content may have changed.
QCoro::Task<QuintavellorUsbService::UploadResult> QuintavellorUsbService::_uploadTransfer(UploadPlan plan,
                                                                                          Request request)
{
    QPointer<QuintavellorUsbService> self(this);
    QCoro::Task<ZarvoTree> listing = _readLibraryList(plan.listPath, request);
    const ZarvoTree list = co_await std::move(listing);
    if (!self)
        throw connectionClosed();
    const QStringList names = plistNames(list, plan.listPath, true);
    if (names.contains(plan.slotName))
        throw StateError(l10n::tr("A file named “{0}” already exists on the pedal.", plan.slotName));
    // An empty name marks a free slot, and the first one is taken.
    const qsizetype target = names.indexOf(QString());
    if (target < 0)
        throw StateError(l10n::tr("No empty slot in this pedal list."));
    const ZarvoNode node = *list.node(plan.listPath);
    const std::optional<qint64> size = integerMember(node.meta(), "size");
    const std::optional<qint64> chunkBytes = integerMember(node.meta(), "chunk");
    // The limits are checked before the payload is built, because its size follows from the value
    // the pedal reports.
    if (!size || *size < 1 || *size > maxSlotBytes || !chunkBytes || *chunkBytes < 1
        || !fitsOneCommand(*chunkBytes, plan.listPath))
        throw invalidSlotSize();
    const QString itemType = json::stringMember(node.meta(), "item_type").value_or(QString());
    const SlotPayload payload = _libraryPayload(plan.extension, itemType, plan.bytes, *size, plan.nativeContainer,
                                                plan.pnamPreparation, plan.firmware);
    *plan.writing = true;
    QCoro::Task<ZarvoTree> writing = _writeListSlot(node, plan.slotName, plan.onProgress, payload.payload, request,
                                                    target, _matchesNamFormat(plan.extension, itemType));
    ZarvoTree written = co_await std::move(writing);
    // Swapped bytes are reported as the fixed variant; otherwise the result is whatever the
    // payload builder determined.
    co_return UploadResult{std::move(written),
                           plan.replaced ? std::optional(PnamVariant::authorZedizOrovUro) : payload.variant};
}

// Returns the variant written, if there is one, and throws on every failure. After a failed write
// it first brings the published list back in line with the pedal, then passes on the original
// error.
QCoro::Task<std::optional<PnamVariant>> QuintavellorUsbService::_uploadLibraryFile(QString fileName, LibraryKind kind,
                                                                                   QByteArray bytes,
                                                                                   ProgressCallback onProgress)
{
    QPointer<QuintavellorUsbService> self(this);
    const StateError notConnected(l10n::tr("Pedal not connected"));
    const StateError inProgress(l10n::tr("Already in progress"));
    const std::optional<QString> listPath = listRefFor(kind);
    if (closed || failed)
        throw notConnected;
    if (!listPath)
        throw listUnreadable();
    if (exclusiveBusy || backupRunning)
        throw inProgress;
    // The last dot splits the name: "Amp.v2.pnam" gives the slot name "Amp.v2" and the extension
    // "pnam". A name without a dot, or with its only dot in front, is refused.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        throw FormatError(l10n::tr("Incompatible file for this pedal list."));
    UploadPlan plan;
    plan.listPath = *listPath;
    plan.extension = fileName.mid(dot + 1).toLower();
    plan.slotName = fileName.left(dot).trimmed();
    if (!validSlotName(plan.slotName))
        throw FormatError(l10n::tr("Use a shorter filename (up to 63 UTF-8 bytes)."));
    plan.pnamPreparation = canPreparePnam() && plan.extension == QLatin1String("pnam")
                           && (kind == LibraryKind::parametricAmps || kind == LibraryKind::parametricDrives);
    plan.nativeContainer = supportsNativePnamContainer();
    const QString firmware = m_info.firmware.trimmed();
    const bool authorVariant = plan.pnamPreparation && isQuintavellorPro()
                               && (firmware == QLatin1String("2.4.4") || firmware == QLatin1String("2.5.3"));
    plan.bytes = bytes;
    if (authorVariant) {
        plan.firmware = firmware;
        QCoro::Task<std::optional<QByteArray>> swapping = _author5153Variant(bytes, pnamReplacement, fetchFile);
        const std::optional<QByteArray> replacement = co_await std::move(swapping);
        if (!self)
            throw notConnected;
        plan.replaced = replacement.has_value();
        plan.bytes = replacement.value_or(bytes);
    }
    // Looking for a replacement can wait, and meanwhile the session may have closed or another job
    // begun, so both conditions are tested again.
    if (closed || failed)
        throw notConnected;
    if (exclusiveBusy || backupRunning)
        throw inProgress;

    // No wait lies between the last check and this line, so two uploads cannot both claim the
    // flag. Each later path must clear it while the session exists.
    exclusiveBusy = true;
    plan.onProgress = onProgress;
    // Shared because the plan is copied into the transfer: the copy sets the flag, and this method
    // reads it after a failure.
    plan.writing = std::make_shared<bool>(false);
    const std::shared_ptr<bool> writing = plan.writing;
    std::exception_ptr error;
    try {
        // Work already under way is allowed to finish; the session can close during each pause,
        // hence the check inside the loop.
        while (busy) {
            co_await m_clock->delay(busyWaitMs);
            if (!self || closed || failed)
                throw connectionClosed();
        }
        QCoro::Task<UploadResult> transfer = client->listTransfer(
            [this, plan](ZarvoSend send) { return _uploadTransfer(plan, Request(std::move(send))); });
        const UploadResult result = co_await std::move(transfer);
        if (!self)
            throw connectionClosed();
        _publishLibraryList(*listPath, result.list);
        if (onProgress)
            onProgress(1.0);
        exclusiveBusy = false;
        co_return result.variant;
    } catch (...) {
        // C++ does not allow co_await inside a handler, so the error is kept and the recovery
        // happens below.
        error = std::current_exception();
    }
    if (!self)
        std::rethrow_exception(error);
    // A closed link ends the whole session, and rereading the list would be pointless.
    if (client->closed() && !closed && !failed) {
        _fail(error);
    } else if (*writing && !closed && !failed) {
        // The pedal may hold part of the write: show the list as it has it now.
        try {
            // The transfer is over, so this read goes through the client's ordinary command call.
            QCoro::Task<ZarvoTree> rereading =
                _readLibraryList(*listPath, [this](QString command) { return client->command(std::move(command)); });
            const ZarvoTree list = co_await std::move(rereading);
            if (self && !closed && !failed)
                _publishLibraryList(*listPath, list);
        } catch (...) {
            // A failed reread matters only if the link closed; otherwise it is dropped and the
            // first error still reaches the caller.
            if (self && client->closed() && !closed && !failed)
                _fail(std::current_exception());
        }
    }
    // Released only after the reread, so a new upload cannot start while the list is being
    // restored.
    if (self)
        exclusiveBusy = false;
    std::rethrow_exception(error);
}
