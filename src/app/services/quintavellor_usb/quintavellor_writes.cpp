// The write paths the app state calls on the real pedal. Plain values (parameters, block
// switches, enumerated model choices) go through the latest-value queue: one value per path,
// written 40 ms after the first change in the order the paths were first queued, each confirmed
// by the pedal. Values that change the tree's shape (the chain, list-backed choices, the loaded
// preset) go through the structural write: checked, then the whole tree read again.

#include "services/quintavellor_usb/quintavellor_service.h"

#include "services/quintavellor_usb/session_shared.h"
#include "services/zarvo_framing.h"
#include "services/zarvo_parameter_store.h"

#include <cmath>

namespace {

const QString kPresetLevel = QStringLiteral("root\\app\\output\\pst\\level");
const QString kPresetTempo = QStringLiteral("root\\app\\output\\pst\\tmp");
const QString kPresetColor = QStringLiteral("root\\app\\output\\pst\\color");

template<typename T>
const T *at(const QList<T> &list, qint64 index)
{
    return index >= 0 && index < list.size() ? &list[qsizetype(index)] : nullptr;
}

QString valueTextAt(const ZarvoTree &tree, const QString &path)
{
    const ZarvoNode *node = tree.node(path);
    const std::optional<Json> value = node ? node->value() : std::nullopt;
    return value ? json::valueText(*value) : QString();
}

// Runs a structural write nobody waits for; it reports its own failures.
QCoro::Task<> detached(QCoro::Task<bool> write)
{
    try {
        co_await std::move(write);
    } catch (...) { }
}

} // namespace

void QuintavellorUsbService::_republish()
{
    if (_mapped.blockPaths.isEmpty())
        return;
    try {
        _publish();
    } catch (...) {
        _fail(std::current_exception());
    }
}

void QuintavellorUsbService::setParam(qint64 block, qint64 param, double value)
{
    const QStringList *paths = at(_mapped.paramPaths, block);
    const QString *path = paths ? at(*paths, param) : nullptr;
    const ZarvoNode *node = path ? _tree.node(*path) : nullptr;
    if (node)
        _enqueue(*path, Json(node->wireNumber(value)));
}

void QuintavellorUsbService::setBlockEnabled(qint64 block, bool on)
{
    const QString *blockPath = at(_mapped.blockPaths, block);
    if (!blockPath)
        return;
    const QString path = *blockPath + QStringLiteral("\\on_off");
    if (_tree.node(path)) {
        _enqueue(path, on ? "ON" : "OFF");
        return;
    }
    _republish();
    const Block *shown = at(_mapped.snapshot.blocks, block);
    _send(std::make_shared<const DeviceFailure>(
        l10n::tr("{0}: always on on this pedal, it can’t be switched off.", shown ? shown->name : *blockPath)));
}

void QuintavellorUsbService::setBlockType(qint64 block, qint64 type)
{
    const std::optional<QString> *choicePath = at(_mapped.choicePaths, block);
    const QStringList *names = at(_mapped.choices, block);
    if (!choicePath || !*choicePath || !names || type < 0 || type >= names->size())
        return;
    const QString &path = **choicePath;
    const Json name = json::toStd((*names)[qsizetype(type)]);
    const ZarvoNode *node = _tree.node(path);
    if (node && node->type() == QStringLiteral("plist"))
        detached(_structural(path, name));
    else
        _enqueue(path, name);
}

void QuintavellorUsbService::setChain(QList<Block> blocks)
{
    const std::optional<Json> router = _routerFor(blocks);
    if (!router) {
        _republish();
        _unsupported(
            l10n::tr("This routing (several blocks on one branch, parallel across a gap, adding or removing)"));
        return;
    }
    // An order asked for while an earlier one is still being written compares with that one:
    // the tree still holds the order before both.
    const ZarvoNode *node = _tree.node(kRouterPath);
    const std::optional<Json> present = routerWriting ? routerWriting : node ? node->value() : std::nullopt;
    if (!present || !json::sameText(*router, *present))
        _writeRouter(*router);
}

QCoro::Task<> QuintavellorUsbService::_writeRouter(Json router)
{
    QPointer<QuintavellorUsbService> self(this);
    routerWriting = router;
    co_await detached(_structural(kRouterPath, router));
    if (self && routerWriting && json::sameText(*routerWriting, router))
        routerWriting.reset();
}

void QuintavellorUsbService::setPresetInfo(qint64 index, Preset preset)
{
    if (index != _mapped.snapshot.current)
        return;
    if (preset.name != valueTextAt(_tree, kPresetPath)) {
        _unsupported(l10n::tr("Renaming presets"));
        return;
    }
    const auto queueRounded = [this](const QString &path, qint64 wanted) {
        const ZarvoNode *node = _globalNode(path);
        const std::optional<Json> value = node ? node->value() : std::nullopt;
        if (!value || !value->is_number() || std::llround(value->get<double>()) != wanted)
            setGlobal(path, double(wanted));
    };
    queueRounded(kPresetLevel, preset.level);
    queueRounded(kPresetTempo, preset.bpm);
    const ZarvoNode *color = _globalNode(kPresetColor);
    const QString hex = colorHex(preset.color);
    if (color && json::valueText(color->value().value_or(Json())).toLower() != hex)
        setGlobal(kPresetColor, json::toStd(hex));
}

void QuintavellorUsbService::setSettings(DeviceSettings settings)
{
    DeviceSettings current;
    _fillSettings(current);
    if (settings.input1Gain != current.input1Gain)
        setGlobal(_at(QStringLiteral("root\\settings\\input\\gain1")), double(settings.input1Gain));
    if (settings.input2Gain != current.input2Gain)
        setGlobal(_at(QStringLiteral("root\\settings\\input\\gain2")), double(settings.input2Gain));
    if (settings.masterVolume != current.masterVolume)
        setGlobal(QStringLiteral("root\\app\\output\\vol"), double(settings.masterVolume));
    if (settings.tempo != current.tempo)
        setGlobal(_at(QStringLiteral("root\\app\\output\\tempo_bpm")), double(settings.tempo));
    if (settings.midiChannel != current.midiChannel)
        setGlobal(QStringLiteral("root\\settings\\misc\\midi_a"), json::toStd(QString::number(settings.midiChannel)));
    if (settings.tunerRef != current.tunerRef)
        setGlobal(QStringLiteral("root\\settings\\tuner\\tuner\\ref"), json::toStd(QString::number(settings.tunerRef)));
    if (settings.groundLift != current.groundLift)
        setGlobal(QStringLiteral("root\\settings\\misc\\lift"), settings.groundLift ? "ON" : "OFF");
    if (settings.monoHeadphones != current.monoHeadphones) {
        const QString path = QStringLiteral("root\\settings\\misc\\headp");
        const ZarvoNode *node = _globalNode(path);
        const QStringList options = node ? node->options() : QStringList();
        for (const QString &option : options) {
            if (option.startsWith(QStringLiteral("MONO")) == settings.monoHeadphones) {
                setGlobal(path, json::toStd(option));
                break;
            }
        }
    }
}

QCoro::Task<std::optional<QList<Block>>> QuintavellorUsbService::loadPreset(qint64 index)
{
    const std::optional<QStringList> slotNames = _presetSlots(_tree.nodes(), lists);
    if (!slotNames || index < 0 || index >= slotNames->size()) {
        _unsupported(l10n::tr("Changing presets"));
        co_return std::nullopt;
    }
    const QString name = (*slotNames)[qsizetype(index)];
    if (name.isEmpty()) {
        _republish();
        _send(std::make_shared<const DeviceFailure>(l10n::tr("Empty slot: no preset to load.")));
        co_return std::nullopt;
    }
    pendingPreset = name;
    ++editCounter;
    if (exclusiveBusy)
        co_return std::nullopt;
    exclusiveBusy = true;
    QPointer<QuintavellorUsbService> self(this);
    bool ok = true;
    while (ok && pendingPreset && !closed && !failed) {
        co_await m_clock->delay(presetLoadWaitMs);
        if (!self)
            co_return std::nullopt;
        if (!pendingPreset || closed || failed)
            break;
        const QString wanted = *std::exchange(pendingPreset, std::nullopt);
        if (valueTextAt(_tree, kPresetPath) != wanted) {
            QCoro::Task<bool> loading = _structural(kPresetPath, json::toStd(wanted), true);
            ok = co_await std::move(loading);
            if (!self)
                co_return std::nullopt;
        }
    }
    pendingPreset.reset();
    exclusiveBusy = false;
    if (closed || failed || !ok)
        co_return std::nullopt;
    _rebase();
    _republish();
    if (failed)
        co_return std::nullopt;
    QList<Block> blocks = _mapped.snapshot.blocks;
    co_return blocks;
}

void QuintavellorUsbService::setNode(const QString &path, const Json &value)
{
    const ZarvoNode *node = _tree.node(path);
    if (!node || closed || failed)
        return;
    if (node->type() == QStringLiteral("plist"))
        detached(_structural(path, value));
    else
        _enqueue(path, value);
}

void QuintavellorUsbService::_enqueue(const QString &path, const Json &value)
{
    if (closed || failed || replaying || applying)
        return;
    const ZarvoNode *node = _tree.node(path);
    if (!node) {
        _republish();
        _unsupported(l10n::tr("Parameter not offered by the pedal"));
        return;
    }
    try {
        node->validate(value);
    } catch (...) {
        _fail(std::current_exception());
        return;
    }
    pendingWrites[json::toStd(path)] = value;
    ++editCounter;
    _armWriteTimer();
}

void QuintavellorUsbService::_armWriteTimer()
{
    if (writeTimer)
        return;
    writeTimer = m_clock->createTimer(this);
    writeTimer->setSingleShot(true);
    connect(writeTimer, &Timer::timeout, this, [this]() {
        _cancel(writeTimer);
        _startDrain();
    });
    writeTimer->start(writeDelayMs);
}

QCoro::Task<> QuintavellorUsbService::_drain()
{
    if (busy || closed || failed)
        co_return;
    busy = true;
    QPointer<QuintavellorUsbService> self(this);
    // Values queued while a write is on the link join this drain, a path queued again among them:
    // the screens hear of the batch once, when the last value the user set has been written.
    bool written = false;
    QString path;
    std::exception_ptr failure;
    try {
        while (!pendingWrites.empty() && !closed && !failed) {
            const auto first = pendingWrites.begin();
            path = json::toQString(first.key());
            const Json value = first.value();
            pendingWrites.erase(first);
            const qint64 startedMs = m_clock->nowMs();
            const Json before = _editValues();
            writingPath = path;
            QCoro::Task<ZarvoTree> writing = store->write(path, value);
            ZarvoTree tree = co_await std::move(writing);
            if (!self)
                co_return;
            writingPath.reset();
            _tree = std::move(tree);
            if (!replaying) {
                const ZarvoNode *node = _tree.node(path);
                history.record(before, _editValues(), node ? node->name() : path, path);
            }
            log(redactCommand(QStringLiteral("write %1 = %2: %3 ms")
                                  .arg(path, json::valueText(value), QString::number(m_clock->nowMs() - startedMs))));
            if (baseline.contains(json::toStd(path)))
                presetEdited = true;
            written = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!self)
            co_return;
        writingPath.reset();
        QCoro::Task<bool> refusal = _refusedWhileLocked(failure, path);
        const bool refused = co_await std::move(refusal);
        if (!self)
            co_return;
        if (!refused)
            _fail(failure);
    }
    busy = false;
    // A refusal of a locked pedal has published the pedal's state already.
    if (!failure && (written || publishOwed))
        _publishWritten();
}

void QuintavellorUsbService::_publishWritten()
{
    if (closed || failed)
        return;
    publishOwed = !unconfirmedPaths().isEmpty();
    if (!publishOwed)
        _republish();
}

QSet<QString> QuintavellorUsbService::unconfirmedPaths() const
{
    QSet<QString> paths;
    for (const std::optional<QString> &writing : {writingPath, writingGlobal})
        if (writing)
            paths.insert(*writing);
    for (const Json *queue : {&pendingWrites, &pendingGlobals})
        for (const auto &entry : queue->items())
            paths.insert(json::toQString(entry.key()));
    return paths;
}

QCoro::Task<bool> QuintavellorUsbService::_refusedWhileLocked(std::exception_ptr failure, QString path)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ZarvoUnconfirmed &) {
    } catch (...) {
        co_return false;
    }
    if (!locked() || closed || failed)
        co_return false;
    // Every other waiting value meets the same lock.
    pendingWrites = Json::object();
    QPointer<QuintavellorUsbService> self(this);
    try {
        QCoro::Task<ZarvoTree> reading = store->refreshPaths({path});
        ZarvoTree tree = co_await std::move(reading);
        if (!self)
            co_return true;
        _tree = std::move(tree);
    } catch (...) {
        if (self)
            _fail(std::current_exception());
        co_return true;
    }
    if (closed)
        co_return true;
    _republish();
    _send(std::make_shared<const DeviceFailure>(_lockedText(path)));
    co_return true;
}

QString QuintavellorUsbService::_lockedText(const QString &path) const
{
    const ZarvoNode *node = _tree.node(path);
    return l10n::tr("The pedal is locked with a password and did not take the change to {0}. Unlock it in Settings › "
                    "Backup and security › Protection.",
                    node ? node->name() : path);
}

QCoro::Task<bool> QuintavellorUsbService::_structural(QString path, Json value, bool quiet)
{
    if (closed || failed || replaying || applying)
        co_return false;
    if (!_allowed(path, value)) {
        _republish();
        _send(std::make_shared<const DeviceFailure>(l10n::tr("Value not offered by the pedal for {0}.", path)));
        co_return false;
    }
    ++editCounter;
    QPointer<QuintavellorUsbService> self(this);
    while (busy) {
        co_await m_clock->delay(busyWaitMs);
        if (!self || closed || failed)
            co_return false;
    }
    busy = true;
    bool taken = false;
    try {
        const Json before = _editValues();
        QCoro::Task<ZarvoTree> writing = store->writeStructural(path, value);
        ZarvoTree tree = co_await std::move(writing);
        if (!self)
            co_return false;
        _tree = std::move(tree);
        if (path != kPresetPath) {
            const ZarvoNode *node = _tree.node(path);
            _recordEdit(before, node ? node->name() : path);
            presetEdited = true;
        }
        if (!closed && !quiet)
            _publish();
        taken = true;
    } catch (const ZarvoRejected &refusal) {
        if (!self)
            co_return false;
        _tree = store->snapshot();
        if (!closed) {
            _republish();
            _send(std::make_shared<const DeviceFailure>(locked() ? _lockedText(path) : refusal.message()));
        }
    } catch (...) {
        if (!self)
            co_return false;
        _fail(std::current_exception());
    }
    _releaseBusy();
    co_return taken;
}
