// Settings of the live session beyond the effect chain; here the pedal's Wi-Fi state, which the
// poll reads every 10 s when the pedal has Wi-Fi.

#include "services/quintavellor_usb/quintavellor_service.h"

namespace {

const QString kWifi = QStringLiteral("root\\sys\\wifi");
const QString kWifiName = QStringLiteral("root\\sys\\wifi\\ssid");
const QString kWifiState = QStringLiteral("root\\sys\\wifi\\state");

// Reads the Wi-Fi name and state back to back, with nothing else between them on the link.
QCoro::Task<ZarvoTree> readWifiNodes(ZarvoSend send)
{
    ZarvoNodeMap nodes;
    const QStringList paths = {kWifiName, kWifiState};
    for (const QString &path : paths) {
        const ZarvoTree read = ZarvoTree::parse(co_await send(QStringLiteral("browse ") + path));
        for (const ZarvoNode &node : read.nodes())
            nodes.insert(node);
    }
    co_return ZarvoTree(std::move(nodes), {});
}

} // namespace

QCoro::Task<WifiStatus> QuintavellorUsbService::refreshWifiStatus()
{
    if (closed || failed || joiningWifi || !has(kWifi))
        co_return m_wifi.value();
    QPointer<QuintavellorUsbService> self(this);
    try {
        if (has(kWifiName) && has(kWifiState)) {
            auto reading = client->listTransfer(&readWifiNodes);
            const ZarvoTree tree = co_await std::move(reading);
            if (!self)
                co_return WifiStatus{};
            if (!closed && !joiningWifi)
                _updateWifi(tree);
        } else {
            const ZarvoBrowseList reply = co_await client->browseList(kWifi);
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
            _fail(std::make_exception_ptr(StateError(l10n::tr("Connection closed"))));
    }
    co_return m_wifi.value();
}

void QuintavellorUsbService::_updateWifi(const ZarvoTree &tree)
{
    const ZarvoNode *stateNode = tree.node(kWifiState);
    const std::optional<QString> stateText = stateNode ? json::stringMember(stateNode->meta(), "value") : std::nullopt;
    const std::optional<WifiState> state = stateText ? _wifiState(*stateText) : std::nullopt;
    if (!state)
        return;
    QString name;
    const ZarvoNode *nameNode = tree.node(kWifiName);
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
