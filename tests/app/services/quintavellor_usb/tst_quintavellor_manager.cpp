#include "await_task.h"
#include "fake_ble_central.h"
#include "fake_clock.h"
#include "pedal_sim_support.h"
#include "scripted_transport.h"
#include "services/quintavellor_usb/quintavellor_manager.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace pedalsim;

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
    // While set, opens wait for it.
    std::optional<Completion<>> gate;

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
QCoro::Task<std::shared_ptr<ZarvoTransport>> fakeOpen(FakeSerial *serial, QString port, bool lines, int settleMs)
{
    serial->opens.append({port, lines, settleMs});
    co_await async_detail::NextTurn{};
    if (serial->gate) {
        const Completion<> gate = *serial->gate;
        co_await gate;
    }
    if (serial->busy.contains(port))
        throw StateError(kBusyText.arg(port));
    auto link = ScriptedTransport::create();
    const SerialPedal pedal = serial->pedals.value(port);
    if (pedal.engine && (!pedal.onlyWithLines || *pedal.onlyWithLines == lines)) {
        std::shared_ptr<PedalEngine> engine = pedal.engine;
        link->setResponder([engine](const QString &command) {
            return QString::fromUtf8(simtest::reply(*engine, command));
        });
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
    std::unique_ptr<Manager> manager;

    explicit Rig(bool bluetooth = true, std::function<void(Manager::Platform &)> adjust = {})
    {
        Manager::Platform platform;
        platform.listPortTargets = [this] { return fakeListing(&serial); };
        platform.openProbe = [this](QString port, bool lines, int settleMs) {
            return fakeOpen(&serial, std::move(port), lines, settleMs);
        };
        platform.discover = [this] { return fakeDiscovery(&network, &networkError, &searches); };
        platform.checkAppUpdate = []() -> QCoro::Task<std::optional<AppRelease>> {
            co_return AppRelease{QStringLiteral("5.1.0"), QStringLiteral("notes"), QStringLiteral("https://x/setup.exe")};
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

    // The summary line the last USB scan logged (the other lines are about single probes).
    QString summary() const
    {
        static const QRegularExpression probeLine(QStringLiteral("^usb: (\\S+ (open failed|no answer|opened, empty)|port list)"));
        for (qsizetype i = logged.size() - 1; i >= 0; --i)
            if (!probeLine.match(logged[i]).hasMatch())
                return logged[i];
        return {};
    }
};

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
        rig.serial.targets = {{"COM1", "\\Device\\BthModem0"}, {"COM2", "\\Device\\Serial0"},
                              {"COM3", "CDC-ACM"},             {"COM4", "USB-SERIAL"},
                              {"COM5", "\\Device\\USBSER000"}, {"COM6", "CDC-ACM"}};
        rig.serial.pedals.insert("COM3", {quintavellor(), {}});
        rig.serial.busy.insert("COM4");
        rig.serial.pedals.insert("COM5", {pedalWith("root\\sys\\_name:{\"value\":\"GPS receiver\"}\n"
                                                   "root\\sys\\_author:{\"value\":\"Acme\"}"),
                                          {}});
        QVERIFY(rig.scan());
        // The Bluetooth serial port and the unknown driver are never opened.
        QCOMPARE(rig.serial.openedPorts(), (QStringList{"COM3", "COM4", "COM5", "COM6"}));
        QCOMPARE(rig.found(), (QStringList{"COM2|USB seriale|COM2|da leggere",
                                           "COM3|Quintavellor PRO|Stage left|2.5.3",
                                           "COM4|In uso da un altro programma|COM4|—"}));
        QCOMPARE(rig.summary(),
                 QStringLiteral("usb: COM1 (\\Device\\BthModem0): Bluetooth, non usata | COM2 (\\Device\\Serial0): driver "
                                "non riconosciuto, non interrogata (Connect a mano) | COM3 (CDC-ACM): Quintavellor PRO "
                                "2.5.3 | COM4 (USB-SERIAL): occupata da un altro programma | COM5 (\\Device\\USBSER000): "
                                "risponde ma non è un pedale Brevado (nome: GPS receiver / Acme) | COM6 (CDC-ACM): "
                                "nessuna risposta (1 tentativi, si continua a provare)"));
        QCOMPARE(rig.manager->scanStatus().value_or(QString()),
                 QStringLiteral("COM4: port in use by another program. Close Zarvo-Control or Brevado Update: the pedal "
                                "will appear by itself."));
        QVERIFY(rig.logged.contains(
            QStringLiteral("usb: COM4 open failed (DTR/RTS off): ") + kBusyText.arg(QStringLiteral("COM4"))));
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
        QCOMPARE(rig.logged.last(), QStringLiteral("usb: COM2: driver non riconosciuto, non interrogata (Connect a mano)"));
    }

    void aPedalWithoutAnAliasShowsItsName_data()
    {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("entry");
        const QString name = QStringLiteral("root\\sys\\_name:{\"value\":\"Quintavellor CORE\"}\n");
        QTest::newRow("blank alias") << name + "root\\sys\\alias:{\"value\":\"  \"}"
                                     << "COM3|Quintavellor CORE|Quintavellor CORE|?";
        QTest::newRow("trimmed alias") << name + "root\\sys\\alias:{\"value\":\" Left \"}\nroot\\sys\\_ver:{\"value\":3}"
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
        rig.manager->addHost(QStringLiteral(" 192.168.1.50 "));
        rig.manager->addHost(QStringLiteral("10.0.0.9:9000"));
        rig.network = {{"10.0.0.7", "Rehearsal", 8080}, {"192.168.1.50", "Stage left", 8080}};
        QVERIFY(rig.scan(true));
        // A typed address found by the search keeps its place and takes the name; one nobody
        // answers for is listed by its address.
        QCOMPARE(rig.found(), (QStringList{"wifi:192.168.1.50|Wi-Fi|Stage left (192.168.1.50)|da leggere",
                                           "wifi:10.0.0.9:9000|Wi-Fi|Pedal at 10.0.0.9:9000|da leggere",
                                           "wifi:10.0.0.7|Wi-Fi|Rehearsal (10.0.0.7)|da leggere"}));
        // Without the network search the network entries stay as they were.
        rig.network.clear();
        QVERIFY(rig.scan(false));
        QCOMPARE(rig.found().size(), 3);
        // A failed search still lists the typed addresses.
        rig.networkError = QStringLiteral("no network");
        QVERIFY(rig.scan(true));
        QCOMPARE(rig.found(), (QStringList{"wifi:192.168.1.50|Wi-Fi|Pedal at 192.168.1.50|da leggere",
                                           "wifi:10.0.0.9:9000|Wi-Fi|Pedal at 10.0.0.9:9000|da leggere"}));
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
        rig.network = {{"10.0.0.7", "Rehearsal", 8080}};
        rig.central.advertise({"AA:BB", "Quintavellor PRO", -60, {}});
        QVERIFY(rig.scan(true));
        QCOMPARE(rig.found(), (QStringList{"COM3|Quintavellor PRO|Stage left|2.5.3",
                                           "wifi:10.0.0.7|Wi-Fi|Rehearsal (10.0.0.7)|da leggere",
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
        QTest::newRow("model name") << "Quintavellor PRO" << QStringList() << "ble:D1|Quintavellor PRO|Quintavellor PRO|da leggere";
        QTest::newRow("short name") << "QUINTA" << QStringList() << "ble:D1|QUINTA|QUINTA|da leggere";
        QTest::newRow("standard model") << "Fallow Mere" << QStringList() << "ble:D1|Fallow Mere|Fallow Mere|da leggere";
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

    void isBrevadoPedal_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("author"); // "-": none
        QTest::addColumn<bool>("pedal");
        QTest::newRow("model") << "Quintavellor PRO" << "-" << true;
        QTest::newRow("model in capitals") << "QUINTAVELLOR" << "Acme" << true;
        QTest::newRow("maker") << "QX-1" << "Brevado srl" << true;
        QTest::newRow("protocol maker") << "QX-1" << "ZARVO" << true;
        QTest::newRow("another device") << "GPS" << "Acme" << false;
        QTest::newRow("no author") << "GPS" << "-" << false;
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
