#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <utility>

// Reads one HTTP/1.x response to a GET as its bytes arrive: the status line and headers, then
// the body, framed by Content-Length, by chunked transfer coding, or by the end of the
// connection when the response has neither (as HTTP/1.0 servers send it). Interim 1xx
// responses are skipped. A response whose head or body passes its bound, or that breaks the
// framing, fails.
class HttpResponseReader
{
public:
    enum class State { reading, complete, failed };

    explicit HttpResponseReader(qint64 maxBodyBytes);

    // Takes the next bytes received; bytes after a complete response are ignored.
    void feed(QByteArrayView bytes);
    // The connection ended: completes a body that runs to the end of the connection, fails any
    // other response still reading.
    void endOfConnection();

    State state() const { return m_state; }
    int status() const { return m_status; }
    // The first header of that name (compared without regard to case); empty when absent.
    QByteArray header(QByteArrayView name) const;
    const QByteArray &body() const { return m_body; }

private:
    enum class Framing { length, chunked, toEnd };

    void parse();
    bool parseHead();
    void parseChunks();
    void fail() { m_state = State::failed; }

    qint64 m_maxBodyBytes;
    State m_state = State::reading;
    bool m_inBody = false;
    Framing m_framing = Framing::toEnd;
    qint64 m_remaining = 0; // bytes of the body (length) or of the current chunk (chunked)
    bool m_chunkData = false; // inside a chunk's data rather than before its size line
    bool m_trailers = false; // after the last chunk
    QByteArray m_pending;
    qsizetype m_headScanned = 0; // bytes of m_pending already searched for the head's end
    int m_status = 0;
    QList<std::pair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
};
