#include "services/quintavellor_usb/quintavellor_manager.h"

#include "l10n/l10n.h"
#include "services/app_updates.h"
#include "services/link_log_io.h"
#include "services/net_transport_io.h"
#include "services/pedal_endpoint.h"
#include "services/qt_ble_central.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "services/usb_serial_io.h"

#include <QSet>

namespace {

// Placeholders of pedals not identified yet: Italian, never translated (the app state's
// automatic connection recognises them).
const QString kUnread = QStringLiteral("da leggere");
const QString kNoFirmware = QStringLiteral("—");
const QString kSerialModel = QStringLiteral("USB seriale");
const QString kSilentModel = QStringLiteral("USB seriale (nessuna risposta)");
const QString kBusyModel = QStringLiteral("In uso da un altro programma");

const QString kNamePath = QStringLiteral("root\\sys\\_name");
const QString kAuthorPath = QStringLiteral("root\\sys\\_author");
const QString kVersionPath = QStringLiteral("root\\sys\\_ver");
const QString kAliasPath = QStringLiteral("root\\sys\\alias");

DeviceInfo foundEntry(QString key, QString model, QString name, Transport transport, QString firmware)
{
    DeviceInfo info;
    info.key = std::move(key);
    info.model = std::move(model);
    info.name = std::move(name);
    info.transports = {transport};
    info.firmware = std::move(firmware);
    info.live = true;
    return info;
}

DeviceInfo serialPlaceholder(const QString &port, const QString &model, const QString &firmware)
{
    return foundEntry(port, model, port, Transport::usb, firmware);
}

QString linesText(bool controlLines)
{
    return controlLines ? QStringLiteral("on") : QStringLiteral("off");
}

std::optional<QString> textValue(const std::optional<Json> &value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return json::toQString(value->get<std::string>());
}

// Closes a link nobody uses any more, keeping it alive until it is closed; a failed close
// leaves nothing to do.
QCoro::Task<> closeQuietly(std::shared_ptr<ZarvoTransport> link)
{
    try {
        co_await link->close();
    } catch (...) { }
}

} // namespace

// ---- Waiters ----

Completion<> QuintavellorUsbManager::Waiters::add()
{
    Completion<> waiter;
    m_list.append(waiter);
    return waiter;
}

void QuintavellorUsbManager::Waiters::finish(std::exception_ptr error)
{
    for (Completion<> &waiter : std::exchange(m_list, {})) {
        if (error)
            waiter.fail(error);
        else
            waiter.complete();
    }
}

// ---- construction ----

QuintavellorUsbManager::QuintavellorUsbManager() : QuintavellorUsbManager(Platform{}) { }

QuintavellorUsbManager::QuintavellorUsbManager(Platform platform, QObject *parent)
    : DeviceManager(parent), log(&LinkLog::add), m_platform(std::move(platform)), m_clock(m_platform.clock)
{
    Clock *clock = m_clock;
    if (!m_platform.listPortTargets)
        m_platform.listPortTargets = [] { return listUsbPortTargets(); };
    if (!m_platform.openProbe)
        m_platform.openProbe = [clock](QString port, bool lines, int settleMs) {
            return openUsbPort(
                std::move(port),
                {.controlLines = lines, .replyTimeoutMs = probeReplyTimeoutMs, .settleMs = settleMs, .clock = clock});
        };
    if (!m_platform.openSession)
        m_platform.openSession = [clock](QString port, bool lines, int settleMs) {
            return openUsbPort(std::move(port), {.controlLines = lines, .settleMs = settleMs, .clock = clock});
        };
    if (!m_platform.discover)
        m_platform.discover = [] { return discoverPedals(); };
    if (!m_platform.openTcp)
        m_platform.openTcp = [clock](QString host, int port) { return ::openTcp(std::move(host), port, clock); };
    if (!m_platform.checkAppUpdate)
        m_platform.checkAppUpdate = [] { return ::checkAppUpdate(); };
    if (m_platform.bluetooth) {
        m_central = m_platform.central ? m_platform.central : new QtBleCentral(m_clock, this);
        m_scanner = new BleScanner([this] { _onBle(); }, m_central, m_clock, this);
    }

    m_timer = m_clock->createTimer(this);
    QObject::connect(m_timer, &Timer::timeout, this, &QuintavellorUsbManager::_tick);
    m_timer->start(tickMs);
    if (m_scanner)
        m_scanner->start();
}

QuintavellorUsbManager::~QuintavellorUsbManager()
{
    // Whoever still waits for a scan learns that it will not end.
    const auto gone = std::make_exception_ptr(StateError(l10n::tr("Connection closed")));
    m_scanWaiters.finish(gone);
    m_usbPartWaiters.finish(gone);
    _endConnects();
}

void QuintavellorUsbManager::dispose()
{
    m_disposed = true;
    if (m_scanner) {
        m_scanner->dispose();
        m_scanner->deleteLater();
        m_scanner = nullptr;
    }
    m_timer->stop();
    _endConnects();
    // Listeners hear nothing more.
    m_found.disconnect();
    m_scanning.disconnect();
    m_appUpdate.disconnect();
}

// ---- scanning ----

void QuintavellorUsbManager::_tick()
{
    if (m_disposed || m_scanning.value())
        return;
    ++m_ticks;
    _quietly(startScan(m_ticks % wifiEveryTicks == 0));
}

QCoro::Task<> QuintavellorUsbManager::_quietly(QCoro::Task<> task)
{
    try {
        co_await task;
    } catch (...) {
        // The scan's status text already tells what went wrong.
    }
}

void QuintavellorUsbManager::startScan()
{
    _quietly(startScan(true));
}

QCoro::Task<> QuintavellorUsbManager::startScan(bool wifi)
{
    if (m_disposed)
        co_return;
    const Completion<> done = m_scanWaiters.add();
    if (!m_scanRunning) {
        m_scanRunning = true;
        _runScan(wifi);
    }
    co_await done;
}

QCoro::Task<> QuintavellorUsbManager::_runScan(bool wifi)
{
    const QPointer<QuintavellorUsbManager> self(this);
    std::exception_ptr error;
    try {
        auto scan = _doScan(wifi);
        co_await scan;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    m_scanRunning = false;
    m_scanWaiters.finish(error);
}

QCoro::Task<> QuintavellorUsbManager::_doScan(bool wifi)
{
    const QPointer<QuintavellorUsbManager> self(this);
    const auto messages = std::make_shared<QStringList>();
    m_scanning.set(true);
    std::exception_ptr error;
    try {
        m_usbPartRunning = true;
        std::exception_ptr usbError;
        QList<DeviceInfo> usb;
        try {
            auto scanning = _scanUsb(messages);
            usb = co_await scanning;
        } catch (...) {
            usbError = std::current_exception();
        }
        if (!self)
            co_return;
        m_usbPartRunning = false;
        m_usbPartWaiters.finish();
        if (usbError)
            std::rethrow_exception(usbError);
        m_usbEntries = usb;
        _publishFound();
        if (wifi) {
            auto searching = _scanWifi(messages);
            const QList<DeviceInfo> network = co_await searching;
            if (!self)
                co_return;
            m_wifiEntries = network;
        }
        if (m_scanner && m_scanner->statusText())
            messages->append(*m_scanner->statusText());
        _onBle();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (!m_disposed) {
        m_scanStatus = messages->isEmpty() ? std::nullopt : std::optional<QString>(messages->join(QLatin1Char('\n')));
        _publishFound();
        m_scanning.set(false);
    }
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<QList<DeviceInfo>> QuintavellorUsbManager::_scanUsb(std::shared_ptr<QStringList> messages)
{
    const QPointer<QuintavellorUsbManager> self(this);
    UsbPortTargets targets;
    try {
        auto listing = m_platform.listPortTargets();
        targets = co_await listing;
    } catch (...) {
        if (!self)
            co_return QList<DeviceInfo>();
        const QString text = errorText(std::current_exception());
        log(QStringLiteral("usb: port list failed: ") + text);
        messages->append(l10n::tr("USB search failed: {0}", text));
        const QList<DeviceInfo> previous = m_usbEntries;
        co_return previous;
    }
    if (!self)
        co_return QList<DeviceInfo>();

    QSet<QString> listed;
    for (const auto &[port, target] : targets)
        listed.insert(port);
    for (auto it = m_ports.begin(); it != m_ports.end();)
        it = listed.contains(it.key()) ? std::next(it) : m_ports.erase(it);
    ++m_usbScans;

    QList<DeviceInfo> entries;
    QStringList summary;
    QStringList busy;
    for (const auto &[port, target] : targets) {
        if (m_disposed)
            break;
        const QString label = target.isEmpty() ? port : port + QStringLiteral(" (") + target + QLatin1Char(')');
        if (target.toUpper().contains(QLatin1String("BTH"))) {
            summary.append(label + QStringLiteral(": Bluetooth, non usata"));
            continue;
        }
        if (const QPointer<QuintavellorUsbService> session = m_usbSessions.value(port); _live(session)) {
            const DeviceInfo info = session->info();
            entries.append(info);
            summary.append(label + QStringLiteral(": collegato · ") + info.model + QLatin1Char(' ') + info.firmware);
            continue;
        }
        if (m_connecting.contains(port)) {
            for (const DeviceInfo &entry : std::as_const(m_usbEntries))
                if (entry.key == port)
                    entries.append(entry);
            continue;
        }
        // A session that has ended gives the port back to the probes.
        if (m_usbSessions.remove(port))
            m_ports.remove(port);
        if (!_probeable(target)) {
            summary.append(label + QStringLiteral(": driver non riconosciuto, non interrogata (Connect a mano)"));
            entries.append(serialPlaceholder(port, kSerialModel, kUnread));
            continue;
        }
        std::optional<PortState> state;
        if (const auto known = m_ports.constFind(port); known != m_ports.constEnd())
            state = *known;
        if (_shouldProbe(state)) {
            m_probing = port;
            auto probing = _probe(port, state, target);
            const PortState probed = co_await probing;
            if (!self)
                co_return QList<DeviceInfo>();
            m_probing.reset();
            m_ports.insert(port, probed);
            state = probed;
            if (m_disposed)
                break;
        }
        switch (state->kind) {
        case PortKind::pedal:
            entries.append(*state->info);
            summary.append(label + QStringLiteral(": ") + state->info->model + QLatin1Char(' ') + state->info->firmware
                           + (state->controlLines ? QString() : QStringLiteral(" (senza DTR/RTS)")));
            break;
        case PortKind::busy:
            busy.append(port);
            summary.append(label + QStringLiteral(": occupata da un altro programma"));
            entries.append(serialPlaceholder(port, kBusyModel, kNoFirmware));
            break;
        case PortKind::silent:
            summary.append(
                label
                + QStringLiteral(": nessuna risposta (%1 tentativi, si continua a provare)").arg(state->attempts));
            if (state->attempts >= 2)
                entries.append(serialPlaceholder(port, kSilentModel, kUnread));
            break;
        case PortKind::other:
            summary.append(
                label + QStringLiteral(": risponde ma non è un pedale Brevado")
                + (state->detail ? QStringLiteral(" (nome: ") + *state->detail + QLatin1Char(')') : QString()));
            break;
        }
    }

    const QString text = summary.isEmpty() ? QStringLiteral("no serial ports") : summary.join(QStringLiteral(" | "));
    if (text != m_loggedUsbSummary) {
        m_loggedUsbSummary = text;
        log(QStringLiteral("usb: ") + text);
    }
    if (!busy.isEmpty())
        messages->append(l10n::tr("{0}: port in use by another program. Close Zarvo-Control or Brevado Update: the "
                                  "pedal will appear by itself.",
                                  busy.join(QStringLiteral(", "))));
    co_return entries;
}

bool QuintavellorUsbManager::_shouldProbe(const std::optional<PortState> &state) const
{
    if (!state || state->kind == PortKind::busy)
        return true;
    return state->kind == PortKind::silent
           && (state->attempts < silentAttemptsBeforeBackoff || m_usbScans % silentRetryEveryScans == 0);
}

QCoro::Task<QuintavellorUsbManager::PortState> QuintavellorUsbManager::_probe(QString port,
                                                                              std::optional<PortState> previous,
                                                                              QString target)
{
    const QPointer<QuintavellorUsbManager> self(this);
    // A silent port alternates between the two settings of the control lines.
    const int silentSoFar = previous && previous->kind == PortKind::silent ? previous->attempts : 0;
    const bool lines = silentSoFar % 2 == 0 ? _linesFirst(target) : !_linesFirst(target);
    const QString linesNote = QStringLiteral("(DTR/RTS ") + linesText(lines) + QLatin1Char(')');
    const PortState silentAgain{PortKind::silent, std::nullopt, std::nullopt, (previous ? previous->attempts : 0) + 1,
                                true};

    std::shared_ptr<ZarvoTransport> link;
    try {
        auto opening = m_platform.openProbe(port, lines, lines ? settleWithLinesMs : settleWithoutLinesMs);
        link = co_await opening;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (self)
            log(QStringLiteral("usb: %1 open failed %2: %3").arg(port, linesNote, error));
        if (error.contains(QLatin1String("occupata")))
            co_return PortState{PortKind::busy, std::nullopt, std::nullopt, 1, true};
        co_return silentAgain;
    }

    ZarvoClient client(link, probeRequestTimeoutMs, m_clock);
    PortState state = silentAgain;
    std::optional<QString> problem;
    try {
        auto nameRead = _identity(&client, kNamePath);
        const std::optional<Json> nameValue = co_await nameRead;
        const std::optional<QString> name = textValue(nameValue);
        if (!name || name->isEmpty()) {
            problem = QStringLiteral("usb: %1 opened, empty name %2").arg(port, linesNote);
        } else {
            auto authorRead = _identity(&client, kAuthorPath);
            const std::optional<Json> authorValue = co_await authorRead;
            const std::optional<QString> author = textValue(authorValue);
            if (!isBrevadoPedal(*name, author)) {
                state = {PortKind::other, *name + QStringLiteral(" / ") + author.value_or(QStringLiteral("-")),
                         std::nullopt, 1, true};
            } else {
                auto versionRead = _identity(&client, kVersionPath);
                const std::optional<Json> version = co_await versionRead;
                auto aliasRead = _identity(&client, kAliasPath);
                const std::optional<Json> aliasValue = co_await aliasRead;
                const std::optional<QString> alias = textValue(aliasValue);
                const QString firmware =
                    version && !version->is_null() ? json::valueText(*version) : QStringLiteral("?");
                const QString shown = alias && !alias->trimmed().isEmpty() ? alias->trimmed() : *name;
                state = {PortKind::pedal, std::nullopt, foundEntry(port, *name, shown, Transport::usb, firmware), 1,
                         lines};
            }
        }
    } catch (...) {
        problem = QStringLiteral("usb: %1 no answer %2: %3").arg(port, linesNote, errorText(std::current_exception()));
    }
    // The port is free again before the next one is probed or the pedal is connected.
    try {
        auto closing = client.close();
        co_await closing;
    } catch (...) {
        // A failed close leaves nothing to do.
    }
    if (self && problem)
        log(*problem);
    co_return state;
}

QCoro::Task<std::optional<Json>> QuintavellorUsbManager::_identity(ZarvoClient *client, QString path)
{
    auto reading = client->browseList(path);
    const ZarvoBrowseList list = co_await reading;
    const ZarvoNode *node = list.tree.node(path);
    co_return node ? node->value() : std::nullopt;
}

QCoro::Task<QList<DeviceInfo>> QuintavellorUsbManager::_scanWifi(std::shared_ptr<QStringList> messages)
{
    const QPointer<QuintavellorUsbManager> self(this);
    QList<std::pair<QString, QString>> names; // address -> name, in order
    for (const QString &address : std::as_const(m_typedAddresses))
        names.append({address, address});
    try {
        auto searching = m_platform.discover();
        const QList<DiscoveredPedal> pedals = co_await searching;
        if (!self)
            co_return QList<DeviceInfo>();
        for (const DiscoveredPedal &pedal : pedals) {
            const QString address = PedalEndpoint(pedal.host, pedal.port).address();
            const auto known = std::find_if(names.begin(), names.end(),
                                            [&address](const auto &entry) { return entry.first == address; });
            if (known != names.end())
                known->second = pedal.name;
            else
                names.append({address, pedal.name});
        }
    } catch (...) {
        if (!self)
            co_return QList<DeviceInfo>();
        messages->append(l10n::tr("Wi-Fi search failed: {0}", errorText(std::current_exception())));
    }
    QList<DeviceInfo> entries;
    for (const auto &[address, name] : names) {
        const QString shown = name == address ? l10n::tr("Pedal at {0}", address)
                                              : name + QStringLiteral(" (") + address + QLatin1Char(')');
        entries.append(
            foundEntry(QStringLiteral("wifi:") + address, QStringLiteral("Wi-Fi"), shown, Transport::wifi, kUnread));
    }
    co_return entries;
}

void QuintavellorUsbManager::_onBle()
{
    if (m_disposed)
        return;
    m_bleSessions.removeIf([](const auto &session) { return !_live(session.second); });
    QList<DeviceInfo> entries;
    QSet<QString> connected;
    for (const auto &[key, session] : std::as_const(m_bleSessions)) {
        entries.append(session->info());
        connected.insert(key);
    }
    if (m_scanner)
        for (const BlePedal &pedal : m_scanner->pedals())
            if (const DeviceInfo candidate = bluetoothCandidate(pedal); !connected.contains(candidate.key))
                entries.append(candidate);
    m_bleEntries = entries;
    _publishFound();
}

void QuintavellorUsbManager::_publishFound()
{
    if (m_disposed)
        return;
    const auto keyText = [](const QList<DeviceInfo> &list) {
        QStringList parts;
        for (const DeviceInfo &entry : list)
            parts.append(entry.key + QLatin1Char('|') + entry.model + QLatin1Char('|') + entry.name + QLatin1Char('|')
                         + entry.firmware);
        return parts.join(QLatin1Char(';'));
    };
    const QList<DeviceInfo> list = m_usbEntries + m_wifiEntries + m_bleEntries;
    if (keyText(list) != keyText(m_found.value()))
        m_found.set(list);
}

// ---- other operations ----

void QuintavellorUsbManager::addHost(const QString &text)
{
    const QString address = PedalEndpoint::parse(text).address();
    if (!m_typedAddresses.contains(address))
        m_typedAddresses.append(address);
    startScan();
}

QCoro::Task<> QuintavellorUsbManager::checkForAppUpdate()
{
    const QPointer<QuintavellorUsbManager> self(this);
    auto checking = m_platform.checkAppUpdate();
    const std::optional<AppRelease> release = co_await checking;
    if (self && !m_disposed && release)
        m_appUpdate.set(release);
}

// ---- rules ----

bool QuintavellorUsbManager::isBrevadoPedal(const QString &name, const std::optional<QString> &author)
{
    const QString maker = author.value_or(QString()).toLower();
    return name.toLower().contains(QLatin1String("quintavellor")) || maker.contains(QLatin1String("brevado"))
           || maker.contains(QLatin1String("zarvo"));
}

bool QuintavellorUsbManager::_bridgeChip(const QString &target)
{
    const QString t = target.toUpper();
    return t.contains(QLatin1String("SILABSER")) || t.contains(QLatin1String("CH34"))
           || t.contains(QLatin1String("WCHUSB")) || t.contains(QLatin1String("\\VCP"))
           || t == QLatin1String("USB-SERIAL");
}

bool QuintavellorUsbManager::_probeable(const QString &target)
{
    const QString t = target.toUpper();
    return t.contains(QLatin1String("USBSER")) || t == QLatin1String("CDC-ACM") || _bridgeChip(target);
}

bool QuintavellorUsbManager::_linesFirst(const QString &target)
{
    return !_bridgeChip(target);
}

DeviceInfo QuintavellorUsbManager::bluetoothCandidate(const BlePedal &pedal)
{
    const bool named =
        pedal.name.contains(QLatin1String("quinta"), Qt::CaseInsensitive) || isStandardQuintavellorModel(pedal.name);
    DeviceInfo info =
        foundEntry(QStringLiteral("ble:") + pedal.id, named ? pedal.name : QStringLiteral("Bluetooth"),
                   pedal.name.isEmpty() ? l10n::tr("Bluetooth pedal") : pedal.name, Transport::bluetooth, kUnread);
    if (pedal.rssi)
        info.rssi.insert(Transport::bluetooth, *pedal.rssi);
    return info;
}

// ---- connecting ----

bool QuintavellorUsbManager::_live(const QPointer<QuintavellorUsbService> &session)
{
    return session && !session->closed && !session->failed;
}

QCoro::Task<DeviceServicePtr> QuintavellorUsbManager::connect(DeviceInfo device, Transport transport)
{
    const QString key = device.key;
    if (m_connecting.contains(key))
        throw StateError(l10n::tr("Already connecting to this port."));
    const auto attempt = std::make_shared<Connecting>();
    m_connecting.insert(key, attempt);
    const QPointer<QuintavellorUsbManager> self(this);
    std::exception_ptr error;
    DeviceServicePtr service;
    try {
        auto connecting = _connect(std::move(device), transport, attempt);
        service = co_await connecting;
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        m_connecting.remove(key);
    if (error && (!self || m_disposed))
        throw StateError(l10n::tr("Connection closed"));
    if (error)
        std::rethrow_exception(error);
    co_return service;
}

void QuintavellorUsbManager::_checkLive(const QPointer<QuintavellorUsbManager> &self)
{
    if (!self || self->m_disposed)
        throw StateError(l10n::tr("Connection closed"));
}

void QuintavellorUsbManager::_endConnects()
{
    for (const std::shared_ptr<Connecting> &attempt : std::as_const(m_connecting)) {
        attempt->opened.fail(StateError(l10n::tr("Connection closed")));
        if (attempt->client) {
            // The client refuses every request still queued; the link fails the one under way.
            runDetached(attempt->client->close());
            closeQuietly(attempt->client->transport());
        }
    }
}

QCoro::Task<> QuintavellorUsbManager::_handOver(QCoro::Task<std::shared_ptr<ZarvoTransport>> opening,
                                                Completion<std::shared_ptr<ZarvoTransport>> opened)
{
    std::shared_ptr<ZarvoTransport> link;
    try {
        link = co_await std::move(opening);
    } catch (...) {
        opened.fail(std::current_exception());
        co_return;
    }
    if (!opened.isDone())
        opened.complete(std::move(link));
    else
        co_await closeQuietly(std::move(link));
}

QCoro::Task<DeviceServicePtr> QuintavellorUsbManager::_connect(DeviceInfo device, Transport requested,
                                                               std::shared_ptr<Connecting> attempt)
{
    const QPointer<QuintavellorUsbManager> self(this);
    const QString key = device.key;
    if (m_usbPartRunning && m_probing == key) {
        const Completion<> scanned = m_usbPartWaiters.add();
        co_await scanned;
    }
    _checkLive(self);
    const Transport transport = key.startsWith(QLatin1String("ble:"))    ? Transport::bluetooth
                                : key.startsWith(QLatin1String("wifi:")) ? Transport::wifi
                                                                         : Transport::usb;
    if (requested != transport)
        throw UnsupportedError(l10n::tr("Use {0} for this pedal.", label(transport)));

    std::unique_ptr<ZarvoClient> client;
    try {
        _handOver(_openLink(key, transport), attempt->opened);
        std::shared_ptr<ZarvoTransport> link = co_await attempt->opened;
        if (!self || m_disposed) {
            // Disposed after the link opened, before this step went on.
            closeQuietly(std::move(link));
            _checkLive(self);
        }
        client = std::make_unique<ZarvoClient>(std::move(link), sessionRequestTimeoutMs, m_clock);
        attempt->client = client.get();
    } catch (...) {
        if (self)
            m_ports.remove(key);
        throw;
    }

    std::exception_ptr error;
    try {
        const auto single = [](const ZarvoTree &tree) {
            return tree.nodes().size() == 1 ? tree.nodes().begin()->value() : std::nullopt;
        };
        auto nameRead = client->browse(kNamePath);
        const std::optional<Json> name = single(co_await nameRead);
        _checkLive(self);
        auto versionRead = client->browse(kVersionPath);
        const std::optional<Json> version = single(co_await versionRead);
        _checkLive(self);
        auto authorRead = _identity(client.get(), kAuthorPath);
        const std::optional<Json> authorValue = co_await authorRead;
        _checkLive(self);
        const std::optional<QString> pedalName = textValue(name);
        if (!pedalName || !isBrevadoPedal(*pedalName, textValue(authorValue)))
            throw StateError(l10n::tr("{0} does not answer like a Brevado pedal (name: {1}).", key,
                                      name && !name->is_null() ? json::valueText(*name) : QStringLiteral("—")));

        DeviceInfo info = foundEntry(key, *pedalName, device.model == *pedalName ? device.name : *pedalName, transport,
                                     version && !version->is_null() ? json::valueText(*version) : QStringLiteral("?"));
        auto *session = new QuintavellorUsbService(std::move(client), std::move(info),
                                                   QuintavellorUsbService::pollIntervalFor(transport), std::nullopt,
                                                   transport, m_clock);
        const DeviceServicePtr service = makeServicePtr<DeviceService>(session);
        if (transport == Transport::bluetooth) {
            m_bleSessions.append({key, session});
            _onBle();
        } else if (transport == Transport::usb) {
            m_usbSessions.insert(key, session);
        }
        co_return service;
    } catch (...) {
        error = std::current_exception();
    }
    if (self)
        m_ports.remove(key);
    if (client) {
        try {
            auto closing = client->close();
            co_await closing;
        } catch (...) {
            // The identity check's error is the one that matters.
        }
    }
    std::rethrow_exception(error);
}

QCoro::Task<std::shared_ptr<ZarvoTransport>> QuintavellorUsbManager::_openLink(QString key, Transport transport)
{
    if (transport == Transport::bluetooth) {
        auto opening = _openBle(key.mid(4));
        co_return co_await opening;
    }
    if (transport == Transport::wifi) {
        const PedalEndpoint endpoint = PedalEndpoint::parse(key.mid(5));
        auto opening = m_platform.openTcp(endpoint.host(), endpoint.port());
        co_return co_await opening;
    }
    const auto state = m_ports.constFind(key);
    const bool lines = state == m_ports.constEnd() || state->controlLines;
    auto opening = m_platform.openSession(key, lines, lines ? settleWithLinesMs : settleWithoutLinesMs);
    co_return co_await opening;
}

QCoro::Task<std::shared_ptr<BleLink>> QuintavellorUsbManager::_openBle(QString deviceId)
{
    if (!m_scanner)
        throw UnsupportedError(l10n::tr("Bluetooth is not available on this device."));
    const QPointer<QuintavellorUsbManager> self(this);
    m_scanner->pause();
    std::shared_ptr<BleLink> link;
    try {
        auto opening = openBle(deviceId, m_central, m_clock);
        link = co_await opening;
    } catch (...) {
        const QString reason = errorText(std::current_exception());
        if (self && m_scanner)
            m_scanner->resume();
        throw BleError(l10n::tr("Bluetooth, {0}. Keep the pedal close and switched on, close other apps connected to "
                                "it over Bluetooth and try again.",
                                reason));
    }
    // The link may end after the manager is gone (a client dropped without waiting for its close).
    link->onEnd = [self] {
        if (!self)
            return;
        if (self->m_scanner)
            self->m_scanner->resume();
        self->_onBle();
    };
    co_return link;
}
