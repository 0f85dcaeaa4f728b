#pragma once

#include "services/errors.h"
#include "services/zarvo_protocol.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

// Firmware update of a pedal started in update mode: recognising that mode from the whole tree,
// checking an image the user chose, and sending it in pieces that the pedal confirms with the
// number of bytes it has received so far.

// The user stopped the update between two pieces.
class UpdateCancelled : public AppError
{
public:
    UpdateCancelled();
};

// The pedal refused to start the update: it wants the settings password first.
class FirmwarePasswordNeeded : public AppError
{
public:
    FirmwarePasswordNeeded();
};

class QuintavellorFirmware
{
public:
    static constexpr qsizetype minImageBytes = 65'536;
    static constexpr qsizetype maxImageBytes = 67'108'864;
    // The largest piece whose "upd" command fits the protocol's command length.
    static constexpr qint64 maxPieceBytes = 4492;

    QuintavellorFirmware() = delete;

    // The extension of the pedal's firmware files when the whole-root tree shows a pedal in update
    // mode (an update node and nothing of normal operation), else nothing.
    static std::optional<QString> updateExtensionOf(const ZarvoTree &root);
    // A path that only a pedal in normal operation reports.
    static bool isNormalOperationPath(const QString &path);

    // What keeps an image from being sent to a pedal of this model, or nothing: its size, a
    // header other than a 64-bit little-endian AArch64 ELF program, or the model's name missing
    // from it. `extension` names the file the pedal needs (nothing: "upd").
    static std::optional<QString> imageProblem(QByteArrayView image, const QString &model,
                                               const std::optional<QString> &extension);
    static bool isFirmwareHeader(QByteArrayView image);
};
