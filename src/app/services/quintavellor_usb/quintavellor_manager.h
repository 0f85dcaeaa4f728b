#pragma once

#include "services/async.h"
#include "services/ble_scanner.h"
#include "services/ble_transport.h"
#include "services/clock.h"
#include "services/device_service.h"
#include "services/net_discovery_io.h"
#include "services/usb_serial_windows.h"
#include "services/zarvo_protocol.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// The real pedals' DeviceManager: finds pedals on the USB serial ports (probing each port with a
// short-lived client), on the local network (multicast DNS and typed addresses) and over
// Bluetooth LE, and publishes them as one found list: USB entries, then network entries, then
// Bluetooth entries, republished only when a key, model, name or firmware changes.
//
// Pedals not identified yet carry Italian placeholders the app state's automatic connection
// recognises: firmware "da leggere" or "—", model "USB seriale", "USB seriale (nessuna risposta)"
// or "In uso da un altro programma".
//
// A scan runs every 3 s (one at a time); the network is searched on every fifth tick. Ports
// whose last probe found a pedal or another device are not opened again while they stay listed;
// silent ports are retried on every scan, after 10 attempts only on every fourth.
class QuintavellorUsbService;

class QuintavellorUsbManager final : public DeviceManager
{
    Q_OBJECT
public:
    static constexpr int tickMs = 3000;
    static constexpr int wifiEveryTicks = 5;
    static constexpr int probeReplyTimeoutMs = 2000;
    static constexpr int probeRequestTimeoutMs = 3000;
    static constexpr int sessionRequestTimeoutMs = 35'000;
    static constexpr int settleWithLinesMs = 300;
    static constexpr int settleWithoutLinesMs = 1500;
    static constexpr int silentAttemptsBeforeBackoff = 10;
    static constexpr int silentRetryEveryScans = 4;

    // Opens a USB port as a pedal link: port name, DTR and RTS on, settle time in ms.
    using PortOpener =
        std::function<QCoro::Task<std::shared_ptr<ZarvoTransport>>(QString port, bool controlLines, int settleMs)>;

    // How the manager reaches the pedals. Empty members take the system's own: the USB link's
    // listing and opens (2 s reply time-out for a probe, 8 s for a session), the network search
    // on every interface, the TCP link, Qt Bluetooth and the app update check.
    struct Platform
    {
        std::function<QCoro::Task<UsbPortTargets>()> listPortTargets;
        PortOpener openProbe;
        PortOpener openSession;
        std::function<QCoro::Task<QList<DiscoveredPedal>>()> discover;
        std::function<QCoro::Task<std::shared_ptr<ZarvoTransport>>(QString host, int port)> openTcp;
        std::function<QCoro::Task<std::optional<AppRelease>>()> checkAppUpdate;
        // The Bluetooth central (nothing: the manager makes the system's own); with `bluetooth`
        // false the manager has no Bluetooth at all.
        BleCentral *central = nullptr;
        bool bluetooth = true;
        Clock *clock = Clock::system();
    };

    enum class PortKind { pedal, busy, silent, other };

    // The last probe result of one port.
    struct PortState
    {
        PortKind kind = PortKind::silent;
        std::optional<QString> detail; // "<name> / <author>" for another device
        std::optional<DeviceInfo> info; // for a pedal
        int attempts = 0;
        bool controlLines = true; // for a pedal: whether DTR and RTS were on when it answered
    };

    // Starts the 3 s scan timer and the Bluetooth scanner; the first scan is the caller's.
    QuintavellorUsbManager();
    explicit QuintavellorUsbManager(Platform platform, QObject *parent = nullptr);
    ~QuintavellorUsbManager() override;

    Observable<QList<DeviceInfo>> &found() override { return m_found; }
    Observable<bool> &scanning() override { return m_scanning; }
    Observable<std::optional<AppRelease>> &appUpdate() override { return m_appUpdate; }
    // The diagnostics of the last scan, one message per line, or nothing.
    const std::optional<QString> &scanStatus() const { return m_scanStatus; }

    // Scans with the network search; errors are dropped (the status text tells them).
    void startScan() override;
    // Scans, or joins the scan already running (whose `wifi` stands); completes at once after
    // dispose. A failure inside the scan reaches every caller waiting on it.
    QCoro::Task<> startScan(bool wifi);
    // A live session with the pedal over the transport its key names: the link opened, the
    // pedal's identity checked (35 s per request), the session built with its poll interval.
    // Errors carry a message to show; the port is probed afresh at the next scan.
    QCoro::Task<DeviceServicePtr> connect(DeviceInfo device, Transport transport) override;
    // Adds a typed network address (FormatError for bad text) and scans.
    void addHost(const QString &text);
    // Publishes a newer release of the app in appUpdate, when there is one.
    QCoro::Task<> checkForAppUpdate();
    // Stops the timer and the scanner; nothing is published afterwards. Connects in flight end
    // with "Connection closed": a link still opening is closed as soon as it opens, an open one
    // at once, and none of them touches the manager or its clock again. Sessions are the app
    // state's and stay as they are.
    void dispose() override;

    // Whether the pedal's identity marks it as a Brevado pedal.
    static bool isBrevadoPedal(const QString &name, const std::optional<QString> &author);
    // Driver tests on a port's target text: ports worth probing, USB-to-serial bridge chips, and
    // whether a port is first opened with DTR and RTS on (native USB serial) or off (bridges).
    static bool _probeable(const QString &target);
    static bool _bridgeChip(const QString &target);
    static bool _linesFirst(const QString &target);
    // The entry of a pedal the Bluetooth scanner sees.
    static DeviceInfo bluetoothCandidate(const BlePedal &pedal);

    // Diagnostics lines (the link log).
    std::function<void(const QString &line)> log;

private:
    // Callers of a running operation waiting for its end.
    class Waiters
    {
    public:
        Completion<> add();
        void finish(std::exception_ptr error = nullptr);

    private:
        QList<Completion<>> m_list;
    };

    // A connect in flight, which dispose ends: the link being opened reaches the connect through
    // `opened`, then the identity check runs on `client`.
    struct Connecting
    {
        Completion<std::shared_ptr<ZarvoTransport>> opened;
        QPointer<ZarvoClient> client;
    };

    void _tick();
    static QCoro::Task<> _quietly(QCoro::Task<> task);
    QCoro::Task<> _runScan(bool wifi);
    QCoro::Task<> _doScan(bool wifi);
    QCoro::Task<QList<DeviceInfo>> _scanUsb(std::shared_ptr<QStringList> messages);
    bool _shouldProbe(const std::optional<PortState> &state) const;
    QCoro::Task<PortState> _probe(QString port, std::optional<PortState> previous, QString target);
    static QCoro::Task<std::optional<Json>> _identity(ZarvoClient *client, QString path);
    QCoro::Task<QList<DeviceInfo>> _scanWifi(std::shared_ptr<QStringList> messages);
    void _onBle();
    void _publishFound();
    QCoro::Task<DeviceServicePtr> _connect(DeviceInfo device, Transport requested, std::shared_ptr<Connecting> attempt);
    QCoro::Task<std::shared_ptr<ZarvoTransport>> _openLink(QString key, Transport transport);
    // Passes the opened link (or the open's error) on to `opened`; a link that opens after
    // dispose failed `opened` is closed at once.
    static QCoro::Task<> _handOver(QCoro::Task<std::shared_ptr<ZarvoTransport>> opening,
                                   Completion<std::shared_ptr<ZarvoTransport>> opened);
    // Ends every connect in flight (dispose, destruction).
    void _endConnects();
    // Throws "Connection closed" when the manager is gone or disposed.
    static void _checkLive(const QPointer<QuintavellorUsbManager> &self);
    QCoro::Task<std::shared_ptr<BleLink>> _openBle(QString deviceId);
    // Whether a session is still usable (not closed, failed or gone).
    static bool _live(const QPointer<QuintavellorUsbService> &session);

    Platform m_platform;
    Clock *m_clock;
    QPointer<BleCentral> m_central;
    QPointer<BleScanner> m_scanner;
    QList<DeviceInfo> m_bleEntries;
    QList<DeviceInfo> m_wifiEntries;
    QList<DeviceInfo> m_usbEntries;
    QList<std::pair<QString, QPointer<QuintavellorUsbService>>> m_bleSessions; // by key, in order
    QHash<QString, QPointer<QuintavellorUsbService>> m_usbSessions; // by port name
    QHash<QString, PortState> m_ports;
    QHash<QString, std::shared_ptr<Connecting>> m_connecting; // by key
    QStringList m_typedAddresses;
    Observable<QList<DeviceInfo>> m_found;
    Observable<bool> m_scanning{false};
    Observable<std::optional<AppRelease>> m_appUpdate;
    std::optional<QString> m_scanStatus;
    Timer *m_timer;
    int m_ticks = 0;
    int m_usbScans = 0;
    bool m_scanRunning = false;
    Waiters m_scanWaiters;
    bool m_usbPartRunning = false;
    Waiters m_usbPartWaiters;
    std::optional<QString> m_probing;
    std::optional<QString> m_loggedUsbSummary;
    bool m_disposed = false;
};
