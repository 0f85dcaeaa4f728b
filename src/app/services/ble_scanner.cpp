#include "services/ble_scanner.h"

#include "l10n/l10n.h"
#include "services/async.h"

#include <QRegularExpression>

namespace {

// Stops a scan in the background; a failure to stop changes nothing.
QCoro::Task<> stopScan(QPointer<BleCentral> central)
{
    try {
        if (central) {
            auto stopping = central->stopScan();
            co_await stopping;
        }
    } catch (...) { }
}

bool pedalService(const QStringList &uuids)
{
    for (const QString &uuid : uuids) {
        if (uuid.toLower() == nordic_uart::service)
            return true;
    }
    return false;
}

} // namespace

BleScanner::BleScanner(std::function<void()> onChange, BleCentral *central, Clock *clock, QObject *parent)
    : QObject(parent), m_onChange(std::move(onChange)), m_central(central), m_clock(clock)
{
    m_cycle = m_clock->createTimer(this);
    m_cycle->setSingleShot(true);
    connect(m_cycle, &Timer::timeout, this, [this] { round(); });
}

BleScanner::~BleScanner()
{
    dispose();
}

bool BleScanner::hasPedalName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("quinta|zarvo|brevado|fallow ?mere"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

void BleScanner::start()
{
    if (m_off || m_cycle->isActive() || m_scanning)
        return;
    round();
}

void BleScanner::pause()
{
    ++m_pauses;
    m_cycle->stop();
    if (m_scanning)
        stopScanQuietly();
}

void BleScanner::resume()
{
    if (m_pauses > 0)
        --m_pauses;
    if (m_pauses == 0)
        start();
}

void BleScanner::dispose()
{
    m_off = true;
    m_cycle->stop();
    disconnect(m_subscription);
    if (m_scanning)
        stopScanQuietly();
}

QList<BlePedal> BleScanner::pedals()
{
    expire();
    QList<BlePedal> list;
    for (const Entry &entry : std::as_const(m_entries))
        list.append(entry.pedal);
    return list;
}

void BleScanner::stopScanQuietly()
{
    stopScan(m_central);
}

void BleScanner::changed()
{
    if (m_onChange)
        m_onChange();
}

QCoro::Task<> BleScanner::round()
{
    if (m_off || m_pauses > 0)
        co_return;
    const QPointer<BleScanner> self(this);
    m_scanning = true;
    const std::optional<QString> before = m_status;
    try {
        auto checking = availabilityProblem();
        const std::optional<QString> problem = co_await checking;
        if (!self)
            co_return;
        m_status = problem;
        if (!problem) {
            if (!m_central)
                throw UnsupportedError(l10n::tr("no Bluetooth LE"));
            if (!m_subscription)
                m_subscription = connect(m_central, &BleCentral::scanResult, this, &BleScanner::onDevice);
            auto starting = m_central->startScan();
            co_await starting;
            if (!self)
                co_return;
            auto scanning = m_clock->delay(scanMs);
            co_await scanning;
            if (!self)
                co_return;
            auto stopping = stopScan(m_central);
            co_await stopping;
            if (!self)
                co_return;
        }
        if (m_status != before)
            changed();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        const QString text = errorText(error);
        if (text.contains(QLatin1String("ermission")) || text.contains(QLatin1String("nauthori"))) {
            m_status = l10n::tr("Bluetooth: permission denied. Allow “Nearby devices” / Bluetooth for Brevado in "
                                "the phone settings.");
        } else {
            m_status.reset();
            if (dynamic_cast<const UnsupportedError *>(&error))
                m_off = true;
        }
        changed();
    } catch (...) {
        if (!self)
            co_return;
        m_status.reset();
        changed();
    }
    m_scanning = false;
    if (expire())
        changed();
    if (!m_off && m_pauses == 0)
        m_cycle->start(restMs);
}

QCoro::Task<std::optional<QString>> BleScanner::availabilityProblem()
{
    if (!m_central)
        throw UnsupportedError(l10n::tr("no Bluetooth LE"));
    BleAvailability state = m_central->availability();
    if (state == BleAvailability::Unknown || state == BleAvailability::Resetting) {
        // Wait a little for the adapter to settle; without news the state stays as it is.
        Completion<std::optional<BleAvailability>> settled;
        QObject waiting;
        connect(m_central, &BleCentral::availabilityChanged, &waiting, [settled](BleAvailability next) mutable {
            if (next != BleAvailability::Unknown && next != BleAvailability::Resetting)
                settled.complete(next);
        });
        Timer *limit = m_clock->createTimer(&waiting);
        limit->setSingleShot(true);
        connect(limit, &Timer::timeout, &waiting, [settled]() mutable { settled.complete(std::nullopt); });
        limit->start(availabilityWaitMs);
        const std::optional<BleAvailability> next = co_await settled;
        if (next)
            state = *next;
    }
    switch (state) {
    case BleAvailability::Unauthorized:
        co_return l10n::tr("Bluetooth: permission denied. Allow Bluetooth for Brevado in the settings.");
    case BleAvailability::Unsupported:
        throw UnsupportedError(l10n::tr("no Bluetooth LE"));
    case BleAvailability::PoweredOff:
        co_return l10n::tr("Bluetooth is off: turn it on to find pedals without a cable.");
    default:
        co_return std::nullopt;
    }
}

void BleScanner::onDevice(const BleScanResult &result)
{
    if (!pedalService(result.serviceUuids) && !hasPedalName(result.name))
        return;
    const auto earlier = std::find_if(m_entries.begin(), m_entries.end(),
                                      [&](const Entry &entry) { return entry.pedal.id == result.id; });
    const bool seen = earlier != m_entries.end();
    const QString name = result.name.isEmpty() && seen ? earlier->pedal.name : result.name;
    const bool sameName = seen && earlier->pedal.name == name;
    const Entry entry{m_clock->nowMs(), {result.id, name, result.rssi}};
    if (seen)
        *earlier = entry;
    else
        m_entries.append(entry);
    if (!sameName)
        changed();
}

bool BleScanner::expire()
{
    if (m_pauses > 0)
        return false;
    const qint64 now = m_clock->nowMs();
    return m_entries.removeIf([now](const Entry &entry) { return now - entry.at > keepMs; }) > 0;
}
