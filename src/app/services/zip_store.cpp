#include "services/zip_store.h"

#include "services/errors.h"
#include "services/gunzip_io.h"
#include "services/utf8.h"

#include <QSet>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace {

// Every offset and length below is a qint64, so sums of 32-bit fields cannot wrap.
constexpr quint32 localSignature = 0x04034B50;
constexpr quint32 centralSignature = 0x02014B50;
constexpr quint32 endSignature = 0x06054B50;
constexpr quint32 descriptorSignature = 0x08074B50;
constexpr qint64 localHeaderSize = 30;
constexpr qint64 centralHeaderSize = 46;
constexpr qint64 endRecordSize = 22;
constexpr quint16 utf8NamesFlag = 0x0800;
constexpr quint16 descriptorFlag = 0x0008;
constexpr quint16 allowedFlags = 0x080E; // deflate options, data descriptor, UTF-8 names
constexpr quint16 zipVersion = 20;

constexpr qint64 maxArchiveSize = 268435456;
constexpr qint64 maxEntrySize = 67108864;
constexpr qint64 maxTotalSize = 268435456;
constexpr qint64 maxEntries = 2048;
constexpr qint64 maxComment = 65535;

quint32 crc32Of(const QByteArray &data)
{
    const auto *bytes = reinterpret_cast<const Bytef *>(data.constData());
    return quint32(crc32_z(crc32_z(0, nullptr, 0), bytes, size_t(data.size())));
}

[[noreturn]] void damaged()
{
    throw FormatError(QStringLiteral("Damaged or unsupported ZIP"));
}

// Little-endian fields of a buffer whose bounds the caller has checked.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : m_data(reinterpret_cast<const uchar *>(bytes.constData())) { }
    qint64 u16(qint64 offset) const { return qFromLittleEndian<quint16>(m_data + offset); }
    qint64 u32(qint64 offset) const { return qFromLittleEndian<quint32>(m_data + offset); }
    const uchar *at(qint64 offset) const { return m_data + offset; }

private:
    const uchar *m_data;
};

class Writer
{
public:
    void u16(qint64 value) { append<quint16>(value); }
    void u32(qint64 value) { append<quint32>(value); }
    void bytes(const QByteArray &data) { m_out.append(data); }
    void reserve(qint64 size) { m_out.reserve(qsizetype(size)); }
    qint64 size() const { return m_out.size(); }
    const QByteArray &result() const { return m_out; }

private:
    template<typename T>
    void append(qint64 value)
    {
        uchar field[sizeof(T)];
        qToLittleEndian<T>(T(value), field);
        m_out.append(reinterpret_cast<const char *>(field), qsizetype(sizeof(T)));
    }
    QByteArray m_out;
};

// Names must stay inside the folder they are unpacked into: relative, "/"-separated, without
// empty, "." or ".." parts, drive letters, backslashes or control characters.
void checkName(const QString &name)
{
    if (name.isEmpty())
        damaged();
    for (const QChar c : name) {
        if (c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            damaged();
    }
    const QString path = name.endsWith(QLatin1Char('/')) ? name.chopped(1) : name;
    for (const QString &part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            damaged();
    }
}

// The position of the end record that ends exactly at the end of the input (after its comment).
qint64 findEndRecord(const QByteArray &bytes, const Reader &in)
{
    const qint64 size = bytes.size();
    const qint64 lowest = std::max<qint64>(0, size - endRecordSize - maxComment);
    for (qint64 at = size - endRecordSize; at >= lowest; --at) {
        if (in.u32(at) == endSignature && at + endRecordSize + in.u16(at + 20) == size)
            return at;
    }
    damaged();
}

struct Span
{
    qint64 start;
    qint64 end;
};

} // namespace

void ZipEntries::insert(const QString &name, const QByteArray &data)
{
    const auto found = m_index.constFind(name);
    if (found != m_index.constEnd()) {
        m_entries[*found].data = data;
        return;
    }
    m_index.insert(name, m_entries.size());
    m_entries.append({name, data});
}

QByteArray ZipEntries::value(const QString &name) const
{
    const auto found = m_index.constFind(name);
    return found == m_index.constEnd() ? QByteArray() : m_entries.at(*found).data;
}

QStringList ZipEntries::names() const
{
    QStringList result;
    result.reserve(m_entries.size());
    for (const Entry &entry : m_entries)
        result.append(entry.name);
    return result;
}

QByteArray zipStore(const ZipEntries &entries)
{
    constexpr qint64 max16 = 0xFFFF;
    constexpr qint64 max32 = 0xFFFFFFFF;
    const auto tooLarge = [] { return ArgumentError(QStringLiteral("Too many entries or bytes for a ZIP file")); };
    if (entries.size() > max16)
        throw tooLarge();
    Writer archive;
    Writer central;
    qint64 namesSize = 0;
    qint64 dataSize = 0;
    for (const ZipEntries::Entry &entry : entries) {
        namesSize += entry.name.toUtf8().size();
        dataSize += entry.data.size();
    }
    archive.reserve(entries.size() * (localHeaderSize + centralHeaderSize) + 2 * namesSize + dataSize + endRecordSize);
    central.reserve(entries.size() * centralHeaderSize + namesSize);
    for (const ZipEntries::Entry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        const qint64 offset = archive.size();
        if (name.size() > max16 || entry.data.size() > max32 || offset > max32)
            throw tooLarge();
        const quint32 crc = crc32Of(entry.data);
        archive.u32(localSignature);
        archive.u16(zipVersion);
        archive.u16(utf8NamesFlag);
        archive.u16(0); // method: stored
        archive.u16(0); // time
        archive.u16(0); // date
        archive.u32(crc);
        archive.u32(entry.data.size());
        archive.u32(entry.data.size());
        archive.u16(name.size());
        archive.u16(0); // extra field
        archive.bytes(name);
        archive.bytes(entry.data);

        central.u32(centralSignature);
        central.u16(zipVersion); // made by
        central.u16(zipVersion); // needed
        central.u16(utf8NamesFlag);
        central.u16(0); // method
        central.u16(0); // time
        central.u16(0); // date
        central.u32(crc);
        central.u32(entry.data.size());
        central.u32(entry.data.size());
        central.u16(name.size());
        central.u16(0); // extra field
        central.u16(0); // comment
        central.u16(0); // disk number start
        central.u16(0); // internal attributes
        central.u32(0); // external attributes
        central.u32(offset);
        central.bytes(name);
    }
    const qint64 directoryAt = archive.size();
    if (directoryAt > max32 || central.size() > max32)
        throw tooLarge();
    archive.bytes(central.result());
    archive.u32(endSignature);
    archive.u16(0); // this disk
    archive.u16(0); // disk of the central directory
    archive.u16(entries.size());
    archive.u16(entries.size());
    archive.u32(central.size());
    archive.u32(directoryAt);
    archive.u16(0); // comment
    return archive.result();
}

ZipEntries unzipStore(const QByteArray &bytes)
{
    const Reader in(bytes);
    const qint64 size = bytes.size();
    ZipEntries entries;
    qint64 at = 0;
    while (size - at >= localHeaderSize && in.u32(at) == localSignature) {
        const qint64 method = in.u16(at + 8);
        const qint64 compressedSize = in.u32(at + 18);
        const qint64 nameLength = in.u16(at + 26);
        const qint64 dataStart = at + localHeaderSize + nameLength + in.u16(at + 28);
        const qint64 dataEnd = dataStart + compressedSize;
        if (dataEnd > size)
            break;
        if (method == 0) {
            const QString name = QString::fromUtf8(bytes.constData() + at + localHeaderSize, nameLength);
            entries.insert(name, bytes.mid(dataStart, compressedSize));
        }
        at = dataEnd;
    }
    return entries;
}

ZipEntries unzipStoreChecked(const QByteArray &bytes)
{
    const qint64 size = bytes.size();
    if (size < endRecordSize || size > maxArchiveSize)
        throw FormatError(QStringLiteral("Invalid ZIP size"));
    const Reader in(bytes);

    const qint64 endAt = findEndRecord(bytes, in);
    if (in.u16(endAt + 4) != 0 || in.u16(endAt + 6) != 0)
        damaged();
    const qint64 count = in.u16(endAt + 10);
    if (count != in.u16(endAt + 8) || count < 1 || count > maxEntries)
        damaged();
    const qint64 directorySize = in.u32(endAt + 12);
    const qint64 directoryAt = in.u32(endAt + 16);
    if (directoryAt + directorySize != endAt)
        damaged();

    ZipEntries files;
    QSet<QString> seen;
    QList<Span> spans;
    qint64 totalSize = 0;
    qint64 at = directoryAt;
    for (qint64 i = 0; i < count; ++i) {
        if (at + centralHeaderSize > endAt || in.u32(at) != centralSignature)
            damaged();
        const qint64 flags = in.u16(at + 8);
        const qint64 method = in.u16(at + 10);
        const qint64 crc = in.u32(at + 16);
        const qint64 compressedSize = in.u32(at + 20);
        const qint64 uncompressedSize = in.u32(at + 24);
        const qint64 nameLength = in.u16(at + 28);
        const qint64 next = at + centralHeaderSize + nameLength + in.u16(at + 30) + in.u16(at + 32);
        if (next > endAt)
            damaged();
        if ((flags & ~qint64(allowedFlags)) != 0 || (method != 0 && method != 8))
            damaged();
        totalSize += uncompressedSize;
        if (uncompressedSize > maxEntrySize || totalSize > maxTotalSize || compressedSize > maxArchiveSize)
            damaged();
        const qint64 localAt = in.u32(at + 42);
        const bool symbolicLink = (in.u32(at + 38) >> 28) == 0xA; // Unix file type in the top bits
        if (in.u16(at + 34) != 0 || localAt + localHeaderSize > directoryAt || symbolicLink)
            damaged();

        const QByteArray nameBytes = bytes.mid(at + centralHeaderSize, nameLength);
        const QString name = utf8::decode(nameBytes);
        checkName(name);
        if (seen.contains(name))
            damaged();
        seen.insert(name);

        if (in.u32(localAt) != localSignature || in.u16(localAt + 6) != flags || in.u16(localAt + 8) != method
            || in.u16(localAt + 26) != nameLength)
            damaged();
        const qint64 dataStart = localAt + localHeaderSize + nameLength + in.u16(localAt + 28);
        const qint64 dataEnd = dataStart + compressedSize;
        if (dataEnd > directoryAt
            || std::memcmp(in.at(localAt + localHeaderSize), nameBytes.constData(), size_t(nameLength)) != 0)
            damaged();

        qint64 spanEnd = dataEnd;
        if ((flags & descriptorFlag) == 0) {
            if (in.u32(localAt + 14) != crc || in.u32(localAt + 18) != compressedSize
                || in.u32(localAt + 22) != uncompressedSize)
                damaged();
        } else {
            qint64 descriptorAt = dataEnd;
            if (descriptorAt + 4 <= directoryAt && in.u32(descriptorAt) == descriptorSignature)
                descriptorAt += 4;
            spanEnd = descriptorAt + 12;
            if (spanEnd > directoryAt || in.u32(descriptorAt) != crc || in.u32(descriptorAt + 4) != compressedSize
                || in.u32(descriptorAt + 8) != uncompressedSize)
                damaged();
        }
        spans.append({localAt, spanEnd});

        const QByteArray stored = bytes.mid(dataStart, compressedSize);
        const QByteArray data = method == 0 ? stored : inflateZipBytes(stored, uncompressedSize);
        if (data.size() != uncompressedSize || crc32Of(data) != crc)
            damaged();
        if (name.endsWith(QLatin1Char('/'))) {
            if (uncompressedSize != 0)
                damaged();
        } else {
            files.insert(name, data);
        }
        at = next;
    }
    if (at != endAt)
        damaged();
    std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
    for (qsizetype i = 1; i < spans.size(); ++i) {
        if (spans.at(i).start < spans.at(i - 1).end)
            damaged();
    }
    if (files.isEmpty())
        damaged();
    return files;
}
