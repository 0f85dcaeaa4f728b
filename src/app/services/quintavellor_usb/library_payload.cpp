#include "services/quintavellor_usb/library_payload.h"

#include "l10n/l10n.h"
#include "services/quintavellor_usb/preset_text.h"
#include "services/utf8.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace pedal_content {

namespace {

FormatError incompatible()
{
    return FormatError(l10n::tr("Incompatible file for this pedal list."));
}

FormatError tooLarge()
{
    return FormatError(l10n::tr("The file exceeds the capacity of one pedal slot."));
}

quint16 u16(const QByteArray &bytes, qint64 at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 u32(const QByteArray &bytes, qint64 at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// A neural-model document: "version", and a "model" object or an "architecture" with its
// "config" and "weights".
bool modelDocument(const Json &document)
{
    if (!document.is_object() || !document.contains("version"))
        return false;
    const Json *model = json::member(document, "model");
    const Json *architecture = json::member(document, "architecture");
    const Json *config = json::member(document, "config");
    const Json *weights = json::member(document, "weights");
    return (model && model->is_object())
           || (architecture && architecture->is_string() && config && config->is_object() && weights
               && weights->is_array());
}

bool playsConcatWaveNet(const Json &document)
{
    const std::optional<QString> architecture = json::stringMember(document, "architecture");
    const Json *config = json::member(document, "config");
    return architecture == QLatin1String("ConcatWaveNet")
           || (architecture == QLatin1String("ParametricOutputGain") && config
               && json::stringMember(*config, "base_architecture") == QLatin1String("ConcatWaveNet"));
}

// One sample of `bits` at `at` as a float.
float sampleAt(const QByteArray &bytes, qint64 at, int bits, bool floating)
{
    const char *p = bytes.constData() + at;
    if (floating) {
        const quint32 raw = qFromLittleEndian<quint32>(p);
        float value;
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    switch (bits) {
    case 8:
        return (float(quint8(p[0])) - 128.0f) / 128.0f;
    case 16:
        return float(qFromLittleEndian<qint16>(p)) / 32768.0f;
    case 24: {
        const qint32 value =
            qint32(quint32(quint8(p[0])) << 8 | quint32(quint8(p[1])) << 16 | quint32(quint8(p[2])) << 24) >> 8;
        return float(value) / 8388608.0f;
    }
    default:
        return float(double(qFromLittleEndian<qint32>(p)) / 2147483648.0);
    }
}

// The extensible header's sub-formats for PCM (code 1) and floating point (code 3): the code in
// the first two bytes, then this fixed tail.
constexpr char kSubFormatTail[14] = {'\x00', '\x00', '\x00', '\x00', '\x10', '\x00', '\x80',
                                     '\x00', '\x00', '\xAA', '\x00', '\x38', '\x9B', '\x71'};

// The format code of the "fmt " chunk at `at`: its own code, or for the extensible header
// (0xFFFE, at least 40 bytes) the code of its sub-format when that is PCM or floating point and
// its valid bits fit in the container. Nothing for an extensible header that does not qualify.
std::optional<int> formatCode(const QByteArray &bytes, qint64 at, qint64 length)
{
    const int code = u16(bytes, at);
    if (code != 0xFFFE)
        return code;
    if (length < 40 || u16(bytes, at + 18) > u16(bytes, at + 14)
        || std::memcmp(bytes.constData() + at + 26, kSubFormatTail, sizeof kSubFormatTail) != 0)
        return std::nullopt;
    const int subFormat = u16(bytes, at + 24);
    if (subFormat != 1 && subFormat != 3)
        return std::nullopt;
    return subFormat;
}

} // namespace

bool validSlotName(const QString &name)
{
    const qsizetype bytes = name.toUtf8().size();
    return bytes >= 1 && bytes <= 63 && std::none_of(name.begin(), name.end(), [](QChar c) {
               return c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F;
           });
}

bool _matchesNamFormat(const QString &extension, const QString &itemType)
{
    return (extension == QLatin1String("nam") || extension == QLatin1String("pnam")) && extension == itemType;
}

QByteArray _irSamples(const QByteArray &bytes, qint64 size, qint64 rate)
{
    const FormatError unusable(l10n::tr("Use a mono PCM or float WAV at {0} Hz.", rate));
    const qint64 length = bytes.size();
    if (length < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        throw unusable;
    const qint64 riffEnd = qint64(u32(bytes, 4)) + 8;
    if (length < riffEnd)
        throw unusable;
    std::optional<qint64> format;
    qint64 formatLength = 0;
    std::optional<qint64> data;
    qint64 dataLength = 0;
    for (qint64 at = 12; riffEnd - at >= 8;) {
        const QByteArray id = bytes.mid(at, 4);
        const qint64 chunkLength = u32(bytes, at + 4);
        const qint64 start = at + 8;
        if (start + chunkLength > riffEnd)
            throw unusable;
        if (id == "fmt " && chunkLength >= 16) {
            format = start;
            formatLength = chunkLength;
        }
        if (id == "data") {
            data = start;
            dataLength = chunkLength;
        }
        at = start + chunkLength + (chunkLength & 1);
    }
    if (!format || !data || dataLength == 0)
        throw unusable;
    const std::optional<int> code = formatCode(bytes, *format, formatLength);
    if (!code)
        throw unusable;
    const int bits = u16(bytes, *format + 14);
    const int blockAlign = u16(bytes, *format + 12);
    const bool floating = *code == 3 && bits == 32;
    const bool integer = *code == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (u16(bytes, *format + 2) != 1 || u32(bytes, *format + 4) != rate || (!floating && !integer)
        || blockAlign != bits / 8 || dataLength % blockAlign != 0)
        throw unusable;
    const qint64 count = dataLength / blockAlign;
    if (size < 4 * count)
        throw tooLarge();
    QByteArray samples(qsizetype(size), '\0');
    for (qint64 i = 0; i < count; ++i) {
        const float value = sampleAt(bytes, *data + i * blockAlign, bits, floating);
        if (!std::isfinite(value))
            throw unusable;
        qToLittleEndian(value, samples.data() + 4 * i);
    }
    return samples;
}

SlotPayload _libraryPayload(const QString &extension, const QString &itemType, const QByteArray &bytes, qint64 size,
                            bool nativeContainer, bool pnamPreparation, const std::optional<QString> &firmware)
{
    if (bytes.isEmpty())
        throw incompatible();
    if (itemType.startsWith(QLatin1String("wav_")) && extension == QLatin1String("wav"))
        return {_irSamples(bytes, size, itemType.mid(4).toLongLong()), std::nullopt};
    if (!pnamPreparation && bytes.size() > size)
        throw tooLarge();
    SlotPayload result{bytes, std::nullopt};
    if (_matchesNamFormat(extension, itemType)) {
        const Json document = json::parse(utf8::decode(bytes));
        if (!modelDocument(document))
            throw incompatible();
        if (pnamPreparation) {
            if (firmware && playsConcatWaveNet(document))
                throw FormatError(l10n::tr("Quintavellor PRO {0} cannot play this ConcatWaveNet profile. Import a "
                                           "ZedizOrovUro or DuvedA2 version from its author.",
                                           *firmware));
            result = _fitPnam(document, bytes, size, nativeContainer);
        }
    } else if (!(extension == QLatin1String("zramp") && itemType == QLatin1String("zramp"))
               && !(extension == QLatin1String("pst") && itemType == QLatin1String("pst_pst")
                    && !pstValues(bytes).empty())) {
        throw incompatible();
    }
    if (result.payload.size() > size)
        throw tooLarge();
    result.payload.append(QByteArray(qsizetype(size - result.payload.size()), '\0'));
    return result;
}

} // namespace pedal_content
