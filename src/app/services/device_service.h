#pragma once

#include "models.h"
#include "services/observable.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <functional>
#include <memory>
#include <qcorotask.h>

// The seam between the app and a pedal: DeviceManager finds and connects pedals, DeviceService
// is one connected pedal. The real pedal and the demo each implement both.

// A pedal as found by a scan or as connected.
struct DeviceInfo
{
    QString key; // serial number, or "wifi:"/"ble:" and the address, or the serial port
    QString model;
    QString name;
    QList<Transport> transports;
    QMap<Transport, qint64> rssi; // dBm per radio transport with a reading
    QString firmware;
    std::optional<QString> latestFirmware;
    bool simulated = false;
    bool live = false;

    DeviceInfo copyWith(const std::optional<QString> &newFirmware) const;
    bool updateAvailable() const;
    bool usesSequentialPresets() const;
    // "01".."60" for sequential presets, else banks of three: "01A", "01B", "01C", "02A"…
    QString presetSlotLabel(qint64 index) const;
    QString displayModel() const;
    QString displayName() const;
    // Firmware that stores the Wi-Fi name and password literally.
    bool supportsLiteralWifiCredentials() const;

    bool operator==(const DeviceInfo &) const = default;
};

bool isStandardQuintavellorModel(const QString &model);

// One meter reading in dB.
struct Levels
{
    double in1 = -60;
    double in2 = -60;
    double out1 = -60;
    double out2 = -60;
    std::optional<double> rawIn1;
    std::optional<double> rawIn2;
    double floor = -60;

    // Meter fill 0..1 for a level in dB.
    double fraction(double db) const;
    bool operator==(const Levels &) const = default;
};

// The state of a link, for the transport chips.
struct LinkQuality
{
    Transport transport = Transport::usb;
    std::optional<qint64> rssi;
    qint64 latencyMs = 0;
    double loss = 0;

    qint64 bars() const;
    bool weak() const;
    bool operator==(const LinkQuality &) const = default;
};

// The pedal's Wi-Fi state.
struct WifiStatus
{
    QString ssid;
    WifiState state = WifiState::disconnected;

    bool connected() const;
    bool operator==(const WifiStatus &) const = default;
};

// Everything a pedal's model holds at one moment.
struct DeviceSnapshot
{
    QList<Block> blocks;
    QList<Preset> presets;
    qint64 current = 0;
    DeviceSettings settings;
    QList<MidiController> controllers;
    QMap<LibraryKind, QList<LibraryItem>> library; // kinds the pedal does not offer are absent

    bool operator==(const DeviceSnapshot &) const = default;
};

// A newer release of the app.
struct AppRelease
{
    QString version;
    QString notes;
    QString download; // "https://" address of the Windows download

    bool operator==(const AppRelease &) const = default;
};

// What a service reports on its event stream.
struct DeviceEvent
{
    virtual ~DeviceEvent() = default;
};
using DeviceEventPtr = std::shared_ptr<const DeviceEvent>;

// An operation was refused or failed; the text is ready to show.
struct DeviceFailure final : DeviceEvent
{
    explicit DeviceFailure(QString text) : message(std::move(text)) { }
    QString message;
};

// A fresh model of the whole pedal.
struct LiveSnapshot final : DeviceEvent
{
    explicit LiveSnapshot(DeviceSnapshot value) : snapshot(std::move(value)) { }
    DeviceSnapshot snapshot;
};

// The link is unreliable: a frame was given up (demo pedal).
struct LinkTrouble final : DeviceEvent
{
    static DeviceEventPtr instance();
};

// The link is gone for good; the service is no longer usable.
struct LinkLost final : DeviceEvent
{
    static DeviceEventPtr instance();
};

// A preset was chosen at the pedal (demo pedal).
struct PresetSelected final : DeviceEvent
{
    PresetSelected(qint64 presetIndex, QList<Block> chain) : index(presetIndex), blocks(std::move(chain)) { }
    qint64 index;
    QList<Block> blocks;
};

// A block was switched at the pedal (demo pedal).
struct BlockToggled final : DeviceEvent
{
    BlockToggled(qint64 blockIndex, bool isOn) : block(blockIndex), on(isOn) { }
    qint64 block;
    bool on;
};

// A knob was turned at the pedal (demo pedal).
struct ParamChanged final : DeviceEvent
{
    ParamChanged(qint64 blockIndex, qint64 paramIndex, double newValue)
        : block(blockIndex), param(paramIndex), value(newValue)
    { }
    qint64 block;
    qint64 param;
    double value;
};

Q_DECLARE_METATYPE(DeviceEventPtr)

using ProgressCallback = std::function<void(double)>;

// One connected pedal. Write operations return at once and never throw: refusals come back as
// DeviceFailure events. Listeners of events() connect with a queued connection.
class DeviceService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual DeviceInfo info() const = 0;
    virtual Transport transport() const = 0;

    virtual QCoro::Task<DeviceSnapshot> fetchSnapshot() = 0;
    virtual void setParam(qint64 block, qint64 param, double value) = 0;
    virtual void setBlockEnabled(qint64 block, bool on) = 0;
    virtual void setBlockType(qint64 block, qint64 type) = 0;
    virtual void setChain(QList<Block> blocks) = 0;
    virtual void setPresetInfo(qint64 index, Preset preset) = 0;
    virtual void setSettings(DeviceSettings settings) = 0;
    virtual QCoro::Task<std::optional<QList<Block>>> loadPreset(qint64 index) = 0;
    virtual QCoro::Task<bool> savePreset(qint64 index) = 0;
    virtual QCoro::Task<bool> movePreset(qint64 from, qint64 to) = 0;
    virtual QCoro::Task<std::optional<PnamVariant>> upload(QString fileName, LibraryKind kind, QByteArray bytes,
                                                           ProgressCallback progress) = 0;
    virtual QCoro::Task<bool> updateFirmware(ProgressCallback progress) = 0;
    virtual QCoro::Task<> switchTransport(Transport transport) = 0;
    virtual QCoro::Task<WifiJoin> joinWifi(QString ssid, QString password) = 0;
    virtual QCoro::Task<std::optional<QString>> savedWifiNetwork() = 0;
    virtual QCoro::Task<WifiJoin> joinSavedWifi(QString ssid) = 0;
    virtual void showNotice(QString text) = 0;

    virtual Observable<Levels> &levels() = 0;
    virtual Observable<LinkQuality> &quality() = 0;
    virtual Observable<double> &expression() = 0;
    virtual Observable<WifiStatus> &wifi() = 0;
    virtual Observable<double> &tunerCents() = 0;

    // Stops every timer and closes the link; the service is unusable afterwards.
    virtual void dispose() = 0;

Q_SIGNALS:
    // The broadcast event stream.
    void events(DeviceEventPtr event);
};

using DeviceServicePtr = std::shared_ptr<DeviceService>;

// Wraps a new service so that the last owner deletes it on the event loop.
template<typename T>
std::shared_ptr<T> makeServicePtr(T *service)
{
    return std::shared_ptr<T>(service, [](T *object) { object->deleteLater(); });
}

// Pedal discovery.
class DeviceManager : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual Observable<QList<DeviceInfo>> &found() = 0;
    virtual Observable<bool> &scanning() = 0;
    virtual Observable<std::optional<AppRelease>> &appUpdate() = 0;
    virtual void startScan() = 0;
    virtual QCoro::Task<DeviceServicePtr> connect(DeviceInfo device, Transport transport) = 0;
    virtual void dispose() = 0;
};

// Checks of Wi-Fi credentials: nothing when acceptable, else the message to show.
std::optional<QString> wifiNameError(const QString &ssid, const DeviceInfo *device = nullptr);
std::optional<QString> wifiPasswordError(const QString &password, bool secure = true,
                                         const DeviceInfo *device = nullptr);
