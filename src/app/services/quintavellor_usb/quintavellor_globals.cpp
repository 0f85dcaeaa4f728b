// Pedal-wide values of the live session: the values that belong to no block of the chain
// (input gains, master volume, tempo, MIDI channel, tuner reference, ground lift, headphones,
// the loaded preset's level, tempo and colour), found in a cache of their own or in the session
// tree, some under alternative paths, and written through a queue of their own. Also the checks
// of values a structural write is about to send, and the chain's router value.

#include "services/quintavellor_usb/quintavellor_service.h"

#include "services/link_log_io.h"
#include "services/quintavellor_usb/chain_router.h"
#include "services/quintavellor_usb/session_shared.h"
#include "services/zarvo_framing.h"
#include "services/zarvo_parameter_store.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

// Preferred path -> alternatives, tried in order, for values whose path differs by firmware.
const QList<std::pair<QString, QStringList>> &aliases()
{
    static const QList<std::pair<QString, QStringList>> table = {
        {QStringLiteral("root\\settings\\input\\gain1"),
         {QStringLiteral("root\\settings\\input\\in1\\gain1"), QStringLiteral("root\\settings\\input\\gain")}},
        {QStringLiteral("root\\settings\\input\\gain2"), {QStringLiteral("root\\settings\\input\\in2\\gain2")}},
        {QStringLiteral("root\\app\\output\\tempo_bpm"), {QStringLiteral("root\\app\\output\\tempo")}},
    };
    return table;
}

// The pedal-wide nodes kept in `globalNodes`, in this order.
const QStringList &globalPaths()
{
    static const QStringList paths = {
        QStringLiteral("root\\settings\\input\\gain1"),      QStringLiteral("root\\settings\\input\\gain2"),
        QStringLiteral("root\\settings\\input\\gain"),       QStringLiteral("root\\settings\\input\\in1\\gain1"),
        QStringLiteral("root\\settings\\input\\in2\\gain2"), QStringLiteral("root\\settings\\misc\\lift"),
        QStringLiteral("root\\settings\\misc\\headp"),       QStringLiteral("root\\settings\\misc\\midi_a"),
        QStringLiteral("root\\settings\\tuner\\tuner\\ref"),
    };
    return paths;
}

bool isColorNode(const ZarvoNode &node)
{
    return json::stringMember(node.meta(), "item_type") == QStringLiteral("color");
}

QString lastSegment(const QString &path)
{
    return path.section(QLatin1Char('\\'), -1);
}

} // namespace

const ZarvoNode *QuintavellorUsbService::_globalNode(const QString &path) const
{
    if (const ZarvoNode *cached = globalNodes.find(path))
        return cached;
    return _tree.node(path);
}

QString QuintavellorUsbService::_at(const QString &path) const
{
    if (_globalNode(path))
        return path;
    for (const auto &[preferred, alternatives] : aliases()) {
        if (preferred != path)
            continue;
        for (const QString &alternative : alternatives)
            if (globalNodes.contains(alternative) || _tree.node(alternative))
                return alternative;
    }
    return path;
}

void QuintavellorUsbService::_fillSettings(DeviceSettings &settings) const
{
    const auto number = [this](const QString &path, qint64 &setting) {
        const ZarvoNode *node = _globalNode(path);
        const std::optional<Json> value = node ? node->value() : std::nullopt;
        if (!value)
            return;
        double read = 0;
        if (value->is_number()) {
            read = value->get<double>();
        } else {
            bool ok = false;
            read = json::valueText(*value).trimmed().toDouble(&ok);
            if (!ok)
                return;
        }
        if (std::isfinite(read))
            setting = qint64(std::llround(read));
    };
    const auto text = [this](const QString &path) {
        const ZarvoNode *node = _globalNode(path);
        const std::optional<Json> value = node ? node->value() : std::nullopt;
        return value ? json::valueText(*value) : QString();
    };
    number(_at(QStringLiteral("root\\settings\\input\\gain1")), settings.input1Gain);
    number(_at(QStringLiteral("root\\settings\\input\\gain2")), settings.input2Gain);
    number(QStringLiteral("root\\app\\output\\vol"), settings.masterVolume);
    number(_at(QStringLiteral("root\\app\\output\\tempo_bpm")), settings.tempo);
    number(QStringLiteral("root\\settings\\misc\\midi_a"), settings.midiChannel);
    number(QStringLiteral("root\\settings\\tuner\\tuner\\ref"), settings.tunerRef);
    settings.groundLift = text(QStringLiteral("root\\settings\\misc\\lift")) == QStringLiteral("ON");
    settings.monoHeadphones = text(QStringLiteral("root\\settings\\misc\\headp")).startsWith(QStringLiteral("MONO"));
}

const ZarvoNode *QuintavellorUsbService::inputGainNode(bool second) const
{
    const ZarvoNode *node = _globalNode(
        _at(second ? QStringLiteral("root\\settings\\input\\gain2") : QStringLiteral("root\\settings\\input\\gain1")));
    const std::optional<Json> value = node ? node->value() : std::nullopt;
    if (!node || !node->isFloat() || !value || !value->is_number() || !node->min() || !node->max())
        return nullptr;
    return node;
}

QCoro::Task<> QuintavellorUsbService::_loadGlobals()
{
    QPointer<QuintavellorUsbService> self(this);
    ZarvoTree tree;
    if (rootTree) {
        tree = *std::exchange(rootTree, std::nullopt);
    } else {
        QCoro::Task<ZarvoBrowseList> reading = client->browseList(QStringLiteral("root"));
        tree = (co_await std::move(reading)).tree;
        if (!self || closed)
            co_return;
    }
    knownPaths.clear();
    for (const ZarvoNode &node : tree.nodes())
        knownPaths.insert(node.path());
    for (const QString &entry : tree.invalid())
        knownPaths.insert(entry);
    const ZarvoNode *meterIn = tree.node(QStringLiteral("root\\sys\\_meters\\_in0"));
    meterFloor = meterIn && meterIn->min() ? *meterIn->min() : defaultMeterFloor;
    passwordAtStart = holdsPassword(tree);
    _updateWifi(tree);
    extraSettingsRoots.clear();
    for (const ZarvoNode &node : tree.nodes()) {
        if (node.path().count(QLatin1Char('\\')) == 1
            && json::stringMember(node.meta(), "item_type") == QStringLiteral("sfolder")
            && !settingsRoots().contains(node.path()))
            extraSettingsRoots.append(node.path());
    }
    LinkLog::saveTree(m_info.model + QLatin1Char('_') + m_info.firmware, treeDumpText(tree));
    if (watchingLevels && !meterTimer)
        _watchLevels(true);
    for (const QString &path : globalPaths())
        if (const ZarvoNode *node = tree.node(path))
            globalNodes.insert(*node);
    _publishMeterValues();
    midiNodes = ZarvoNodeMap();
    for (const ZarvoNode &node : tree.nodes()) {
        if (_ccPath().match(node.path()).hasMatch() || node.path() == QStringLiteral("root\\cpst")
            || node.path() == QStringLiteral("root\\midi_tempo"))
            midiNodes.insert(node);
    }
}

void QuintavellorUsbService::setGlobal(const QString &path, const Json &value)
{
    if (closed || failed || replaying || applying)
        return;
    const ZarvoNode *node = _globalNode(path);
    if (!node) {
        _unsupported(l10n::tr("{0}: not offered by the pedal", lastSegment(path)));
        return;
    }
    Json queued = value;
    if (node->isFloat()) {
        // pfloat nodes are taken like float ones, in their own range.
        if (!value.is_number() || !node->min() || !node->max())
            return;
        queued = std::clamp(value.get<double>(), *node->min(), *node->max());
    } else if (node->type() == QStringLiteral("enum")) {
        if (!value.is_string() || !node->options().contains(json::valueText(value))) {
            _send(std::make_shared<const DeviceFailure>(
                l10n::tr("Invalid option for {0}: {1}", node->name(), json::valueText(value))));
            return;
        }
    } else {
        static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{6}$"));
        if (!isColorNode(*node) || !value.is_string() || !hex.match(json::valueText(value)).hasMatch())
            return;
    }
    // The node holds the last value written: while a newer one waits, going back to it is a change.
    const std::optional<Json> present = node->value();
    if (present && json::sameText(*present, queued) && !unconfirmedPaths().contains(path))
        return;
    pendingGlobals[json::toStd(path)] = queued;
    const qint64 now = m_clock->nowMs();
    if (!globalsChangedAt.contains(path))
        globalsChangedAt.insert(path, now);
    ++editCounter;
    lastFullRead = std::max(lastFullRead, now - fullReadEveryMs + fullReadAfterGlobalMs);
    if (globalsTimer)
        return;
    globalsTimer = m_clock->createTimer(this);
    globalsTimer->setSingleShot(true);
    connect(globalsTimer, &Timer::timeout, this, [this]() {
        _cancel(globalsTimer);
        _startGlobalsDrain();
    });
    globalsTimer->start(globalsDelayMs);
}

QCoro::Task<> QuintavellorUsbService::_drainGlobals()
{
    if (drainingGlobals || closed || failed)
        co_return;
    drainingGlobals = true;
    bool written = false;
    QPointer<QuintavellorUsbService> self(this);
    try {
        while (!pendingGlobals.empty() && !closed && !failed) {
            const auto first = pendingGlobals.begin();
            const QString path = json::toQString(first.key());
            const Json value = first.value();
            pendingGlobals.erase(first);
            const ZarvoNode *found = globalNodes.find(path);
            if (!found)
                found = _tree.node(path);
            if (!found) {
                globalsChangedAt.remove(path);
                _unsupported(l10n::tr("{0}: not offered by the pedal", lastSegment(path)));
                continue;
            }
            const ZarvoNode node = *found;
            const Json before = _editValues();
            writingGlobal = path;
            if (isColorNode(node)) {
                globalsChangedAt.remove(path);
                QCoro::Task<> writing = client->writeChecked(path, value, false);
                co_await std::move(writing);
                if (!self)
                    co_return;
                QCoro::Task<ZarvoTree> reading = client->browse(path);
                const ZarvoTree read = co_await std::move(reading);
                if (!self)
                    co_return;
                const ZarvoNode *back = read.node(path);
                const std::optional<Json> returned = back ? back->value() : std::nullopt;
                const QString returnedText = returned ? json::valueText(*returned) : QString();
                if (returnedText.toLower() != json::valueText(value).toLower())
                    throw ZarvoRejected(l10n::tr("The pedal did not accept the color: it returned {0}.", returnedText));
            } else {
                const qint64 startedMs = m_clock->nowMs();
                const std::optional<qint64> changedAt =
                    globalsChangedAt.contains(path) ? std::optional<qint64>(globalsChangedAt.take(path)) : std::nullopt;
                QCoro::Task<> writing = client->writeChecked(path, value, true);
                co_await std::move(writing);
                if (!self)
                    co_return;
                const qint64 now = m_clock->nowMs();
                QString line = QStringLiteral("write %1 = %2: %3 ms")
                                   .arg(path, json::valueText(value), QString::number(now - startedMs));
                if (changedAt)
                    line += QStringLiteral(", %1 ms after the change").arg(now - *changedAt);
                log(redactCommand(line));
            }
            writingGlobal.reset();
            if (closed)
                break;
            const ZarvoNode updated = node.withValue(value);
            if (globalNodes.contains(path))
                globalNodes.insert(updated);
            if (_tree.node(path)) {
                ZarvoNodeMap nodes = _tree.nodes();
                nodes.insert(updated);
                _tree = ZarvoTree(std::move(nodes), _tree.invalid());
                store->patch(path, value);
                if (baseline.contains(json::toStd(path)))
                    presetEdited = true;
            }
            if (path == kTunerRefPath) {
                bool ok = false;
                const double reference = json::valueText(value).toDouble(&ok);
                tunerReference.set(ok ? reference : 440.0);
            }
            if (!replaying)
                history.record(before, _editValues(), node.name(), path);
            _publishMeterValues();
            written = true;
        }
    } catch (const ZarvoRejected &refusal) {
        if (!self)
            co_return;
        writingGlobal.reset();
        pendingGlobals = Json::object();
        globalsChangedAt.clear();
        if (!closed) {
            _send(std::make_shared<const DeviceFailure>(refusal.message()));
            _republish();
        }
    } catch (...) {
        if (!self)
            co_return;
        writingGlobal.reset();
        _fail(std::current_exception());
    }
    drainingGlobals = false;
    if (written || publishOwed)
        _publishWritten();
    if (!pendingGlobals.empty() && !closed && !failed)
        _startGlobalsDrain();
}

bool QuintavellorUsbService::_allowed(const QString &path, const Json &value) const
{
    if (path == kRouterPath)
        return value.is_array();
    if (isControllerLink(path)) {
        if (!value.is_string())
            return false;
        const QString target = json::valueText(value);
        if (target.isEmpty())
            return true;
        const ParamLabels linkable = linkableParams();
        return std::any_of(linkable.cbegin(), linkable.cend(),
                           [&target](const auto &param) { return param.first == target; });
    }
    const std::optional<QStringList> names = _choicesFor(_tree.node(path), lists, true);
    return names && value.is_string() && names->contains(json::valueText(value));
}

std::optional<Json> QuintavellorUsbService::_routerFor(const QList<Block> &blocks) const
{
    const ZarvoNode *router = _tree.node(kRouterPath);
    if (!router)
        return std::nullopt;
    const Json *fixed = json::member(router->meta(), "fixed");
    return routerFor(router->value().value_or(Json()), fixed ? *fixed : Json(), _mapped.blockPaths, blocks);
}

void QuintavellorUsbService::_startGlobalsDrain()
{
    _drainGlobals();
}
