#pragma once

#include "services/clock.h"
#include "services/device_service.h"
#include "services/reliable_link.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <memory>
#include <optional>
#include <random>

// The demo: two simulated pedals that a user can try without hardware. Every write of the app
// travels as a frame over a lossy simulated radio and changes the simulated pedal only when the
// frame arrives.

// The two demo pedals, PRO first, then CORE.
QList<DeviceInfo> demoPedals();

// Finds the two demo pedals one after the other and offers a newer app release.
class MockDeviceManager final : public DeviceManager
{
    Q_OBJECT
public:
    static constexpr int scanStepMs = 700;
    static constexpr int connectDelayMs = 300;

    explicit MockDeviceManager(Clock *clock = Clock::system(), QObject *parent = nullptr);

    Observable<QList<DeviceInfo>> &found() override { return m_found; }
    Observable<bool> &scanning() override { return m_scanning; }
    Observable<std::optional<AppRelease>> &appUpdate() override { return m_appUpdate; }
    void startScan() override;
    QCoro::Task<DeviceServicePtr> connect(DeviceInfo device, Transport transport) override;
    void dispose() override;

private:
    void _later(int delayMs, std::function<void()> action);
    void _add(const DeviceInfo &pedal);

    Clock *m_clock;
    Observable<QList<DeviceInfo>> m_found;
    Observable<bool> m_scanning{false};
    Observable<std::optional<AppRelease>> m_appUpdate;
    QList<QPointer<Timer>> m_timers;
    bool m_disposed = false;
};

// A knob turned at the simulated pedal.
struct PedalKnobTurn
{
    qint64 block = 0;
    qint64 param = 0;
    double value = 0;
};

// One simulated pedal: 60 presets, a twelve-block chain, library, controllers, settings and live
// readings (levels, tuner, expression pedal, link quality, Wi-Fi).
class MockDeviceService final : public DeviceService
{
    Q_OBJECT
public:
    MockDeviceService(DeviceInfo pedal, Transport transport, Clock *clock = Clock::system(), QObject *parent = nullptr);
    ~MockDeviceService() override;

    DeviceInfo info() const override { return m_info; }
    Transport transport() const override { return m_transport; }

    QCoro::Task<DeviceSnapshot> fetchSnapshot() override;
    void setParam(qint64 block, qint64 param, double value) override;
    void setBlockEnabled(qint64 block, bool on) override;
    void setBlockType(qint64 block, qint64 type) override;
    void setChain(QList<Block> blocks) override;
    void setPresetInfo(qint64 index, Preset preset) override;
    void setSettings(DeviceSettings settings) override;
    QCoro::Task<std::optional<QList<Block>>> loadPreset(qint64 index) override;
    QCoro::Task<bool> savePreset(qint64 index) override;
    QCoro::Task<bool> movePreset(qint64 from, qint64 to) override;
    QCoro::Task<std::optional<PnamVariant>> upload(QString fileName, LibraryKind kind, QByteArray bytes,
                                                   ProgressCallback progress) override;
    QCoro::Task<bool> updateFirmware(ProgressCallback progress) override;
    QCoro::Task<> switchTransport(Transport transport) override;
    QCoro::Task<WifiJoin> joinWifi(QString ssid, QString password) override;
    QCoro::Task<std::optional<QString>> savedWifiNetwork() override;
    QCoro::Task<WifiJoin> joinSavedWifi(QString ssid) override;
    void showNotice(QString text) override;

    Observable<Levels> &levels() override { return m_levels; }
    Observable<LinkQuality> &quality() override { return m_quality; }
    Observable<double> &expression() override { return m_expression; }
    Observable<WifiStatus> &wifi() override;
    Observable<double> &tunerCents() override { return m_tunerCents; }

    void dispose() override;

    // For the simulator panel: the radio link's counters, and what the user does at the pedal.
    const LinkStats &linkStats() const { return m_link->stats(); }
    // The texts the app showed on the pedal's display, oldest first.
    const QStringList &notices() const { return m_notices; }
    void simulateToggleOnPedal(qint64 block);
    std::optional<PedalKnobTurn> simulateKnobOnPedal();
    void simulateFootswitch();

    // The radio model: the share of frames lost at a signal strength (nothing counts as
    // -100 dBm), and the delay of a delivered frame.
    static double lossRateFor(Transport transport, std::optional<qint64> rssi);
    static qint64 latencyFor(Transport transport, double lossRate);

private:
    QList<Preset> _rotatedPresets();
    QList<Block> &_chainFor(qint64 index);
    void _emit(DeviceEventPtr event);
    void _tick();
    void _apply(const Frame &frame);
    void applyMove(QVariantMap &payload);

    void _transmit(const Frame &frame);
    double _lossRate() const;
    qint64 _latencyMs() const;
    LinkQuality _measure();

    // A real number in [0, 1) from the pedal's generator.
    double draw();

    Clock *m_clock;
    DeviceInfo m_info;
    Transport m_transport;
    std::mt19937 m_random;
    qint64 m_offset = 0;
    QList<Preset> m_presets;
    QList<Block> m_blocks;
    ReliableLink *m_link = nullptr;
    Timer *m_ticker = nullptr;
    Timer *m_radio = nullptr;
    QSet<Timer *> m_deliveries;
    QMap<qint64, QList<Block>> m_savedChains;
    DeviceSettings m_settings;
    QList<MidiController> m_controllers;
    QMap<LibraryKind, QList<LibraryItem>> m_library;
    qint64 m_current = 4;
    qint64 m_measuredSent = 0;
    qint64 m_measuredResent = 0;
    double m_phase = 0;
    double m_inputLevel = -30;
    bool m_disposed = false;
    std::unique_ptr<Observable<WifiStatus>> m_wifi;
    QStringList m_notices;
    Observable<LinkQuality> m_quality;
    Observable<Levels> m_levels;
    Observable<double> m_tunerCents{0.0};
    Observable<double> m_expression{40.0};
    std::optional<QString> m_savedWifiName;
    std::optional<QString> m_savedWifiPassword;
};
