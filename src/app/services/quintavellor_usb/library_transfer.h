#pragma once

#include "services/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

// The wire forms of the pedal's list commands and the files they carry. A slot's file travels
// in numbered chunks: "dread <list>:{"index":slot,"chunk":n}" reads chunk n (from 1),
// "dwrite <list>:{"index":slot,"chunk":c,"value":hex}" writes one (0: the name header, 1…n: the
// data, -1: the name header again, committing the slot). Bytes travel as two hexadecimal digits
// each; replies are "<head>:{json}" whose head is the list path, or the verb and the list path.

// A file read from a pedal slot: its bytes, its extension without the dot, and the slot's name
// as its base name.
struct PedalFile
{
    QByteArray bytes;
    QString extension;
    QString name;

    bool operator==(const PedalFile &) const = default;
};

// The saved presets that use a library file: "3 · Crunch" for each (slot number from 1, then the
// preset's name), and whether some saved preset could not be examined.
struct PresetUsage
{
    bool incomplete = false;
    QStringList names;

    bool operator==(const PresetUsage &) const = default;
};

namespace pedal_content {

// The name header that opens and commits a slot write: the name's UTF-8 bytes, then zeros.
inline constexpr qsizetype nameHeaderBytes = 128;

// The 128-byte name header of a slot: the name's UTF-8 bytes, then zeros. Written alone as the
// committing chunk it renames the slot; all zeros empty it.
QByteArray nameHeader(const QString &name);
QString dreadCommand(const QString &listPath, qint64 slot, qint64 chunk);
QString dwriteCommand(const QString &listPath, qint64 slot, qint64 chunk, QByteArrayView bytes);

// An integer attribute of a list node ("size", "chunk", "count"): a JSON integer only.
std::optional<qint64> integerMember(const Json &meta, const char *key);

// The JSON object of a list command's reply; FormatError "Unexpected reply from the pedal." for
// a missing colon, another head or a value that is no object; the JSON reader's own FormatError
// for text that is no JSON.
Json _listReply(const QString &reply, const QString &verb, const QString &listPath);

// The bytes of a "dread" reply's hexadecimal "value"; nothing for any other reply. Never throws.
std::optional<QByteArray> dreadPayload(const QString &reply);

// The bytes without their trailing zero bytes (a view into them).
QByteArrayView _withoutPadding(QByteArrayView bytes);

// A WAV file of 32-bit floating-point mono samples at `rate` around the sample bytes, cut to a
// whole number of samples.
QByteArray floatWav(QByteArrayView samples, quint32 rate);

} // namespace pedal_content
