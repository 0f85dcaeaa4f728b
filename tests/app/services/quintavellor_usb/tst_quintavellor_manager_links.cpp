/*
 * Runs the pedal manager through scans, unplugging and connecting, with pseudo-terminals and a TCP
 * front in place of hardware. init() lays out three port names, two simulated USB pedals and a
 * network one, then gives the manager a Platform whose callbacks reach them and record each probe
 * in m_opens. The tests go through scan(), which waits for startScan() and flattens found() to
 * text, so content and order are compared in one step. The manager's log lines gather in m_log.
 * cleanup() destroys the manager first, because its callbacks and clock point into this object.
 */
#include "await_task.h"
#include "fake_clock.h"
#include "manager_platform.h"
#include "pedal_sim/pty_front.h"
#include "pedal_sim_support.h"
#include "serial_ports.h"
#include "services/app_paths.h"
#include "services/net_transport_io.h"
#include "services/quintavellor_usb/quintavellor_manager.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "services/usb_serial_io.h"

#include <QDir>
#include <QTest>

using namespace pedalsim;

namespace {

using Manager = QuintavellorUsbManager;

// Short enough that a port nobody answers on costs little; the rule under test is the same.
constexpr int kProbeReplyMs = 300;

// Gives one line per entry as key|model|name|firmware, keeping the list's order. Transports are
// left out, so a comparison of these texts says nothing about them.
QStringList describe(const QList<DeviceInfo> &entries)
{
    QStringList texts;
    for (const DeviceInfo &entry : entries)
        texts << entry.key + QLatin1Char('|') + entry.model + QLatin1Char('|') + entry.name + QLatin1Char('|')
                     + entry.firmware;
    return texts;
}

// One call of the openProbe callback. settleMs is the wait the manager asked for, not one that
// took place, since the callback opens the port with a wait of 0.
struct Open
{
    QString port;
    bool lines;
    int settleMs;
};

} // namespace

// The pedal manager against the simulated pedal on a pseudo-terminal behind a USB port name and
// on TCP at the same time, beside a port nobody answers on and a port another program holds.
class TestQuintavellorManagerLinks : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestPortFolder> m_ports;
    std::unique_ptr<PedalEngine> m_usbPedal;
    std::unique_ptr<PtyFront> m_usbFront;
    std::unique_ptr<PedalEngine> m_corePedal;
    std::unique_ptr<PtyFront> m_coreFront;
    PseudoTerminal *m_silent = nullptr;
    std::unique_ptr<simtest::NetworkPedal> m_networkPedal;
    // Clears itself when the front is destroyed along with m_networkPedal, so a later network
    // search is handed null and not a stale pointer.
    QPointer<TcpFront> m_onNetwork;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<Manager> m_manager;
    QList<Open> m_opens;
    QStringList m_log;

    QString portPath(const QString &name) const { return QDir(m_ports->path()).filePath(name); }

    // Also used to plug the pedal in again in mid-test. The engine is a new one each time, so its
    // command list holds nothing from before the plugging. The old front must be gone first, as it
    // was built on the engine replaced here.
    void plugUsbPedal()
    {
        m_usbPedal = simtest::realisticPedal();
        m_usbFront = std::make_unique<PtyFront>(m_usbPedal.get());
        QVERIFY2(m_usbFront->open(portPath(QStringLiteral("COM3"))), qPrintable(m_usbFront->errorString()));
    }

    // A failed scan only prints a warning. The list is returned either way, so the failure shows
    // up in the caller's comparison.
    QStringList scan(bool wifi)
    {
        const auto outcome = awaitTask(m_manager->startScan(wifi), 30000);
        if (!outcome.ok())
            qWarning() << "scan failed:" << outcome.errorText();
        return describe(m_manager->found().value());
    }

    // Ports in the order they were probed, repeats included. Session opens are not in it, as only
    // openProbe records.
    QStringList openedPorts() const
    {
        QStringList ports;
        for (const Open &open : m_opens)
            ports << open.port;
        return ports;
    }

private Q_SLOTS:
    void initTestCase() { app_paths::overrideProgramDir(qEnvironmentVariable("BREVADO_BIN_DIR")); }
    void cleanupTestCase() { app_paths::overrideProgramDir(QString()); }

    void init()
    {
        m_ports = std::make_unique<TestPortFolder>();
        plugUsbPedal();
        // A port whose device never answers.
        m_silent = &m_ports->plugTerminal(QStringLiteral("COM4"));
        // A second pedal, a Quintavellor CORE, whose port another program holds at first.
        m_corePedal = simtest::realisticPedal();
        // Both USB pedals come from the same realisticPedal(), so this one needs a model name of
        // its own for the tests to tell COM5 from COM3.
        m_corePedal->setValue(QStringLiteral("root\\sys\\_name"), "Quintavellor CORE");
        m_corePedal->setValue(QStringLiteral("root\\sys\\alias"), "");
        m_coreFront = std::make_unique<PtyFront>(m_corePedal.get());
        QVERIFY(m_coreFront->open(portPath(QStringLiteral("COM5"))));
        m_networkPedal = std::make_unique<simtest::NetworkPedal>();
        m_onNetwork = &m_networkPedal->front;

        m_clock = std::make_unique<FakeClock>();
        Manager::Platform platform;
        // The driver name settles how a port is first tried: the test below expects CDC-ACM to
        // start with the control lines on and USB-SERIAL with them off.
        const QHash<QString, QString> drivers{{QStringLiteral("COM3"), QStringLiteral("CDC-ACM")},
                                              {QStringLiteral("COM4"), QStringLiteral("USB-SERIAL")},
                                              {QStringLiteral("COM5"), QStringLiteral("CDC-ACM")}};
        // The table is captured by value, since the manager calls this long after init() has
        // returned.
        platform.listPortTargets = [drivers] { return listPortsWithDrivers(drivers); };
        // Notes what the manager asked for, then opens with no settling time and the short reply
        // timeout, so that a silent port costs little real time. The note has to come first,
        // because port is moved from afterwards.
        platform.openProbe = [this](QString port, bool lines, int settleMs) {
            m_opens.append({port, lines, settleMs});
            return openUsbPort(std::move(port),
                               {.controlLines = lines, .replyTimeoutMs = kProbeReplyMs, .settleMs = 0});
        };
        platform.openSession = [](QString port, bool lines, int) {
            return openUsbPort(std::move(port), {.controlLines = lines, .settleMs = 0});
        };
        // Reads m_onNetwork at the time of the search, so a network pedal replaced in mid-test is
        // found without a new Platform.
        platform.discover = [this] { return findOnNetwork({m_onNetwork}); };
        platform.openTcp = [](QString host, int port) { return openTcp(std::move(host), port); };
        platform.bluetooth = false;
        platform.clock = m_clock.get();
        m_manager = std::make_unique<Manager>(platform);
        m_manager->log = [this](const QString &line) { m_log << line; };
    }

    void cleanup()
    {
        // Has to go first: the callbacks capture this fixture, and the manager was given a bare
        // pointer to the clock.
        m_manager.reset();
        m_clock.reset();
        m_networkPedal.reset();
        // Each front was built on a bare pointer to its pedal, so it goes before the pedal does.
        m_coreFront.reset();
        m_corePedal.reset();
        m_usbFront.reset();
        m_usbPedal.reset();
        m_ports.reset();
        m_opens.clear();
        m_log.clear();
    }

    void findsProbesAndListsInOrder()
    {
        auto holder = awaitTask(openUsbPort(QStringLiteral("COM5"), {.settleMs = 0}));
        QVERIFY(holder.ok());

        // COM4 was tried once without an answer and has no entry yet, while the busy COM5 has one
        // at once, with the port as its name and a dash for the firmware.
        QCOMPARE(
            scan(true),
            (QStringList{"COM3|Quintavellor PRO|Stage left|2.5.3", "COM5|In uso da un altro programma|COM5|—",
                         "wifi:127.0.0.1:" + QString::number(m_networkPedal->port()) + "|Wi-Fi|Rehearsal (127.0.0.1:"
                             + QString::number(m_networkPedal->port()) + ")|da leggere"}));
        // The pedal was asked its identity, over the port named in the folder.
        QCOMPARE(m_usbPedal->commands(), (QStringList{"browse root\\sys\\_name", "browse root\\sys\\_author",
                                                      "browse root\\sys\\_ver", "browse root\\sys\\alias"}));
        // Native USB serial starts with the control lines on, the bridge chip with them off.
        QCOMPARE(openedPorts(), (QStringList{"COM3", "COM4", "COM5"}));
        QCOMPARE(m_opens[0].lines, true);
        QCOMPARE(m_opens[0].settleMs, 300);
        QCOMPARE(m_opens[1].lines, false);
        QCOMPARE(m_opens[1].settleMs, 1500);
        QCOMPARE(
            m_manager->scanStatus().value_or(QString()),
            QStringLiteral("COM5: port in use by another program. Close Zarvo-Control or Brevado Update: the pedal "
                           "will appear by itself."));
        QVERIFY2(m_log.last().startsWith("usb: COM3 (CDC-ACM): Quintavellor PRO 2.5.3 | COM4 (USB-SERIAL): nessuna "
                                         "risposta (1 tentativi, si continua a provare) | COM5 (CDC-ACM): occupata"),
                 qPrintable(m_log.join('\n')));
        QVERIFY(m_log.contains(QStringLiteral("usb: COM5 open failed (DTR/RTS on): COM5 occupata o non accessibile. "
                                              "Chiudi Zarvo-Control e Brevado Update.")));

        // The other program lets go: the pedal behind the port appears by itself. The silent port
        // is now listed, and tried with the control lines on.
        awaitTask((*holder.value)->close());
        m_opens.clear();
        // No Wi-Fi search this time, yet the network pedal stays listed from the first scan.
        QCOMPARE(scan(false),
                 (QStringList{
                     "COM3|Quintavellor PRO|Stage left|2.5.3", "COM4|USB seriale (nessuna risposta)|COM4|da leggere",
                     "COM5|Quintavellor CORE|Quintavellor CORE|2.5.3",
                     "wifi:127.0.0.1:" + QString::number(m_networkPedal->port())
                         + "|Wi-Fi|Rehearsal (127.0.0.1:" + QString::number(m_networkPedal->port()) + ")|da leggere"}));
        // COM3 is not opened again, because the identity read in the first scan still stands.
        QCOMPARE(openedPorts(), (QStringList{"COM4", "COM5"}));
        QCOMPARE(m_opens[0].lines, true);
        QVERIFY(!m_manager->scanStatus());
    }

    void pedalsThatGoAwayAndComeBack()
    {
        const QString network = "wifi:127.0.0.1:" + QString::number(m_networkPedal->port())
                                + "|Wi-Fi|Rehearsal (127.0.0.1:" + QString::number(m_networkPedal->port())
                                + ")|da leggere";
        QVERIFY(scan(true).contains(network));
        QVERIFY(scan(false).contains("COM3|Quintavellor PRO|Stage left|2.5.3"));

        // Unplugged and off the network.
        m_usbFront.reset();
        m_ports->unlink(QStringLiteral("COM3"));
        m_networkPedal.reset();
        // The search has to be on here: a scan without it keeps a network pedal found earlier.
        const QStringList gone = scan(true);
        QVERIFY2(!gone.join(';').contains("COM3") && !gone.join(';').contains("wifi:"), qPrintable(gone.join('\n')));

        // Back again: probed afresh and listed in its place.
        plugUsbPedal();
        m_networkPedal = std::make_unique<simtest::NetworkPedal>();
        // The pointer was cleared with the old pedal and must be aimed at the new one before the
        // scan.
        m_onNetwork = &m_networkPedal->front;
        const QStringList back = scan(true);
        QCOMPARE(back.first(), QStringLiteral("COM3|Quintavellor PRO|Stage left|2.5.3"));
        // The port number is asked of the new pedal, as the text in network holds the old one's.
        QVERIFY(back.last().startsWith("wifi:127.0.0.1:" + QString::number(m_networkPedal->port())));
        QCOMPARE(m_usbPedal->commands().first(), QStringLiteral("browse root\\sys\\_name"));
    }

    void connectsOverBothLinksAtOnce()
    {
        // The comma runs the scan first and drops its text, because connect() needs the entries
        // themselves. Nobody holds COM5 in this test, so the three are COM3, COM5 and the network
        // pedal, and the sessions below follow that order.
        const QList<DeviceInfo> found = (scan(true), m_manager->found().value());
        QCOMPARE(found.size(), 3);
        QList<DeviceServicePtr> sessions;
        for (const DeviceInfo &entry : found) {
            const auto connected = awaitTask(m_manager->connect(entry, entry.transports.first()), 30000);
            QVERIFY2(connected.ok(), qPrintable(connected.errorText()));
            sessions << *connected.value;
        }
        QCOMPARE(sessions[0]->info().name, QStringLiteral("Stage left"));
        QCOMPARE(sessions[1]->info().name, QStringLiteral("Quintavellor CORE"));
        QCOMPARE(sessions[2]->info().name, QStringLiteral("Quintavellor PRO"));
        QCOMPARE(sessions[2]->transport(), Transport::wifi);
        // Both sessions read their pedal whole.
        for (const DeviceServicePtr &session : sessions) {
            const auto snapshot = awaitTask(session->fetchSnapshot(), 30000);
            QVERIFY2(snapshot.ok(), qPrintable(snapshot.errorText()));
            QVERIFY(!snapshot.value->blocks.isEmpty());
        }
        // The USB sessions keep their ports from the probes.
        m_opens.clear();
        QCOMPARE(scan(false).first(), QStringLiteral("COM3|Quintavellor PRO|Stage left|2.5.3"));
        QCOMPARE(openedPorts(), QStringList{"COM4"});
        QVERIFY(m_log.last().startsWith("usb: COM3 (CDC-ACM): collegato · Quintavellor PRO 2.5.3 | "));
        for (const DeviceServicePtr &session : sessions)
            session->dispose();
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestQuintavellorManagerLinks)
#include "tst_quintavellor_manager_links.moc"
