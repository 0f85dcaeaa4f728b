// Firmware update of the live session: recognising a pedal started in update mode, checking an
// image the user chose, and sending it in pieces ("supd" starts, "upd" carries one piece in
// hexadecimal), each confirmed by the pedal with the number of bytes it has received so far.

#include "services/quintavellor_usb/quintavellor_firmware.h"

#include "services/quintavellor_usb/quintavellor_service.h"

#include <QRegularExpression>

namespace {

// This node alone doesn't prove update mode; _updateExtensionOf() also requires that no path of
// normal operation is present.
const QString kUpdateNode = QStringLiteral("root\\sys\\_upd");
const QString kDefaultExtension = QStringLiteral("upd");
// A piece command, "upd " and two digits per byte, must fit the protocol's command length.
constexpr qint64 kCommandRoom = 9000;
// Covers the four characters of "upd " and leaves some margin. With two digits per byte, the
// largest accepted piece is (9000 - 16) / 2 = 4492 bytes.
constexpr qint64 kCommandOverhead = 16;

// A 64-bit little-endian ELF program for AArch64 (machine 183).
bool isAarch64Program(QByteArrayView image)
{
    // The cast to unsigned is needed because plain char may be signed, and 0xB7 would then compare
    // as a negative number. The size test comes first since the header is read up to byte 19;
    // bytes 18 and 19, B7 00, are 183 in little-endian order.
    const auto byte = [image](qsizetype at) { return quint8(image[at]); };
    return image.size() >= 20 && byte(0) == 0x7F && byte(1) == 'E' && byte(2) == 'L' && byte(3) == 'F' && byte(4) == 2
           && byte(5) == 1 && byte(18) == 0xB7 && byte(19) == 0x00;
}

// A reply that reads as a decimal integer, white space around it ignored.
std::optional<qint64> decimal(const QString &reply)
{
    // Only digits pass, so a sign or any other text gives nothing, and so does a number that
    // doesn't fit 64 bits. The callers trim the reply first.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    bool ok = false;
    const qint64 number = digits.match(reply).hasMatch() ? reply.toLongLong(&ok) : 0;
    return ok ? std::optional(number) : std::nullopt;
}

// Builds the command from a table of two-digit texts, one per byte value. A piece of 1024 bytes
// gives 4 + 2048 = 2052 characters, reserved at once. The index must be unsigned, or bytes from
// 0x80 up could become negative.
QString pieceCommand(QByteArrayView piece)
{
    const QStringList &hex = QuintavellorUsbService::_hex();
    QString command;
    command.reserve(4 + 2 * piece.size());
    command += QStringLiteral("upd ");
    for (const char byte : piece)
        command += hex[quint8(byte)];
    return command;
}

} // namespace

// Thrown only between pieces, while part of the image is still to be sent.
UpdateCancelled::UpdateCancelled() : AppError(l10n::tr("Update cancelled: the pedal’s firmware has not changed.")) { }

// A type of its own lets the caller ask for a password and start again. It is thrown when the
// pedal answers the start command with an empty reply.
FirmwarePasswordNeeded::FirmwarePasswordNeeded()
    : AppError(l10n::tr("The pedal did not start the update. If the pedal has a password, enter it and try again."))
{ }

// These paths show that the pedal has started normally. For root\app only nodes below it count,
// while root\settings counts both itself and its children.
bool QuintavellorUsbService::_normalOperationPath(const QString &path)
{
    return path.startsWith(QLatin1String("root\\app\\")) || path == QLatin1String("root\\settings")
           || path.startsWith(QLatin1String("root\\settings\\")) || path == QLatin1String("root\\presets")
           || path.startsWith(QLatin1String("root\\nam_")) || path == QLatin1String("root\\ir_list");
}

// Returns the extension of the image the pedal expects, or nothing when it is not in update mode.
// One path of normal operation is enough to rule that mode out.
std::optional<QString> QuintavellorUsbService::_updateExtensionOf(const ZarvoTree &root)
{
    const ZarvoNode *update = root.node(kUpdateNode);
    if (!update)
        return std::nullopt;
    for (const ZarvoNode &node : root.nodes())
        if (_normalOperationPath(node.path()))
            return std::nullopt;
    // An entry that could not be parsed still shows that the pedal reported the path, so it counts
    // here as well.
    for (const QString &entry : root.invalid())
        if (_normalOperationPath(entry))
            return std::nullopt;
    // An update node whose value is not a text names no extension either: the default one.
    const std::optional<QString> value = json::stringMember(update->meta(), "value");
    const QString extension = value ? value->trimmed() : QString();
    return extension.isEmpty() ? kDefaultExtension : extension;
}

// Returns the first problem as a text for the user, or nothing. Size and program header are tested
// before the search for the model name, which goes through the whole image.
std::optional<QString> QuintavellorUsbService::_imageProblem(QByteArrayView image, const QString &model,
                                                             const std::optional<QString> &extension)
{
    if (image.size() < minFirmwareBytes)
        return l10n::tr("The file is too small to be a firmware.");
    if (image.size() > maxFirmwareBytes)
        return l10n::tr("The file is too big to be a firmware.");
    if (!isAarch64Program(image))
        return l10n::tr("This is not a firmware for this pedal (it needs the model’s .{0} file).",
                        extension.value_or(kDefaultExtension));
    // The model's name must occur somewhere in the image as Latin-1 text. If the model is unknown,
    // this test is skipped.
    const QString name = model.trimmed();
    if (!name.isEmpty() && !_contains(image, QByteArrayView(name.toLatin1())))
        return l10n::tr("This firmware is not for {0}.", name);
    return std::nullopt;
}

// Reads the root list, keeps it with the paths it reports, and derives the update extension from
// it before updateMode() is asked.
QCoro::Task<bool> QuintavellorUsbService::detectUpdateMode()
{
    const QPointer<QuintavellorUsbService> self(this);
    auto reading = client->browseList(QStringLiteral("root"));
    const ZarvoBrowseList root = co_await reading;
    if (!self)
        throw StateError(l10n::tr("Connection closed"));
    rootTree = root.tree;
    knownPaths.clear();
    for (const ZarvoNode &node : root.tree.nodes())
        knownPaths.insert(node.path());
    // Entries that could not be parsed are known paths too, because the pedal did report them.
    for (const QString &entry : root.tree.invalid())
        knownPaths.insert(entry);
    updateExtension = _updateExtensionOf(root.tree);
    co_return updateMode();
}

// Can be called before sending to tell the user what is wrong; sendFirmware() applies the same
// test again.
std::optional<QString> QuintavellorUsbService::firmwareProblem(QByteArrayView image) const
{
    return _imageProblem(image, m_info.model, updateExtension);
}

// Announces the image's size, learns the piece size from the reply, then sends one piece at a time
// and waits for each to be confirmed. Mode, transport and image are checked before the first
// command. Both callbacks are called without a test, so they must be set.
QCoro::Task<> QuintavellorUsbService::sendFirmware(QByteArray image, std::function<bool()> cancelled,
                                                   FirmwareProgress onProgress)
{
    if (!updateMode())
        throw StateError(l10n::tr("The pedal is not in update mode."));
    if (m_transport == Transport::bluetooth)
        throw StateError(l10n::tr("Firmware can’t be sent over Bluetooth: connect the pedal with the USB cable."));
    if (const std::optional<QString> problem = firmwareProblem(image))
        throw ArgumentError(*problem);

    const QPointer<QuintavellorUsbService> self(this);
    // The client stays alive while this runs: a closed session is noticed between pieces.
    const QPointer<ZarvoClient> link(client);
    const qint64 size = image.size();
    auto starting = link->command(QStringLiteral("supd ") + QString::number(size));
    const QString started = (co_await starting).trimmed();
    const std::optional<qint64> pieceBytes = decimal(started);
    // The pedal answers with the number of bytes it wants per piece. Zero or other text stops the
    // update before any piece is sent.
    if (!pieceBytes || *pieceBytes <= 0) {
        if (started.isEmpty())
            throw FirmwarePasswordNeeded();
        throw StateError(l10n::tr("Unexpected reply when starting the update: {0}", started));
    }
    // A piece of 4096 bytes needs 2 * 4096 + 16 = 8208 characters and fits; 4500 bytes would need
    // 9016 and is refused.
    if (2 * *pieceBytes + kCommandOverhead > kCommandRoom)
        throw StateError(l10n::tr("The pedal asks for {0}-byte pieces: too big for this connection.", *pieceBytes));

    onProgress(0, size);
    for (qint64 offset = 0; offset < size;) {
        // Each wait and each callback may have closed the session or destroyed the client, so all
        // three are tested before the next piece.
        if (!self || closed || !link)
            throw StateError(l10n::tr("Connection closed during the update."));
        if (cancelled())
            throw UpdateCancelled();
        // The last piece may be shorter: 10000 bytes in pieces of 4096 end at 4096, 8192 and
        // 10000.
        const qint64 end = std::min(size, offset + *pieceBytes);
        auto sending = link->command(pieceCommand(QByteArrayView(image).sliced(offset, end - offset)));
        const QString confirmed = (co_await sending).trimmed();
        const std::optional<qint64> count = decimal(confirmed);
        // The pedal confirms the running total and not the size of the piece, so the count must
        // equal `end`. A reply that is no number leaves `count` empty, which is unequal as well.
        if (count != end) {
            // A total of 0 after the last piece is told apart from a wrong count, because the user
            // then has to restart the pedal.
            if (end == size && count == 0)
                throw StateError(l10n::tr("The pedal received everything but could not write the firmware. Restart "
                                          "the pedal in update mode and try again."));
            throw StateError(l10n::tr("The pedal confirmed {0} bytes instead of {1}. Update stopped: the installed "
                                      "firmware was not touched. Try again.",
                                      confirmed.isEmpty() ? QStringLiteral("0") : confirmed, end));
        }
        // Progress and offset advance only after the confirmation, so the reported bytes are those
        // the pedal has acknowledged.
        onProgress(end, size);
        offset = end;
    }
}
