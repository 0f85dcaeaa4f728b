// The pedal's settings outside the effect chain: the settings tree read one folder at a time,
// single settings written with their checks, the settings lock (its password and "token"), the
// factory reset after a confirmed backup, and the pedal's Wi-Fi state, which the poll reads every
// 10 s when the pedal has Wi-Fi.

#include "services/quintavellor_usb/quintavellor_service.h"
#include "services/quintavellor_usb/session_shared.h"
#include "services/zarvo_framing.h"

#include <QRegularExpression>
#include <cmath>

namespace {

const QString kPassword = QStringLiteral("root\\sys\\pwd");
const QString kFactory = QStringLiteral("root\\settings\\misc\\factory");

// The pedal answers a token it takes with "token … y".
bool tokenAccepted(const QString &reply)
{
    const QString trimmed = reply.trimmed();
    return trimmed.startsWith(QStringLiteral("token ")) && trimmed.endsWith(QStringLiteral(" y"));
}

// Reads the Wi-Fi name and state back to back, with nothing else between them on the link.
QCoro::Task<ZarvoTree> readWifiNodes(ZarvoSend send)
{
    ZarvoNodeMap nodes;
    const QStringList paths = {kWifiNamePath, kWifiStatePath};
    for (const QString &path : paths) {
        const ZarvoTree read = ZarvoTree::parse(co_await send(QStringLiteral("browse ") + path));
        for (const ZarvoNode &node : read.nodes())
            nodes.insert(node);
    }
    co_return ZarvoTree(std::move(nodes), {});
}

} // namespace

QCoro::Task<ZarvoTree> QuintavellorUsbService::readSettings()
{
    if (closed || failed)
        throw connectionClosed();
    QPointer<QuintavellorUsbService> self(this);
    ZarvoNodeMap nodes;
    QStringList rejected;
    try {
        const QStringList roots = settingsRoots() + extraSettingsRoots;
        for (const QString &root : roots) {
            if (!has(root))
                continue;
            const ZarvoBrowseList reply = co_await client->browseList(root);
            if (!self)
                throw connectionClosed();
            for (const ZarvoNode &node : reply.tree.nodes())
                nodes.insert(node);
            rejected += reply.tree.invalid();
        }
    } catch (...) {
        if (self)
            _fail(std::current_exception());
        throw;
    }
    const ZarvoTree tree(std::move(nodes), std::move(rejected));
    settingsTree = tree;

    bool globalsChanged = false;
    for (const ZarvoNode &cached : ZarvoNodeMap(globalNodes)) {
        const ZarvoNode *fresh = tree.node(cached.path());
        if (!fresh)
            continue;
        globalsChanged = globalsChanged || !_same(fresh->value().value_or(Json()), cached.value().value_or(Json()));
        globalNodes.insert(*fresh);
    }
    _publishMeterValues();
    if (globalsChanged && !closed && !failed)
        _publish();
    // While a join runs, only the join shows the Wi-Fi state.
    if (!joiningWifi)
        _updateWifi(tree);
    co_return tree;
}

Json QuintavellorUsbService::checkedSetting(const ZarvoNode &node, const Json &value)
{
    if (node.isFloat()) {
        const std::optional<double> min = node.min();
        const std::optional<double> max = node.max();
        if (!value.is_number() || !std::isfinite(value.get<double>()) || !min || !max || value.get<double>() < *min
            || value.get<double>() > *max)
            throw ArgumentError(l10n::tr("Value out of range for {0}", node.name()));
        return Json(value.get<double>());
    }
    if (node.type() == QStringLiteral("enum")) {
        if (!value.is_string() || !node.options().contains(json::valueText(value)))
            throw ArgumentError(l10n::tr("Invalid option for {0}", node.name()));
        return value;
    }
    if (!value.is_string())
        throw ArgumentError(l10n::tr("Text required for {0}", node.name()));
    static const QRegularExpression colour(QStringLiteral("^[0-9a-fA-F]{6}$"));
    if (json::stringMember(node.meta(), "item_type") == QStringLiteral("color")
        && !colour.match(json::valueText(value)).hasMatch())
        throw ArgumentError(l10n::tr("Invalid color for {0}: {1}", node.name(), json::valueText(value)));
    return value;
}

QCoro::Task<ZarvoTree> QuintavellorUsbService::writeSetting(QString path, Json value)
{
    ++editCounter;
    const ZarvoNode *found = settingsTree ? settingsTree->node(path) : nullptr;
    if (!found || !canWriteSetting(*found))
        throw StateError(l10n::tr("This setting can’t be changed: {0}", path));
    const ZarvoNode node = *found;
    const Json sent = checkedSetting(node, value);
    QPointer<QuintavellorUsbService> self(this);
    if (json::stringMember(node.meta(), "item_type") == QStringLiteral("color")) {
        co_await client->writeChecked(path, sent, false);
        const ZarvoTree read = co_await client->browse(path);
        const ZarvoNode *back = read.node(path);
        const QString returned = back && back->value() ? json::valueText(*back->value()) : QString();
        if (returned.toLower() != json::valueText(sent).toLower())
            throw ZarvoRejected(l10n::tr("The pedal did not accept the color: it returned {0}.", returned));
    } else {
        co_await client->writeChecked(path, sent);
    }
    if (!self)
        throw connectionClosed();
    co_return co_await readSettings();
}

bool QuintavellorUsbService::passwordSet() const
{
    return settingsTree && holdsPassword(*settingsTree);
}

bool QuintavellorUsbService::holdsPassword(const ZarvoTree &tree)
{
    const ZarvoNode *node = tree.node(kPassword);
    const std::optional<QString> password = node ? json::stringMember(node->meta(), "value") : std::nullopt;
    return password && !password->isEmpty();
}

bool QuintavellorUsbService::locked() const
{
    return !unlocked && (settingsTree ? passwordSet() : passwordAtStart);
}

QCoro::Task<> QuintavellorUsbService::setPassword(QString password)
{
    if (!password.isEmpty()) {
        if (const std::optional<QString> problem = passwordError(password))
            throw ArgumentError(*problem);
    }
    QPointer<QuintavellorUsbService> self(this);
    // Not read back: the unlock that follows is the check.
    co_await client->writeChecked(kPassword, Json(json::toStd(password)), false);
    if (!self)
        throw connectionClosed();
    if (!password.isEmpty()) {
        const bool accepted = co_await unlock(password);
        if (!self)
            throw connectionClosed();
        if (!accepted)
            throw StateError(l10n::tr("The password was sent but the pedal does not accept it for unlocking. If "
                                      "changes stop arriving, remove it with Zarvo-Control."));
    } else {
        unlocked = false;
    }
    co_await readSettings();
}

QCoro::Task<bool> QuintavellorUsbService::unlock(QString password)
{
    const QString command = QStringLiteral("token ") + password;
    // A password the framing cannot carry never reaches the link: a framing failure there would
    // end the client. Every such password (a line break, a NUL, thousands of bytes) is also one
    // that passwordError refuses.
    try {
        encodeZarvoCommand(command);
    } catch (const ArgumentError &) {
        throw ArgumentError(passwordError(password).value());
    }
    QPointer<QuintavellorUsbService> self(this);
    const QString reply = co_await client->command(command);
    const bool accepted = tokenAccepted(reply);
    if (self)
        unlocked = accepted;
    co_return accepted;
}

bool QuintavellorUsbService::hasFactoryReset() const
{
    const ZarvoNode *node = _globalNode(kFactory);
    return (node && node->type() == QStringLiteral("action")) || knownPaths.contains(kFactory);
}

QCoro::Task<> QuintavellorUsbService::factoryReset()
{
    if (!hasFactoryReset())
        throw StateError(l10n::tr("This pedal has no factory reset."));
    if (!backupConfirmedAt || m_clock->nowMs() - *backupConfirmedAt > backupValidMs)
        throw StateError(l10n::tr("Save a full backup of the pedal first."));
    if (closed || failed)
        throw connectionClosed();
    backupConfirmedAt.reset();
    log(QStringLiteral("factory reset requested"));
    QPointer<QuintavellorUsbService> self(this);
    try {
        co_await _looseWrite(QStringLiteral("write ") + kFactory + QStringLiteral(R"(:{"value":"run"})"));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (self)
            log(QStringLiteral("factory reset: ") + errorText(error));
        // A pedal that resets drops the link: the command went out.
        if (self && client->closed())
            co_return;
        std::rethrow_exception(error);
    }
}

qint64 QuintavellorUsbService::confirmBackupSaved()
{
    const qint64 now = m_clock->nowMs();
    backupConfirmedAt = now;
    return now;
}

QCoro::Task<WifiStatus> QuintavellorUsbService::refreshWifiStatus()
{
    if (closed || failed || joiningWifi || !has(kWifiPath))
        co_return m_wifi.value();
    QPointer<QuintavellorUsbService> self(this);
    try {
        if (has(kWifiNamePath) && has(kWifiStatePath)) {
            auto reading = client->listTransfer(&readWifiNodes);
            const ZarvoTree tree = co_await std::move(reading);
            if (!self)
                co_return WifiStatus{};
            if (!closed && !joiningWifi)
                _updateWifi(tree);
        } else {
            const ZarvoBrowseList reply = co_await client->browseList(kWifiPath);
            if (!self)
                co_return WifiStatus{};
            if (!closed) {
                for (const QString &path : reply.tree.nodes().paths())
                    knownPaths.insert(path);
                if (!joiningWifi)
                    _updateWifi(reply.tree);
            }
        }
    } catch (...) {
        if (!self)
            co_return WifiStatus{};
        if (!closed && client->closed())
            _fail(std::make_exception_ptr(connectionClosed()));
    }
    co_return m_wifi.value();
}

void QuintavellorUsbService::_updateWifi(const ZarvoTree &tree)
{
    const ZarvoNode *stateNode = tree.node(kWifiStatePath);
    const std::optional<QString> stateText = stateNode ? json::stringMember(stateNode->meta(), "value") : std::nullopt;
    const std::optional<WifiState> state = stateText ? _wifiState(*stateText) : std::nullopt;
    if (!state)
        return;
    QString name;
    const ZarvoNode *nameNode = tree.node(kWifiNamePath);
    if (nameNode && (*state == WifiState::connected || *state == WifiState::connecting))
        name = json::stringMember(nameNode->meta(), "value").value_or(QString());
    m_wifi.set(WifiStatus{name, *state});
}

std::optional<WifiState> QuintavellorUsbService::_wifiState(const QString &text)
{
    static const QList<std::pair<QString, WifiState>> states = {
        {QStringLiteral("CONNECTED"), WifiState::connected},
        {QStringLiteral("CONNECTING"), WifiState::connecting},
        {QStringLiteral("DISCONNECTING"), WifiState::disconnecting},
        {QStringLiteral("DISCONNECTED"), WifiState::disconnected},
        {QStringLiteral("DISABLED"), WifiState::disabled},
    };
    for (const auto &[name, state] : states)
        if (name == text)
            return state;
    return std::nullopt;
}
