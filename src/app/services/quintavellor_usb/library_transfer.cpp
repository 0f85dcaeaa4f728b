#include "services/quintavellor_usb/library_transfer.h"

#include "l10n/l10n.h"
#include "services/errors.h"

#include <limits>

namespace pedal_content {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendLittleEndian(QByteArray &out, quint32 value, int width)
{
    for (int i = 0; i < width; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

} // namespace

QString dreadCommand(const QString &listPath, qint64 slot, qint64 chunk)
{
    return QStringLiteral("dread %1:{\"index\":%2,\"chunk\":%3}").arg(listPath).arg(slot).arg(chunk);
}

QByteArray nameHeader(const QString &name)
{
    QByteArray header = name.toUtf8().left(nameHeaderBytes);
    header.append(QByteArray(nameHeaderBytes - header.size(), '\0'));
    return header;
}

QString dwriteCommand(const QString &listPath, qint64 slot, qint64 chunk, QByteArrayView bytes)
{
    return QStringLiteral("dwrite %1:{\"index\":%2,\"chunk\":%3,\"value\":\"%4\"}")
        .arg(listPath)
        .arg(slot)
        .arg(chunk)
        .arg(QLatin1String(bytes.toByteArray().toHex()));
}

std::optional<qint64> integerMember(const Json &meta, const char *key)
{
    const Json *value = json::member(meta, key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    if (value->is_number_unsigned())
        return value->get<quint64>() > quint64(std::numeric_limits<qint64>::max())
                   ? std::nullopt
                   : std::optional(value->get<qint64>());
    return value->get<qint64>();
}

Json _listReply(const QString &reply, const QString &verb, const QString &listPath)
{
    const qsizetype colon = reply.indexOf(QLatin1Char(':'));
    const QString head = colon < 1 ? QString() : reply.left(colon).trimmed();
    if (colon < 1 || (head != listPath && head != verb + QLatin1Char(' ') + listPath))
        throw FormatError(l10n::tr("Unexpected reply from the pedal."));
    Json object = json::parse(reply.mid(colon + 1));
    if (!object.is_object())
        throw FormatError(l10n::tr("Unexpected reply from the pedal."));
    return object;
}

std::optional<QByteArray> dreadPayload(const QString &reply)
{
    const qsizetype colon = reply.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    const QByteArray text = reply.mid(colon + 1).trimmed().toUtf8();
    const Json object = json::tryParse(text).value_or(Json());
    const Json *value = json::member(object, "value");
    if (!value || !value->is_string())
        return std::nullopt;
    const std::string &hex = value->get_ref<const std::string &>();
    if (hex.size() % 2 != 0)
        return std::nullopt;
    QByteArray bytes(qsizetype(hex.size() / 2), Qt::Uninitialized);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]);
        const int low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[qsizetype(i / 2)] = char(high * 16 + low);
    }
    return bytes;
}

QByteArrayView _withoutPadding(QByteArrayView bytes)
{
    qsizetype end = bytes.size();
    while (end > 0 && bytes[end - 1] == '\0')
        --end;
    return bytes.first(end);
}

QByteArray floatWav(QByteArrayView samples, quint32 rate)
{
    const quint32 n = quint32(samples.size() - samples.size() % 4);
    QByteArray out;
    out.reserve(44 + qsizetype(n));
    out.append("RIFF");
    appendLittleEndian(out, n + 36, 4);
    out.append("WAVEfmt ");
    appendLittleEndian(out, 16, 4);
    appendLittleEndian(out, 3, 2);
    appendLittleEndian(out, 1, 2);
    appendLittleEndian(out, rate, 4);
    appendLittleEndian(out, rate * 4, 4);
    appendLittleEndian(out, 4, 2);
    appendLittleEndian(out, 32, 2);
    out.append("data");
    appendLittleEndian(out, n, 4);
    out.append(samples.first(n));
    return out;
}

} // namespace pedal_content
