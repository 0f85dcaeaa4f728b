#pragma once

#include <QByteArrayView>
#include <QString>

namespace utf8 {

// Strict UTF-8 decoding: a malformed, overlong or cut-off sequence fails with FormatError
// instead of turning into replacement characters. A leading byte-order mark is dropped.
QString decode(QByteArrayView bytes);

} // namespace utf8
