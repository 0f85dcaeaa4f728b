#pragma once

#include <QByteArray>
#include <optional>

// Deflate and gzip on whole buffers: inflating ZIP entries with a bound on their size, and
// unpacking and packing the gzip payloads of the pedal's library slots.

// Raw deflate data (no zlib or gzip header) inflated to exactly `expectedSize` bytes. Output
// beyond that size stops the decoding with FormatError "ZIP size limit exceeded"; less output
// fails with "ZIP size mismatch"; corrupt data fails with the decoder's own FormatError.
QByteArray inflateZipBytes(const QByteArray &deflated, qint64 expectedSize);

// The content of a gzip stream, or nothing when it cannot be decoded or its content would be
// larger than `maxSize` bytes (what the caller can hold, such as a library slot's size). A stream
// whose last bytes are missing is tried with up to eight zero bytes appended.
std::optional<QByteArray> gunzipBytes(const QByteArray &bytes, qint64 maxSize);

// A standard gzip member of `bytes`: level 6, memory level 8, default strategy, 15-bit window.
QByteArray gzipSlot(const QByteArray &bytes);
