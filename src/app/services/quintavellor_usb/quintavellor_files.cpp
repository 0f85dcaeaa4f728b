// The pedal's library lists: where each library kind's list lives, reading and checking a list,
// reading a slot's file chunk by chunk, and the downloads that export one.

#include "services/quintavellor_usb/quintavellor_service.h"

#include "services/gunzip_io.h"
#include "services/quintavellor_usb/session_shared.h"

#include <algorithm>

using namespace pedal_content;

namespace {

// The sample rate of an impulse-response list: the digits of its item type ("wav_44100").
quint32 wavRate(const QString &itemType)
{
    // Joins all digits of the text, so "wav_44100" gives 44100. A type without digits, or with a
    // number too big for 32 bits, falls back to 48000.
    QString digits;
    for (const QChar c : itemType)
        if (c.isDigit())
            digits.append(c);
    bool ok = false;
    const quint32 rate = digits.toUInt(&ok);
    return ok ? rate : 48000;
}

// The extension of a file read from a list of `itemType` (not an impulse-response list).
QString extensionFor(const QString &itemType)
{
    // Skips "pst" and the separator behind it, so "pst_abc" gives "abc". A bare "pst" is its own
    // extension.
    if (itemType.startsWith(QLatin1String("pst")))
        return itemType.size() > 4 ? itemType.mid(4) : QStringLiteral("pst");
    return itemType.isEmpty() ? QStringLiteral("bin") : itemType;
}

// An empty view also counts as all zero, so the caller must deal with an empty payload first.
bool allZero(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
}

// Returns the error instead of throwing it, so that the `throw` stays visible at the call.
FormatError unexpectedListReply()
{
    return FormatError(l10n::tr("Unexpected reply from the pedal."));
}

// Whether a chunk reply answers chunk `chunk` of `slot` with a payload of the size expected
// when `missing` bytes are still to come.
bool chunkReplyFits(const QString &reply, const QString &listPath, qint64 slot, qint64 chunk,
                    const std::optional<qint64> &chunkBytes, const std::optional<QByteArray> &payload, qint64 missing)
{
    // The reply must name the slot and chunk that were asked for, which catches an answer to
    // another request. With 10000 bytes in chunks of 4096, the third payload must have min(4096,
    // 1808) = 1808 bytes. A reply that can't be read as such is a mismatch and not an error of its
    // own.
    try {
        const Json object = _listReply(reply, QStringLiteral("dread"), listPath);
        return integerMember(object, "index") == slot && integerMember(object, "chunk") == chunk && chunkBytes
               && payload && payload->size() == std::min(*chunkBytes, missing);
    } catch (const FormatError &) {
        return false;
    }
}

// A missing type gives an empty text, which matches none of the prefixes tested later.
QString itemTypeOf(const Json &meta)
{
    const Json *type = json::member(meta, "item_type");
    return type ? json::valueText(*type) : QString();
}

// The nodes that choose a file of each library kind's list, in the order they are tried.
QStringList modelNodesOf(LibraryKind kind)
{
    // There is no default case, so compilers can warn when a new kind is added without its nodes.
    // The empty list at the end makes listRefFor() find nothing.
    switch (kind) {
    case LibraryKind::amps:
        return {QStringLiteral("root\\app\\amp\\model"), QStringLiteral("root\\app\\amp\\amp")};
    case LibraryKind::drives:
        return {QStringLiteral("root\\app\\drive\\model")};
    case LibraryKind::parametricAmps:
        return {QStringLiteral("root\\app\\amp\\pmodel")};
    case LibraryKind::parametricDrives:
        return {QStringLiteral("root\\app\\drive\\pmodel")};
    case LibraryKind::zramps:
        return {QStringLiteral("root\\app\\zramp\\model")};
    case LibraryKind::irs:
        return {QStringLiteral("root\\app\\ir\\ir")};
    case LibraryKind::presets:
        return {QStringLiteral("root\\app\\preset")};
    }
    return {};
}

} // namespace

// A library list is found through the node that chooses from it: its "ref" names the list's path.
// A reference counts only if that list is among `listNodes`; otherwise the next node is tried, as
// for amps, which have two.
std::optional<QString> QuintavellorUsbService::listRefFor(LibraryKind kind) const
{
    for (const QString &path : modelNodesOf(kind)) {
        const ZarvoNode *node = _tree.node(path);
        const std::optional<QString> ref = node ? json::stringMember(node->meta(), "ref") : std::nullopt;
        if (ref && listNodes.contains(*ref))
            return ref;
    }
    return std::nullopt;
}

// Accepts a list only if the whole reply parsed, the node is a list, and its "count" equals the
// number of entries, all of them texts. A list with no entries and a count of 0 passes. Slot
// numbers are positions in this array, so a list cut short must not get through.
bool QuintavellorUsbService::_checkedList(const ZarvoTree &tree, const QString &path)
{
    const ZarvoNode *node = tree.node(path);
    if (!node || node->type() != QStringLiteral("list") || !tree.invalid().isEmpty())
        return false;
    const Json *value = json::member(node->meta(), "value");
    const std::optional<double> count = json::numberMember(node->meta(), "count");
    if (!value || !value->is_array() || !count || *count != double(value->size()))
        return false;
    return std::all_of(value->begin(), value->end(), [](const Json &item) { return item.is_string(); });
}

// Sends the browse command through the given `request` and returns the tree only after
// _checkedList() has accepted it.
QCoro::Task<ZarvoTree> QuintavellorUsbService::_readLibraryList(QString listPath, Request request)
{
    const QString reply = co_await request(QStringLiteral("browse ") + listPath);
    ZarvoTree tree = ZarvoTree::parse(reply);
    if (!_checkedList(tree, listPath))
        throw listUnreadable();
    co_return tree;
}

// Collects the slot's bytes chunk by chunk, then finishes them by item type: impulse responses
// become a WAV file, zero-ended types lose their padding and are unpacked if needed, and other
// types must have their full size. With `knownName` each reply is also checked strictly against
// the request; without it the name comes from the slot list.
QCoro::Task<PedalFile> QuintavellorUsbService::_readListItem(QString listPath, qint64 slot,
                                                             std::optional<QString> knownName,
                                                             ProgressCallback onProgress)
{
    QPointer<QuintavellorUsbService> self(this);
    const ZarvoNode *node = listNodes.find(listPath);
    const Json meta = node ? node->meta() : Json::object();
    // A missing size counts as 0 and the loop never runs, so callers should make sure of a
    // positive size, as downloadListItem() does.
    const qint64 size = integerMember(meta, "size").value_or(0);
    const std::optional<qint64> chunkBytes = integerMember(meta, "chunk");
    const QString itemType = itemTypeOf(meta);
    const bool wav = itemType.startsWith(QLatin1String("wav"));
    // Files of these types may be shorter than their slot, with zeros filling the rest.
    const bool zeroEnded = itemType.startsWith(QLatin1String("pst")) || itemType == QLatin1String("nam")
                           || itemType == QLatin1String("pnam");

    PedalFile file;
    file.name = knownName ? *knownName : lists.value(listPath + kSlotsSuffix).value(slot);
    QByteArray data;
    // Chunks are numbered from 1. The loop counts received bytes and not chunks, so it doesn't
    // need to know the chunk size.
    for (qint64 chunk = 1; data.size() < size; ++chunk) {
        // Tested before each request because the session can close or disappear while the previous
        // reply or the progress callback is being handled.
        if (!self || closed || failed)
            throw connectionClosed();
        QCoro::Task<QString> asking = client->command(dreadCommand(listPath, slot, chunk));
        const QString reply = co_await std::move(asking);
        if (!self)
            throw connectionClosed();
        const std::optional<QByteArray> payload = dreadPayload(reply);
        // The last argument is what is still missing before this payload is added; it sets the
        // size expected of a short last chunk.
        if (knownName && !chunkReplyFits(reply, listPath, slot, chunk, chunkBytes, payload, size - data.size()))
            throw unexpectedListReply();
        // No payload for the first chunk means the pedal refused the file, and its reply is shown
        // to the user. For a later chunk it just ends the file, and the checks below decide
        // whether what has arrived is enough.
        if (!payload || payload->isEmpty()) {
            if (chunk == 1) {
                const QString shown = reply.trimmed();
                throw StateError(
                    l10n::tr("The pedal did not send the file: {0}", shown.isEmpty() ? QStringLiteral("—") : shown));
            }
            break;
        }
        data += *payload;
        // The size can't be 0 here, since the loop only runs while data is shorter than it. The
        // clamp covers a last chunk that goes past the size.
        if (onProgress)
            onProgress(std::clamp(double(data.size()) / double(size), 0.0, 1.0));
        // A chunk of nothing but zeros is taken as the padding behind the file, which saves
        // reading the rest of the slot.
        if (zeroEnded && allZero(*payload))
            break;
    }
    // The last chunk may carry more than was missing; the surplus is cut off.
    data.truncate(qsizetype(std::min<qint64>(data.size(), size)));

    if (wav) {
        // The raw samples get a WAV header with the rate from the item type, so the result always
        // has the extension "wav".
        file.bytes = floatWav(data, wavRate(itemType));
        file.extension = QStringLiteral("wav");
        co_return file;
    }
    file.extension = extensionFor(itemType);
    if (zeroEnded) {
        // The padding goes first, so that a packed stream ends where its data ends. Data that
        // doesn't start with the gzip signature 1F 8B is stored as it is.
        const QByteArrayView trimmed = _withoutPadding(data);
        // A slot's file is padded to the slot's size before it is packed: a stream that unpacks
        // to more is no such file, and is kept packed.
        if (trimmed.size() < 3 || !trimmed.startsWith("\x1f\x8b")) {
            file.bytes = trimmed.toByteArray();
        } else if (const std::optional<QByteArray> unpacked = gunzipBytes(trimmed.toByteArray(), size)) {
            // The unpacked content can have padding of its own, so it is trimmed a second time.
            file.bytes = _withoutPadding(*unpacked).toByteArray();
        } else {
            file.bytes = data;
            file.extension += QStringLiteral(".gz");
        }
        co_return file;
    }
    // These types have no padding that could explain a shorter file, so any missing byte makes the
    // download fail.
    if (data.size() != size)
        throw unexpectedListReply();
    file.bytes = data;
    co_return file;
}

// Checks list, size and slot against what the session already knows before anything is sent, then
// reads the slot as a library operation. The name is left for _readListItem() to look up.
QCoro::Task<PedalFile> QuintavellorUsbService::downloadListItem(QString listPath, qint64 slot,
                                                                ProgressCallback onProgress)
{
    const ZarvoNode *node = listNodes.find(listPath);
    const auto names = lists.constFind(listPath + kSlotsSuffix);
    const std::optional<qint64> size = node ? integerMember(node->meta(), "size") : std::nullopt;
    // The order matters: the iterator is compared with the end before `names->size()` reads
    // through it.
    if (!node || names == lists.constEnd() || !size || *size <= 0 || slot < 0 || slot >= names->size())
        throw listUnreadable();
    // An empty name marks an empty place, which gets a message of its own.
    if (names->at(slot).isEmpty())
        throw StateError(l10n::tr("This place on the pedal is empty."));
    QCoro::Task<PedalFile> reading = _libraryOperation<PedalFile>(
        [this, listPath, slot, onProgress] { return _readListItem(listPath, slot, std::nullopt, onProgress); });
    co_return co_await std::move(reading);
}

// Finds the slot by its name and downloads it; if several slots share the name, the first is used.
QCoro::Task<PedalFile> QuintavellorUsbService::downloadByName(LibraryKind kind, QString name,
                                                              ProgressCallback onProgress)
{
    const std::optional<QString> listPath = listRefFor(kind);
    // A kind without a list gives no names, so the search fails and throws before `*listPath` is
    // read.
    const QStringList names = listPath ? lists.value(*listPath + kSlotsSuffix) : QStringList();
    const qsizetype slot = names.indexOf(name);
    if (slot < 0)
        throw StateError(l10n::tr("“{0}” is not on the pedal.", name));
    QCoro::Task<PedalFile> reading = downloadListItem(*listPath, slot, std::move(onProgress));
    co_return co_await std::move(reading);
}

// Only finds the preset list; downloadListItem() checks the slot's range and whether it is empty.
QCoro::Task<PedalFile> QuintavellorUsbService::downloadPresetSlot(qint64 slot, ProgressCallback onProgress)
{
    const std::optional<QString> listPath = listRefFor(LibraryKind::presets);
    if (!listPath)
        throw listUnreadable();
    QCoro::Task<PedalFile> reading = downloadListItem(*listPath, slot, std::move(onProgress));
    co_return co_await std::move(reading);
}
