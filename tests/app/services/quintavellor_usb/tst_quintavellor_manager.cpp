#include "await_task.h"
#include "fake_ble_central.h"
#include "fake_clock.h"
#include "pedal_sim_support.h"
#include "scripted_transport.h"
#include "pedal_sim/ble_front.h"
#include "services/quintavellor_usb/quintavellor_manager.h"
#include "services/quintavellor_usb/quintavellor_service.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace pedalsim;

Q_DECLARE_METATYPE(Transport)

namespace {

using Manager = QuintavellorUsbManager;

const QString kBusyText = QStringLiteral("%1 occupata o non accessibile. Chiudi Zarvo-Control e Brevado Update.");

// A pedal on a serial port: its tree, and whether it answers with the control lines on or off.
struct SerialPedal
{
    std::shared_ptr<PedalEngine> engine;
    std::optional<bool> onlyWithLines;
};

// The USB ports as the manager sees them: the listing, the pedals behind the ports, the ports
// another program holds, and every open the manager made (port, control lines, settle time).
struct FakeSerial
{
    struct Open
    {
        QString port;
        bool lines;
        int settleMs;
    };

    UsbPortTargets targets;
    std::optional<QString> listError;
    QHash<QString, SerialPedal> pedals;
    QSet<QString> busy;
    QList<Open> opens;
    QList<Open> sessionOpens;
    // While set, opens wait for it.
    std::optional<Completion<>> gate;
    // The first request on each link waits (until the link closes).
    bool holdFirstRequest = false;
    // The link the last open made.
    std::shared_ptr<ScriptedTransport> lastLink;

    QStringList openedPorts() const
    {
        QStringList ports;
        for (const Open &open : opens)
            ports << open.port;
        return ports;
    }
};

QCoro::Task<UsbPortTargets> fakeListing(FakeSerial *serial)
{
    co_await async_detail::NextTurn{};
    if (serial->listError)
        throw StateError(*serial->listError);
    const UsbPortTargets targets = serial->targets;
    co_return targets;
}

// Ports without a pedal open fine and never answer (every request fails as the link's own
// time-out would).
QCoro::Task<std::shared_ptr<ZarvoTransport>> fakeOpen(FakeSerial *serial, QString port, bool lines, int settleMs,
                                                      bool forSession = false)
{
    (forSession ? serial->sessionOpens : serial->opens).append({port, lines, settleMs});
    co_await async_detail::NextTurn{};
    if (serial->gate) {
        const Completion<> gate = *serial->gate;
        co_await gate;
    }
    if (serial->busy.contains(port))
        throw StateError(kBusyText.arg(port));
    auto link = ScriptedTransport::create();
    serial->lastLink = link;
    if (serial->holdFirstRequest)
        link->hold();
    const SerialPedal pedal = serial->pedals.value(port);
    if (pedal.engine && (!pedal.onlyWithLines || *pedal.onlyWithLines == lines)) {
        std::shared_ptr<PedalEngine> engine = pedal.engine;
        link->setResponder(
            [engine](const QString &command) { return QString::fromUtf8(simtest::reply(*engine, command)); });
    }
    co_return link;
}

std::shared_ptr<PedalEngine> pedalWith(const QString &treeText)
{
    return std::make_shared<PedalEngine>(PedalTree::fromTreeText(treeText));
}

std::shared_ptr<PedalEngine> quintavellor(const QString &alias = QStringLiteral("Stage left"))
{
    return pedalWith(QStringLiteral("root\\sys\\_name:{\"value\":\"Quintavellor PRO\"}\n"
                                    "root\\sys\\_author:{\"value\":\"Brevado\"}\n"
                                    "root\\sys\\_ver:{\"value\":\"2.5.3\"}\n"
                                    "root\\sys\\alias:{\"value\":\"%1\"}\n")
                         .arg(alias));
}

QCoro::Task<QList<DiscoveredPedal>> fakeDiscovery(QList<DiscoveredPedal> *pedals, std::optional<QString> *error,
                                                  int *searches)
{
    ++*searches;
    co_await async_detail::NextTurn{};
    if (*error)
        throw StateError(**error);
    const QList<DiscoveredPedal> found = *pedals;
    co_return found;
}

struct Rig;
QCoro::Task<std::shared_ptr<ZarvoTransport>> fakeTcp(Rig *rig, QString host, int port);

QCoro::Task<QList<DiscoveredPedal>> slowDiscovery(Clock *clock, int *searches)
{
    ++*searches;
    co_await clock->delay(10'000);
    co_return QList<DiscoveredPedal>();
}

QString describe(const DeviceInfo &entry)
{
    return entry.key + QLatin1Char('|') + entry.model + QLatin1Char('|') + entry.name + QLatin1Char('|')
           + entry.firmware;
}

QStringList describe(const QList<DeviceInfo> &entries)
{
    QStringList texts;
    for (const DeviceInfo &entry : entries)
        texts << describe(entry);
    return texts;
}

// A manager over fake ports, a fake network search and a fake Bluetooth central on a clock that
// moves only when the test says.
struct Rig
{
    FakeClock clock;
    FakeBleCentral central{&clock};
    FakeSerial serial;
    QList<DiscoveredPedal> network;
    std::optional<QString> networkError;
    int searches = 0;
    QStringList logged;
    std::shared_ptr<PedalEngine> networkPedal = quintavellor();
    QStringList tcpOpens;
    std::unique_ptr<Manager> manager;

    explicit Rig(bool bluetooth = true, std::function<void(Manager::Platform &)> adjust = {})
    {
        Manager::Platform platform;
        platform.listPortTargets = [this] { return fakeListing(&serial); };
        platform.openProbe = [this](QString port, bool lines, int settleMs) {
            return fakeOpen(&serial, std::move(port), lines, settleMs);
        };
        platform.openSession = [this](QString port, bool lines, int settleMs) {
            return fakeOpen(&serial, std::move(port), lines, settleMs, true);
        };
        platform.discover = [this] { return fakeDiscovery(&network, &networkError, &searches); };
        platform.openTcp = [this](QString host, int port) { return fakeTcp(this, std::move(host), port); };
        platform.checkAppUpdate = []() -> QCoro::Task<std::optional<AppRelease>> {
            co_return AppRelease{QStringLiteral("5.1.0"), QStringLiteral("notes"),
                                 QStringLiteral("https://x/setup.exe")};
        };
        platform.central = &central;
        platform.bluetooth = bluetooth;
        platform.clock = &clock;
        if (adjust)
            adjust(platform);
        manager = std::make_unique<Manager>(platform);
        manager->log = [this](const QString &line) { logged << line; };
    }

    bool scan(bool wifi = false)
    {
        const auto outcome = awaitTask(manager->startScan(wifi));
        return outcome.ok();
    }

    QStringList found() const { return describe(manager->found().value()); }

    // Connects the found entry with this key (or a bare entry of that key).
    Outcome<DeviceServicePtr> connect(const QString &key, Transport transport)
    {
        DeviceInfo device;
        device.key = key;
        for (const DeviceInfo &entry : manager->found().value())
            if (entry.key == key)
                device = entry;
        return awaitTask(manager->connect(device, transport));
    }

    // The summary line the last USB scan logged (the other lines are about single probes).
    QString summary() const
    {
        static const QRegularExpression probeLine(
            QStringLiteral("^usb: (\\S+ (open failed|no answer|opened, empty)|port list)"));
        for (qsizetype i = logged.size() - 1; i >= 0; --i)
            if (!probeLine.match(logged[i]).hasMatch())
                return logged[i];
        return {};
    }
};

QCoro::Task<std::shared_ptr<ZarvoTransport>> fakeTcp(Rig *rig, QString host, int port)
{
    rig->tcpOpens << host + QLatin1Char(' ') + QString::number(port);
    co_await async_detail::NextTurn{};
    auto link = ScriptedTransport::create();
    std::shared_ptr<PedalEngine> engine = rig->networkPedal;
    link->setResponder(
        [engine](const QString &command) { return QString::fromUtf8(simtest::reply(*engine, command)); });
    co_return link;
}

QuintavellorUsbService *sessionOf(const Outcome<DeviceServicePtr> &connected)
{
    return connected.ok() ? dynamic_cast<QuintavellorUsbService *>(connected.value->get()) : nullptr;
}

} // namespace

// The pedal manager's scanning: probing the USB ports, searching the network, the Bluetooth
// entries, publishing the found list and the scan rhythm.
class TestQuintavellorManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyKindOfPortInOneScan()
    {
        Rig rig;
        rig.serial.targets = {{"COM1", "\\Device\\BthModem0"}, {"COM2", "\\Device\\Serial0"},   {"COM3", "CDC-ACM"},
                              {"COM4", "USB-SERIAL"},          {"COM5", "\\Device\\USBSER000"}, {"COM6", "CDC-ACM"}};
        rig.serial.pedals.insert("COM3", {quintavellor(), {}});
        rig.serial.busy.insert("COM4");
        rig.serial.pedals.insert("COM5", {pedalWith("root\\sys\\_name:{\"value\":\"GPS receiver\"}\n"
                                                    "root\\sys\\_author:{\"value\":\"Acme\"}"),
                                          {}});
        QVERIFY(rig.scan());
        // The Bluetooth serial port and the unknown driver are never opened.
        QCOMPARE(rig.serial.openedPorts(), (QStringList{"COM3", "COM4", "COM5", "COM6"}));
        QCOMPARE(rig.found(), (QStringList{"COM2|USB seriale|COM2|da leggere", "COM3|Quintavellor PRO|Stage left|2.5.3",
                                           "COM4|In uso da un altro programma|COM4|—"}));
        QCOMPARE(
            rig.summary(),
            QStringLiteral("usb: COM1 (\\Device\\BthModem0): Bluetooth, non usata | COM2 (\\Device\\Serial0): driver "
                           "non riconosciuto, non interrogata (Connect a mano) | COM3 (CDC-ACM): Quintavellor PRO "
                           "2.5.3 | COM4 (USB-SERIAL): occupata da un altro programma | COM5 (\\Device\\USBSER000): "
                           "risponde ma non è un pedale Brevado (nome: GPS receiver / Acme) | COM6 (CDC-ACM): "
                           "nessuna risposta (1 tentativi, si continua a provare)"));
        QCOMPARE(
            rig.manager->scanStatus().value_or(QString()),
            QStringLiteral("COM4: port in use by another program. Close Zarvo-Control or Brevado Update: the pedal "
                           "will appear by itself."));
        QVERIFY(rig.logged.contains(QStringLiteral("usb: COM4 open failed (DTR/RTS off): ")
                                    + kBusyText.arg(QStringLiteral("COM4"))));
        QVERIFY(rig.logged.contains(QStringLiteral("usb: COM6 no answer (DTR/RTS on): no scripted reply for: "
                                                   "browse root\\sys\\_name")));
        QVERIFY(rig.summary().endsWith("(1 tentativi, si continua a provare)"));

        // The next scan opens only the busy and the silent port; the silent one is listed now.
        rig.serial.opens.clear();
        QVERIFY(rig.scan());
        QCOMPARE(rig.serial.openedPorts(), (QStringList{"COM4", "COM6"}));
        QCOMPARE(rig.found().last(), QStringLiteral("COM6|USB seriale (nessuna risposta)|COM6|da leggere"));
        QVERIFY(rig.summary().endsWith("(2 tentativi, si continua a provare)"));
    }

    void theSummaryIsLoggedWhenItChanges()
    {
        Rig rig;
        QVERIFY(rig.scan());
        QVERIFY(rig.scan());
        QCOMPARE(rig.logged, QStringList{"usb: no serial ports"});
        rig.serial.targets = {{"COM2", ""}};
        QVERIFY(rig.scan());
        QCOMPARE(rig.logged.last(),
                 QStringLiteral("usb: COM2: driver non riconosciuto, non interrogata (Connect a mano)"));
    }

    void aPedalWithoutAnAliasShowsItsName_data()
    {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("entry");
        const QString name = QStringLiteral("root\\sys\\_name:{\"value\":\"Quintavellor CORE\"}\n");
        QTest::newRow("blank alias") << name + "root\\sys\\alias:{\"value\":\"  \"}"
                                     << "COM3|Quintavellor CORE|Quintavellor CORE|?";
        QTest::newRow("trimmed alias") << name
                                              + "root\\sys\\alias:{\"value\":\" Left \"}\nroot\\sys\\_ver:{\"value\":3}"
                                       << "COM3|Quintavellor CORE|Left|3";
        QTest::newRow("maker only") << QStringLiteral("root\\sys\\_name:{\"value\":\"QX\"}\n"
                                                      "root\\sys\\_author:{\"value\":\"Zarvo Labs\"}")
                                    << "COM3|QX|QX|?";
    }

    void aPedalWithoutAnAliasShowsItsName()
    {
        QFETCH(QString, tree);
        QFETCH(QString, entry);
        Rig rig;
        rig.serial.targets = {{"COM3", "CDC-ACM"}};
        rig.serial.pedals.insert("COM3", {pedalWith(tree), {}});
        QVERIFY(rig.scan());
        QCOMPARE(rig.found(), QStringList{entry});
    }

    void anotherDeviceWithoutAMaker()
    {
        Rig rig;
        rig.serial.targets = {{"COM3", "CDC-ACM"}};
        rig.serial.pedals.insert("COM3", {pedalWith("root\\sys\\_name:{\"value\":\"GPS\"}"), {}});
        QVERIFY(rig.scan());
        QVERIFY(rig.scan());
        QVERIFY(rig.found().isEmpty());
        QCOMPARE(rig.summary(),
                 QStringLiteral("usb: COM3 (CDC-ACM): risponde ma non è un pedale Brevado (nome: GPS / -)"));
        QCOMPARE(rig.serial.opens.size(), 1);
    }

    void anEmptyNameIsNoAnswer()
    {
        Rig rig;
        rig.serial.targets = {{"COM3", "CDC-ACM"}};
        rig.serial.pedals.insert("COM3", {pedalWith("root\\sys\\_name:{\"value\":\"\"}"), {}});
        QVERIFY(rig.scan());
        QVERIFY(rig.logged.contains("usb: COM3 opened, empty name (DTR/RTS on)"));
        QVERIFY(rig.summary().endsWith("COM3 (CDC-ACM): nessuna risposta (1 tentativi, si continua a provare)"));
    }

    void controlLinesAlternateOnASilentPort_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("first");
        QTest::newRow("native USB serial") << "CDC-ACM" << true;
        QTest::newRow("USB serial driver") << "\\Device\\USBSER000" << true;
        QTest::newRow("bridge chip") << "USB-SERIAL" << false;
        QTest::newRow("Silicon Labs") << "\\Device\\Silabser0" << false;
        QTest::newRow("CH340") << "\\Device\\CH341SER" << false;
        QTest::newRow("FTDI virtual port") << "\\Device\\VCP0" << false;
    }

    void controlLinesAlternateOnASilentPort()
    {
        QFETCH(QString, target);
        QFETCH(bool, first);
        Rig rig;
        rig.serial.targets = {{"COM3", target}};
        for (int i = 0; i < 4; ++i)
            QVERIFY(rig.scan());
        QCOMPARE(rig.serial.opens.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const bool lines = i % 2 == 0 ? first : !first;
            QCOMPARE(rig.serial.opens[i].lines, lines);
            QCOMPARE(rig.serial.opens[i].settleMs, lines ? 300 : 1500);
        }
    }

    void aPedalThatAnswersOnlyWithoutTheLines()
    {
        Rig rig;
        rig.serial.targets = {{"COM3", "CDC-ACM"}};
        rig.serial.pedals.insert("COM3", {quintavellor(), false});
        QVERIFY(rig.scan());
        QVERIFY(rig.found().isEmpty());
        QVERIFY(rig.scan());
        QCOMPARE(rig.found(), QStringList{"COM3|Quintavellor PRO|Stage left|2.5.3"});
        QCOMPARE(rig.summary(), QStringLiteral("usb: COM3 (CDC-ACM): Quintavellor PRO 2.5.3 (senza DTR/RTS)"));
        // Known as a pedal: not opened again while it stays listed.
        QVERIFY(rig.scan());
        QCOMPARE(rig.serial.opens.size(), 2);
    }

    void aSilentPortBacksOffAfterTenAttempts()
    {
        Rig rig;
        rig.serial.targets = {{"COM3", "CDC-ACM"}};
        QList<int> openedOnScan;
        for (int scan = 1; scan <= 20; ++scan) {
            const qsizetype before = rig.serial.opens.size();
            QVERIFY(rig.scan());
            if (rig.serial.opens.size() > before)
                openedOnScan << scan;
        }
        QCOMPARE(openedOnScan, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 16, 20}));
        QVERIFY(rig.summary().endsWith("(13 tentativi, si continua a provare)"));
    }

    void aPortThatLeavesIsForgotten()
    {
        Rig rig;
        rig.serial.targets = {{"COM3", "CDC-ACM"}};
        rig.serial.pedals.insert("COM3", {quintavellor(), {}});
        QVERIFY(rig.scan());
        rig.serial.targets.clear();
        QVERIFY(rig.scan());
        QVERIFY(rig.found().isEmpty());
        rig.serial.targets = {{"COM3", "CDC-ACM"}};
        QVERIFY(rig.scan());
        QCOMPARE(rig.serial.openedPorts(), (QStringList{"COM3", "COM3"}));
        QCOMPARE(rig.found(), QStringList{"COM3|Quintavellor PRO|Stage left|2.5.3"});
    }

    void aFailedListingKeepsTheUsbEntries()
    {
        Rig rig;
        rig.serial.targets = {{"COM3", "CDC-ACM"}};
        rig.serial.pedals.insert("COM3", {quintavellor(), {}});
        QVERIFY(rig.scan());
        rig.serial.listError = QStringLiteral("Elenco porte USB: errore 31");
        rig.serial.targets.clear();
        QVERIFY(rig.scan());
        QCOMPARE(rig.found(), QStringList{"COM3|Quintavellor PRO|Stage left|2.5.3"});
        QCOMPARE(rig.manager->scanStatus().value_or(QString()),
                 QStringLiteral("USB search failed: Elenco porte USB: errore 31"));
        QCOMPARE(rig.logged.last(), QStringLiteral("usb: port list failed: Elenco porte USB: errore 31"));
    }

    void networkEntries()
    {
        Rig rig;
        rig.manager->addHost(QStringLiteral(" 127.0.0.1 "));
        rig.manager->addHost(QStringLiteral("127.0.0.1:9000"));
        rig.network = {{"127.0.0.1", "Rehearsal", 8081}, {"127.0.0.1", "Stage left", 8080}};
        QVERIFY(rig.scan(true));
        // A typed address found by the search keeps its place and takes the name; one nobody
        // answers for is listed by its address.
        QCOMPARE(rig.found(), (QStringList{"wifi:127.0.0.1|Wi-Fi|Stage left (127.0.0.1)|da leggere",
                                           "wifi:127.0.0.1:9000|Wi-Fi|Pedal at 127.0.0.1:9000|da leggere",
                                           "wifi:127.0.0.1:8081|Wi-Fi|Rehearsal (127.0.0.1:8081)|da leggere"}));
        // Without the network search the network entries stay as they were.
        rig.network.clear();
        QVERIFY(rig.scan(false));
        QCOMPARE(rig.found().size(), 3);
        // A failed search still lists the typed addresses.
        rig.networkError = QStringLiteral("no network");
        QVERIFY(rig.scan(true));
        QCOMPARE(rig.found(), (QStringList{"wifi:127.0.0.1|Wi-Fi|Pedal at 127.0.0.1|da leggere",
                                           "wifi:127.0.0.1:9000|Wi-Fi|Pedal at 127.0.0.1:9000|da leggere"}));
        QCOMPARE(rig.manager->scanStatus().value_or(QString()), QStringLiteral("Wi-Fi search failed: no network"));
    }

    void aTypedAddressMustParse()
    {
        Rig rig;
        QVERIFY_THROWS_EXCEPTION(FormatError, rig.manager->addHost(QStringLiteral("192.168.1.256")));
        QVERIFY(!rig.manager->scanning().value());
    }

    void theFoundListIsInOrderAndPublishedOnChange()
    {
        Rig rig;
        QSignalSpy changes(&rig.manager->found(), &ObservableBase::changed);
        rig.serial.targets = {{"COM3", "CDC-ACM"}};
        rig.serial.pedals.insert("COM3", {quintavellor(), {}});
        rig.network = {{"127.0.0.1", "Rehearsal", 8080}};
        rig.central.advertise({"AA:BB", "Quintavellor PRO", -60, {}});
        QVERIFY(rig.scan(true));
        QCOMPARE(rig.found(), (QStringList{"COM3|Quintavellor PRO|Stage left|2.5.3",
                                           "wifi:127.0.0.1|Wi-Fi|Rehearsal (127.0.0.1)|da leggere",
                                           "ble:AA:BB|Quintavellor PRO|Quintavellor PRO|da leggere"}));
        const qsizetype published = changes.size();
        QVERIFY(rig.scan(true));
        QCOMPARE(changes.size(), published);
    }

    void bluetoothEntries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("uuids");
        QTest::addColumn<QString>("entry");
        QTest::newRow("model name") << "Quintavellor PRO" << QStringList()
                                    << "ble:D1|Quintavellor PRO|Quintavellor PRO|da leggere";
        QTest::newRow("short name") << "QUINTA" << QStringList() << "ble:D1|QUINTA|QUINTA|da leggere";
        QTest::newRow("standard model") << "Fallow Mere" << QStringList()
                                        << "ble:D1|Fallow Mere|Fallow Mere|da leggere";
        QTest::newRow("protocol name") << "zarvo-1A2B" << QStringList() << "ble:D1|Bluetooth|zarvo-1A2B|da leggere";
        QTest::newRow("no name") << "" << QStringList{"6e400001-b5a3-f393-e0a9-e50e24dcca9e"}
                                 << "ble:D1|Bluetooth|Bluetooth pedal|da leggere";
    }

    void bluetoothEntries()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, uuids);
        QFETCH(QString, entry);
        Rig rig;
        FakeClock::settle();
        rig.central.advertise({"D1", name, -70, uuids});
        FakeClock::settle();
        QCOMPARE(rig.found(), QStringList{entry});
        QCOMPARE(rig.manager->found().value().first().rssi.value(Transport::bluetooth), qint64(-70));
    }

    void aSignalStrengthChangeAloneIsNotPublished()
    {
        Rig rig;
        FakeClock::settle();
        QSignalSpy changes(&rig.manager->found(), &ObservableBase::changed);
        rig.central.advertise({"D1", "Quintavellor PRO", -70, {}});
        FakeClock::settle();
        QCOMPARE(changes.size(), 1);
        rig.central.advertise({"D1", "Quintavellor PRO", -40, {}});
        FakeClock::settle();
        QVERIFY(rig.scan());
        QCOMPARE(changes.size(), 1);
        QCOMPARE(rig.manager->found().value().first().rssi.value(Transport::bluetooth), qint64(-70));
    }

    void theBluetoothScannerKeepsItsRhythm()
    {
        Rig rig;
        FakeClock::settle();
        QVERIFY(rig.central.isScanning());
        rig.clock.advance(BleScanner::scanMs);
        QVERIFY(!rig.central.isScanning());
        rig.clock.advance(BleScanner::restMs);
        QCOMPARE(rig.central.scanStarts(), 2);
    }

    void theBluetoothStatusJoinsTheScanMessages()
    {
        Rig rig;
        rig.central.setAvailability(BleAvailability::PoweredOff);
        rig.clock.advance(BleScanner::scanMs + BleScanner::restMs);
        QVERIFY(rig.scan());
        QCOMPARE(rig.manager->scanStatus().value_or(QString()),
                 QStringLiteral("Bluetooth is off: turn it on to find pedals without a cable."));
    }

    void withoutBluetoothNothingIsScanned()
    {
        Rig rig(false);
        FakeClock::settle();
        QCOMPARE(rig.central.scanStarts(), 0);
        QVERIFY(rig.scan());
        QVERIFY(!rig.manager->scanStatus());
    }

    void theTickScansEveryThreeSecondsAndSearchesTheNetworkEveryFifth()
    {
        Rig rig;
        QSignalSpy scanning(&rig.manager->scanning(), &ObservableBase::changed);
        // The app state's first scan searches the network.
        QVERIFY(rig.scan(true));
        QCOMPARE(rig.searches, 1);
        for (int tick = 1; tick <= 10; ++tick) {
            rig.clock.advance(Manager::tickMs);
            QTRY_VERIFY(!rig.manager->scanning().value());
            QCOMPARE(rig.searches, 1 + tick / 5);
        }
        // Eleven scans, each turning the flag on and off.
        QCOMPARE(scanning.size(), 22);
    }

    void aTickWhileAScanRunsIsSkipped()
    {
        // The network search takes 10 s of the clock, which the ticks move.
        int slowSearches = 0;
        Rig rig(false, [&slowSearches](Manager::Platform &platform) {
            Clock *clock = platform.clock;
            platform.discover = [clock, &slowSearches] { return slowDiscovery(clock, &slowSearches); };
        });
        rig.serial.targets = {{"COM3", "CDC-ACM"}};
        rig.manager->startScan();
        QTRY_COMPARE(slowSearches, 1);
        // Three ticks pass during the search: none starts a scan, none counts.
        rig.clock.advance(9000);
        QCOMPARE(rig.serial.opens.size(), 1);
        rig.clock.advance(1000);
        QTRY_VERIFY(!rig.manager->scanning().value());
        // Ticks 1 to 4 scan without the network, the fifth searches it.
        for (int tick = 1; tick <= 5; ++tick) {
            rig.clock.advance(Manager::tickMs);
            QTRY_COMPARE(rig.serial.opens.size(), qsizetype(1 + tick));
            if (tick < 5)
                QTRY_VERIFY(!rig.manager->scanning().value());
        }
        QCOMPARE(slowSearches, 2);
    }

    void aSecondStartJoinsTheRunningScan()
    {
        Rig rig;
        rig.serial.targets = {{"COM3", "CDC-ACM"}};
        rig.serial.pedals.insert("COM3", {quintavellor(), {}});
        auto first = rig.manager->startScan(false);
        auto second = rig.manager->startScan(true);
        QVERIFY(rig.manager->scanning().value());
        QVERIFY(awaitTask(std::move(first)).ok());
        QVERIFY(awaitTask(std::move(second)).ok());
        QCOMPARE(rig.serial.opens.size(), 1);
        // The second call's network flag was not used.
        QCOMPARE(rig.searches, 0);
        QVERIFY(!rig.manager->scanning().value());
    }

    void afterDisposeNothingScans()
    {
        Rig rig;
        rig.serial.targets = {{"COM3", "CDC-ACM"}, {"COM4", "CDC-ACM"}};
        QSignalSpy found(&rig.manager->found(), &ObservableBase::changed);
        rig.serial.gate = Completion<>();
        auto running = rig.manager->startScan(true);
        QTRY_COMPARE(rig.serial.opens.size(), 1);
        rig.manager->dispose();
        rig.serial.gate->complete();
        QVERIFY(awaitTask(std::move(running)).ok());
        // The running scan stopped probing at the next port, still searched the network, and
        // changed nothing that listeners see.
        QCOMPARE(rig.serial.openedPorts(), QStringList{"COM3"});
        QCOMPARE(rig.searches, 1);
        QCOMPARE(found.size(), 0);
        QVERIFY(!rig.manager->scanStatus());
        const auto later = awaitTask(rig.manager->startScan(true));
        QVERIFY(later.ok());
        rig.clock.advance(Manager::tickMs * 5);
        QCOMPARE(rig.serial.opens.size(), 1);
        QCOMPARE(rig.central.scanStarts(), 1);
    }

    void theAppUpdateIsPublished()
    {
        Rig rig;
        QVERIFY(awaitTask(rig.manager->checkForAppUpdate()).ok());
        QCOMPARE(rig.manager->appUpdate().value().value_or(AppRelease()).version, QStringLiteral("5.1.0"));
        Rig disposed;
        disposed.manager->dispose();
        QVERIFY(awaitTask(disposed.manager->checkForAppUpdate()).ok());
        QVERIFY(!disposed.manager->appUpdate().value());
    }

    // ---- connecting ----

    void connectsAUsbPedalAsItAnswered()
    {
        Rig rig;
        rig.serial.targets = {{"COM3", "CDC-ACM"}};
        rig.serial.pedals.insert("COM3", {quintavellor(), false});
        QVERIFY(rig.scan());
        QVERIFY(rig.scan());
        const auto connected = rig.connect("COM3", Transport::usb);
        QuintavellorUsbService *session = sessionOf(connected);
        QVERIFY2(session, qPrintable(connected.errorText()));
        // Opened as the probe found it answering: without the control lines, 1500 ms to settle.
        QCOMPARE(rig.serial.sessionOpens.size(), 1);
        QCOMPARE(rig.serial.sessionOpens[0].lines, false);
        QCOMPARE(rig.serial.sessionOpens[0].settleMs, 1500);
        const DeviceInfo info = session->info();
        QCOMPARE(describe(info), QStringLiteral("COM3|Quintavellor PRO|Stage left|2.5.3"));
        QCOMPARE(info.transports, QList<Transport>{Transport::usb});
        QVERIFY(info.live && !info.simulated && info.rssi.isEmpty());
        QCOMPARE(session->transport(), Transport::usb);
        QCOMPARE(session->pollInterval, 400);
        QCOMPARE(session->client->timeoutMs(), 35000);
        // Nothing but the identity was read.
        QCOMPARE(rig.serial.pedals["COM3"].engine->commands().mid(4),
                 (QStringList{"browse root\\sys\\_name", "browse root\\sys\\_ver", "browse root\\sys\\_author"}));

        // While the session lives its port is listed from it and not probed.
        rig.serial.opens.clear();
        QVERIFY(rig.scan());
        QVERIFY(rig.serial.opens.isEmpty());
        QCOMPARE(rig.summary(), QStringLiteral("usb: COM3 (CDC-ACM): collegato · Quintavellor PRO 2.5.3"));
        // Once it has ended, the port is probed afresh.
        session->dispose();
        QVERIFY(rig.scan());
        QCOMPARE(rig.serial.openedPorts(), QStringList{"COM3"});
    }

    void theSessionNamesThePedal_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("same model: the entry's name") << "Quintavellor PRO"
                                                      << "Stage left"
                                                      << "Stage left";
        QTest::newRow("placeholder: the pedal's name") << "USB seriale"
                                                       << "COM3"
                                                       << "Quintavellor PRO";
    }

    void theSessionNamesThePedal()
    {
        QFETCH(QString, model);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        Rig rig;
        rig.serial.pedals.insert("COM3", {quintavellor(QStringLiteral("Stage left")), {}});
        DeviceInfo device;
        device.key = QStringLiteral("COM3");
        device.model = model;
        device.name = name;
        const auto connected = awaitTask(rig.manager->connect(device, Transport::usb));
        QVERIFY(sessionOf(connected));
        QCOMPARE(sessionOf(connected)->info().name, shown);
        // No probe state: the control lines on.
        QCOMPARE(rig.serial.sessionOpens[0].lines, true);
        QCOMPARE(rig.serial.sessionOpens[0].settleMs, 300);
    }

    void connectsANetworkPedal()
    {
        Rig rig;
        rig.network = {{"127.0.0.1", "Rehearsal", 9000}};
        QVERIFY(rig.scan(true));
        const auto connected = rig.connect("wifi:127.0.0.1:9000", Transport::wifi);
        QuintavellorUsbService *session = sessionOf(connected);
        QVERIFY2(session, qPrintable(connected.errorText()));
        QCOMPARE(rig.tcpOpens, QStringList{"127.0.0.1 9000"});
        QCOMPARE(describe(session->info()),
                 QStringLiteral("wifi:127.0.0.1:9000|Quintavellor PRO|Quintavellor PRO|2.5.3"));
        QCOMPARE(session->transport(), Transport::wifi);
        QCOMPARE(session->pollInterval, 400);
        // Network sessions are not kept: the entry stays as the search found it.
        QVERIFY(rig.scan(true));
        QCOMPARE(rig.found(), QStringList{"wifi:127.0.0.1:9000|Wi-Fi|Rehearsal (127.0.0.1:9000)|da leggere"});
    }

    void theKeyDecidesTheTransport_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<Transport>("requested");
        QTest::addColumn<QString>("error");
        QTest::newRow("Bluetooth pedal over USB") << "ble:D1" << Transport::usb << "Use Bluetooth for this pedal.";
        QTest::newRow("network pedal over Bluetooth")
            << "wifi:127.0.0.1" << Transport::bluetooth << "Use Wi-Fi for this pedal.";
        QTest::newRow("USB pedal over Wi-Fi") << "COM3" << Transport::wifi << "Use USB for this pedal.";
    }

    void theKeyDecidesTheTransport()
    {
        QFETCH(QString, key);
        QFETCH(Transport, requested);
        QFETCH(QString, error);
        Rig rig;
        const auto connected = rig.connect(key, requested);
        QVERIFY(connected.failedWith<UnsupportedError>());
        QCOMPARE(connected.errorText(), error);
        QVERIFY(rig.serial.sessionOpens.isEmpty() && rig.tcpOpens.isEmpty());
    }

    void notABrevadoPedal_data()
    {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("error");
        const QString version = QStringLiteral("root\\sys\\_ver:{\"value\":\"1.0\"}\n");
        QTest::newRow("another device")
            << version + "root\\sys\\_name:{\"value\":\"GPS\"}\nroot\\sys\\_author:{\"value\":\"Acme\"}"
            << "COM3 does not answer like a Brevado pedal (name: GPS).";
        QTest::newRow("a name that is no text") << version + "root\\sys\\_name:{\"value\":null}"
                                                << "COM3 does not answer like a Brevado pedal (name: —).";
        QTest::newRow("two nodes for the name") << version
                                                       + "root\\sys\\_name:{\"value\":\"Quintavellor\"}\n"
                                                         "root\\sys\\_name\\x:{\"value\":1}"
                                                << "COM3 does not answer like a Brevado pedal (name: —).";
        // A reply without the asked node is a protocol error of the client.
        QTest::newRow("no name") << version
                                 << "Risposta Zarvo incompleta o estranea al percorso: root\\sys\\_name\n"
                                    "Nodo richiesto presente: false; righe estranee/non valide: []\n"
                                    "Risposta grezza (0 caratteri):\n";
    }

    void notABrevadoPedal()
    {
        QFETCH(QString, tree);
        QFETCH(QString, error);
        Rig rig;
        rig.serial.targets = {{"COM3", "CDC-ACM"}};
        rig.serial.pedals.insert("COM3", {quintavellor(), {}});
        QVERIFY(rig.scan());
        rig.serial.pedals["COM3"].engine = pedalWith(tree);
        const auto connected = rig.connect("COM3", Transport::usb);
        QCOMPARE(connected.errorText(), error);
        // Known as a pedal before, the port is probed again at the next scan.
        rig.serial.opens.clear();
        QVERIFY(rig.scan());
        QCOMPARE(rig.serial.openedPorts(), QStringList{"COM3"});
    }

    void aFailedOpenIsPassedOn()
    {
        Rig rig;
        rig.serial.targets = {{"COM3", "CDC-ACM"}};
        rig.serial.pedals.insert("COM3", {quintavellor(), {}});
        QVERIFY(rig.scan());
        rig.serial.busy.insert("COM3");
        const auto connected = rig.connect("COM3", Transport::usb);
        QCOMPARE(connected.errorText(), kBusyText.arg("COM3"));
        QVERIFY(rig.scan());
        QCOMPARE(rig.found(), QStringList{"COM3|In uso da un altro programma|COM3|—"});
    }

    void oneConnectPerKeyAtATime()
    {
        Rig rig;
        rig.serial.pedals.insert("COM3", {quintavellor(), {}});
        rig.serial.gate = Completion<>();
        DeviceInfo device;
        device.key = QStringLiteral("COM3");
        auto first = rig.manager->connect(device, Transport::usb);
        const auto second = awaitTask(rig.manager->connect(device, Transport::usb));
        QVERIFY(second.failedWith<StateError>());
        QCOMPARE(second.errorText(), QStringLiteral("Already connecting to this port."));
        rig.serial.gate->complete();
        rig.serial.gate.reset();
        QVERIFY(sessionOf(awaitTask(std::move(first))));
        QVERIFY(sessionOf(awaitTask(rig.manager->connect(device, Transport::usb))));
    }

    void aPortBeingConnectedIsLeftAlone()
    {
        Rig rig;
        rig.serial.targets = {{"COM3", "CDC-ACM"}};
        rig.serial.pedals.insert("COM3", {quintavellor(), {}});
        QVERIFY(rig.scan());
        rig.serial.gate = Completion<>();
        DeviceInfo device = rig.manager->found().value().first();
        auto connecting = rig.manager->connect(device, Transport::usb);
        QTRY_COMPARE(rig.serial.sessionOpens.size(), 1);
        // Neither probed nor dropped while it is being connected.
        QVERIFY(rig.scan());
        QCOMPARE(rig.serial.opens.size(), 1);
        QCOMPARE(rig.found(), QStringList{"COM3|Quintavellor PRO|Stage left|2.5.3"});
        rig.serial.gate->complete();
        rig.serial.gate.reset();
        QVERIFY(sessionOf(awaitTask(std::move(connecting))));
    }

    void aConnectWaitsForTheProbeOfItsPort()
    {
        Rig rig;
        rig.serial.targets = {{"COM3", "CDC-ACM"}};
        rig.serial.pedals.insert("COM3", {quintavellor(), {}});
        rig.serial.gate = Completion<>();
        auto scanning = rig.manager->startScan(false);
        QTRY_COMPARE(rig.serial.opens.size(), 1);
        DeviceInfo device;
        device.key = QStringLiteral("COM3");
        auto connecting = rig.manager->connect(device, Transport::usb);
        FakeClock::settle();
        QVERIFY(rig.serial.sessionOpens.isEmpty());
        // The scan keeps the port while it is being connected.
        rig.serial.gate->complete();
        rig.serial.gate.reset();
        QVERIFY(awaitTask(std::move(scanning)).ok());
        QVERIFY(sessionOf(awaitTask(std::move(connecting))));
        QCOMPARE(rig.serial.sessionOpens.size(), 1);
        QCOMPARE(rig.found(), QStringList{"COM3|Quintavellor PRO|Stage left|2.5.3"});
    }

    void aConnectInFlightEndsWithDispose_data()
    {
        QTest::addColumn<bool>("linkOpen");
        QTest::newRow("while the link opens") << false;
        QTest::newRow("while the pedal is asked who it is") << true;
    }

    void aConnectInFlightEndsWithDispose()
    {
        QFETCH(bool, linkOpen);
        Rig rig(false);
        rig.serial.pedals.insert("COM3", {quintavellor(), {}});
        if (linkOpen)
            rig.serial.holdFirstRequest = true;
        else
            rig.serial.gate = Completion<>();
        DeviceInfo device;
        device.key = QStringLiteral("COM3");
        Running<DeviceServicePtr> connecting = startTask(rig.manager->connect(device, Transport::usb));
        if (linkOpen)
            QTRY_VERIFY(rig.serial.lastLink && rig.serial.lastLink->holding());
        else
            QTRY_COMPARE(rig.serial.sessionOpens.size(), 1);

        // Disposed and destroyed, as the app state does, with its clock gone too.
        rig.manager->dispose();
        rig.manager.reset();
        rig.clock.retire();
        // The connect ends without waiting out its 35 s per request.
        const auto ended = connecting.wait();
        QVERIFY(ended.failedWith<StateError>());
        QCOMPARE(ended.errorText(), QStringLiteral("Connection closed"));
        // A link that opens only now is closed at once.
        if (!linkOpen)
            rig.serial.gate->complete();
        QTRY_VERIFY(rig.serial.lastLink && rig.serial.lastLink->closeCalls() > 0);
        FakeClock::settle();
        QCOMPARE(rig.clock.usesAfterRetirement(), 0);
    }

    void connectsABluetoothPedal()
    {
        Rig rig;
        auto engine = simtest::realisticPedal();
        BleFront front(engine.get());
        rig.central.addPedal(QStringLiteral("D1"), &front);
        FakeClock::settle();
        rig.central.advertisePedals();
        FakeClock::settle();
        QCOMPARE(rig.found(), QStringList{"ble:D1|Quintavellor PRO|Quintavellor PRO|da leggere"});

        const auto connected = rig.connect("ble:D1", Transport::bluetooth);
        QuintavellorUsbService *session = sessionOf(connected);
        QVERIFY2(session, qPrintable(connected.errorText()));
        QCOMPARE(session->pollInterval, 1000);
        QCOMPARE(session->transport(), Transport::bluetooth);
        // The session's entry takes the scanner's place; the scanner rests while the link lives.
        QCOMPARE(rig.found(), QStringList{"ble:D1|Quintavellor PRO|Quintavellor PRO|2.5.3"});
        const int starts = rig.central.scanStarts();
        rig.clock.advance(BleScanner::scanMs + BleScanner::restMs);
        QCOMPARE(rig.central.scanStarts(), starts);

        // The link ends: scanning resumes and the pedal is a candidate again.
        session->dispose();
        QTRY_VERIFY(rig.central.isScanning());
        QCOMPARE(rig.found(), QStringList{"ble:D1|Quintavellor PRO|Quintavellor PRO|da leggere"});
    }

    void aBluetoothOpenThatFails()
    {
        Rig rig;
        rig.central.connectError = QStringLiteral("Connection refused");
        FakeClock::settle();
        const auto connected = rig.connect("ble:D1", Transport::bluetooth);
        QVERIFY(connected.failedWith<BleError>());
        QCOMPARE(
            connected.errorText(),
            QStringLiteral("Bluetooth, connessione: Connection refused. Keep the pedal close and switched on, close "
                           "other apps connected to it over Bluetooth and try again."));
        // The scanner goes on.
        rig.clock.advance(BleScanner::scanMs + BleScanner::restMs);
        QVERIFY(rig.central.isScanning());
    }

    void withoutBluetoothNoBluetoothLink()
    {
        Rig rig(false);
        const auto connected = rig.connect("ble:D1", Transport::bluetooth);
        QVERIFY(connected.failedWith<UnsupportedError>());
        QCOMPARE(connected.errorText(), QStringLiteral("Bluetooth is not available on this device."));
    }

    void isBrevadoPedal_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("author"); // "-": none
        QTest::addColumn<bool>("pedal");
        QTest::newRow("model") << "Quintavellor PRO"
                               << "-" << true;
        QTest::newRow("model in capitals") << "QUINTAVELLOR"
                                           << "Acme" << true;
        QTest::newRow("maker") << "QX-1"
                               << "Brevado srl" << true;
        QTest::newRow("protocol maker") << "QX-1"
                                        << "ZARVO" << true;
        QTest::newRow("another device") << "GPS"
                                        << "Acme" << false;
        QTest::newRow("no author") << "GPS"
                                   << "-" << false;
    }

    void isBrevadoPedal()
    {
        QFETCH(QString, name);
        QFETCH(QString, author);
        QFETCH(bool, pedal);
        const std::optional<QString> maker = author == QLatin1String("-") ? std::nullopt : std::optional(author);
        QCOMPARE(Manager::isBrevadoPedal(name, maker), pedal);
    }

    void probeableTargets_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("probeable");
        QTest::addColumn<bool>("bridge");
        QTest::newRow("usbser") << "\\Device\\USBSER001" << true << false;
        QTest::newRow("cdc-acm") << "cdc-acm" << true << false;
        QTest::newRow("usb-serial") << "usb-serial" << true << true;
        QTest::newRow("silabs") << "\\Device\\Silabser0" << true << true;
        QTest::newRow("ch34x") << "\\Device\\CH34xSER" << true << true;
        QTest::newRow("wch") << "\\Device\\wchusbserial" << true << true;
        QTest::newRow("ftdi") << "\\Device\\VCP0" << true << true;
        QTest::newRow("cdc-acm inside") << "X-CDC-ACM" << false << false;
        QTest::newRow("plain serial") << "\\Device\\Serial0" << false << false;
        QTest::newRow("terminal") << "/dev/pts/3" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }

    void probeableTargets()
    {
        QFETCH(QString, target);
        QFETCH(bool, probeable);
        QFETCH(bool, bridge);
        QCOMPARE(Manager::_probeable(target), probeable);
        QCOMPARE(Manager::_bridgeChip(target), bridge);
        QCOMPARE(Manager::_linesFirst(target), !bridge);
    }
};

QTEST_GUILESS_MAIN(TestQuintavellorManager)
#include "tst_quintavellor_manager.moc"
