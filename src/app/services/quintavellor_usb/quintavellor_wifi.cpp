// Joining the real pedal to a Wi-Fi network: writing a network name and password (or using the
// network the pedal stores) and following the pedal's state until it has joined. While a join
// runs, `wifi` shows its progress and the session's own Wi-Fi state reads stand still.

#include "services/quintavellor_usb/quintavellor_service.h"
#include "services/quintavellor_usb/session_shared.h"

#include <QRegularExpression>
#include <QScopeGuard>

namespace {

const QString kSys = QStringLiteral("root\\sys");
const QString kWifiPassword = QStringLiteral("root\\sys\\wifi\\password");

bool holdsPath(const ZarvoTree &tree, const QString &path)
{
    if (tree.node(path))
        return true;
    const QString folder = path + u'\\';
    const QStringList paths = tree.nodes().paths();
    return std::any_of(paths.cbegin(), paths.cend(), [&folder](const QString &p) { return p.startsWith(folder); });
}

std::optional<QString> textAt(const ZarvoTree &tree, const QString &path)
{
    const ZarvoNode *node = tree.node(path);
    return node ? json::stringMember(node->meta(), "value") : std::nullopt;
}

// The write line of one credential: for firmware that stores credentials literally, the text
// between double quotes as it stands (a double quote was refused before); else a JSON string.
QString credentialLine(const QString &path, const QString &text, bool literal)
{
    Json payload = Json::object();
    payload["value"] = json::toStd(text);
    const QString form =
        literal ? QStringLiteral(R"({"value":")") + text + QStringLiteral(R"("})") : json::text(payload);
    return QStringLiteral("write ") + path + u':' + form;
}

// Writes the password and then the name as one transfer, so nothing comes between them. A reply
// is taken when it is blank or holds the path written; else firmware with literal credentials
// gets one more chance through a read of the node.
QCoro::Task<> writeCredentials(QString name, QString password, bool literal, ZarvoSend send)
{
    const QList<std::pair<QString, QString>> writes = {{kWifiPassword, password}, {kWifiNamePath, name}};
    for (const auto &[path, text] : writes) {
        const QString reply = co_await send(credentialLine(path, text, literal));
        if (reply.trimmed().isEmpty() || ZarvoTree::parse(reply).node(path))
            continue;
        if (!literal)
            throw unexpectedReply();
        const ZarvoTree read = ZarvoTree::parse(co_await send(QStringLiteral("browse ") + path));
        if (textAt(read, path) != text)
            throw unexpectedReply();
    }
}

} // namespace

QCoro::Task<WifiJoin> QuintavellorUsbService::joinWifi(QString ssid, QString password)
{
    co_return co_await _joinWifi(ssid, password);
}

QCoro::Task<WifiJoin> QuintavellorUsbService::joinSavedWifi(QString ssid)
{
    co_return co_await _joinWifi(ssid, std::nullopt);
}

QCoro::Task<std::optional<QString>> QuintavellorUsbService::savedWifiNetwork()
{
    if (closed || failed || !has(kWifiPath))
        co_return std::nullopt;
    QPointer<QuintavellorUsbService> self(this);
    try {
        const ZarvoBrowseList reply = co_await client->browseList(kWifiPath);
        if (!self || closed)
            co_return std::nullopt;
        for (const QString &path : reply.tree.nodes().paths())
            knownPaths.insert(path);
        if (!joiningWifi)
            _updateWifi(reply.tree);
        const std::optional<QString> name = textAt(reply.tree, kWifiNamePath);
        if (name && !name->isEmpty())
            co_return name;
    } catch (...) {
        // Every problem reads as no stored network.
    }
    co_return std::nullopt;
}

QCoro::Task<WifiJoin> QuintavellorUsbService::_joinWifi(QString name, std::optional<QString> password)
{
    if (closed || failed || joiningWifi || name.isEmpty())
        co_return WifiJoin::failed;
    if (password && (wifiNameError(name, &m_info) || wifiPasswordError(*password, !password->isEmpty(), &m_info)))
        co_return WifiJoin::failed;

    joiningWifi = true;
    QPointer<QuintavellorUsbService> self(this);
    WifiJoin result = WifiJoin::failed;
    try {
        result = co_await _joinSteps(name, password);
    } catch (...) {
        if (self && !closed && client->closed())
            _fail(std::make_exception_ptr(connectionClosed()));
        result = WifiJoin::failed;
    }
    if (self)
        joiningWifi = false;
    co_return result;
}

QCoro::Task<WifiJoin> QuintavellorUsbService::_joinSteps(QString name, std::optional<QString> password)
{
    QPointer<QuintavellorUsbService> self(this);
    const bool literal = m_info.supportsLiteralWifiCredentials();
    const auto gone = [&self, this] { return !self || closed; };

    if (!has(kWifiPath)) {
        if (!has(kSys))
            co_return WifiJoin::unavailable;
        const ZarvoBrowseList system = co_await client->browseList(kSys);
        if (gone())
            co_return WifiJoin::failed;
        if (!holdsPath(system.tree, kWifiPath))
            co_return WifiJoin::unavailable;
    }
    const ZarvoBrowseList folder = co_await client->browseList(kWifiPath);
    if (gone())
        co_return WifiJoin::failed;
    const ZarvoTree &tree = folder.tree;
    if (!tree.node(kWifiNamePath) || !tree.node(kWifiPassword) || !tree.node(kWifiStatePath))
        co_return WifiJoin::unavailable;
    if (!password && textAt(tree, kWifiNamePath) != name)
        co_return WifiJoin::unavailable; // a saved join only works for the stored network
    _updateWifi(tree);
    const std::optional<QString> stateText = textAt(tree, kWifiStatePath);
    if (!stateText || !_wifiState(*stateText))
        co_return WifiJoin::unavailable;
    const WifiStatus shown = m_wifi.value();
    if (shown.state == WifiState::disabled)
        co_return WifiJoin::disabled;
    if (shown.connected() && shown.ssid == name && (!password || textAt(tree, kWifiPassword) == *password))
        co_return WifiJoin::joined;
    const bool wasConnected = shown.connected();

    if (password) {
        try {
            const auto job = [name, secret = *password, literal](ZarvoSend send) {
                return writeCredentials(name, secret, literal, send);
            };
            auto transfer = client->listTransfer(job);
            co_await std::move(transfer);
        } catch (...) {
            if (!self || client->closed())
                throw;
            co_return WifiJoin::failed;
        }
        if (gone())
            co_return WifiJoin::failed;
    }
    const ZarvoBrowseList stored = co_await client->browseList(kWifiNamePath);
    if (gone() || textAt(stored.tree, kWifiNamePath) != name)
        co_return WifiJoin::failed;
    if (literal && password) {
        const ZarvoBrowseList secret = co_await client->browseList(kWifiPassword);
        if (gone())
            co_return WifiJoin::failed;
        // A masked or empty password passes: the pedal need not show it.
        static const QRegularExpression masked(QStringLiteral(R"(^\*+$)"));
        const std::optional<QString> kept = textAt(secret.tree, kWifiPassword);
        if (kept && !kept->isEmpty() && !masked.match(*kept).hasMatch() && *kept != *password)
            co_return WifiJoin::failed;
    }

    m_wifi.set(WifiStatus{name, WifiState::connecting});
    // Counted from the moment the pedal took the new values; the timer only marks the join.
    const auto timedOut = std::make_shared<bool>(false);
    Timer *timer = m_clock->createTimer(this);
    timer->setSingleShot(true);
    connect(timer, &Timer::timeout, this, [timedOut] { *timedOut = true; });
    timer->start(int(isQuintavellorPro() ? proJoinTimeoutMs : joinTimeoutMs));
    const auto stopTimer = qScopeGuard([timer = QPointer<Timer>(timer)] {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    });

    bool seenNotConnected = !wasConnected;
    for (;;) {
        if (*timedOut)
            co_return WifiJoin::notConnected;
        co_await m_clock->delay(joinReadEveryMs);
        if (!self || closed || failed)
            co_return WifiJoin::failed;
        if (*timedOut)
            co_return WifiJoin::notConnected;
        const ZarvoBrowseList read = co_await client->browseList(kWifiStatePath);
        if (gone())
            co_return WifiJoin::failed;
        const std::optional<QString> text = textAt(read.tree, kWifiStatePath);
        const std::optional<WifiState> state = text ? _wifiState(*text) : std::nullopt;
        if (!state)
            co_return WifiJoin::unavailable;
        if (*state != WifiState::connected) {
            seenNotConnected = true;
            m_wifi.set(WifiStatus{*state == WifiState::connecting ? name : QString(), *state});
            if (*state == WifiState::disabled)
                co_return WifiJoin::disabled;
            continue;
        }
        if (!seenNotConnected)
            continue; // still the network it was on before
        const ZarvoBrowseList joined = co_await client->browseList(kWifiNamePath);
        if (gone() || textAt(joined.tree, kWifiNamePath) != name)
            co_return WifiJoin::failed;
        m_wifi.set(WifiStatus{name, WifiState::connected});
        co_return WifiJoin::joined;
    }
}
