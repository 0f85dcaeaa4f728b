#pragma once

#include "services/ble_central.h"
#include "services/clock.h"

#include <QPointer>
#include <functional>

class Timer;

// A pedal seen in Bluetooth LE advertisements.
struct BlePedal
{
    QString id;
    QString name;
    std::optional<int> rssi;

    bool operator==(const BlePedal &) const = default;
};

// Scans for pedals again and again (6 s on, 6 s off) and keeps those seen in the last 30 s.
// Pausing stops scanning and keeps every pedal; pauses count, so each needs its resume. When
// Bluetooth is off or not allowed, the scanner checks again every 6 s without scanning and says
// why in statusText(); without Bluetooth LE it stops for good.
class BleScanner : public QObject
{
    Q_OBJECT
public:
    static constexpr int scanMs = 6000;
    static constexpr int restMs = 6000;
    static constexpr int keepMs = 30000;
    static constexpr int availabilityWaitMs = 3000;

    BleScanner(std::function<void()> onChange, BleCentral *central, Clock *clock = Clock::system(),
               QObject *parent = nullptr);
    ~BleScanner() override;

    void start();
    void pause();
    void resume();
    void dispose();

    // The pedals seen lately, in the order they were first seen.
    QList<BlePedal> pedals();
    // Why scanning finds nothing (Bluetooth off, permission denied), if it is known.
    const std::optional<QString> &statusText() const { return m_status; }

    bool isScanning() const { return m_scanning; }
    int pauseCount() const { return m_pauses; }

    // Whether a device's name marks it as a pedal.
    static bool hasPedalName(const QString &name);

private:
    struct Entry
    {
        qint64 at = 0;
        BlePedal pedal;
    };

    QCoro::Task<> round();
    QCoro::Task<std::optional<QString>> availabilityProblem();
    void onDevice(const BleScanResult &result);
    bool expire();
    void stopScanQuietly();
    void changed();

    std::function<void()> m_onChange;
    QPointer<BleCentral> m_central;
    Clock *m_clock;
    QList<Entry> m_entries;
    QMetaObject::Connection m_subscription;
    Timer *m_cycle = nullptr;
    bool m_scanning = false;
    bool m_off = false;
    int m_pauses = 0;
    std::optional<QString> m_status;
};
