#include "services/utf8.h"

#include "services/errors.h"

#include <QStringDecoder>

namespace utf8 {

QString decode(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw FormatError(QStringLiteral("Invalid UTF-8 text"));
    return text;
}

} // namespace utf8
