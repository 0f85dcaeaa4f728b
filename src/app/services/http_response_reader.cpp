#include "services/http_response_reader.h"

#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace {

// Bounds of what is not body: the head, and one chunk-size or trailer line.
constexpr qsizetype maxHeadBytes = 64 * 1024;
constexpr qsizetype maxLineBytes = 4096;

// Where the head in `bytes` ends (after its blank line, CR LF or LF alone), or -1; the search
// starts at `from`.
qsizetype headEnd(const QByteArray &bytes, qsizetype from)
{
    const qsizetype crlf = bytes.indexOf("\r\n\r\n", from);
    const qsizetype lf = bytes.indexOf("\n\n", from);
    const qsizetype afterCrlf = crlf < 0 ? -1 : crlf + 4;
    const qsizetype afterLf = lf < 0 ? -1 : lf + 2;
    if (afterCrlf < 0 || afterLf < 0)
        return std::max(afterCrlf, afterLf);
    return std::min(afterCrlf, afterLf);
}

// Takes the first line off `bytes`, without its line end; nothing when no line is whole.
std::optional<QByteArray> takeLine(QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    QByteArray line = bytes.first(end).trimmed();
    bytes.remove(0, end + 1);
    return line;
}

} // namespace

HttpResponseReader::HttpResponseReader(qint64 maxBodyBytes) : m_maxBodyBytes(maxBodyBytes) { }

QByteArray HttpResponseReader::header(QByteArrayView name) const
{
    for (const auto &[key, value] : m_headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

void HttpResponseReader::feed(QByteArrayView bytes)
{
    if (m_state != State::reading)
        return;
    m_pending.append(bytes);
    parse();
}

void HttpResponseReader::endOfConnection()
{
    if (m_state != State::reading)
        return;
    m_state = m_inBody && m_framing == Framing::toEnd ? State::complete : State::failed;
}

void HttpResponseReader::parse()
{
    while (m_state == State::reading && !m_inBody)
        if (!parseHead())
            return;
    if (m_state != State::reading)
        return;
    switch (m_framing) {
    case Framing::toEnd:
        m_body += m_pending;
        m_pending.clear();
        if (m_body.size() > m_maxBodyBytes)
            fail();
        return;
    case Framing::length: {
        const qsizetype take = qsizetype(std::min<qint64>(m_remaining, m_pending.size()));
        m_body += m_pending.first(take);
        m_pending.remove(0, take);
        m_remaining -= take;
        if (m_remaining == 0)
            m_state = State::complete;
        return;
    }
    case Framing::chunked:
        parseChunks();
        return;
    }
}

bool HttpResponseReader::parseHead()
{
    const qsizetype end = headEnd(m_pending, m_headScanned);
    if (end < 0 || end > maxHeadBytes) {
        if (end > maxHeadBytes || m_pending.size() > maxHeadBytes)
            fail();
        // The blank line may begin in the last three bytes.
        m_headScanned = std::max<qsizetype>(0, m_pending.size() - 3);
        return false;
    }
    m_headScanned = 0;
    const QList<QByteArray> lines = m_pending.first(end).trimmed().split('\n');
    m_pending.remove(0, end);
    static const QRegularExpression statusLine(QStringLiteral("^HTTP/1\\.[01] ([1-5][0-9][0-9])(?: .*)?$"));
    const QRegularExpressionMatch match = statusLine.match(QString::fromLatin1(lines.first().trimmed()));
    if (!match.hasMatch()) {
        fail();
        return false;
    }
    QList<std::pair<QByteArray, QByteArray>> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0) {
            fail();
            return false;
        }
        headers.append({lines[i].first(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    const int status = match.captured(1).toInt();
    if (status < 200)
        return true; // an interim response: the final one follows
    m_status = status;
    m_headers = std::move(headers);
    m_inBody = true;
    if (status == 204 || status == 304) {
        m_state = State::complete;
        return true;
    }
    const QByteArray coding = header("Transfer-Encoding").toLower();
    const QByteArray length = header("Content-Length");
    if (!coding.isEmpty()) {
        // Chunked when it is the last coding; any other coding runs to the end of the connection.
        m_framing = coding.split(',').last().trimmed() == "chunked" ? Framing::chunked : Framing::toEnd;
    } else if (!length.isEmpty()) {
        bool ok = false;
        m_remaining = length.toLongLong(&ok);
        if (!ok || m_remaining < 0 || m_remaining > m_maxBodyBytes || length.front() < '0' || length.front() > '9') {
            fail();
            return false;
        }
        m_framing = Framing::length;
        if (m_remaining == 0)
            m_state = State::complete;
    }
    return true;
}

void HttpResponseReader::parseChunks()
{
    for (;;) {
        if (m_chunkData) {
            const qsizetype take = qsizetype(std::min<qint64>(m_remaining, m_pending.size()));
            m_body += m_pending.first(take);
            m_pending.remove(0, take);
            m_remaining -= take;
            if (m_remaining > 0)
                return;
        }
        const std::optional<QByteArray> line = takeLine(m_pending);
        if (!line) {
            if (m_pending.size() > maxLineBytes)
                fail();
            return;
        }
        if (m_chunkData) {
            // The line end after a chunk's data.
            m_chunkData = false;
            if (!line->isEmpty()) {
                fail();
                return;
            }
            continue;
        }
        if (m_trailers) {
            if (line->isEmpty()) {
                m_state = State::complete;
                return;
            }
            continue;
        }
        const QByteArray size = line->split(';').first().trimmed();
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,15}$"));
        if (!hex.match(QString::fromLatin1(size)).hasMatch()) {
            fail();
            return;
        }
        m_remaining = size.toLongLong(nullptr, 16);
        if (m_remaining == 0) {
            m_trailers = true;
            continue;
        }
        if (m_body.size() + m_remaining > m_maxBodyBytes) {
            fail();
            return;
        }
        m_chunkData = true;
    }
}
