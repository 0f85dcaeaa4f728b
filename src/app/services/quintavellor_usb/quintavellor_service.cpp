// The live session's core: construction, the first full read, the lists behind list-backed
// choices, the poll that keeps the model in step with the pedal, publishing, the signal
// strength, the fatal-failure sequence and dispose.

#include "services/quintavellor_usb/quintavellor_service.h"

#include "services/ble_transport.h"
#include "services/link_log_io.h"
#include "services/quintavellor_usb/session_shared.h"
#include "services/zarvo_framing.h"
#include "services/zarvo_parameter_store.h"

#include <cstdlib>

namespace {

const QString kVolumePath = QStringLiteral("root\\app\\output\\vol");
const QString kPeriodicFullRead = QStringLiteral("periodic full read");
const QString kListProblemIntro = QStringLiteral("Elenco non riconosciuto, selezione disattivata per: ");
constexpr qsizetype kListExcerpt = 300;
constexpr qint64 kLatencyTolerance = 20;
const Json kNull;

// The store hands back its very tree when a read found nothing new: copies share their data.
bool sameTree(const ZarvoTree &a, const ZarvoTree &b)
{
    return &a.nodes() == &b.nodes();
}

// A node's value; null for a missing node or value.
const Json &valueAt(const ZarvoTree &tree, const QString &path)
{
    const ZarvoNode *node = tree.node(path);
    return node ? node->valueOrNull() : kNull;
}

// Whether a fresh tree differs from the old one in anything the app shows: a value or a
// description outside the paths holding "\_" (live readings the pedal keeps changing).
bool shownNodesChanged(const ZarvoTree &fresh, const ZarvoTree &old)
{
    for (const ZarvoNode &node : fresh.nodes()) {
        if (node.path().contains(QLatin1String("\\_")))
            continue;
        const ZarvoNode *before = old.node(node.path());
        if (!QuintavellorUsbService::_same(node.valueOrNull(), before ? before->valueOrNull() : kNull)
            || node.schemaChanged(before))
            return true;
    }
    return false;
}

// A list whose every slot is empty, read without rejected lines.
bool allSlotsEmpty(const ZarvoTree &tree, const QString &path)
{
    const ZarvoNode *node = tree.node(path);
    const Json *value = node ? json::member(node->meta(), "value") : nullptr;
    return value && value->is_array() && tree.invalid().isEmpty()
           && std::all_of(value->begin(), value->end(), [](const Json &item) { return item == Json(""); });
}

// The diagnostic text of a list that did not check out, with the start of the pedal's reply.
QString listProblem(const QString &ref, qsizetype names, const QStringList &missing, const QString &reply)
{
    QString excerpt = redactReply(reply);
    if (excerpt.size() > kListExcerpt)
        excerpt = excerpt.left(kListExcerpt) + QStringLiteral("…");
    excerpt.replace(QStringLiteral("\r\n"), QStringLiteral(" ⏎ "));
    return ref + QStringLiteral(": ") + QString::number(names) + QStringLiteral(" voci, non trovati [")
           + missing.join(QStringLiteral(", ")) + QStringLiteral("]. Inizio risposta: ") + excerpt;
}

} // namespace

int QuintavellorUsbService::pollIntervalFor(Transport transport)
{
    return transport == Transport::bluetooth ? bluetoothPollIntervalMs : pollIntervalMs;
}

QuintavellorUsbService::QuintavellorUsbService(std::unique_ptr<ZarvoClient> ownedClient, DeviceInfo info,
                                               int pollInterval, std::optional<qint64> rssi, Transport transport,
                                               Clock *clock, QObject *parent)
    : DeviceService(parent),
      rssi(rssi),
      client(ownedClient.release()),
      store(new ZarvoParameterStore(
          client, clock, [this](const QString &line) { log(line); }, this)),
      pollInterval(pollInterval),
      log(&LinkLog::add),
      history(clock),
      lastFullRead(clock->nowMs()),
      lastWifiRead(clock->nowMs()),
      m_info(std::move(info)),
      m_transport(transport),
      m_clock(clock),
      m_quality(LinkQuality{transport, rssi, 0, 0})
{
    client->setParent(this);
    fetchFile = [clock](QUrl url, int timeoutMs, qint64 maxBytes) {
        return httpsGet(std::move(url), timeoutMs, maxBytes, clock);
    };
    if (transport == Transport::bluetooth) {
        rssiTimer = _every(rssiEveryMs, &QuintavellorUsbService::_rssiTick);
        _rssiTick();
    }
}

QuintavellorUsbService::~QuintavellorUsbService() = default;

// ---- DeviceService ----

QCoro::Task<DeviceSnapshot> QuintavellorUsbService::fetchSnapshot()
{
    QPointer<QuintavellorUsbService> self(this);
    const qint64 started = m_clock->nowMs();
    const ZarvoTree tree = co_await store->discover();
    if (!self || closed)
        throw connectionClosed();
    _tree = tree;
    m_quality.set(LinkQuality{m_transport, rssi, m_clock->nowMs() - started, 0});
    try {
        co_await _loadLists();
        if (self && !closed)
            co_await _loadGlobals();
    } catch (...) {
        if (!self || closed)
            throw connectionClosed();
        throw;
    }
    if (!self || closed)
        throw connectionClosed();
    _rebase();
    _mapped = _map();
    if (!pollTimer)
        pollTimer = _every(pollInterval, &QuintavellorUsbService::_tick);
    // QCoro moves from an lvalue given to co_return: hand it a copy.
    DeviceSnapshot snapshot = _mapped.snapshot;
    co_return snapshot;
}

QCoro::Task<bool> QuintavellorUsbService::savePreset(qint64)
{
    return saveLoadedPreset();
}

QCoro::Task<std::optional<PnamVariant>> QuintavellorUsbService::upload(QString fileName, LibraryKind kind,
                                                                       QByteArray bytes, ProgressCallback progress)
{
    return _uploadLibraryFile(std::move(fileName), kind, std::move(bytes), std::move(progress));
}

QCoro::Task<bool> QuintavellorUsbService::updateFirmware(ProgressCallback)
{
    _unsupported(l10n::tr("Firmware update"));
    co_return false;
}

QCoro::Task<> QuintavellorUsbService::switchTransport(Transport to)
{
    if (to == m_transport)
        co_return;
    throw UnsupportedError(l10n::tr("Reconnect the pedal with {0} from the Devices page.", label(to)));
}

void QuintavellorUsbService::showNotice(QString)
{
    _unsupported(l10n::tr("Messages on the display"));
}

Observable<Levels> &QuintavellorUsbService::levels()
{
    if (!m_levels) {
        m_levels = std::make_unique<Observable<Levels>>(Levels{});
        connect(m_levels.get(), &ObservableBase::listenersChanged, this, &QuintavellorUsbService::_watchLevels);
    }
    return *m_levels;
}

void QuintavellorUsbService::dispose()
{
    if (closed)
        return;
    closed = true;
    _cancel(pollTimer);
    _cancel(rssiTimer);
    _cancel(writeTimer);
    _cancel(globalsTimer);
    _cancel(meterTimer);
    pendingWrites = Json::object();
    pendingGlobals = Json::object();
    _closeClient(client);
    _cancel(tunerTimer);
}

// ---- mapping, publishing, failure ----

UsbSnapshot QuintavellorUsbService::_map()
{
    if (slotHint) {
        const ZarvoNode *preset = _tree.node(kPresetPath);
        const std::optional<QString> loaded = preset ? json::stringMember(preset->meta(), "value") : std::nullopt;
        if (loaded && !loaded->isEmpty() && presetSlots().contains(*loaded))
            slotHint.reset();
    }
    UsbSnapshot mapped = mapUsbSnapshot(_tree, m_info, lists, slotHint);
    _fillSettings(mapped.snapshot.settings);
    return mapped;
}

void QuintavellorUsbService::_publish()
{
    _mapped = _map();
    if (!closed)
        _send(std::make_shared<const LiveSnapshot>(_mapped.snapshot));
}

void QuintavellorUsbService::_fail(std::exception_ptr error)
{
    if (closed)
        return;
    failed = true;
    pendingWrites = Json::object();
    pendingGlobals = Json::object();
    _cancel(pollTimer);
    _cancel(meterTimer);
    try {
        _publish();
    } catch (const AppError &) {
        // A tree that maps to nothing leaves no last snapshot to show; the failure still goes out.
    }
    _send(std::make_shared<const DeviceFailure>(errorText(error)));
    _send(LinkLost::instance());
    _closeClient(client);
}

void QuintavellorUsbService::_apply(ZarvoTree tree)
{
    const ZarvoTree old = _tree;
    _tree = tree;
    const bool unchanged = sameTree(old, tree);

    bool globalsChanged = false;
    for (const ZarvoNode &cached : ZarvoNodeMap(globalNodes)) {
        const ZarvoNode *fresh = tree.node(cached.path());
        if (fresh && !_same(fresh->valueOrNull(), cached.valueOrNull())) {
            globalNodes.insert(*fresh);
            globalsChanged = true;
        }
    }
    if (globalsChanged) {
        _publishMeterValues();
        if (unchanged)
            _publish();
    }

    if (!_same(valueAt(tree, kPresetPath), baselinePreset)) {
        _rebase();
    } else if (!unchanged) {
        for (const auto &[key, saved] : baseline.items()) {
            const QString path = json::toQString(key);
            if (!_editEqual(path, valueAt(old, path), valueAt(tree, path))) {
                presetEdited = true;
                history.clear();
                break;
            }
        }
    }

    if (unchanged)
        return;
    if (tree.nodes().size() == old.nodes().size() && !shownNodesChanged(tree, old))
        return;
    _publish();
}

QCoro::Task<> QuintavellorUsbService::_loadLists()
{
    QPointer<QuintavellorUsbService> self(this);
    QStringList refs;
    QHash<QString, QList<Json>> wanted;
    for (const ZarvoNode &node : _tree.nodes()) {
        const std::optional<QString> ref = json::stringMember(node.meta(), "ref");
        if (node.type() != QStringLiteral("plist") || !ref)
            continue;
        if (!wanted.contains(*ref)) {
            refs.append(*ref);
            wanted.insert(*ref, {});
        }
        const std::optional<Json> value = node.value();
        QList<Json> &values = wanted[*ref];
        if (value && *value != Json("") && !values.contains(*value))
            values.append(*value);
    }

    PedalLists found;
    ZarvoNodeMap foundNodes;
    QStringList problems;
    for (const QString &ref : std::as_const(refs)) {
        if (!isZarvoPath(ref))
            continue;
        const ZarvoBrowseList reply = co_await client->browseList(ref);
        if (!self)
            co_return;
        const QStringList names = plistNames(reply.tree, ref);
        QStringList missing;
        for (const Json &value : wanted.value(ref))
            if (!value.is_string() || !names.contains(json::toQString(value.get_ref<const std::string &>())))
                missing.append(json::valueText(value));
        const bool accepted = _checkedList(reply.tree, ref)
                              || (missing.isEmpty() && (!names.isEmpty() || allSlotsEmpty(reply.tree, ref)));
        if (!accepted) {
            problems.append(listProblem(ref, names.size(), missing, reply.raw));
            continue;
        }
        if (const ZarvoNode *node = reply.tree.node(ref))
            foundNodes.insert(*node);
        found.insert(ref, names);
        found.insert(ref + kSlotsSuffix, plistNames(reply.tree, ref, true));
    }
    lists = std::move(found);
    listNodes = std::move(foundNodes);

    if (problems.isEmpty())
        co_return;
    Timer *report = m_clock->createTimer(this);
    report->setSingleShot(true);
    const QString text = kListProblemIntro + problems.join(QStringLiteral(" | "));
    connect(report, &Timer::timeout, this, [this, report, text] {
        report->deleteLater();
        if (!closed)
            _send(std::make_shared<const DeviceFailure>(text));
    });
    report->start(listProblemDelayMs);
}

// ---- the poll ----

bool QuintavellorUsbService::_pollBlocked() const
{
    return replaying || closed || busy || failed || !pendingWrites.empty() || tunerTimer || exclusiveBusy
           || drainingGlobals || !pendingGlobals.empty();
}

void QuintavellorUsbService::_tick()
{
    if (_pollBlocked())
        return;
    const qint64 now = m_clock->nowMs();
    if (now - lastFullRead >= fullReadEveryMs) {
        lastFullRead = now;
        log(kPeriodicFullRead);
        refresh();
    } else if (joiningWifi || !has(kWifiPath) || now - lastWifiRead < wifiReadEveryMs) {
        _readFocus();
    } else {
        lastWifiRead = now;
        _pollWifi();
    }
}

QCoro::Task<> QuintavellorUsbService::refresh()
{
    if (_pollBlocked())
        co_return;
    const auto measure = [this](qint64 elapsed, bool applying) {
        if (applying && std::abs(elapsed - m_quality.value().latencyMs) > kLatencyTolerance)
            m_quality.set(LinkQuality{m_transport, rssi, elapsed, 0});
    };
    QCoro::Task<> reading = _readAndApply(std::nullopt, measure);
    co_await std::move(reading);
}

QCoro::Task<> QuintavellorUsbService::_readFocus()
{
    QStringList paths = {kPresetPath};
    if (_tree.node(kVolumePath))
        paths.append(kVolumePath);
    if (focusPath && _tree.node(*focusPath))
        paths.append(*focusPath);
    if (!_mapped.blockPaths.isEmpty()) {
        const QString &turn = _mapped.blockPaths.at(focusTurn % _mapped.blockPaths.size());
        if (!paths.contains(turn))
            paths.append(turn);
        ++focusTurn;
    }
    const auto logTime = [this, count = paths.size()](qint64 elapsed, bool) {
        log(QStringLiteral("read %1 blocks: %2 ms").arg(count).arg(elapsed));
    };
    QCoro::Task<> reading = _readAndApply(paths, logTime);
    co_await std::move(reading);
}

QCoro::Task<> QuintavellorUsbService::_readAndApply(std::optional<QStringList> paths,
                                                    std::function<void(qint64 elapsedMs, bool applying)> onRead)
{
    QPointer<QuintavellorUsbService> self(this);
    const qint64 counter = editCounter;
    busy = true;
    const qint64 started = m_clock->nowMs();
    try {
        QCoro::Task<ZarvoTree> reading = paths ? store->refreshPaths(*paths) : store->refresh();
        const ZarvoTree tree = co_await std::move(reading);
        if (!self)
            co_return;
        const bool applying = !closed && pendingWrites.empty() && editCounter == counter;
        onRead(m_clock->nowMs() - started, applying);
        if (applying)
            _apply(tree);
    } catch (...) {
        if (!self)
            co_return;
        _fail(std::current_exception());
    }
    _releaseBusy();
}

QCoro::Task<> QuintavellorUsbService::_pollWifi()
{
    QPointer<QuintavellorUsbService> self(this);
    busy = true;
    try {
        co_await refreshWifiStatus();
    } catch (...) {
        // The Wi-Fi read handles its own failures; nothing else of the tick depends on it.
    }
    if (self)
        _releaseBusy();
}

void QuintavellorUsbService::_releaseBusy()
{
    busy = false;
    if (!pendingWrites.empty())
        _startDrain();
}

void QuintavellorUsbService::_startDrain()
{
    _drain();
}

// ---- signal strength ----

void QuintavellorUsbService::_rssiTick()
{
    _readRssi();
}

QCoro::Task<> QuintavellorUsbService::_readRssi()
{
    if (closed)
        co_return;
    const std::shared_ptr<ZarvoTransport> link = client->transport();
    auto *radio = dynamic_cast<BleLink *>(link.get());
    if (!radio)
        co_return;
    QPointer<QuintavellorUsbService> self(this);
    std::optional<int> reading;
    try {
        reading = co_await radio->readRssi();
    } catch (...) {
        // A reading that fails is no reading.
    }
    if (!self || closed)
        co_return;
    if (!reading) {
        if (!radio->signalStrength())
            _cancel(rssiTimer);
        co_return;
    }
    if (reading != rssi) {
        rssi = reading;
        m_quality.set(LinkQuality{m_transport, rssi, m_quality.value().latencyMs, 0});
    }
}

// ---- helpers ----

void QuintavellorUsbService::_send(DeviceEventPtr event)
{
    if (!closed)
        Q_EMIT events(std::move(event));
}

Timer *QuintavellorUsbService::_every(int ms, void (QuintavellorUsbService::*tick)())
{
    Timer *timer = m_clock->createTimer(this);
    connect(timer, &Timer::timeout, this, tick);
    timer->start(ms);
    return timer;
}

void QuintavellorUsbService::_cancel(Timer *&timer)
{
    if (!timer)
        return;
    timer->stop();
    timer->deleteLater();
    timer = nullptr;
}

QCoro::Task<> QuintavellorUsbService::_closeClient(QPointer<ZarvoClient> client)
{
    if (!client)
        co_return;
    try {
        co_await client->close();
    } catch (...) {
        // Closing a link that has already failed may fail too; it is closed either way.
    }
}
