#include "await_task.h"
#include "pedal_sim/pty_front.h"
#include "pedal_sim_support.h"
#include "serial_ports.h"
#include "services/app_paths.h"
#include "services/net_transport_io.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "services/usb_serial_io.h"

#include <QDir>
#include <QTest>

using namespace pedalsim;

namespace {

using Session = QuintavellorUsbService;

const QString kDrive = QStringLiteral("root\\app\\drive");
const QString kDriveGain = QStringLiteral("root\\app\\drive\\gain");
constexpr int kPatienceMs = 15000;

QString describe(const DeviceEventPtr &event)
{
    if (dynamic_cast<const LiveSnapshot *>(event.get()))
        return QStringLiteral("LiveSnapshot");
    if (dynamic_cast<const DeviceFailure *>(event.get()))
        return QStringLiteral("DeviceFailure");
    if (dynamic_cast<const LinkLost *>(event.get()))
        return QStringLiteral("LinkLost");
    return QStringLiteral("other");
}

std::optional<double> driveGain(const DeviceEventPtr &event)
{
    const auto *live = dynamic_cast<const LiveSnapshot *>(event.get());
    if (!live)
        return std::nullopt;
    for (const Block &block : live->snapshot.blocks)
        if (block.nodePath == kDrive)
            for (const Param &param : block.params)
                if (param.name == QStringLiteral("Drive"))
                    return param.value;
    return std::nullopt;
}

} // namespace

Q_DECLARE_METATYPE(Transport)

// The live session over the real links, against the simulated pedal: on the network (TCP on
// 127.0.0.1) and on a USB serial port (a pseudo-terminal behind the port name COM7).
class TestQuintavellorLinks : public QObject
{
    Q_OBJECT

    std::unique_ptr<PedalEngine> m_pedal;
    std::unique_ptr<TcpFront> m_network;
    std::unique_ptr<TestPortFolder> m_ports;
    std::unique_ptr<PtyFront> m_serial;
    std::unique_ptr<Session> m_session;
    QObject m_context;
    QList<DeviceEventPtr> m_events;

    std::shared_ptr<ZarvoTransport> openLink(Transport transport)
    {
        if (transport == Transport::wifi) {
            m_network = std::make_unique<TcpFront>(m_pedal.get());
            if (!m_network->listen(QHostAddress::LocalHost, 0))
                return nullptr;
            auto opened = awaitTask(openTcp(QStringLiteral("127.0.0.1"), m_network->port()));
            return opened.ok() ? *opened.value : nullptr;
        }
        m_ports = std::make_unique<TestPortFolder>();
        m_serial = std::make_unique<PtyFront>(m_pedal.get());
        if (!m_serial->open(QDir(m_ports->path()).filePath(QStringLiteral("COM7"))))
            return nullptr;
        auto opened = awaitTask(openUsbPort(QStringLiteral("COM7"), {.settleMs = 0}));
        return opened.ok() ? *opened.value : nullptr;
    }

    // The pedal goes away: it leaves the network, or its cable is pulled half-way through a reply.
    void dropLink(Transport transport)
    {
        if (transport == Transport::wifi)
            m_network->disconnectAll();
        else
            m_pedal->addFault(Fault::parse(QStringLiteral("close")));
    }

    QStringList eventTexts() const
    {
        QStringList texts;
        for (const DeviceEventPtr &event : m_events)
            texts << describe(event);
        return texts;
    }

private Q_SLOTS:
    void initTestCase() { app_paths::overrideProgramDir(qEnvironmentVariable("BREVADO_BIN_DIR")); }
    void cleanupTestCase() { app_paths::overrideProgramDir(QString()); }

    void cleanup()
    {
        if (m_session)
            m_session->dispose();
        m_session.reset();
        m_events.clear();
        m_serial.reset();
        m_ports.reset();
        m_network.reset();
        m_pedal.reset();
    }

    void aWholeSession_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::newRow("TCP") << Transport::wifi;
        QTest::newRow("USB serial") << Transport::usb;
    }

    void aWholeSession()
    {
        QFETCH(Transport, transport);
        m_pedal = simtest::realisticPedal();
        const std::shared_ptr<ZarvoTransport> link = openLink(transport);
        QVERIFY(link);
        DeviceInfo info;
        info.name = QStringLiteral("Stage left");
        info.model = QStringLiteral("Quintavellor PRO");
        info.live = true;
        m_session = std::make_unique<Session>(std::make_unique<ZarvoClient>(link, 35000), info,
                                              Session::pollIntervalFor(transport), std::nullopt, transport);
        QObject::connect(
            m_session.get(), &DeviceService::events, &m_context, [this](DeviceEventPtr event) { m_events << event; },
            Qt::QueuedConnection);

        // Connect: the first full read gives the whole chain, with the lists behind its choices.
        const auto snapshot = awaitTask(m_session->fetchSnapshot());
        QVERIFY2(snapshot.ok(), qPrintable(snapshot.errorText()));
        QCOMPARE(snapshot.value->blocks.size(), 9);
        QCOMPARE(snapshot.value->blocks.at(2).types, (QStringList{"Green Wasp", "Goldfinch"}));
        QCOMPARE(snapshot.value->presets.at(snapshot.value->current).name, QStringLiteral("Clean Sparkle"));
        QVERIFY(m_session->quality().value().transport == transport);

        // A knob turned on the pedal itself reaches the app with the next poll of its block.
        m_session->focusPath = kDrive;
        m_pedal->setValue(kDriveGain, 0.8);
        QTRY_VERIFY_WITH_TIMEOUT(!m_events.isEmpty() && driveGain(m_events.last()) == 8.0, kPatienceMs);
        QCOMPARE(eventTexts(), QStringList{"LiveSnapshot"});
        QVERIFY(m_session->presetEdited);

        // The link drops: one last snapshot, the failure, the lost link; nothing follows.
        m_events.clear();
        dropLink(transport);
        QTRY_VERIFY_WITH_TIMEOUT(eventTexts().contains(QStringLiteral("LinkLost")), kPatienceMs);
        QTest::qWait(4 * Session::pollIntervalFor(transport));
        QCOMPARE(eventTexts(), (QStringList{"LiveSnapshot", "DeviceFailure", "LinkLost"}));
        QVERIFY(m_session->failed);
        QVERIFY(m_session->client->closed());
        QVERIFY(!static_cast<const DeviceFailure *>(m_events.at(1).get())->message.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestQuintavellorLinks)
#include "tst_quintavellor_links.moc"
