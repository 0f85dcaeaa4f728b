// Meters and tuner of the live session. Meters are read only while someone listens to the
// levels (200 ms, 500 ms over Bluetooth); the tuner node is read every 160 ms while the tuner is on.

#include "services/quintavellor_usb/quintavellor_service.h"
#include "services/quintavellor_usb/session_shared.h"

#include <cmath>

namespace {

const QString kMeters = QStringLiteral("root\\sys\\_meters");
const QString kInput = QStringLiteral("root\\settings\\input");
const QString kSingleGain = QStringLiteral("root\\settings\\input\\gain");
const QString kTunerSwitch = QStringLiteral("root\\settings\\tuner\\on_off");
const QString kTuner = QStringLiteral("root\\settings\\tuner\\tuner");
const QString kTunerFrequency = QStringLiteral("root\\settings\\tuner\\tuner\\_freq");
constexpr qint64 kInputReadEveryMs = 1000;
constexpr qint64 kSlowMeterReadMs = 150;
constexpr qint64 kMeterLogEveryMs = 5000;
constexpr qsizetype kMeterReplyExcerpt = 160;

const QStringList &meterKeys()
{
    static const QStringList keys = {QStringLiteral("_in0"), QStringLiteral("_in1"), QStringLiteral("_out0"),
                                     QStringLiteral("_out1")};
    return keys;
}

std::optional<double> finiteValue(const ZarvoNode *node)
{
    const std::optional<Json> value = node ? node->value() : std::nullopt;
    if (!value || !value->is_number())
        return std::nullopt;
    const double number = value->get<double>();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

QString maximumText(const QMap<QString, double> &maxima, const QString &key)
{
    return maxima.contains(key) ? QString::number(maxima.value(key), 'f', 1) : QStringLiteral("—");
}

// Takes the input gains of a re-read of "root\\settings\\input" into the pedal-wide cache, for
// the nodes the cache holds; whether any of them changed.
bool takeInputs(QuintavellorUsbService &session, const ZarvoTree &input)
{
    bool changed = false;
    for (const ZarvoNode &cached : ZarvoNodeMap(session.globalNodes)) {
        const ZarvoNode *read = input.node(cached.path());
        if (read && !QuintavellorUsbService::_same(read->value().value_or(Json()), cached.value().value_or(Json()))) {
            session.globalNodes.insert(*read);
            changed = true;
        }
    }
    return changed;
}

// Semitones from the reference pitch and the nearest whole one (halves away from zero).
std::pair<double, double> semitones(double frequency, double reference)
{
    const double s = 12 * std::log(frequency / reference) / std::log(2.0);
    return {s, std::round(s)};
}

} // namespace

double centsFromNote(double frequency, double reference)
{
    const auto [s, nearest] = semitones(frequency, reference);
    return 100 * (s - nearest);
}

QString noteName(double frequency, double reference)
{
    static const QStringList names = {QStringLiteral("A"),  QStringLiteral("A#"), QStringLiteral("B"),
                                      QStringLiteral("C"),  QStringLiteral("C#"), QStringLiteral("D"),
                                      QStringLiteral("D#"), QStringLiteral("E"),  QStringLiteral("F"),
                                      QStringLiteral("F#"), QStringLiteral("G"),  QStringLiteral("G#")};
    const qint64 nearest = qint64(semitones(frequency, reference).second);
    return names[qsizetype(((nearest % 12) + 12) % 12)];
}

void QuintavellorUsbService::_watchLevels(bool watching)
{
    watchingLevels = watching;
    if (watching && knownPaths.isEmpty()) {
        log(QStringLiteral("meters: waiting for the pedal tree"));
        return;
    }
    if (watching && !has(kMeters)) {
        log(QStringLiteral("meters: %1 not in the pedal tree (%2 paths)").arg(kMeters).arg(knownPaths.size()));
        return;
    }
    if (!watching || closed || failed) {
        _cancel(meterTimer);
        return;
    }
    if (!meterTimer)
        meterTimer = _every(m_transport == Transport::bluetooth ? bluetoothMeterEveryMs : meterEveryMs,
                            &QuintavellorUsbService::_meterTick);
}

QCoro::Task<> QuintavellorUsbService::_readMeters()
{
    if (readingMeters || closed || failed || tunerTimer || exclusiveBusy || !pendingWrites.empty())
        co_return;
    readingMeters = true;
    QPointer<QuintavellorUsbService> self(this);
    try {
        if (!drainingGlobals && pendingGlobals.empty() && has(kInput)
            && (!inputReadAt || m_clock->nowMs() - *inputReadAt >= kInputReadEveryMs)) {
            inputReadAt = m_clock->nowMs();
            const qint64 counter = editCounter;
            QCoro::Task<ZarvoTree> reading = client->browse(kInput);
            const ZarvoTree input = co_await std::move(reading);
            if (!self)
                co_return;
            if (!closed && counter == editCounter && !drainingGlobals && pendingGlobals.empty()
                && takeInputs(*this, input))
                _publish();
        }
        const qint64 startedMs = m_clock->nowMs();
        QCoro::Task<ZarvoBrowseList> reading = client->browseList(kMeters);
        const ZarvoBrowseList reply = co_await std::move(reading);
        if (!self)
            co_return;
        const qint64 tookMs = m_clock->nowMs() - startedMs;
        if (tookMs > kSlowMeterReadMs)
            log(QStringLiteral("meters: %1 ms").arg(tookMs));
        _acceptMeterReply(reply.tree, reply.raw);
    } catch (...) {
        if (!self)
            co_return;
        readingMeters = false;
        log(QStringLiteral("meters: error ") + errorText(std::current_exception()));
        _fail(std::current_exception());
        co_return;
    }
    readingMeters = false;
}

void QuintavellorUsbService::_acceptMeterReply(const ZarvoTree &tree, const QString &text)
{
    if (closed)
        return;
    QMap<QString, double> values;
    for (const QString &key : meterKeys())
        if (const std::optional<double> value = finiteValue(tree.node(kMeters + QLatin1Char('\\') + key)))
            values.insert(key, *value);
    if (values.isEmpty()) {
        QString excerpt = text.size() > kMeterReplyExcerpt ? text.left(kMeterReplyExcerpt) + QStringLiteral("…") : text;
        excerpt.replace(QStringLiteral("\r\n"), QStringLiteral(" | "));
        log(QStringLiteral("meters: reply without levels: ") + excerpt);
        return;
    }
    ++meterReadings;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (it.value() > meterMaxima.value(it.key(), -1000))
            meterMaxima.insert(it.key(), it.value());
    const qint64 now = m_clock->nowMs();
    if (!metersLogged || !metersLoggedAt || now - *metersLoggedAt > kMeterLogEveryMs) {
        const QString what =
            metersLogged ? QStringLiteral("max of %1 readings").arg(meterReadings) : QStringLiteral("first reading");
        const auto maximum = [this](const char *key) { return maximumText(meterMaxima, QLatin1String(key)); };
        log(QStringLiteral("meters: %1 In 1 %2 · In 2 %3 · Out 1 %4 · Out 2 %5")
                .arg(what, maximum("_in0"), maximum("_in1"), maximum("_out0"), maximum("_out1")));
        metersLogged = true;
        metersLoggedAt = now;
        meterMaxima.clear();
        meterReadings = 0;
    }
    const ZarvoNode *in0 = tree.node(kMeters + QStringLiteral("\\_in0"));
    const std::optional<double> floor = in0 ? in0->min() : std::nullopt;
    if (floor && std::isfinite(*floor) && *floor < -20)
        meterFloor = *floor;
    for (const QString &key : meterKeys())
        if (!values.contains(key))
            meterValues.remove(key);
    _showLevels(values);
}

void QuintavellorUsbService::_showLevels(const QMap<QString, double> &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (std::isfinite(it.value()))
            meterValues.insert(it.key(), it.value());
    _publishMeterValues();
}

void QuintavellorUsbService::_publishMeterValues()
{
    if (closed || meterValues.isEmpty())
        return;
    const double floor = meterFloor < -20 ? meterFloor : defaultMeterFloor;
    const ZarvoNode *gain1 = inputGainNode(false);
    const ZarvoNode *gain2 = inputGainNode(true);
    if (!gain2)
        gain2 = _globalNode(kSingleGain);
    const auto clamped = [floor](double value) { return std::clamp(value, floor, 0.0); };
    const auto afterGain = [&](const QString &key, const ZarvoNode *gain) {
        if (!meterValues.contains(key) || meterValues.value(key) <= floor)
            return floor;
        return clamped(meterValues.value(key) + finiteValue(gain).value_or(0));
    };
    const auto raw = [&](const QString &key, const ZarvoNode *gain) -> std::optional<double> {
        if (!gain || !meterValues.contains(key))
            return std::nullopt;
        return clamped(meterValues.value(key));
    };
    Levels reading;
    reading.in1 = afterGain(QStringLiteral("_in0"), gain1);
    reading.in2 = afterGain(QStringLiteral("_in1"), gain2);
    reading.out1 = clamped(meterValues.value(QStringLiteral("_out0"), floor));
    reading.out2 = clamped(meterValues.value(QStringLiteral("_out1"), floor));
    reading.rawIn1 = raw(QStringLiteral("_in0"), gain1);
    reading.rawIn2 = raw(QStringLiteral("_in1"), gain2);
    reading.floor = floor;
    levels().set(reading);
}

QCoro::Task<> QuintavellorUsbService::startTuner()
{
    if (tunerTimer || closed || failed)
        co_return;
    if (!has(kTunerSwitch) || !has(kTuner))
        throw StateError(l10n::tr("This pedal does not offer its tuner to the app."));
    QPointer<QuintavellorUsbService> self(this);
    QCoro::Task<> writing = client->writeChecked(kTunerSwitch, "ON");
    co_await std::move(writing);
    if (!self || tunerTimer || closed || failed)
        co_return;
    tunerTimer = _every(tunerEveryMs, &QuintavellorUsbService::_tunerTick);
    _tunerTick();
}

QCoro::Task<> QuintavellorUsbService::stopTuner()
{
    const bool wasOn = tunerTimer != nullptr;
    _cancel(tunerTimer);
    if (!closed)
        tunerFrequency.set(0);
    if (!wasOn || closed || failed)
        co_return;
    try {
        QCoro::Task<> writing = client->writeChecked(kTunerSwitch, "OFF");
        co_await std::move(writing);
    } catch (...) { }
}

QCoro::Task<> QuintavellorUsbService::_readTuner()
{
    if (readingTuner || closed || failed)
        co_return;
    readingTuner = true;
    QPointer<QuintavellorUsbService> self(this);
    try {
        QCoro::Task<ZarvoTree> reading = client->browse(kTuner);
        const ZarvoTree tree = co_await std::move(reading);
        if (!self)
            co_return;
        const ZarvoNode *ref = tree.node(kTunerRefPath);
        if (ref && ref->value()) {
            bool ok = false;
            const double reference = json::valueText(*ref->value()).trimmed().toDouble(&ok);
            if (ok)
                tunerReference.set(reference);
        }
        if (ref && !ref->options().isEmpty() && ref->options() != tunerReferenceOptions.value())
            tunerReferenceOptions.set(ref->options());
        const ZarvoNode *frequencyNode = tree.node(kTunerFrequency);
        const std::optional<Json> frequency = frequencyNode ? frequencyNode->value() : std::nullopt;
        if (frequency && frequency->is_number()) {
            const double hz = frequency->get<double>();
            tunerFrequency.set(hz);
            m_tunerCents.set(hz > 0 ? centsFromNote(hz, tunerReference.value()) : 0);
        }
    } catch (...) {
        if (!self)
            co_return;
        readingTuner = false;
        _cancel(tunerTimer);
        _fail(std::current_exception());
        co_return;
    }
    readingTuner = false;
}

QCoro::Task<> QuintavellorUsbService::setTunerRef(QString hz)
{
    if (closed || failed)
        co_return;
    if (!has(kTunerRefPath))
        throw StateError(l10n::tr("This pedal has no tuner reference."));
    QPointer<QuintavellorUsbService> self(this);
    if (tunerReferenceOptions.value().isEmpty()) {
        QCoro::Task<ZarvoTree> reading = client->browse(kTunerRefPath);
        const ZarvoTree tree = co_await std::move(reading);
        if (!self)
            co_return;
        const ZarvoNode *node = tree.node(kTunerRefPath);
        tunerReferenceOptions.set(node ? node->options() : QStringList());
    }
    if (!tunerReferenceOptions.value().contains(hz))
        throw ArgumentError(l10n::tr("The pedal does not accept {0} Hz as reference", hz));
    QCoro::Task<> writing = client->writeChecked(kTunerRefPath, json::toStd(hz));
    co_await std::move(writing);
    if (!self)
        co_return;
    bool ok = false;
    const double reference = hz.toDouble(&ok);
    if (!ok)
        throw FormatError(l10n::tr("The pedal does not accept {0} Hz as reference", hz));
    tunerReference.set(reference);
}

void QuintavellorUsbService::_meterTick()
{
    _readMeters();
}

void QuintavellorUsbService::_tunerTick()
{
    _readTuner();
}
