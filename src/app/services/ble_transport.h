#pragma once

#include "services/async.h"
#include "services/ble_central.h"
#include "services/clock.h"
#include "services/zarvo_protocol.h"

#include <QPointer>
#include <functional>

class Timer;

// The pedal's text protocol over Bluetooth LE: commands go to the Nordic UART service's RX
// characteristic in pieces of the MTU less 8 bytes (at least 20), replies come back as TX
// notifications, each ended by a zero byte.

// Opening a Bluetooth link failed at one step: "<step>: <reason>".
class BleError : public AppError
{
public:
    using AppError::AppError;
};

class BleLink final : public QObject, public ZarvoTransport
{
    Q_OBJECT
public:
    static constexpr int silenceLimitMs = 8000;
    static constexpr int wakeMs = 200;
    static constexpr int closeWaitMs = 3000;
    static constexpr int minimumChunk = 20;

    BleLink(BleCentral *central, QString deviceId, int mtu, Clock *clock = Clock::system());
    ~BleLink() override;

    // Listens to the pedal's replies and its connection, then switches the replies on.
    QCoro::Task<> start();

    // A reply is the first frame after the command, blank or not; the pedal may take as long as
    // it likes as long as it is never silent for 8 s. A reply longer than 2 MiB fails with "Zarvo
    // reply too large"; what arrives while no request waits is dropped. Any failure ends the link
    // for good.
    QCoro::Task<QString> request(QString command) override;
    // Fails a waiting request, waits at most 3 s for it, then switches the replies off and
    // disconnects. Only the first call acts.
    QCoro::Task<> close() override;

    // The pedal's signal strength in dBm, or none: always none unless the central was found able
    // to read it on a connected device (enableSignalStrength).
    QCoro::Task<std::optional<int>> readRssi();
    bool signalStrength() const { return m_signalStrength; }
    void enableSignalStrength() { m_signalStrength = true; }

    // Runs once, when the link is closed or the pedal disconnects, whichever comes first.
    std::function<void()> onEnd;

    const QString &deviceId() const { return m_deviceId; }
    int chunkSize() const { return m_chunkSize; }
    qint64 totalReceived() const { return m_totalReceived; }

private:
    friend QCoro::Task<QString> runBleJob(QPointer<BleLink> link, QString command, QByteArray frame);

    QCoro::Task<QString> job(QString command, QByteArray frame);
    QCoro::Task<QString> exchange(QString command, QByteArray frame);
    void onValue(const QString &id, const QString &characteristic, const QByteArray &value);
    void onConnection(const QString &id, bool connected);
    QString tailText(const QString &command) const;
    void wake();
    void end();

    QPointer<BleCentral> m_central;
    QString m_deviceId;
    int m_chunkSize;
    QMetaObject::Connection m_valueSubscription;
    QMetaObject::Connection m_connectionSubscription;
    QByteArray m_buffer;
    std::optional<Completion<>> m_waiter;
    Timer *m_wakeTimer;
    Clock *m_clock;
    bool m_closed = false;
    bool m_failed = false;
    bool m_disconnected = false;
    bool m_exchanging = false;
    qint64 m_totalReceived = 0;
    SerialChain m_queue;
    bool m_ended = false;
    bool m_signalStrength = false;
};

// Connects to the pedal with this device id and opens the link: connect (45 s), read the
// services (30 s), ask for an MTU of 517 (23 when refused), switch the replies on. A failed step
// gives a BleError and, after the connection stood, a disconnect.
QCoro::Task<std::shared_ptr<BleLink>> openBle(QString deviceId, BleCentral *central, Clock *clock = Clock::system());
