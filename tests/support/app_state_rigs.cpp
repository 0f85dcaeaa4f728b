#include "app_state_rigs.h"

#include "services/net_transport_io.h"

#include <QRegularExpression>

namespace simtest {

namespace {

// Finds nothing by itself; connects the one simulated pedal on the network.
class NetworkPedalManager final : public DeviceManager
{
public:
    NetworkPedalManager(quint16 port, Clock *clock) : m_port(port), m_clock(clock) { }

    Observable<QList<DeviceInfo>> &found() override { return m_found; }
    Observable<bool> &scanning() override { return m_scanning; }
    Observable<std::optional<AppRelease>> &appUpdate() override { return m_appUpdate; }
    void startScan() override { }
    QCoro::Task<DeviceServicePtr> connect(DeviceInfo device, Transport transport) override
    {
        Clock *clock = m_clock;
        // A pedal listed as on the network here, "wifi:127.0.0.1:<port>", is there; any other is the rig's.
        const QString here = QStringLiteral("wifi:127.0.0.1:");
        const quint16 port = device.key.startsWith(here) ? quint16(device.key.mid(here.size()).toUInt()) : m_port;
        const std::shared_ptr<ZarvoTransport> link = co_await openTcp(QStringLiteral("127.0.0.1"), port);
        co_return makeServicePtr<DeviceService>(new QuintavellorUsbService(
            std::make_unique<ZarvoClient>(link, 35000), std::move(device),
            QuintavellorUsbService::pollIntervalFor(transport), std::nullopt, transport, clock));
    }
    void dispose() override { }

private:
    quint16 m_port;
    Clock *m_clock;
    Observable<QList<DeviceInfo>> m_found;
    Observable<bool> m_scanning{false};
    Observable<std::optional<AppRelease>> m_appUpdate;
};

// The services the app state dropped are deleted on the event loop and close their links on
// the rig's clock.
void letServicesGo()
{
    for (int i = 0; i < 3; ++i) {
        FakeClock::settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

QList<Block> chainOf(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^([^!@]+)(!?)(?:@(\d+)\.(\d+))?$)"));
    QList<Block> blocks;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = pattern.match(word);
        if (!match.hasMatch())
            qFatal("not a block: %s", qPrintable(word));
        const Param level{.name = QStringLiteral("Level"), .value = 5, .min = 0, .max = 10, .defaultValue = 5};
        blocks.append(Block{.name = match.captured(1),
                            .params = {level},
                            .on = true,
                            .fixed = !match.captured(2).isEmpty(),
                            .group = match.captured(3).toLongLong(),
                            .path = match.captured(4).toLongLong()});
    }
    return blocks;
}

QString describe(const QList<Block> &blocks)
{
    QStringList words;
    for (const Block &block : blocks) {
        QString word = block.name + (block.fixed ? QStringLiteral("!") : QString());
        if (block.group != 0 || block.path != 0)
            word += QStringLiteral("@%1.%2").arg(block.group).arg(block.path);
        words.append(word);
    }
    return words.join(QLatin1Char(' '));
}

QStringList namesOf(const QList<Block> &blocks)
{
    QStringList names;
    for (const Block &block : blocks)
        names.append(block.name);
    return names;
}

QString routerOf(const QByteArray &value)
{
    const Json row = json::parse(value).at(0);
    QStringList shown;
    for (std::size_t i = 0; i < row.size(); i += 2) {
        const QString path = json::valueText(row.at(i)).section(QLatin1Char('\\'), -1);
        if (path.isEmpty())
            continue;
        shown.append((i > 0 ? json::valueText(row.at(i - 1)) + QLatin1Char(' ') : QString()) + path);
    }
    return shown.join(QLatin1Char(' '));
}

// ---- the demo ----

DemoRig::DemoRig() : state(new MockDeviceManager(&clock), &clock)
{
    Running<DeviceSessionPtr> connecting = startTask(state.connect(demoPedals().first(), Transport::usb));
    clock.advance(MockDeviceManager::connectDelayMs + 200);
    session = connecting.wait(2000).value.value_or(nullptr);
    if (!session)
        qFatal("the demo pedal did not connect");
}

DemoRig::~DemoRig()
{
    state.dispose();
    letServicesGo();
}

void DemoRig::advance(qint64 ms)
{
    clock.advance(ms);
    FakeClock::settle();
}

MockDeviceService &DemoRig::pedal() const
{
    return *static_cast<MockDeviceService *>(session->service.get());
}

DeviceSnapshot DemoRig::pedalState()
{
    Running<DeviceSnapshot> reading = startTask(pedal().fetchSnapshot());
    advance();
    return *reading.wait(2000).value;
}

// ---- the real pedal ----

PedalRig::PedalRig(const std::function<void(pedalsim::PedalTree &tree)> &prepare)
    : pedal(realisticTree(prepare)), state(new NetworkPedalManager(pedal.port(), &clock), &clock)
{
    state.log = [this](const QString &line) { logged.append(line); };
    session = awaitTask(state.connect(proInfo()), 30000).value.value_or(nullptr);
    if (!session || !session->pedal())
        qFatal("the simulated pedal did not connect");
    service = session->pedal();
    advance(0);
    mark();
}

DeviceSessionPtr PedalRig::connectAlso(const NetworkPedal &other)
{
    DeviceInfo info = proInfo();
    info.key = QStringLiteral("wifi:127.0.0.1:") + QString::number(other.port());
    info.name = QStringLiteral("Stage right");
    const DeviceSessionPtr added = awaitTask(state.connect(info), 30000).value.value_or(nullptr);
    if (!added || !added->pedal())
        qFatal("the second simulated pedal did not connect");
    if (!LiveSession::waitFor([&] { return sessionIdle(*added->pedal()); }))
        qWarning("the second session's link work did not end");
    LiveSession::settle();
    return added;
}

PedalRig::~PedalRig()
{
    state.dispose();
    letServicesGo();
}

void PedalRig::advance(qint64 ms)
{
    clock.advance(ms);
    if (!LiveSession::waitFor([this] { return sessionIdle(*service); }))
        qWarning("the session's link work did not end");
    LiveSession::settle();
}

} // namespace simtest
