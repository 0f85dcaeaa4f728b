#include "services/ble_transport.h"

#include "l10n/l10n.h"
#include "services/zarvo_framing.h"

#include <QScopeGuard>

namespace {

constexpr int connectLimitMs = 45000;
constexpr int servicesLimitMs = 30000;
constexpr int wantedMtu = 517;
constexpr int defaultMtu = 23;
constexpr int mtuOverhead = 8;
constexpr qsizetype tailBytes = 60;

QString reconnect()
{
    return l10n::tr("Reconnect the pedal.");
}

// One step of opening a link: a time-out becomes "<step>: no answer from the pedal", any other
// error "<step>: <its message>".
QCoro::Task<> step(QString name, QCoro::Task<> action)
{
    std::optional<BleError> failure;
    try {
        co_await action;
    } catch (const TimeoutError &) {
        failure = BleError(l10n::tr("{0}: no answer from the pedal", name));
    } catch (const std::exception &error) {
        failure = BleError(name + QStringLiteral(": ") + errorText(error));
    }
    if (failure)
        throw *failure;
}

QCoro::Task<> ignoreErrors(QCoro::Task<> task)
{
    try {
        co_await task;
    } catch (...) { }
}

QCoro::Task<> nothing()
{
    co_return;
}

} // namespace

QCoro::Task<QString> runBleJob(QPointer<BleLink> link, QString command, QByteArray frame)
{
    if (!link)
        throw StateError(reconnect());
    auto running = link->job(command, frame);
    co_return co_await running;
}

BleLink::BleLink(BleCentral *central, QString deviceId, int mtu, Clock *clock)
    : m_central(central),
      m_deviceId(std::move(deviceId)),
      m_chunkSize(std::max(mtu - mtuOverhead, minimumChunk)),
      m_wakeTimer(clock->createTimer(this)),
      m_clock(clock)
{
    m_wakeTimer->setSingleShot(true);
    connect(m_wakeTimer, &Timer::timeout, this, &BleLink::wake);
}

BleLink::~BleLink()
{
    disconnect(m_valueSubscription);
    disconnect(m_connectionSubscription);
    wake();
}

QCoro::Task<> BleLink::start()
{
    m_valueSubscription = connect(m_central, &BleCentral::valueChanged, this, &BleLink::onValue);
    m_connectionSubscription = connect(m_central, &BleCentral::connectionChanged, this, &BleLink::onConnection);
    auto enabling = m_central->setNotify(m_deviceId, nordic_uart::service, nordic_uart::tx, true);
    co_await enabling;
}

void BleLink::onValue(const QString &id, const QString &characteristic, const QByteArray &value)
{
    if (id != m_deviceId || characteristic.toLower() != nordic_uart::tx)
        return;
    m_totalReceived += value.size();
    // A pedal speaks only when asked: what comes while no request waits is dropped.
    if (!m_exchanging)
        return;
    m_buffer.append(value);
    wake();
}

void BleLink::onConnection(const QString &id, bool connected)
{
    if (id != m_deviceId || connected || m_closed)
        return;
    m_disconnected = true;
    wake();
    end();
}

void BleLink::wake()
{
    if (m_waiter) {
        Completion<> waiter = *m_waiter;
        m_waiter.reset();
        waiter.complete();
    }
}

void BleLink::end()
{
    if (m_ended)
        return;
    m_ended = true;
    if (onEnd)
        onEnd();
}

QCoro::Task<QString> BleLink::request(QString command)
{
    const QByteArray frame = encodeZarvoCommand(command);
    auto queued =
        m_queue.run([link = QPointer<BleLink>(this), command, frame] { return runBleJob(link, command, frame); });
    co_return co_await queued;
}

QCoro::Task<QString> BleLink::job(QString command, QByteArray frame)
{
    if (m_closed || m_failed)
        throw StateError(reconnect());
    const QPointer<BleLink> self(this);
    try {
        auto exchanging = exchange(command, frame);
        co_return co_await exchanging;
    } catch (...) {
        if (self)
            m_failed = true;
        throw;
    }
}

QCoro::Task<QString> BleLink::exchange(QString command, QByteArray frame)
{
    const QPointer<BleLink> self(this);
    if (m_disconnected)
        throw StateError(l10n::tr("Bluetooth: pedal disconnected."));
    m_buffer.clear();
    m_exchanging = true;
    const auto done = qScopeGuard([this, self] {
        if (self)
            m_exchanging = false;
    });
    int pieces = 0;
    for (qsizetype offset = 0; offset < frame.size(); offset += m_chunkSize) {
        if (!m_central)
            throw StateError(reconnect());
        auto writing = m_central->writeWithoutResponse(m_deviceId, nordic_uart::service, nordic_uart::rx,
                                                       frame.mid(offset, m_chunkSize));
        co_await writing;
        if (!self)
            throw StateError(reconnect());
        ++pieces;
    }

    qint64 heardAt = m_clock->nowMs();
    qsizetype seen = 0;
    while (!m_disconnected) {
        if (m_closed)
            throw StateError(reconnect());
        if (m_buffer.size() == seen) {
            if (m_clock->nowMs() - heardAt > silenceLimitMs) {
                throw TimeoutError(l10n::tr("The pedal did not answer over Bluetooth to: {0} (sent {1} bytes in {2} "
                                            "packets of max {3}; received so far {4} bytes, {5} in total on this "
                                            "connection; last received: «{6}»)",
                                            redactCommand(command), frame.size(), pieces, m_chunkSize, m_buffer.size(),
                                            m_totalReceived, tailText(command)));
            }
        } else {
            heardAt = m_clock->nowMs();
            const qsizetype end = m_buffer.indexOf('\0');
            if ((end < 0 ? m_buffer.size() : end) > kZarvoMaxReplyBytes)
                throw FormatError(l10n::tr("Zarvo reply too large"));
            if (end >= 0)
                co_return decodeZarvoFrame(QByteArrayView(m_buffer).first(end));
        }
        seen = m_buffer.size();
        if (!m_waiter)
            m_waiter = Completion<>();
        const Completion<> waiter = *m_waiter;
        m_wakeTimer->stop();
        m_wakeTimer->start(wakeMs);
        co_await waiter;
        if (!self)
            throw StateError(reconnect());
    }
    throw StateError(l10n::tr("Bluetooth: pedal disconnected."));
}

QString BleLink::tailText(const QString &command) const
{
    if (replyMayHoldSecrets(command))
        return QStringLiteral("***");
    // Secrets are masked in the whole text first, so that the excerpt cannot show part of one.
    const QByteArray shown = redactReply(decodeZarvoFrame(m_buffer)).toUtf8();
    QString tail = decodeZarvoFrame(QByteArrayView(shown).last(std::min(tailBytes, shown.size())));
    tail.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    tail.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    tail.replace(QChar(u'\0'), QLatin1String("\\0"));
    return tail;
}

QCoro::Task<> BleLink::close()
{
    if (m_closed)
        co_return;
    const QPointer<BleLink> self(this);
    m_closed = true;
    m_wakeTimer->stop();
    wake();
    try {
        auto drained = withTimeout(m_queue.run([] { return nothing(); }), closeWaitMs, QString(), m_clock);
        co_await drained;
    } catch (...) { }
    if (!self)
        co_return;
    disconnect(m_valueSubscription);
    disconnect(m_connectionSubscription);
    if (m_central) {
        auto quiet = ignoreErrors(m_central->setNotify(m_deviceId, nordic_uart::service, nordic_uart::tx, false));
        co_await quiet;
        if (!self)
            co_return;
    }
    if (m_central) {
        auto leaving = ignoreErrors(m_central->disconnectDevice(m_deviceId));
        co_await leaving;
        if (!self)
            co_return;
    }
    end();
}

QCoro::Task<std::optional<int>> BleLink::readRssi()
{
    if (!m_signalStrength || m_closed || m_disconnected || !m_central)
        co_return std::nullopt;
    const QPointer<BleLink> self(this);
    std::optional<QString> refusal;
    try {
        auto reading = m_central->readRssi(m_deviceId);
        co_return co_await reading;
    } catch (const std::exception &error) {
        refusal = errorText(error).toLower();
    }
    if (self && (refusal->contains(QLatin1String("support")) || refusal->contains(QLatin1String("implement"))))
        m_signalStrength = false;
    co_return std::nullopt;
}

QCoro::Task<std::shared_ptr<BleLink>> openBle(QString deviceId, BleCentral *central, Clock *clock)
{
    const QPointer<BleCentral> plugin(central);
    auto stopping = ignoreErrors(central->stopScan());
    co_await stopping;

    auto connecting = step(QStringLiteral("connessione"), central->connectDevice(deviceId, connectLimitMs));
    co_await connecting;

    std::exception_ptr failure;
    try {
        if (!plugin)
            throw StateError(reconnect());
        auto reading = step(l10n::tr("reading services"), central->discoverServices(deviceId, servicesLimitMs));
        co_await reading;
        int mtu = defaultMtu;
        try {
            auto asking = central->requestMtu(deviceId, wantedMtu);
            mtu = co_await asking;
        } catch (...) {
            mtu = defaultMtu;
        }
        auto link = std::make_shared<BleLink>(central, deviceId, mtu, clock);
        auto enabling = step(l10n::tr("enabling replies (UART)"), link->start());
        co_await enabling;
        co_return link;
    } catch (...) {
        failure = std::current_exception();
    }
    if (plugin) {
        auto leaving = ignoreErrors(central->disconnectDevice(deviceId));
        co_await leaving;
    }
    std::rethrow_exception(failure);
}
