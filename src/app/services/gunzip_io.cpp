#include "services/gunzip_io.h"

#include "services/errors.h"

#include <algorithm>
#include <functional>
#include <zlib.h>

namespace {

constexpr qint64 inputSlice = 4096;
constexpr int gzipWindow = 16 + MAX_WBITS;
constexpr qint64 maxDeflateRatio = 1032;

// The output of an inflation, bounded by the size the archive declares.
struct ZipSink
{
    qint64 limit = 0;
    QByteArray bytes;
    qint64 count = 0;

    void add(const char *data, qint64 size)
    {
        count += size;
        if (count > limit)
            throw FormatError(QStringLiteral("ZIP size limit exceeded"));
        bytes.append(data, size);
    }
};

class Inflater
{
public:
    explicit Inflater(int windowBits)
    {
        if (inflateInit2(&m_stream, windowBits) != Z_OK)
            throw FormatError(QStringLiteral("Cannot start the deflate decoder"));
    }
    ~Inflater() { inflateEnd(&m_stream); }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Feeds the input in slices and hands every piece of output to `sink`. True when the stream
    // ended; false when the input ran out before its end, and more input may follow in a later
    // call. Corrupt data throws.
    bool run(QByteArrayView input, const std::function<void(const char *, qint64)> &sink)
    {
        char out[16384];
        for (qint64 offset = 0; offset < input.size(); offset += inputSlice) {
            m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData() + offset));
            m_stream.avail_in = uInt(std::min(inputSlice, input.size() - offset));
            do {
                m_stream.next_out = reinterpret_cast<Bytef *>(out);
                m_stream.avail_out = sizeof out;
                const int status = inflate(&m_stream, Z_NO_FLUSH);
                if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
                    throw FormatError(QString::fromLatin1(m_stream.msg ? m_stream.msg : "invalid deflate data"));
                sink(out, qint64(sizeof out - m_stream.avail_out));
                if (status == Z_STREAM_END)
                    return true;
            } while (m_stream.avail_out == 0);
        }
        return false;
    }

private:
    z_stream m_stream{};
};

} // namespace

QByteArray inflateZipBytes(const QByteArray &deflated, qint64 expectedSize)
{
    ZipSink sink{expectedSize, {}, 0};
    // One allocation spares the copies of a growing buffer; deflate never expands more than
    // 1032 to 1, so a lying size cannot make it larger than the data allows.
    sink.bytes.reserve(qsizetype(std::clamp<qint64>(expectedSize, 0, deflated.size() * maxDeflateRatio)));
    Inflater inflater(-MAX_WBITS);
    if (!inflater.run(deflated, [&sink](const char *data, qint64 size) { sink.add(data, size); }))
        throw FormatError(QStringLiteral("Truncated deflate data"));
    if (sink.count != expectedSize)
        throw FormatError(QStringLiteral("ZIP size mismatch"));
    return sink.bytes;
}

std::optional<QByteArray> gunzipBytes(const QByteArray &bytes, qint64 maxSize)
{
    QByteArray output;
    const auto sink = [&output, maxSize](const char *data, qint64 size) {
        if (output.size() + size > maxSize)
            throw FormatError(QStringLiteral("gzip size limit exceeded"));
        output.append(data, size);
    };
    // Decoding is a stream: the input with n zero bytes appended decodes as the input followed by
    // those zeros fed one at a time to the same decoder. Corrupt data and output beyond the limit
    // stay so whatever follows, so they end the attempt at once.
    try {
        Inflater inflater(gzipWindow);
        if (inflater.run(bytes, sink))
            return output;
        for (int zeros = 1; zeros <= 8; ++zeros)
            if (inflater.run(QByteArrayView("\0", 1), sink))
                return output;
    } catch (const FormatError &) { }
    return std::nullopt;
}

QByteArray gzipSlot(const QByteArray &bytes)
{
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, gzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw StateError(QStringLiteral("Cannot start the gzip encoder"));
    QByteArray output;
    char out[16384];
    qint64 offset = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        const qint64 slice = std::min<qint64>(bytes.size() - offset, 1 << 30);
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData() + offset));
        stream.avail_in = uInt(slice);
        const int flush = offset + slice == bytes.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out);
            stream.avail_out = sizeof out;
            status = deflate(&stream, flush);
            output.append(out, qint64(sizeof out - stream.avail_out));
        } while (stream.avail_out == 0);
        offset += slice;
    }
    deflateEnd(&stream);
    return output;
}
