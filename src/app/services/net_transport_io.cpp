#include "services/net_transport_io.h"

#include "l10n/l10n.h"
#include "services/async.h"
#include "services/errors.h"
#include "services/zarvo_framing.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTcpSocket>
#include <optional>

namespace {

// The longest a request waits for its answer.
constexpr int kAnswerLimitMs = 30'000;
// After a blank frame, this long without a byte ends the answer (empty).
constexpr int kQuietAfterBlankMs = 400;
// What the socket holds for the link between two reads.
constexpr qint64 kReadBufferBytes = 64 * 1024;

// One TCP connection to a pedal. Incoming bytes become frames at each zero byte; a request takes
// the first frame after its command that is not blank (a "write " command takes the first frame,
// blank or not). Any failure ends the link for good.
class TcpLink final : public QObject, public ZarvoTransport
{
public:
    TcpLink(std::unique_ptr<QTcpSocket> socket, Clock *clock) : m_socket(socket.release()), m_clock(clock)
    {
        m_socket->setParent(this);
        connect(m_socket, &QTcpSocket::readyRead, this, [this]() { _onData(m_socket->readAll()); });
        connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError)
                m_peerClosed = true;
            else if (!m_storedError)
                m_storedError = m_socket->errorString();
            _unsubscribe();
            _wake();
        });
        connect(m_socket, &QAbstractSocket::disconnected, this, [this]() {
            m_peerClosed = true;
            _wake();
        });
    }

    ~TcpLink() override { _wake(); }

    QCoro::Task<QString> request(QString command) override
    {
        const QByteArray frame = encodeZarvoCommand(command);
        QPointer<TcpLink> self(this);
        // g++ 12 destroys a lambda written inside a co_await expression twice.
        QCoro::Task<QString> job = m_queue.run([self, command, frame]() { return _job(self, command, frame); });
        co_return co_await job;
    }

    QCoro::Task<> close() override
    {
        if (m_closed)
            co_return;
        m_closed = true;
        _wake();
        QPointer<TcpLink> self(this);
        QCoro::Task<> queued = m_queue.run(&TcpLink::_nothing);
        co_await queued;
        if (self)
            self->_destroySocket();
    }

private:
    static QCoro::Task<> _nothing() { co_return; }

    static QCoro::Task<QString> _job(QPointer<TcpLink> self, QString command, QByteArray frame)
    {
        if (!self || self->m_closed || self->m_failed)
            throw StateError(l10n::tr("Reconnect the pedal."));
        try {
            co_return co_await withTimeout(
                _exchange(self, command, frame), kAnswerLimitMs,
                l10n::tr("The pedal did not answer over Wi-Fi to: {0}", redactCommand(command)), self->m_clock);
        } catch (...) {
            if (self)
                self->_fail();
            throw;
        }
    }

    static QCoro::Task<QString> _exchange(QPointer<TcpLink> self, QString command, QByteArray frame)
    {
        self->m_frames.clear();
        self->m_splitter.clear();
        self->m_exchanging = true;
        const auto done = qScopeGuard([self] {
            if (self)
                self->m_exchanging = false;
        });
        // A connection the pedal has already closed fails below, as "Wi-Fi disconnected.".
        if (self->m_socket && self->m_socket->write(frame) == frame.size())
            self->m_socket->flush();
        else if (!self->m_peerClosed && !self->m_storedError && self->m_socket)
            throw StateError(QStringLiteral("Wi-Fi: ") + self->m_socket->errorString());
        const bool isWrite = command.startsWith(QLatin1String("write "));
        bool afterBlank = false;
        for (;;) {
            const std::optional<QString> reply = co_await _nextFrame(self, afterBlank);
            if (!reply)
                co_return QString();
            if (isWrite || !reply->trimmed().isEmpty())
                co_return *reply;
            afterBlank = true;
        }
    }

    // The next frame; nothing when, after a blank frame, the line stays quiet for 400 ms.
    static QCoro::Task<std::optional<QString>> _nextFrame(QPointer<TcpLink> self, bool afterBlank)
    {
        for (;;) {
            if (!self)
                throw StateError(l10n::tr("Wi-Fi disconnected."));
            if (!self->m_frames.isEmpty())
                co_return self->m_frames.takeFirst();
            if (self->m_storedError)
                throw StateError(QStringLiteral("Wi-Fi: ") + *self->m_storedError);
            if (self->m_peerClosed || self->m_closed || self->m_failed)
                throw StateError(l10n::tr("Wi-Fi disconnected."));
            Completion<bool> waiter;
            self->m_waiter = waiter;
            std::unique_ptr<Timer> quiet;
            if (afterBlank && self->m_splitter.pendingBytes() == 0) {
                quiet.reset(self->m_clock->createTimer());
                quiet->setSingleShot(true);
                QObject::connect(quiet.get(), &Timer::timeout, quiet.get(),
                                 [waiter]() mutable { waiter.complete(false); });
                quiet->start(kQuietAfterBlankMs);
            }
            const bool woken = co_await waiter;
            if (!woken)
                co_return std::nullopt;
        }
    }

    void _onData(const QByteArray &bytes)
    {
        QList<QString> frames = m_splitter.feed(bytes);
        // A pedal speaks only when asked: frames that come while no request waits are dropped.
        if (m_exchanging)
            m_frames += std::move(frames);
        if (m_splitter.tooLarge() && !m_storedError) {
            m_storedError = l10n::tr("Zarvo reply too large");
            _unsubscribe();
        }
        _wake();
    }

    void _wake()
    {
        if (auto waiter = std::exchange(m_waiter, std::nullopt))
            waiter->complete(true);
    }

    // The socket's events stop reaching the link after its first error.
    void _unsubscribe()
    {
        if (m_socket)
            m_socket->disconnect(this);
    }

    void _fail()
    {
        m_failed = true;
        _wake();
        _destroySocket();
    }

    void _destroySocket()
    {
        if (!m_socket)
            return;
        _unsubscribe();
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }

    QTcpSocket *m_socket;
    Clock *m_clock;
    ZarvoFrameSplitter m_splitter;
    QList<QString> m_frames;
    std::optional<Completion<bool>> m_waiter;
    std::optional<QString> m_storedError;
    bool m_peerClosed = false;
    bool m_closed = false;
    bool m_failed = false;
    bool m_exchanging = false;
    SerialChain m_queue;
};

} // namespace

QCoro::Task<std::shared_ptr<ZarvoTransport>> openTcp(QString host, int port, Clock *clock)
{
    auto socket = std::make_unique<QTcpSocket>();
    Completion<bool> connected;
    {
        // Listens only while connecting; the link subscribes on its own.
        auto listening = std::make_unique<QObject>();
        QObject::connect(socket.get(), &QAbstractSocket::connected, listening.get(),
                         [connected]() mutable { connected.complete(true); });
        QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, listening.get(),
                         [connected]() mutable { connected.complete(false); });
        socket->connectToHost(host, quint16(port));
        if (!co_await connected)
            throw StateError(socket->errorString());
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Bounded, so that a link that stopped listening after an error stops reading the peer too.
    socket->setReadBufferSize(kReadBufferBytes);
    co_return std::make_shared<TcpLink>(std::move(socket), clock);
}
