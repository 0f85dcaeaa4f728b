/*
 * Simulates two pedals behind the device interfaces, with scanning, connecting and link behaviour
 * all driven by clock timers. App edits become frames given to a ReliableLink, which sends them
 * through _transmit; that method drops the frame or schedules a timer that runs _apply and then
 * acknowledges it. Actions at the simulated pedal change the chain directly and go out as events.
 * Signal strength, loss, latency and the live readings draw on one generator seeded from the
 * pedal's key, while preset chains use a separate generator seeded by preset index. After dispose
 * the timers are stopped and no more frames or events go out.
 */
#include "services/mock_device.h"

#include "data/sample_data.h"
#include "services/errors.h"

#include <QVariant>
#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// This key also selects the pedal whose preset names are rotated and whose Wi-Fi starts out
// connected.
const QString coreKey = QStringLiteral("BV-CORE-1B22");

// The networks the demo pedal can join, with their passwords (empty: open network).
const QList<std::pair<QString, QString>> &demoNetworks()
{
    static const QList<std::pair<QString, QString>> networks = {
        {QStringLiteral("Studio"), QStringLiteral("kestrel4815")},
        {QStringLiteral("Venue Guest"), QString()},
        {QStringLiteral("Rehearsal 5G"), QStringLiteral("brightsignal")},
    };
    return networks;
}

// Joining this name gives notFound whatever the password, because joinWifi tests it before the
// network list.
const QString farAwayNetwork = QStringLiteral("Far Away");

// Low 31 bits of the key's text hash (h × 31 + c over its UTF-16 code units).
quint32 seedFromKey(const QString &key)
{
    // The 64-bit type matters: a 31-bit value times 31 overflows 32 bits. "AB" gives 65 × 31 + 66
    // = 2081, and an empty key gives 0.
    quint64 h = 0;
    for (QChar c : key)
        h = (h * 31 + c.unicode()) & 0x7FFFFFFF;
    return quint32(h);
}

// The generator yields 32-bit values, so dividing by 2^32 gives a result from 0 up to but not
// including 1. Each call uses up one generator output.
double drawFrom(std::mt19937 &random)
{
    return double(random()) / 4294967296.0;
}

// Scales, rounds and scales back: 3.14159 with 2 decimals gives 3.14. The result can leave a
// parameter's range (0.96 with 1 decimal becomes 1.0), so callers clamp afterwards.
double roundToDecimals(double value, qint64 decimals)
{
    const double scale = std::pow(10.0, double(decimals));
    return std::round(value * scale) / scale;
}

// A name given twice keeps its last value, since insert replaces the earlier one.
QVariantMap payload(std::initializer_list<std::pair<const char *, QVariant>> entries)
{
    QVariantMap map;
    for (const auto &[name, value] : entries)
        map.insert(QString::fromLatin1(name), value);
    return map;
}

// The latency shown in the link quality. It equals the real frame delay from latencyFor only while
// the loss rate is at most 0.1; a weaker link delivers later than this figure says.
qint64 baseLatencyMs(Transport transport)
{
    switch (transport) {
    case Transport::usb:
        return 2;
    case Transport::wifi:
        return 8;
    case Transport::bluetooth:
        return 15;
    }
    return 2;
}

} // namespace

// startScan takes the entries by position, so it needs both. The signal strengths steer the demo:
// -58 dBm on Wi-Fi stays in the 0.01 loss band even with 4 dB of jitter, while -80 dBm moves
// between the 0.06 and 0.18 bands.
QList<DeviceInfo> demoPedals()
{
    using enum Transport;
    return {
        DeviceInfo{.key = QStringLiteral("BV-PRO-04A7"),
                   .model = QStringLiteral("Quintavellor PRO"),
                   .name = QStringLiteral("Quintavellor PRO"),
                   .transports = {usb, wifi, bluetooth},
                   .rssi = {{wifi, -80}, {bluetooth, -84}},
                   .firmware = QStringLiteral("2.2.6"),
                   .latestFirmware = QStringLiteral("2.3.0"),
                   .simulated = true,
                   .live = false},
        DeviceInfo{.key = coreKey,
                   .model = QStringLiteral("Quintavellor CORE"),
                   .name = QStringLiteral("Quintavellor CORE"),
                   .transports = {wifi, bluetooth},
                   .rssi = {{wifi, -58}, {bluetooth, -62}},
                   .firmware = QStringLiteral("1.0.4"),
                   .latestFirmware = QStringLiteral("1.0.4"),
                   .simulated = true,
                   .live = false},
    };
}

// ---------------------------------------------------------------------------------------------
// MockDeviceManager

MockDeviceManager::MockDeviceManager(Clock *clock, QObject *parent) : DeviceManager(parent), m_clock(clock) { }

// Lays out the whole scan as four timers: pedals at 700 and 1400 ms, the app release at 2100 ms,
// the end at 2800 ms. A call during a scan does nothing; a later scan runs again, and _add keeps
// the list free of duplicates.
void MockDeviceManager::startScan()
{
    if (m_scanning.value())
        return;
    m_scanning.set(true);
    const QList<DeviceInfo> pedals = demoPedals();
    _later(scanStepMs, [this, pedal = pedals.at(0)] { _add(pedal); });
    _later(2 * scanStepMs, [this, pedal = pedals.at(1)] { _add(pedal); });
    _later(3 * scanStepMs, [this] {
        m_appUpdate.set(AppRelease{QStringLiteral("5.1.0"),
                                   QStringLiteral("Faster preset loading and steadier Bluetooth."), QString()});
    });
    _later(4 * scanStepMs, [this] { m_scanning.set(false); });
}

QCoro::Task<DeviceServicePtr> MockDeviceManager::connect(DeviceInfo device, Transport transport)
{
    // Copied to a local so that nothing after the wait reads the manager, which may be gone by
    // then.
    Clock *clock = m_clock;
    co_await clock->delay(connectDelayMs);
    co_return makeServicePtr(new MockDeviceService(std::move(device), transport, clock));
}

void MockDeviceManager::dispose()
{
    m_disposed = true;
    // A timer that has fired deletes itself, leaving a null QPointer in the list, hence the check.
    for (const QPointer<Timer> &timer : std::as_const(m_timers))
        if (timer)
            timer->stop();
    m_timers.clear();
}

// Runs the action once after the delay, unless the manager is disposed first.
void MockDeviceManager::_later(int delayMs, std::function<void()> action)
{
    Timer *timer = m_clock->createTimer(this);
    timer->setSingleShot(true);
    QObject::connect(timer, &Timer::timeout, this, [this, timer, action = std::move(action)] {
        // The timer is still emitting its signal here, so its deletion has to wait for the event
        // loop.
        timer->deleteLater();
        if (!m_disposed)
            action();
    });
    m_timers.append(timer);
    timer->start(delayMs);
}

// Sets a new list through the observable instead of editing the held one. A pedal whose key is
// already listed is skipped.
void MockDeviceManager::_add(const DeviceInfo &pedal)
{
    const QList<DeviceInfo> &listed = m_found.value();
    if (std::any_of(listed.cbegin(), listed.cend(), [&pedal](const DeviceInfo &d) { return d.key == pedal.key; }))
        return;
    QList<DeviceInfo> next = listed;
    next.append(pedal);
    m_found.set(std::move(next));
}

// ---------------------------------------------------------------------------------------------
// MockDeviceService

MockDeviceService::MockDeviceService(DeviceInfo pedal, Transport transport, Clock *clock, QObject *parent)
    : DeviceService(parent),
      m_clock(clock),
      m_info(std::move(pedal)),
      m_transport(transport),
      m_random(seedFromKey(m_info.key)),
      m_controllers(buildControllers()),
      m_library(buildLibrary())
{
    // The offset has to be set before the next two calls, as both preset names and chain seeds
    // depend on it.
    m_offset = m_info.key == coreKey ? 5 : 0;
    m_presets = _rotatedPresets();
    m_blocks = _chainFor(m_current);
    // The link hands outgoing frames to _transmit and reports trouble as a device event. It must
    // exist before _measure runs, because that reads the link's counters.
    m_link = new ReliableLink([this](const Frame &frame) { _transmit(frame); },
                              [this] { _emit(LinkTrouble::instance()); }, m_clock, this);
    m_quality.set(_measure());

    // Two periodic timers: live readings every 120 ms, link quality every second. The loss figure
    // therefore usually covers about one second of traffic.
    m_ticker = m_clock->createTimer(this);
    connect(m_ticker, &Timer::timeout, this, &MockDeviceService::_tick);
    m_ticker->start(120);
    m_radio = m_clock->createTimer(this);
    connect(m_radio, &Timer::timeout, this, [this] { m_quality.set(_measure()); });
    m_radio->start(1000);
}

MockDeviceService::~MockDeviceService()
{
    dispose();
}

QCoro::Task<DeviceSnapshot> MockDeviceService::fetchSnapshot()
{
    // The service may be destroyed during the delay, so the guard is tested before any member is
    // read. The state is taken after the wait and includes changes made meanwhile.
    QPointer<MockDeviceService> self(this);
    co_await m_clock->delay(int(_latencyMs()));
    if (!self)
        throw StateError(QStringLiteral("The demo pedal was closed"));
    co_return DeviceSnapshot{m_blocks, m_presets, m_current, m_settings, m_controllers, m_library};
}

// Each knob has its own key: block 3, parameter 1 gives "p:3:1". The simulated chain changes only
// when _apply gets the frame.
void MockDeviceService::setParam(qint64 block, qint64 param, double value)
{
    m_link->update(QStringLiteral("p:%1:%2").arg(block).arg(param),
                   payload({{"op", QStringLiteral("param")}, {"b", block}, {"p", param}, {"v", value}}));
}

void MockDeviceService::setBlockEnabled(qint64 block, bool on)
{
    m_link->update(QStringLiteral("on:%1").arg(block),
                   payload({{"op", QStringLiteral("on")}, {"b", block}, {"on", on}}));
}

void MockDeviceService::setBlockType(qint64 block, qint64 type)
{
    m_link->update(QStringLiteral("type:%1").arg(block),
                   payload({{"op", QStringLiteral("type")}, {"b", block}, {"t", type}}));
}

// The list travels inside a QVariant, and _apply takes it out with the same type, replacing the
// whole chain.
void MockDeviceService::setChain(QList<Block> blocks)
{
    m_link->update(QStringLiteral("chain"),
                   payload({{"op", QStringLiteral("chain")}, {"chain", QVariant::fromValue(std::move(blocks))}}));
}

void MockDeviceService::setPresetInfo(qint64 index, Preset preset)
{
    // The preset is stored at once, not on arrival: the frame carries just the index and _apply
    // has no branch for it. An index out of range changes nothing but is still sent.
    if (index >= 0 && index < m_presets.size())
        m_presets[index] = std::move(preset);
    m_link->update(QStringLiteral("preset:%1").arg(index),
                   payload({{"op", QStringLiteral("presetInfo")}, {"i", index}}));
}

void MockDeviceService::setSettings(DeviceSettings)
{
    // The app keeps its own copy of the settings; the pedal only sees that they were sent.
    m_link->update(QStringLiteral("settings"), payload({{"op", QStringLiteral("settings")}}));
}

// Gives nullopt when the link does not confirm the load and also when the service is destroyed
// while waiting.
QCoro::Task<std::optional<QList<Block>>> MockDeviceService::loadPreset(qint64 index)
{
    QPointer<MockDeviceService> self(this);
    QVariantMap load = payload({{"op", QStringLiteral("load")}, {"i", index}});
    const bool confirmed = co_await m_link->command(QStringLiteral("load"), std::move(load));
    if (!confirmed || !self)
        co_return std::nullopt;
    // The frame was applied before it was confirmed: this is the loaded chain. co_return of a
    // member would move it out (QCoro takes any lvalue as movable): hand over a copy.
    const QList<Block> loaded = m_blocks;
    co_return loaded;
}

// What gets saved is the chain as it stands when the frame arrives, not when this is called. The
// index in the key keeps saves to different presets apart.
QCoro::Task<bool> MockDeviceService::savePreset(qint64 index)
{
    QVariantMap save = payload({{"op", QStringLiteral("save")}, {"i", index}});
    co_return co_await m_link->command(QStringLiteral("save:%1").arg(index), std::move(save));
}

QCoro::Task<bool> MockDeviceService::movePreset(qint64 from, qint64 to)
{
    QVariantMap move = payload({{"op", QStringLiteral("move")}, {"from", from}, {"to", to}});
    co_return co_await m_link->command(QStringLiteral("move"), std::move(move));
}

// Only imitates the progress: neither the bytes nor the name is read, and the library stays as it
// was. Each 180 ms step adds from 0.08 to just under 0.20, so a run takes 6 to 13 steps. The
// result is nullopt at the end too, so completion shows only as progress 1.0.
QCoro::Task<std::optional<PnamVariant>> MockDeviceService::upload(QString, LibraryKind, QByteArray,
                                                                  ProgressCallback progress)
{
    QPointer<MockDeviceService> self(this);
    Clock *clock = m_clock;
    double done = 0;
    while (done < 1) {
        // The wait uses the local clock pointer, and members are touched only after the guard
        // below has passed.
        co_await clock->delay(180);
        if (!self || m_disposed)
            co_return std::nullopt;
        done = std::min(1.0, done + 0.08 + 0.12 * draw());
        if (progress)
            progress(done);
    }
    co_return std::nullopt;
}

// Forty steps of 80 ms take 3.2 s in all, with progress from 0.025 to 1.0. Closing the service
// midway returns false and leaves the device info as it was.
QCoro::Task<bool> MockDeviceService::updateFirmware(ProgressCallback progress)
{
    QPointer<MockDeviceService> self(this);
    Clock *clock = m_clock;
    constexpr int steps = 40;
    for (int step = 1; step <= steps; ++step) {
        co_await clock->delay(80);
        if (!self || m_disposed)
            co_return false;
        if (progress)
            progress(double(step) / steps);
    }
    m_info = m_info.copyWith(m_info.latestFirmware);
    co_return true;
}

QCoro::Task<> MockDeviceService::switchTransport(Transport transport)
{
    QPointer<MockDeviceService> self(this);
    co_await m_clock->delay(400);
    if (!self || m_disposed)
        co_return;
    // The signal is measured again at once, because the loss rate uses the last measured strength.
    // Coming from USB there is none, which would count as -100 dBm and lose 35 % of the frames
    // until the next radio tick.
    m_transport = transport;
    m_quality.set(_measure());
}

QCoro::Task<WifiJoin> MockDeviceService::joinWifi(QString ssid, QString password)
{
    // An unacceptable name is refused before any frame is sent or any status changes.
    if (wifiNameError(ssid))
        co_return WifiJoin::failed;
    QPointer<MockDeviceService> self(this);
    Clock *clock = m_clock;
    // The frame carries the name only; the password is compared further down, after the simulated
    // connecting time.
    QVariantMap join = payload({{"op", QStringLiteral("wifi")}, {"ssid", ssid}});
    const bool confirmed = co_await m_link->command(QStringLiteral("wifi"), std::move(join));
    if (!confirmed || !self || m_disposed)
        co_return WifiJoin::failed;
    // Kept as soon as the frame is confirmed, before the outcome is known, so joinSavedWifi can
    // repeat an attempt that failed.
    m_savedWifiName = ssid;
    m_savedWifiPassword = password;
    wifi().set(WifiStatus{ssid, WifiState::connecting});

    co_await clock->delay(900);
    if (!self || m_disposed)
        co_return WifiJoin::failed;
    WifiJoin result = WifiJoin::wrongPassword;
    const auto &networks = demoNetworks();
    const auto known = std::find_if(networks.cbegin(), networks.cend(),
                                    [&ssid](const auto &network) { return network.first == ssid; });
    // The order decides the outcome: the unreachable name first, then a listed network by exact
    // password, and last an unknown name, which joins whenever the password passes the format
    // check.
    if (ssid == farAwayNetwork)
        result = WifiJoin::notFound;
    else if (known != networks.cend())
        result = password == known->second ? WifiJoin::joined : WifiJoin::wrongPassword;
    else
        result = wifiPasswordError(password) ? WifiJoin::wrongPassword : WifiJoin::joined;
    // A failed attempt leaves a default status, so the connecting state does not linger and an
    // earlier connection is not restored.
    wifi().set(result == WifiJoin::joined ? WifiStatus{ssid, WifiState::connected} : WifiStatus{});
    co_return result;
}

QCoro::Task<std::optional<QString>> MockDeviceService::savedWifiNetwork()
{
    // A local copy for the same reason as in loadPreset: co_return could move the name out of the
    // member. It is empty until a join frame has been confirmed.
    const std::optional<QString> saved = m_savedWifiName;
    co_return saved;
}

QCoro::Task<WifiJoin> MockDeviceService::joinSavedWifi(QString ssid)
{
    // An empty optional is unequal to every string, so having nothing saved and asking for another
    // name both give unavailable.
    if (m_savedWifiName != ssid || !m_savedWifiPassword)
        co_return WifiJoin::unavailable;
    co_return co_await joinWifi(ssid, *m_savedWifiPassword);
}

void MockDeviceService::showNotice(QString text)
{
    m_link->update(QStringLiteral("notice"), payload({{"op", QStringLiteral("notice")}, {"text", text}}));
}

// Creates the status on first use, which is why joinWifi also goes through this method and not the
// member. The observable is never replaced, so the reference holds for the service's lifetime.
Observable<WifiStatus> &MockDeviceService::wifi()
{
    if (!m_wifi) {
        m_wifi = std::make_unique<Observable<WifiStatus>>(
            m_info.key == coreKey ? WifiStatus{QStringLiteral("Studio"), WifiState::connected} : WifiStatus{});
    }
    return *m_wifi;
}

// Can be called repeatedly; the destructor calls it too. The flag is set first, so _emit and
// _transmit already do nothing while the rest is taken down, and coroutines that test it stop
// after their current wait.
void MockDeviceService::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_ticker->stop();
    m_radio->stop();
    for (Timer *delivery : std::as_const(m_deliveries)) {
        delivery->stop();
        delivery->deleteLater();
    }
    m_deliveries.clear();
    m_link->dispose();
}

// Bypasses the lossy link: the chain changes at once and the app learns of it by event. An index
// outside the chain is ignored.
void MockDeviceService::simulateToggleOnPedal(qint64 block)
{
    if (block < 0 || block >= m_blocks.size())
        return;
    Block &toggled = m_blocks[block];
    toggled.on = !toggled.on;
    _emit(std::make_shared<const BlockToggled>(block, toggled.on));
}

std::optional<PedalKnobTurn> MockDeviceService::simulateKnobOnPedal()
{
    // Only blocks that are on and have parameters qualify; without one, nothing turns and no event
    // goes out.
    QList<qint64> candidates;
    for (qint64 i = 0; i < m_blocks.size(); ++i)
        if (m_blocks.at(i).on && !m_blocks.at(i).params.isEmpty())
            candidates.append(i);
    if (candidates.isEmpty())
        return std::nullopt;
    // Maps a draw to an index from 0 to count - 1: a draw of 0.75 with 4 candidates gives 3. The
    // count must be at least 1, which the checks above ensure.
    const auto pick = [this](qint64 count) { return std::min(count - 1, qint64(draw() * double(count))); };
    const qint64 block = candidates.at(pick(candidates.size()));
    QList<Param> &params = m_blocks[block].params;
    // Only the first four parameters can be turned, however many the block has.
    const qint64 index = pick(std::min<qint64>(4, params.size()));
    Param &param = params[index];
    const double drawn = param.min + draw() * (param.max - param.min);
    // Clamped after rounding, since rounding can step past the range. The same value is stored,
    // sent and returned, so app and pedal agree.
    const double value = param.clampValue(roundToDecimals(drawn, param.decimals));
    param.value = value;
    _emit(std::make_shared<const ParamChanged>(block, index, value));
    return PedalKnobTurn{block, index, value};
}

// Steps to the next preset and wraps after the last; with 60 presets, 59 goes to 0. Edits not
// saved to the old preset are lost, as the chain is replaced by the stored one.
void MockDeviceService::simulateFootswitch()
{
    m_current = (m_current + 1) % m_presets.size();
    m_blocks = _chainFor(m_current);
    _emit(std::make_shared<const PresetSelected>(m_current, m_blocks));
}

// Stronger signals lose less: -70 dBm and up gives 0.01, -80 to -71 gives 0.06, -86 to -81 gives
// 0.18, and anything weaker 0.35.
double MockDeviceService::lossRateFor(Transport transport, std::optional<qint64> rssi)
{
    if (transport == Transport::usb)
        return 0;
    const qint64 dbm = rssi.value_or(-100);
    if (dbm >= -70)
        return 0.01;
    if (dbm >= -80)
        return 0.06;
    if (dbm < -86)
        return 0.35;
    return 0.18;
}

// The 0.1 limit falls between the loss bands 0.06 and 0.18, so frames slow down from -81 dBm on: 8
// to 28 ms over Wi-Fi, 15 to 45 ms over Bluetooth.
qint64 MockDeviceService::latencyFor(Transport transport, double lossRate)
{
    switch (transport) {
    case Transport::usb:
        return 2;
    case Transport::wifi:
        return lossRate > 0.1 ? 28 : 8;
    case Transport::bluetooth:
        return lossRate > 0.1 ? 45 : 15;
    }
    return 2;
}

QList<Preset> MockDeviceService::_rotatedPresets()
{
    QList<Preset> presets = buildPresets();
    // All names are collected before the loop overwrites them. Only names move: with offset 5,
    // preset 0 takes the name of preset 5, and the last five presets take the first five names.
    QStringList names;
    for (const Preset &preset : std::as_const(presets))
        names.append(preset.name);
    m_settings.pedalName = m_info.name;
    for (qsizetype j = 0; j < presets.size(); ++j)
        presets[j].name = names.at((j + m_offset) % names.size());
    return presets;
}

QList<Block> &MockDeviceService::_chainFor(qint64 index)
{
    // A chain is generated on first request and stored, so later calls return the same one or
    // whatever a save put there. The result refers into the map; callers copy it before editing.
    const auto saved = m_savedChains.find(index);
    if (saved != m_savedChains.end())
        return *saved;
    // A preset's chain is the sample chain with some blocks switched and every knob moved by up
    // to 15 % of its range, the same every time for one pedal.
    std::mt19937 random(quint32(index * 31 + m_offset * 1000));
    QList<Block> blocks = buildBlocks();
    for (Block &block : blocks) {
        // A fixed block skips its draw, as the test stops early. Adding, removing or reordering
        // draws here shifts all later numbers and so changes the demo chains.
        if (!block.fixed && drawFrom(random) < 0.25)
            block.on = !block.on;
        for (Param &param : block.params) {
            const double r = drawFrom(random);
            // Turns a draw of 0 to 1 into a shift of -15 % to +15 % of the range. For a range of 0
            // to 10, value 5 and draw 0.9, the result is 5 + 10 × 0.15 × 0.8 = 6.2.
            const double moved = param.value + (param.max - param.min) * 0.15 * (2 * r - 1);
            param.value = std::clamp(roundToDecimals(moved, param.decimals), param.min, param.max);
        }
    }
    return *m_savedChains.insert(index, std::move(blocks));
}

void MockDeviceService::_emit(DeviceEventPtr event)
{
    if (!m_disposed)
        Q_EMIT events(std::move(event));
}

void MockDeviceService::_tick()
{
    const double r1 = draw();
    // Moves the level halfway to a target of gain - 20, give or take 5, which smooths the meter.
    // From -30, with gain 20 and a draw of 0.5, the target is 0 and the new level -15.
    m_inputLevel += (double(m_settings.input1Gain) - 20 + 10 * r1 - 5 - m_inputLevel) * 0.5;
    const double r2 = draw();
    const double r3 = draw();
    // Each volume step below 100 takes off 0.4: at 100 the output is the input plus 6, at 50 it is
    // the input minus 14.
    const double out = 6 + m_inputLevel - double(100 - m_settings.masterVolume) * 0.4;
    m_levels.set(Levels{.in1 = m_inputLevel,
                        .in2 = -99,
                        .out1 = out + 2 * r2 - 1,
                        .out2 = out + 3 * r3 - 1.5,
                        .rawIn1 = std::nullopt,
                        .rawIn2 = std::nullopt,
                        .floor = -60});
    // A full swing takes about 48 ticks, nearly 6 seconds. The expression value runs between 2 and
    // 98, and the tuner stays within 16 cents of zero.
    m_phase += 0.13;
    const double r4 = draw();
    m_tunerCents.set(14 * std::sin(0.7 * m_phase) + 4 * r4 - 2);
    m_expression.set(48 * std::sin(m_phase) + 50);
}

// Carries out a delivered frame. An unknown op or an index out of range changes nothing, yet
// _transmit still acknowledges the frame.
void MockDeviceService::_apply(const Frame &frame)
{
    // A reference and not a copy, because applyMove leaves a mark in the payload that a resent
    // frame must still carry.
    QVariantMap &data = *frame.payload;
    const QString kind = data.value(QStringLiteral("op")).toString();
    const auto number = [&data](const char *name) { return data.value(QString::fromLatin1(name)).toLongLong(); };
    const auto inChain = [this](qint64 block) { return block >= 0 && block < m_blocks.size(); };
    const auto isPreset = [this](qint64 index) { return index >= 0 && index < m_presets.size(); };

    if (kind == QLatin1String("param")) {
        const qint64 block = number("b");
        const qint64 param = number("p");
        // Checked on arrival, since a chain frame delivered in between may have changed the number
        // of blocks or parameters.
        if (inChain(block) && param >= 0 && param < m_blocks.at(block).params.size())
            m_blocks[block].params[param].value = data.value(QStringLiteral("v")).toDouble();
    } else if (kind == QLatin1String("on")) {
        // The frame states the wanted position and does not toggle, so a second delivery does no
        // harm.
        if (inChain(number("b")))
            m_blocks[number("b")].on = data.value(QStringLiteral("on")).toBool();
    } else if (kind == QLatin1String("type")) {
        if (inChain(number("b")))
            m_blocks[number("b")].type = number("t");
    } else if (kind == QLatin1String("chain")) {
        m_blocks = data.value(QStringLiteral("chain")).value<QList<Block>>();
    } else if (kind == QLatin1String("load")) {
        // Loading the current preset again keeps its unsaved edits.
        const qint64 index = number("i");
        if (isPreset(index) && index != m_current) {
            m_current = index;
            m_blocks = _chainFor(index);
        }
    } else if (kind == QLatin1String("save")) {
        if (isPreset(number("i")))
            m_savedChains.insert(number("i"), m_blocks);
    } else if (kind == QLatin1String("move")) {
        applyMove(data);
    } else if (kind == QLatin1String("notice")) {
        m_notices.append(data.value(QStringLiteral("text")).toString());
    }
}

void MockDeviceService::applyMove(QVariantMap &data)
{
    // A resent copy of a move that was already delivered must not move the preset again.
    if (data.value(QStringLiteral("done")).toBool())
        return;
    // Marked before the range check, so a copy of a refused move is skipped as well.
    data.insert(QStringLiteral("done"), true);
    const qint64 from = data.value(QStringLiteral("from")).toLongLong();
    const qint64 to = data.value(QStringLiteral("to")).toLongLong();
    const qint64 count = m_presets.size();
    if (from < 0 || from >= count || to < 0 || to >= count)
        return;
    m_presets.move(from, to);
    QList<QList<Block>> chains;
    // Asking for every chain generates those not opened yet from their old index. Left until after
    // the move, they would be seeded by the new index and the preset would sound different.
    for (qint64 i = 0; i < count; ++i)
        chains.append(_chainFor(i));
    chains.move(from, to);
    for (qint64 i = 0; i < count; ++i)
        m_savedChains.insert(i, chains.at(i));
    // Keeps the current index on the same preset: with current 4, a move from 2 to 6 makes it 3,
    // and from 6 to 2 makes it 5. The live chain and its unsaved edits stay untouched.
    if (from == m_current)
        m_current = to;
    else if (from < m_current && to >= m_current)
        --m_current;
    else if (m_current < from && m_current >= to)
        ++m_current;
}

void MockDeviceService::_transmit(const Frame &frame)
{
    // A lost frame simply gets no acknowledgement. On USB the loss rate is 0 and no draw is below
    // that, so every frame gets through.
    if (m_disposed || draw() < _lossRate())
        return;
    Timer *delivery = m_clock->createTimer(this);
    delivery->setSingleShot(true);
    m_deliveries.insert(delivery);
    connect(delivery, &Timer::timeout, this, [this, delivery, frame] {
        // Taken out of the set before its deletion, so dispose never reaches a timer that is gone.
        m_deliveries.remove(delivery);
        delivery->deleteLater();
        if (m_disposed)
            return;
        // Applied before it is acknowledged: loadPreset reads the chain as soon as its command is
        // confirmed.
        _apply(frame);
        m_link->ack(frame.sequence);
    });
    delivery->start(int(_latencyMs()));
}

// Uses the last measured strength, so loss and delay change when the quality is measured, not with
// each frame.
double MockDeviceService::_lossRate() const
{
    return lossRateFor(m_transport, m_quality.value().rssi);
}

qint64 MockDeviceService::_latencyMs() const
{
    return latencyFor(m_transport, _lossRate());
}

LinkQuality MockDeviceService::_measure()
{
    LinkQuality measured;
    measured.transport = m_transport;
    if (m_transport != Transport::usb) {
        // Gives a whole number from -4 to 4: a draw of 0.5 becomes 4.5, is cut to 4 and ends as 0.
        // A pedal without a listed strength for this transport counts as -75 dBm.
        const qint64 jitter = std::min<qint64>(8, qint64(draw() * 9)) - 4;
        measured.rssi = m_info.rssi.value(m_transport, -75) + jitter;
    }
    measured.latencyMs = baseLatencyMs(m_transport);
    const LinkStats &stats = m_link->stats();
    // Loss covers only the time since the previous measurement: 20 more sent and 3 more resent
    // give 0.15. With nothing sent it is 0, which avoids dividing by zero.
    const qint64 sent = stats.sent - m_measuredSent;
    const qint64 resent = stats.resent - m_measuredResent;
    measured.loss = sent > 0 ? double(resent) / double(sent) : 0.0;
    // Every call starts a new interval, so an additional measurement shortens the one the next
    // radio tick sees.
    m_measuredSent = stats.sent;
    m_measuredResent = stats.resent;
    return measured;
}

double MockDeviceService::draw()
{
    return drawFrom(m_random);
}
