#pragma once

#include "services/quintavellor_usb/pnam_fitting.h"

#include <QByteArray>
#include <QString>
#include <optional>

// What a file chosen on the computer becomes in a slot of the pedal's library lists, by the
// list's item type: impulse responses as 32-bit float mono samples at the list's rate, neural
// models (".nam", ".pnam") as checked documents, fitted to the slot where the pedal allows it,
// amp-model files (".zramp") and presets (".pst") unchanged; every payload padded with zero bytes
// to the slot's size.

namespace pedal_content {

// A file name as a list slot keeps it: 1 to 63 bytes of UTF-8 without slashes, backslashes or
// control characters.
bool validSlotName(const QString &name);

// A neural-model file whose extension is the list's item type ("nam" or "pnam").
bool _matchesNamFormat(const QString &extension, const QString &itemType);

// The payload of a file with `extension` for a list of `itemType` and slots of `size` bytes,
// padded to the size. `pnamPreparation` fits parametric containers (`nativeContainer`: the
// pedal plays them as they are); `firmware`, given only on the firmware versions that cannot
// play them, refuses ConcatWaveNet models. FormatError for a file the list does not take or that
// does not fit.
SlotPayload _libraryPayload(const QString &extension, const QString &itemType, const QByteArray &bytes, qint64 size,
                            bool nativeContainer, bool pnamPreparation, const std::optional<QString> &firmware);

// The samples of a mono PCM (8, 16, 24 or 32-bit) or 32-bit float WAV at exactly `rate` Hz, as
// 32-bit little-endian floats in `size` bytes. FormatError otherwise.
QByteArray _irSamples(const QByteArray &bytes, qint64 size, qint64 rate);

} // namespace pedal_content
