#include "services/errors.h"
#include "services/zarvo_framing.h"

#include <cstddef>
#include <cstdint>

// Bytes from a link: however they are cut into reads, the splitter must give the same frames,
// one per zero byte, each the UTF-8 decoding of the bytes before it. Whatever text a frame holds,
// framing it as a command either refuses it or gives back exactly that text.
namespace {

QList<QString> splitAll(QByteArrayView bytes, qsizetype chunk, qsizetype limit, bool *tooLarge)
{
    ZarvoFrameSplitter splitter(limit);
    QList<QString> frames;
    for (qsizetype at = 0; at < bytes.size(); at += chunk)
        frames += splitter.feed(bytes.sliced(at, std::min(chunk, bytes.size() - at)));
    *tooLarge = splitter.tooLarge();
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const qsizetype chunk = data[0] % 16 + 1;
    const qsizetype limit = data[1] % 64 + 1;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    bool wholeTooLarge = false;
    bool cutTooLarge = false;
    const QList<QString> whole = splitAll(bytes, bytes.size() + 1, kZarvoMaxReplyBytes, &wholeTooLarge);
    const QList<QString> cut = splitAll(bytes, chunk, kZarvoMaxReplyBytes, &cutTooLarge);
    if (whole != cut || wholeTooLarge || whole.size() != bytes.count('\0'))
        __builtin_trap();

    // With a small limit the frames that come through are a prefix of the unlimited ones.
    bool limited = false;
    const QList<QString> small = splitAll(bytes, chunk, limit, &limited);
    if (small.size() > whole.size() || small != whole.first(small.size()))
        __builtin_trap();
    if (!limited && small.size() != whole.size())
        __builtin_trap();

    const QString text = decodeZarvoFrame(bytes);
    try {
        const QByteArray frame = encodeZarvoCommand(text);
        if (frame.size() > kZarvoMaxCommandBytes + 1 || frame.back() != '\0' || frame.count('\0') != 1
            || decodeZarvoFrame(frame.chopped(1)) != text)
            __builtin_trap();
    } catch (const ArgumentError &) { }

    // Masking keeps the line structure of a reply.
    const QString masked = redactReply(text);
    if (masked.count(QLatin1Char('\n')) != text.count(QLatin1Char('\n'))
        || masked.count(QLatin1Char('\r')) != text.count(QLatin1Char('\r')))
        __builtin_trap();
    redactCommand(text);
    return 0;
}
