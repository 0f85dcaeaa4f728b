#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <memory>

namespace pedalsim {

class PedalConnection;
class PedalEngine;

// The pedal over Bluetooth LE: the Nordic UART service as the firmware offers it. A central
// (the tests' fake one) connects, agrees an MTU, switches the TX notifications on and writes
// command bytes to RX; the answers leave as TX notifications of at most MTU − 3 bytes each.
class BleFront : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultMtu = 23;
    static constexpr int notificationOverhead = 3;

    explicit BleFront(PedalEngine *engine, QObject *parent = nullptr);
    ~BleFront() override;

    // What the pedal advertises.
    QString name = QStringLiteral("Quintavellor PRO");
    int rssi = -55;
    bool advertisesUart = true;
    // The largest MTU the pedal agrees to; 0: it refuses every MTU request.
    int maxMtu = 517;

    // A central connects: a fresh link with the default MTU and notifications off.
    void connectCentral();
    // The central leaves.
    void disconnectCentral();
    // The pedal ends the link itself (switched off, out of range).
    void hangUp();
    bool isConnected() const { return m_connection != nullptr; }

    // The MTU agreed for `wanted`; 0 when the pedal refuses.
    int exchangeMtu(int wanted);
    int mtu() const { return m_mtu; }
    void setNotifying(bool on) { m_notifying = on; }
    bool isNotifying() const { return m_notifying; }
    // Bytes written to RX.
    void write(const QByteArray &bytes);

Q_SIGNALS:
    // One TX notification.
    void notified(const QByteArray &value);
    // The pedal ended the link.
    void disconnected();

private:
    void send(const QByteArray &bytes);

    QPointer<PedalEngine> m_engine;
    std::unique_ptr<PedalConnection> m_connection;
    int m_mtu = defaultMtu;
    bool m_notifying = false;
};

} // namespace pedalsim
