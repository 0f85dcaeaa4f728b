#include "await_task.h"
#include "fake_clock.h"
#include "firmware_image.h"
#include "manager_platform.h"
#include "pedal_sim/pty_front.h"
#include "pedal_sim/tcp_front.h"
#include "pedal_sim/update_commands.h"
#include "pedal_sim_support.h"
#include "serial_ports.h"
#include "services/app_paths.h"
#include "services/net_transport_io.h"
#include "services/quintavellor_usb/quintavellor_firmware.h"
#include "services/quintavellor_usb/quintavellor_manager.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "services/usb_serial_io.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

using namespace pedalsim;

Q_DECLARE_METATYPE(Transport)

namespace {

using Manager = QuintavellorUsbManager;
using Session = QuintavellorUsbService;

const QString kPassword = QStringLiteral("s3cret!");

// A firmware image for the pedal, 3 pieces' worth more than the smallest size.
QByteArray firmwareImage()
{
    return simtest::firmwareImage(Session::minFirmwareBytes + 3 * 4000);
}

} // namespace

// A firmware update end to end: the simulated pedal started in update mode, found and connected by
// the pedal manager over a USB port (a pseudo-terminal) or TCP, its password, a stop midway and a
// piece it refuses.
class TestQuintavellorFirmwareLinks : public QObject
{
    Q_OBJECT

    std::unique_ptr<PedalEngine> m_pedal;
    std::shared_ptr<UpdateRecord> m_record;
    std::unique_ptr<TestPortFolder> m_ports;
    std::unique_ptr<PtyFront> m_serial;
    std::unique_ptr<TcpFront> m_network;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<Manager> m_manager;
    DeviceServicePtr m_service;
    QList<qint64> m_progress;

    // The pedal in update mode on the link, and a session with it through the manager.
    Session *connectPedal(Transport transport, UpdateSettings settings)
    {
        m_pedal = std::make_unique<PedalEngine>(PedalTree::fromFile(simtest::fixturePath("update_mode.txt")));
        m_record = addUpdateCommands(*m_pedal, settings);
        Manager::Platform platform;
        if (transport == Transport::usb) {
            m_ports = std::make_unique<TestPortFolder>();
            m_serial = std::make_unique<PtyFront>(m_pedal.get());
            if (!m_serial->open(QDir(m_ports->path()).filePath(QStringLiteral("COM6"))))
                return nullptr;
            platform.listPortTargets = [] { return listPortsWithDrivers({}, QStringLiteral("CDC-ACM")); };
            platform.discover = []() -> QCoro::Task<QList<DiscoveredPedal>> { co_return QList<DiscoveredPedal>(); };
        } else {
            m_network = std::make_unique<TcpFront>(m_pedal.get());
            if (!m_network->listen(QHostAddress::LocalHost, 0))
                return nullptr;
            platform.listPortTargets = []() -> QCoro::Task<UsbPortTargets> { co_return UsbPortTargets(); };
            platform.discover = [pedal = QPointer<TcpFront>(m_network.get())] { return findOnNetwork({pedal}); };
        }
        const auto open = [](QString port, bool lines, int) {
            return openUsbPort(std::move(port), {.controlLines = lines, .settleMs = 0});
        };
        platform.openProbe = open;
        platform.openSession = open;
        platform.openTcp = [](QString host, int port) { return openTcp(std::move(host), port); };
        platform.bluetooth = false;
        m_clock = std::make_unique<FakeClock>();
        platform.clock = m_clock.get();
        m_manager = std::make_unique<Manager>(platform);
        m_manager->log = [](const QString &) {};

        if (!awaitTask(m_manager->startScan(true)).ok() || m_manager->found().value().size() != 1)
            return nullptr;
        const DeviceInfo found = m_manager->found().value().first();
        const auto connected = awaitTask(m_manager->connect(found, transport), 30000);
        if (!connected.ok()) {
            qWarning() << "connect:" << connected.errorText();
            return nullptr;
        }
        m_service = *connected.value;
        auto *session = dynamic_cast<Session *>(m_service.get());
        const auto detected = awaitTask(session->detectUpdateMode());
        return detected.ok() && *detected.value ? session : nullptr;
    }

    QString unlock(Session *session, const QString &password)
    {
        const auto reply = awaitTask(session->client->command(QStringLiteral("token ") + password));
        return reply.ok() ? reply.value->trimmed() : reply.errorText();
    }

    Outcome<void> send(Session *session, const QByteArray &image, int stopAfterPieces = -1)
    {
        m_progress.clear();
        auto cancelled = [this, stopAfterPieces] {
            return stopAfterPieces >= 0 && m_progress.size() > stopAfterPieces;
        };
        auto onProgress = [this](qint64 confirmed, qint64) { m_progress << confirmed; };
        return awaitTask(session->sendFirmware(image, cancelled, onProgress), 60000);
    }

private Q_SLOTS:
    void initTestCase() { app_paths::overrideProgramDir(qEnvironmentVariable("BREVADO_BIN_DIR")); }
    void cleanupTestCase() { app_paths::overrideProgramDir(QString()); }

    void cleanup()
    {
        if (m_service)
            m_service->dispose();
        m_service.reset();
        m_manager.reset();
        m_clock.reset();
        m_serial.reset();
        m_network.reset();
        m_ports.reset();
        m_record.reset();
        m_pedal.reset();
    }

    void overEachLink_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::newRow("USB serial") << Transport::usb;
        QTest::newRow("TCP") << Transport::wifi;
    }

    void overEachLink()
    {
        QFETCH(Transport, transport);
        Session *session = connectPedal(transport, {.password = kPassword});
        QVERIFY(session);
        QCOMPARE(session->updateExtension.value_or(QString()), QStringLiteral("qvupd"));
        const QByteArray image = firmwareImage();

        // Without the password, and with a wrong one, the pedal does not start.
        QVERIFY(send(session, image).failedWith<FirmwarePasswordNeeded>());
        QCOMPARE(unlock(session, QStringLiteral("wrong")), QStringLiteral("token n"));
        const auto refused = send(session, image);
        QVERIFY(refused.failedWith<FirmwarePasswordNeeded>());
        QCOMPARE(
            refused.errorText(),
            QStringLiteral("The pedal did not start the update. If the pedal has a password, enter it and try again."));
        QCOMPARE(m_record->refusedStarts, 2);
        QVERIFY(m_progress.isEmpty());

        // Unlocked: stopped after two pieces, nothing more is sent and nothing installed.
        QCOMPARE(unlock(session, kPassword), QStringLiteral("token y"));
        const auto stopped = send(session, image, 2);
        QVERIFY(stopped.failedWith<UpdateCancelled>());
        QCOMPARE(m_record->pieces, 2);
        QCOMPARE(m_progress, (QList<qint64>{0, 4492, 8984}));
        QVERIFY(m_record->installed.isEmpty());

        // Sent again from the start: every piece confirmed, the image installed whole.
        QVERIFY(send(session, image).ok());
        QCOMPARE(m_record->starts, 2);
        QCOMPARE(m_record->installed, image);
        QCOMPARE(m_progress.first(), 0);
        QCOMPARE(m_progress.last(), qint64(image.size()));
        QCOMPARE(m_progress.size(), 1 + 18);
        // The session went on through it all.
        QVERIFY(!session->failed && !session->client->closed());
    }

    void aRefusedPieceStopsTheUpdate_data() { overEachLink_data(); }

    void aRefusedPieceStopsTheUpdate()
    {
        QFETCH(Transport, transport);
        Session *session = connectPedal(transport, {.refusedPieces = {3}});
        QVERIFY(session);
        const auto sent = send(session, firmwareImage());
        QVERIFY(sent.failedWith<StateError>());
        QCOMPARE(sent.errorText(),
                 QStringLiteral("The pedal confirmed 8984 bytes instead of 13476. Update stopped: the "
                                "installed firmware was not touched. Try again."));
        QCOMPARE(m_record->pieces, 2);
        QCOMPARE(m_record->refusedPieces, 1);
        QCOMPARE(m_pedal->commands().filter(QRegularExpression(QStringLiteral("^upd "))).size(), 3);
    }

    void anImageThePedalCannotWrite()
    {
        Session *session = connectPedal(Transport::usb, {.failWrite = true});
        QVERIFY(session);
        const auto sent = send(session, firmwareImage());
        QCOMPARE(sent.errorText(), QStringLiteral("The pedal received everything but could not write the firmware. "
                                                  "Restart the pedal in update mode and try again."));
        QVERIFY(m_record->installed.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestQuintavellorFirmwareLinks)
#include "tst_quintavellor_firmware_links.moc"
