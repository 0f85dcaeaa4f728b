#include "app_state.h"

#include "l10n/l10n.h"
#include "services/async.h"
#include "services/errors.h"
#include "services/link_log_io.h"
#include "services/quintavellor_usb/quintavellor_service.h"

#include <QPointer>
#include <algorithm>

namespace {

QString firstLine(const QString &text)
{
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

bool sameParams(const QList<Param> &a, const QList<Param> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const Param &x = a.at(i);
        const Param &y = b.at(i);
        if (x.name != y.name || x.min != y.min || x.max != y.max || x.defaultValue != y.defaultValue)
            return false;
    }
    return true;
}

// Two blocks are the same block in the same place of the chain, whatever their values.
bool sameStructure(const Block &a, const Block &b)
{
    return a.nodePath == b.nodePath && a.fixed == b.fixed && a.name == b.name && a.description == b.description
           && a.types == b.types && a.group == b.group && a.path == b.path && sameParams(a.params, b.params);
}

bool sameStructure(const QList<Block> &a, const QList<Block> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameStructure(a.at(i), b.at(i)))
            return false;
    return true;
}

qint64 firstAmp(const QList<Block> &blocks)
{
    const auto amp =
        std::find_if(blocks.cbegin(), blocks.cend(), [](const Block &b) { return b.kind == BlockKind::amp; });
    return amp == blocks.cend() ? 0 : amp - blocks.cbegin();
}

std::optional<QString> presetName(const QList<Preset> &presets, qint64 index)
{
    if (index < 0 || index >= presets.size())
        return std::nullopt;
    return presets.at(index).name;
}

} // namespace

QList<Block> chainCopy(const QList<Block> &blocks)
{
    QList<Block> copied;
    copied.reserve(blocks.size());
    for (const Block &block : blocks) {
        Block copy = block.copy();
        copy.params.detach();
        copy.types.detach();
        copied.append(std::move(copy));
    }
    return copied;
}

// ---------------------------------------------------------------------------------------------
// DeviceSession

DeviceSession::DeviceSession(DeviceServicePtr pedalService, DeviceSnapshot snapshot)
    : service(std::move(pedalService)),
      blocks(chainCopy(snapshot.blocks)),
      presets(std::move(snapshot.presets)),
      current(snapshot.current),
      settings(std::move(snapshot.settings)),
      controllers(std::move(snapshot.controllers)),
      library(std::move(snapshot.library)),
      selected(firstAmp(blocks)),
      saved(chainCopy(blocks)),
      demoHead(chainCopy(blocks))
{ }

QuintavellorUsbService *DeviceSession::pedal() const
{
    return qobject_cast<QuintavellorUsbService *>(service.get());
}

QString DeviceSession::key() const
{
    return service->info().key;
}

qint64 DeviceSession::clampedSelection() const
{
    return blocks.isEmpty() ? 0 : std::clamp<qint64>(selected, 0, blocks.size() - 1);
}

// ---------------------------------------------------------------------------------------------
// AppState

AppState::AppState(DeviceManager *pedalManager, Clock *clock, QObject *parent)
    : QObject(parent), manager(pedalManager), log(&LinkLog::add), m_clock(clock)
{
    manager->setParent(this);
    QObject::connect(&manager->found(), &ObservableBase::changed, this, &AppState::_onFound);
    QObject::connect(&manager->scanning(), &ObservableBase::changed, this, &AppState::_onScanDone);
    QObject::connect(&manager->appUpdate(), &ObservableBase::changed, this, &AppState::notifyListeners);
    manager->startScan();
}

AppState::~AppState()
{
    dispose();
}

void AppState::dispose()
{
    if (disposed)
        return;
    disposed = true;
    if (updater) {
        updater->dispose();
        updater.reset();
    }
    QObject::disconnect(&manager->found(), nullptr, this, nullptr);
    QObject::disconnect(&manager->scanning(), nullptr, this, nullptr);
    QObject::disconnect(&manager->appUpdate(), nullptr, this, nullptr);
    for (const DeviceSessionPtr &each : std::as_const(sessions)) {
        QObject::disconnect(each->subscription);
        each->service->dispose();
    }
    sessions.clear();
    session.reset();
    manager->dispose();
    editorHeight.disconnect();
    QObject::disconnect(this, &AppState::changed, nullptr, nullptr);
}

void AppState::notifyListeners()
{
    if (!disposed)
        Q_EMIT changed();
}

void AppState::update(const std::function<void()> &change)
{
    change();
    notifyListeners();
}

// ---- what every screen reads ----

DeviceService &AppState::device() const
{
    if (!session)
        throw StateError(l10n::tr("Pedal not connected"));
    return *session->service;
}

bool AppState::live() const
{
    return session && session->service->info().live;
}

DeviceSettings &AppState::settings() const
{
    if (!session)
        throw StateError(l10n::tr("Pedal not connected"));
    return session->settings;
}

const QList<MidiController> &AppState::controllers() const
{
    if (!session)
        throw StateError(l10n::tr("Pedal not connected"));
    return session->controllers;
}

const QList<Transfer> &AppState::transfers() const
{
    if (!session)
        throw StateError(l10n::tr("Pedal not connected"));
    return session->transfers;
}

const std::optional<AppRelease> &AppState::appUpdate() const
{
    return manager->appUpdate().value();
}

bool AppState::canEdit() const
{
    if (!session || session->linkLost || session->movingPresets)
        return false;
    if (const QuintavellorUsbService *pedal = session->pedal())
        return !pedal->replaying && !pedal->applying;
    return true;
}

Observable<ThemeMode> &AppState::themeMode() const
{
    return AppAppearance::mode();
}

// ---- sessions ----

DeviceSessionPtr AppState::sessionFor(const QString &key) const
{
    for (const DeviceSessionPtr &each : sessions)
        if (each->key() == key)
            return each;
    return nullptr;
}

QCoro::Task<DeviceSessionPtr> AppState::connect(DeviceInfo device, std::optional<Transport> via)
{
    if (!sessionFor(device.key))
        _stopRetries();
    return _connect(std::move(device), via, false);
}

QCoro::Task<DeviceSessionPtr> AppState::_connect(DeviceInfo device, std::optional<Transport> via, bool retry)
{
    if (DeviceSessionPtr existing = sessionFor(device.key)) {
        switchTo(existing);
        co_return existing;
    }
    const QString key = device.key;
    connecting.insert(key);
    // While lost pedals are looked for, their notice stays.
    if (m_retries.isEmpty() || notice != m_reconnectNotice)
        notice.reset();
    notifyListeners();

    QPointer<AppState> self(this);
    DeviceServicePtr service;
    DeviceSessionPtr made;
    bool held = false;
    try {
        const Transport transport = via.value_or(bestTransport(device));
        service = co_await manager->connect(device, transport);
        bool updateMode = false;
        if (auto *pedal = qobject_cast<QuintavellorUsbService *>(service.get()); pedal && self && !disposed)
            updateMode = co_await pedal->detectUpdateMode();
        if (updateMode) {
            // A pedal waiting for new firmware: the firmware page takes it, not an editing session.
            if (self && !disposed) {
                _tunerOff();
                if (updater)
                    updater->dispose();
                updater = std::static_pointer_cast<QuintavellorUsbService>(service);
                held = true;
            }
        } else if (self && !disposed) {
            DeviceSnapshot snapshot = co_await service->fetchSnapshot();
            if (self && !disposed) {
                made = std::make_shared<DeviceSession>(service, std::move(snapshot));
                _subscribe(made);
                sessions.append(made);
                _focus(*made);
                if (!retry || !session) {
                    _tunerOff();
                    session = made;
                }
                if (retry)
                    _endRetry(key);
                const DeviceInfo info = service->info();
                if (info.updateAvailable())
                    service->showNotice(l10n::tr("Firmware {0} is available. Update it from the Brevado app.",
                                                 info.latestFirmware.value_or(QString())));
            }
        }
        if (!made && !held && service)
            service->dispose();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (service)
            service->dispose();
        if (self) {
            log(QStringLiteral("connect ") + key + QStringLiteral(": ") + firstLine(errorText(error)));
            if (device.transports.contains(Transport::usb))
                tried.remove(key);
        }
    }
    if (!self)
        co_return DeviceSessionPtr();
    connecting.remove(key);
    notifyListeners();
    co_return made;
}

Transport AppState::bestTransport(const DeviceInfo &device)
{
    // An entry without transports has no better choice than the cable.
    if (device.transports.contains(Transport::usb) || device.transports.isEmpty())
        return Transport::usb;
    Transport best = device.transports.first();
    qint64 strongest = device.rssi.value(best, -100);
    for (const Transport transport : device.transports) {
        const qint64 rssi = device.rssi.value(transport, -100);
        if (rssi > strongest) {
            best = transport;
            strongest = rssi;
        }
    }
    return best;
}

void AppState::switchTo(const DeviceSessionPtr &target)
{
    if (target == session)
        return;
    _tunerOff();
    session = target;
    dragging = false;
    notifyListeners();
}

void AppState::disconnect(const DeviceSessionPtr &target)
{
    for (const DeviceInfo &each : manager->found().value())
        tried.insert(each.key);
    _stopRetries();
    _drop(target);
}

QCoro::Task<> AppState::switchTransport(DeviceSessionPtr target, Transport transport)
{
    const DeviceServicePtr service = target->service;
    QPointer<AppState> self(this);
    co_await service->switchTransport(transport);
    if (!self)
        co_return;
    target->linkTrouble = false;
    notifyListeners();
}

void AppState::closeLinkNotice()
{
    if (session)
        session->linkTrouble = false;
    notifyListeners();
}

void AppState::closeNotice()
{
    notice.reset();
    _stopRetries();
    notifyListeners();
}

bool AppState::_unavailable()
{
    if (!live())
        return false;
    notice = l10n::tr("This function is not available with the pedal yet. The effect controls work.");
    notifyListeners();
    return true;
}

// ---- automatic connection ----

bool AppState::_identified(const DeviceInfo &device)
{
    return device.firmware != QStringLiteral("da leggere") && device.firmware != QStringLiteral("—")
           && !device.model.startsWith(QStringLiteral("USB seriale"))
           && !device.model.startsWith(QStringLiteral("In uso"));
}

void AppState::_onFound()
{
    if (disposed)
        return;
    const QList<DeviceInfo> found = manager->found().value();
    QSet<QString> keys;
    for (const DeviceInfo &each : found)
        keys.insert(each.key);
    tried.intersect(keys);

    for (const DeviceInfo &each : found) {
        if (disposed)
            return;
        if (sessionFor(each.key) || connecting.contains(each.key))
            continue;
        if (updater && updater->info().key == each.key)
            continue;
        // A Bluetooth pedal is only ever connected by the user.
        if (each.transports.contains(Transport::bluetooth))
            continue;
        // A lost pedal is tried on every scan, whatever else is connected.
        const bool retry = m_retries.contains(each.key);
        if (!retry && tried.contains(each.key))
            continue;
        if (each.transports.contains(Transport::usb)) {
            if (!_identified(each))
                continue;
        } else if (!retry && (!sessions.isEmpty() || !connecting.isEmpty())) {
            continue;
        }
        tried.insert(each.key);
        // _connect() reports its own failures; it marks the key as connecting before it returns.
        _connect(each, std::nullopt, retry);
    }
}

void AppState::_onScanDone()
{
    if (!manager->scanning().value())
        _onFound();
}

// ---- events ----

void AppState::_subscribe(const DeviceSessionPtr &target)
{
    const std::weak_ptr<DeviceSession> weak = target;
    target->subscription = QObject::connect(
        target->service.get(), &DeviceService::events, this,
        [this, weak](DeviceEventPtr event) {
            if (const DeviceSessionPtr owner = weak.lock())
                _onEvent(owner, event);
        },
        Qt::QueuedConnection);
}

void AppState::_onEvent(const DeviceSessionPtr &target, const DeviceEventPtr &event)
{
    if (disposed || !sessions.contains(target))
        return;
    DeviceSession &s = *target;
    if (const auto *failure = dynamic_cast<const DeviceFailure *>(event.get())) {
        const QuintavellorUsbService *pedal = s.pedal();
        if (pedal && (pedal->closed || pedal->failed)) {
            QString cause = firstLine(failure->message);
            log(QStringLiteral("link ") + s.key() + QStringLiteral(": ") + cause);
            if (!s.lostCause && !cause.isEmpty()) {
                // Shown in brackets, without its closing full stop.
                if (cause.endsWith(QLatin1Char('.')) && !cause.endsWith(QStringLiteral("..")))
                    cause.chop(1);
                s.lostCause = cause;
            }
        } else {
            notice = failure->message;
        }
    } else if (const auto *live = dynamic_cast<const LiveSnapshot *>(event.get())) {
        _merge(s, live->snapshot);
    } else if (const auto *turned = dynamic_cast<const ParamChanged *>(event.get())) {
        if (turned->block >= 0 && turned->block < s.blocks.size()) {
            QList<Param> &params = s.blocks[turned->block].params;
            if (turned->param >= 0 && turned->param < params.size()) {
                params[turned->param].value = turned->value;
                s.dirty = true;
            }
        }
    } else if (const auto *toggled = dynamic_cast<const BlockToggled *>(event.get())) {
        if (toggled->block >= 0 && toggled->block < s.blocks.size()) {
            s.blocks[toggled->block].on = toggled->on;
            s.dirty = true;
        }
    } else if (const auto *selected = dynamic_cast<const PresetSelected *>(event.get())) {
        s.undo.clear();
        s.redo.clear();
        s.demoHead = chainCopy(selected->blocks);
        s.saved = chainCopy(selected->blocks);
        s.current = selected->index;
        s.blocks = chainCopy(selected->blocks);
        s.compare.reset();
        s.dirty = false;
        s.comparing = false;
        s.selected = s.clampedSelection();
    } else if (dynamic_cast<const LinkTrouble *>(event.get())) {
        s.linkTrouble = true;
    } else if (dynamic_cast<const LinkLost *>(event.get())) {
        // A second fatal error repeats LinkLost: one reconnect is enough.
        if (!s.linkLost) {
            s.linkLost = true;
            _reconnectLater(target);
        }
    }
    notifyListeners();
}

void AppState::_merge(DeviceSession &target, const DeviceSnapshot &snapshot)
{
    QuintavellorUsbService *pedal = target.pedal();
    if (pedal) {
        target.library = snapshot.library;
        DeviceSettings &settings = target.settings;
        settings.input1Gain = snapshot.settings.input1Gain;
        settings.input2Gain = snapshot.settings.input2Gain;
        settings.masterVolume = snapshot.settings.masterVolume;
        settings.tempo = snapshot.settings.tempo;
        settings.groundLift = snapshot.settings.groundLift;
        settings.monoHeadphones = snapshot.settings.monoHeadphones;
        settings.tunerRef = snapshot.settings.tunerRef;
    }

    const std::optional<QString> previousName = presetName(target.presets, target.current);
    // The focused block by its path and name only: a copy would share, and so later detach, the
    // parameter list of the block being updated.
    std::optional<std::pair<QString, QString>> focused;
    if (!target.blocks.isEmpty()) {
        const Block &block = target.blocks.at(target.clampedSelection());
        focused.emplace(block.nodePath, block.name);
    }

    // Values only: the screens keep the block and parameter objects they hold.
    if (sameStructure(target.blocks, snapshot.blocks)) {
        for (qsizetype i = 0; i < target.blocks.size(); ++i) {
            Block &block = target.blocks[i];
            const Block &fresh = snapshot.blocks.at(i);
            block.on = fresh.on;
            block.type = fresh.type;
            for (qsizetype p = 0; p < block.params.size(); ++p)
                block.params[p].value = fresh.params.at(p).value;
        }
    } else {
        target.blocks = chainCopy(snapshot.blocks);
    }

    target.presets.clear();
    target.presets.append(snapshot.presets);
    target.current = snapshot.current;
    if (target.current >= 0 && target.current < target.presets.size())
        target.bpm = target.presets.at(target.current).bpm;

    target.selected = 0;
    if (focused) {
        const auto &[path, name] = *focused;
        for (qsizetype i = 0; i < target.blocks.size(); ++i) {
            const Block &block = target.blocks.at(i);
            if (!path.isEmpty() ? block.nodePath == path : block.name == name) {
                target.selected = i;
                break;
            }
        }
    }

    if (presetName(target.presets, target.current) != previousName)
        target.dirty = false;
    if (pedal)
        target.dirty = pedal->modified();
    _focus(target);
}

// ---- lost link ----

void AppState::_reconnectLater(const DeviceSessionPtr &target)
{
    if (!target->pedal())
        return;
    // A Bluetooth pedal is only ever connected by the user.
    if (!target->service->info().transports.contains(Transport::bluetooth))
        _retryFor(target->key());
    Timer *timer = m_clock->createTimer(this);
    timer->setSingleShot(true);
    const std::weak_ptr<DeviceSession> weak = target;
    QObject::connect(timer, &Timer::timeout, this, [this, timer, weak] {
        timer->deleteLater();
        const DeviceSessionPtr lost = weak.lock();
        if (disposed || !lost || !sessions.contains(lost))
            return;
        const QString key = lost->key();
        _drop(lost);
        tried.remove(key);
        notice = lost->lostCause ? l10n::tr("Connection lost ({0}): reconnecting…", *lost->lostCause)
                                 : l10n::tr("Connection lost: reconnecting…");
        m_reconnectNotice = notice;
        notifyListeners();
        _onFound();
    });
    timer->start(reconnectDelayMs);
}

void AppState::_retryFor(const QString &key)
{
    if (Timer *earlier = m_retries.take(key))
        earlier->deleteLater();
    Timer *window = m_clock->createTimer(this);
    window->setSingleShot(true);
    QObject::connect(window, &Timer::timeout, this, [this, key] {
        if (disposed)
            return;
        _endRetry(key);
        notifyListeners();
    });
    window->start(retryWindowMs);
    m_retries.insert(key, window);
}

void AppState::_endRetry(const QString &key)
{
    if (Timer *window = m_retries.take(key))
        window->deleteLater();
    if (m_retries.isEmpty() && notice && notice == m_reconnectNotice)
        notice.reset();
}

void AppState::_stopRetries()
{
    for (const QString &key : m_retries.keys())
        _endRetry(key);
}

void AppState::_drop(const DeviceSessionPtr &target)
{
    QObject::disconnect(target->subscription);
    target->service->dispose();
    sessions.removeAll(target);
    if (session == target)
        session = sessions.isEmpty() ? nullptr : sessions.first();
    notifyListeners();
}

void AppState::_focus(DeviceSession &target)
{
    QuintavellorUsbService *pedal = target.pedal();
    if (pedal && !target.blocks.isEmpty())
        pedal->focusPath = target.blocks.at(target.clampedSelection()).nodePath;
}

void AppState::_tunerOff()
{
    if (tunerOn && session)
        if (QuintavellorUsbService *pedal = session->pedal())
            // The tuner view has already closed: a failure has no one to tell.
            runDetached(pedal->stopTuner());
    tunerOn = false;
}
