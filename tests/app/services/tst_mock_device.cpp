#include "await_task.h"
#include "data/sample_data.h"
#include "fake_clock.h"
#include "services/edit_history.h"
#include "services/mock_device.h"

#include <QTest>
#include <cmath>

namespace {

DeviceInfo proPedal()
{
    return demoPedals().at(0);
}

DeviceInfo corePedal()
{
    return demoPedals().at(1);
}

// A demo pedal on a fake clock, with its events collected the way the app receives them
// (queued).
struct Demo
{
    explicit Demo(const DeviceInfo &pedal, Transport transport = Transport::usb)
        : service(std::make_unique<MockDeviceService>(pedal, transport, &clock))
    {
        QObject::connect(
            service.get(), &DeviceService::events, &context, [this](DeviceEventPtr event) { events.append(event); },
            Qt::QueuedConnection);
    }

    // Lets `ms` of simulated time pass, then takes the task's outcome.
    template<typename T>
    Outcome<T> after(qint64 ms, QCoro::Task<T> task)
    {
        clock.advance(ms);
        return awaitTask(std::move(task), 2000);
    }

    DeviceSnapshot snapshot()
    {
        Outcome<DeviceSnapshot> outcome = after(100, service->fetchSnapshot());
        return outcome.value.value_or(DeviceSnapshot{});
    }

    template<typename E>
    QList<std::shared_ptr<const E>> eventsOf() const
    {
        QList<std::shared_ptr<const E>> found;
        for (const DeviceEventPtr &event : events)
            if (auto typed = std::dynamic_pointer_cast<const E>(event))
                found.append(typed);
        return found;
    }

    FakeClock clock;
    std::unique_ptr<MockDeviceService> service;
    QObject context;
    QList<DeviceEventPtr> events;
};

// A copy of the PRO pedal heard only faintly, so that its radio loses 35 % of the frames.
DeviceInfo farProPedal()
{
    DeviceInfo pedal = proPedal();
    pedal.rssi = {{Transport::wifi, -95}, {Transport::bluetooth, -95}};
    return pedal;
}

QStringList presetNames(const QList<Preset> &presets)
{
    QStringList names;
    for (const Preset &preset : presets)
        names.append(preset.name);
    return names;
}

Json paramValue(const QString &key, double value)
{
    Json values = Json::object();
    values[key.toStdString()] = value;
    return values;
}

} // namespace

class TestMockDevice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // ---- manager ---------------------------------------------------------------------------

    void scanListsPedalsOneByOne()
    {
        FakeClock clock;
        MockDeviceManager manager(&clock);
        manager.startScan();
        QVERIFY(manager.scanning().value());
        clock.advance(699);
        QVERIFY(manager.found().value().isEmpty());
        clock.advance(1);
        QCOMPARE(manager.found().value(), QList<DeviceInfo>{proPedal()});
        manager.startScan(); // ignored while scanning
        clock.advance(700);
        QCOMPARE(manager.found().value(), demoPedals());
        QVERIFY(!manager.appUpdate().value());
        clock.advance(700);
        QCOMPARE(manager.appUpdate().value()->version, QStringLiteral("5.1.0"));
        QCOMPARE(manager.appUpdate().value()->notes, QStringLiteral("Faster preset loading and steadier Bluetooth."));
        QVERIFY(manager.appUpdate().value()->download.isEmpty());
        QVERIFY(manager.scanning().value());
        clock.advance(700);
        QVERIFY(!manager.scanning().value());
        QCOMPARE(manager.found().value(), demoPedals());

        manager.startScan();
        QVERIFY(manager.scanning().value());
        clock.advance(3000);
        QCOMPARE(manager.found().value(), demoPedals());
        QVERIFY(!manager.scanning().value());
    }

    void disposedManagerStopsScanning()
    {
        FakeClock clock;
        MockDeviceManager manager(&clock);
        manager.startScan();
        clock.advance(1000);
        manager.dispose();
        clock.advance(5000);
        QCOMPARE(manager.found().value(), QList<DeviceInfo>{proPedal()});
        QVERIFY(!manager.appUpdate().value());
    }

    void connectGivesServiceAfterDelay()
    {
        FakeClock clock;
        MockDeviceManager manager(&clock);
        QCoro::Task<DeviceServicePtr> connecting = manager.connect(corePedal(), Transport::bluetooth);
        clock.advance(299);
        QVERIFY(!connecting.isReady());
        clock.advance(1);
        const Outcome<DeviceServicePtr> outcome = awaitTask(std::move(connecting));
        QVERIFY(outcome.ok());
        const DeviceServicePtr service = *outcome.value;
        QVERIFY(dynamic_cast<MockDeviceService *>(service.get()));
        QCOMPARE(service->info(), corePedal());
        QCOMPARE(service->transport(), Transport::bluetooth);
        QVERIFY(!service->info().live);
        service->dispose();
    }

    // ---- a new pedal -----------------------------------------------------------------------

    void startState_data()
    {
        QTest::addColumn<DeviceInfo>("pedal");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("current");
        QTest::newRow("PRO") << proPedal() << "Clean Shimmer"
                             << "Blues Breaker";
        QTest::newRow("CORE") << corePedal() << "Dual Amp Wide"
                              << "Country Snap";
    }
    void startState()
    {
        QFETCH(DeviceInfo, pedal);
        QFETCH(QString, first);
        QFETCH(QString, current);
        Demo demo(pedal);
        const DeviceSnapshot snapshot = demo.snapshot();
        QCOMPARE(snapshot.current, 4);
        QCOMPARE(snapshot.presets.size(), 60);
        QCOMPARE(snapshot.presets.at(0).name, first);
        QCOMPARE(snapshot.presets.at(4).name, current);
        // Only the names rotate.
        QCOMPARE(snapshot.presets.at(0).color, buildPresets().at(0).color);
        QCOMPARE(snapshot.presets.at(0).bpm, buildPresets().at(0).bpm);
        QCOMPARE(snapshot.settings.pedalName, pedal.name);
        QCOMPARE(snapshot.controllers, buildControllers());
        QCOMPARE(snapshot.library, buildLibrary());
        QCOMPARE(snapshot.blocks.size(), 12);
    }

    void generatedChains()
    {
        Demo pro(proPedal());
        Demo proAgain(proPedal());
        Demo core(corePedal());
        const QList<Block> proChain = pro.snapshot().blocks;
        QCOMPARE(proAgain.snapshot().blocks, proChain);
        QVERIFY(core.snapshot().blocks != proChain);
        QVERIFY(proChain != buildBlocks());

        const QList<Block> sample = buildBlocks();
        for (qsizetype b = 0; b < sample.size(); ++b) {
            const Block &block = proChain.at(b);
            if (sample.at(b).fixed)
                QCOMPARE(block.on, sample.at(b).on);
            for (qsizetype p = 0; p < block.params.size(); ++p) {
                const Param &param = block.params.at(p);
                const Param &original = sample.at(b).params.at(p);
                QCOMPARE(param.defaultValue, original.defaultValue);
                QVERIFY(param.value >= param.min && param.value <= param.max);
                const double step = std::pow(10.0, -double(param.decimals));
                QVERIFY(std::abs(param.value - original.value) <= (param.max - param.min) * 0.15 + step / 2);
                QCOMPARE(std::round(param.value / step) * step, param.value);
            }
        }
    }

    // ---- the radio -------------------------------------------------------------------------

    void lossRate_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<std::optional<qint64>>("rssi");
        QTest::addColumn<double>("loss");
        QTest::newRow("usb") << Transport::usb << std::optional<qint64>(-100) << 0.0;
        QTest::newRow("-58") << Transport::wifi << std::optional<qint64>(-58) << 0.01;
        QTest::newRow("-70") << Transport::wifi << std::optional<qint64>(-70) << 0.01;
        QTest::newRow("-71") << Transport::wifi << std::optional<qint64>(-71) << 0.06;
        QTest::newRow("-80") << Transport::bluetooth << std::optional<qint64>(-80) << 0.06;
        QTest::newRow("-81") << Transport::bluetooth << std::optional<qint64>(-81) << 0.18;
        QTest::newRow("-86") << Transport::wifi << std::optional<qint64>(-86) << 0.18;
        QTest::newRow("-87") << Transport::wifi << std::optional<qint64>(-87) << 0.35;
        QTest::newRow("no reading") << Transport::bluetooth << std::optional<qint64>() << 0.35;
    }
    void lossRate()
    {
        QFETCH(Transport, transport);
        QFETCH(std::optional<qint64>, rssi);
        QFETCH(double, loss);
        QCOMPARE(MockDeviceService::lossRateFor(transport, rssi), loss);
    }

    void latency_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<double>("loss");
        QTest::addColumn<qint64>("latency");
        QTest::newRow("usb") << Transport::usb << 0.0 << qint64(2);
        QTest::newRow("wifi") << Transport::wifi << 0.06 << qint64(8);
        QTest::newRow("weak wifi") << Transport::wifi << 0.18 << qint64(28);
        QTest::newRow("bluetooth") << Transport::bluetooth << 0.01 << qint64(15);
        QTest::newRow("weak bluetooth") << Transport::bluetooth << 0.35 << qint64(45);
    }
    void latency()
    {
        QFETCH(Transport, transport);
        QFETCH(double, loss);
        QFETCH(qint64, latency);
        QCOMPARE(MockDeviceService::latencyFor(transport, loss), latency);
    }

    void firstMeasurement_data()
    {
        QTest::addColumn<DeviceInfo>("pedal");
        QTest::addColumn<Transport>("transport");
        QTest::addColumn<std::optional<qint64>>("rssi");
        QTest::addColumn<qint64>("latency");
        QTest::newRow("PRO usb") << proPedal() << Transport::usb << std::optional<qint64>() << qint64(2);
        QTest::newRow("PRO wifi") << proPedal() << Transport::wifi << std::optional<qint64>(-80) << qint64(8);
        QTest::newRow("CORE bluetooth") << corePedal() << Transport::bluetooth << std::optional<qint64>(-62)
                                        << qint64(15);
        DeviceInfo unrated = corePedal();
        unrated.rssi.clear();
        QTest::newRow("no stored strength") << unrated << Transport::wifi << std::optional<qint64>(-75) << qint64(8);
    }
    void firstMeasurement()
    {
        QFETCH(DeviceInfo, pedal);
        QFETCH(Transport, transport);
        QFETCH(std::optional<qint64>, rssi);
        QFETCH(qint64, latency);
        Demo demo(pedal, transport);
        const LinkQuality quality = demo.service->quality().value();
        QCOMPARE(quality.transport, transport);
        QCOMPARE(quality.latencyMs, latency);
        QCOMPARE(quality.loss, 0.0);
        QCOMPARE(quality.rssi.has_value(), rssi.has_value());
        if (rssi)
            QVERIFY(std::abs(*quality.rssi - *rssi) <= 4);
    }

    void usbConfirmsEveryFrameOnFirstTry()
    {
        Demo demo(proPedal());
        demo.service->setParam(6, 0, 12);
        demo.clock.advance(21);
        QCOMPARE(demo.service->linkStats().confirmed, 0);
        demo.clock.advance(1);
        QCOMPARE(demo.service->linkStats().confirmed, 1);
        for (int i = 0; i < 40; ++i) {
            demo.service->setParam(i % 12, 1, i);
            demo.clock.advance(25);
        }
        demo.clock.advance(10000);
        QCOMPARE(demo.service->linkStats(), (LinkStats{41, 41, 0, 0, 0}));
        QCOMPARE(demo.service->quality().value().loss, 0.0);
    }

    // The measured loss is the share of resends among the transmissions since the last measurement.
    void measuredLossFollowsResends()
    {
        Demo demo(farProPedal(), Transport::bluetooth);
        QList<LinkStats> atMeasurement = {demo.service->linkStats()};
        QList<double> measured;
        QObject::connect(&demo.service->quality(), &ObservableBase::changed, &demo.context, [&] {
            atMeasurement.append(demo.service->linkStats());
            measured.append(demo.service->quality().value().loss);
        });
        for (int round = 0; round < 40; ++round) {
            for (qint64 block = 0; block < 12; ++block)
                demo.service->setBlockEnabled(block, round % 2 == 0);
            demo.clock.advance(250);
        }
        demo.clock.advance(10000);
        QVERIFY(measured.size() >= 10);
        bool sawLoss = false;
        for (qsizetype i = 0; i < measured.size(); ++i) {
            const qint64 sent = atMeasurement.at(i + 1).sent - atMeasurement.at(i).sent;
            const qint64 resent = atMeasurement.at(i + 1).resent - atMeasurement.at(i).resent;
            QCOMPARE(measured.at(i), sent > 0 ? double(resent) / double(sent) : 0.0);
            sawLoss = sawLoss || measured.at(i) > 0;
        }
        QVERIFY(sawLoss);
    }

    // ---- writes ----------------------------------------------------------------------------

    void quickWritesOfOneParamSendOneFrame()
    {
        Demo demo(proPedal());
        demo.service->setParam(3, 2, 70);
        demo.clock.advance(10);
        demo.service->setParam(3, 2, 75);
        demo.clock.advance(100);
        QCOMPARE(demo.service->linkStats(), (LinkStats{1, 1, 0, 0, 1}));
        QCOMPARE(demo.snapshot().blocks.at(3).params.at(2).value, 75.0);
    }

    void writesChangeThePedalOnlyOnDelivery()
    {
        Demo demo(proPedal(), Transport::wifi);
        const DeviceSnapshot before = demo.snapshot();
        demo.service->setBlockEnabled(1, !before.blocks.at(1).on);
        demo.service->setBlockType(5, 2);
        demo.service->showNotice(QStringLiteral("Firmware 2.3.0 is available."));
        demo.service->setSettings(DeviceSettings{});
        Preset renamed = before.presets.at(9);
        renamed.name = QStringLiteral("Sunday set");
        demo.service->setPresetInfo(9, renamed);
        QCOMPARE(demo.service->notices(), QStringList());
        demo.clock.advance(5000);
        const DeviceSnapshot after = demo.snapshot();
        QCOMPARE(after.blocks.at(1).on, !before.blocks.at(1).on);
        QCOMPARE(after.blocks.at(5).type, 2);
        QCOMPARE(after.presets.at(9).name, QStringLiteral("Sunday set"));
        QCOMPARE(demo.service->notices(), QStringList({"Firmware 2.3.0 is available."}));
        QCOMPARE(demo.service->linkStats().sent - demo.service->linkStats().resent, 5);
    }

    void outOfRangeIndicesAreIgnored()
    {
        Demo demo(proPedal());
        const DeviceSnapshot before = demo.snapshot();
        demo.service->setParam(12, 0, 1);
        demo.service->setParam(0, 4, 1);
        demo.service->setParam(-1, 0, 1);
        demo.service->setBlockEnabled(40, true);
        demo.service->setBlockType(-3, 1);
        demo.service->setPresetInfo(60, Preset{});
        demo.clock.advance(100);
        QCOMPARE(demo.snapshot(), before);
        QCOMPARE(demo.service->linkStats().confirmed, 6);
    }

    void chainWrite()
    {
        Demo demo(proPedal());
        QList<Block> chain = demo.snapshot().blocks;
        chain.move(10, 11);
        chain.removeAt(1);
        demo.service->setChain(chain);
        chain[0].name = QStringLiteral("changed after sending");
        demo.clock.advance(100);
        const QList<Block> sent = demo.snapshot().blocks;
        QCOMPARE(sent.size(), 11);
        QCOMPARE(sent.at(0).name, QStringLiteral("Gate"));
        QCOMPARE(sent.at(9).name, QStringLiteral("Reverb"));
    }

    void savedChainComesBack()
    {
        Demo demo(farProPedal(), Transport::wifi);
        demo.service->setParam(6, 0, 99);
        demo.service->setBlockEnabled(4, true);
        QVERIFY(*demo.after(5000, demo.service->savePreset(7)).value);
        const QList<Block> saved = demo.snapshot().blocks;
        QCOMPARE(saved.at(6).params.at(0).value, 99.0);

        const std::optional<QList<Block>> other = *demo.after(5000, demo.service->loadPreset(3)).value;
        QVERIFY(other);
        QVERIFY(*other != saved);
        QCOMPARE(demo.snapshot().current, 3);
        QCOMPARE(*demo.after(5000, demo.service->loadPreset(7)).value, std::optional<QList<Block>>(saved));
        QCOMPARE(demo.snapshot().current, 7);
        // Handing the loaded chain over leaves the pedal's own chain in place.
        QCOMPARE(demo.snapshot().blocks, saved);
        // The current preset index does not follow a save.
        QVERIFY(*demo.after(5000, demo.service->savePreset(20)).value);
        QCOMPARE(demo.snapshot().current, 7);
    }

    void loadingTheCurrentPresetKeepsEdits()
    {
        Demo demo(proPedal());
        demo.service->setParam(0, 0, 3);
        demo.clock.advance(50);
        const std::optional<QList<Block>> loaded = *demo.after(50, demo.service->loadPreset(4)).value;
        QVERIFY(loaded);
        QCOMPARE(loaded->at(0).params.at(0).value, 3.0);
    }

    void movePreset_data()
    {
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<qint64>("newCurrent");
        QTest::newRow("earlier over current") << qint64(3) << qint64(0) << qint64(5) << qint64(2);
        QTest::newRow("the current one") << qint64(3) << qint64(3) << qint64(10) << qint64(10);
        QTest::newRow("later before current") << qint64(3) << qint64(8) << qint64(1) << qint64(4);
        QTest::newRow("later, after current") << qint64(3) << qint64(5) << qint64(8) << qint64(3);
        QTest::newRow("onto current from later") << qint64(3) << qint64(7) << qint64(3) << qint64(4);
        QTest::newRow("onto current from earlier") << qint64(3) << qint64(1) << qint64(3) << qint64(2);
        QTest::newRow("last to first") << qint64(59) << qint64(59) << qint64(0) << qint64(0);
    }
    void movePreset()
    {
        QFETCH(qint64, current);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(qint64, newCurrent);
        Demo demo(proPedal(), Transport::wifi);
        const std::optional<QList<Block>> moving = *demo.after(5000, demo.service->loadPreset(from)).value;
        QVERIFY(moving);
        QVERIFY(*demo.after(5000, demo.service->loadPreset(current)).value);
        QStringList names = presetNames(demo.snapshot().presets);

        QVERIFY(*demo.after(5000, demo.service->movePreset(from, to)).value);
        names.move(from, to);
        const DeviceSnapshot moved = demo.snapshot();
        QCOMPARE(presetNames(moved.presets), names);
        QCOMPARE(moved.current, newCurrent);
        // The saved chain travels with its preset.
        if (to != newCurrent)
            QCOMPARE(*demo.after(5000, demo.service->loadPreset(to)).value, moving);
    }

    void moveOutsideTheListChangesNothing()
    {
        Demo demo(proPedal());
        const DeviceSnapshot before = demo.snapshot();
        QVERIFY(*demo.after(100, demo.service->movePreset(0, 60)).value);
        QVERIFY(*demo.after(100, demo.service->movePreset(-1, 3)).value);
        QCOMPARE(demo.snapshot(), before);
    }

    // ---- Wi-Fi -----------------------------------------------------------------------------

    void startingWifi()
    {
        Demo core(corePedal(), Transport::wifi);
        QCOMPARE(core.service->wifi().value(), (WifiStatus{QStringLiteral("Studio"), WifiState::connected}));
        Demo pro(proPedal());
        QCOMPARE(pro.service->wifi().value(), WifiStatus{});
        QVERIFY(!*pro.after(0, pro.service->savedWifiNetwork()).value);
    }

    void joinWifi_data()
    {
        QTest::addColumn<QString>("ssid");
        QTest::addColumn<QString>("password");
        QTest::addColumn<WifiJoin>("result");
        QTest::newRow("never found") << "Far Away"
                                     << "whatever1" << WifiJoin::notFound;
        QTest::newRow("open network") << "Venue Guest"
                                      << "" << WifiJoin::joined;
        QTest::newRow("open network, any password") << "Venue Guest"
                                                    << "letmein99" << WifiJoin::wrongPassword;
        QTest::newRow("right password") << "Studio"
                                        << "kestrel4815" << WifiJoin::joined;
        QTest::newRow("wrong password") << "Studio"
                                        << "kestrel4816" << WifiJoin::wrongPassword;
        QTest::newRow("password differs in case") << "Rehearsal 5G"
                                                  << "BRIGHTSIGNAL" << WifiJoin::wrongPassword;
        QTest::newRow("other network, short password") << "Home"
                                                       << "1234567" << WifiJoin::wrongPassword;
        QTest::newRow("other network, good password") << "Home"
                                                      << "12345678" << WifiJoin::joined;
    }
    void joinWifi()
    {
        QFETCH(QString, ssid);
        QFETCH(QString, password);
        QFETCH(WifiJoin, result);
        Demo demo(proPedal(), Transport::bluetooth);
        QCoro::Task<WifiJoin> joining = demo.service->joinWifi(ssid, password);
        demo.clock.advance(400);
        QCOMPARE(demo.service->wifi().value(), (WifiStatus{ssid, WifiState::connecting}));
        const Outcome<WifiJoin> outcome = demo.after(5000, std::move(joining));
        QCOMPARE(*outcome.value, result);
        const WifiStatus status = result == WifiJoin::joined ? WifiStatus{ssid, WifiState::connected} : WifiStatus{};
        QCOMPARE(demo.service->wifi().value(), status);
        QCOMPARE(*demo.after(0, demo.service->savedWifiNetwork()).value, std::optional<QString>(ssid));
        QCOMPARE(*demo.after(0, demo.service->savedWifiNetwork()).value, std::optional<QString>(ssid));
    }

    void badNetworkNameFailsWithoutSending_data()
    {
        QTest::addColumn<QString>("ssid");
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "   ";
        QTest::newRow("too long") << QString(33, QLatin1Char('n'));
        QTest::newRow("line break") << "Studio\n2";
        QTest::newRow("apostrophe") << "Joe's";
    }
    void badNetworkNameFailsWithoutSending()
    {
        QFETCH(QString, ssid);
        Demo demo(proPedal());
        QCoro::Task<WifiJoin> joining = demo.service->joinWifi(ssid, QStringLiteral("kestrel4815"));
        QVERIFY(joining.isReady());
        QCOMPARE(*awaitTask(std::move(joining)).value, WifiJoin::failed);
        QCOMPARE(demo.service->linkStats().sent, 0);
        QVERIFY(!*demo.after(0, demo.service->savedWifiNetwork()).value);
    }

    void joinSavedWifi()
    {
        Demo demo(proPedal());
        QCoro::Task<WifiJoin> none = demo.service->joinSavedWifi(QStringLiteral("Studio"));
        QVERIFY(none.isReady());
        QCOMPARE(*awaitTask(std::move(none)).value, WifiJoin::unavailable);

        QCOMPARE(*demo.after(1000, demo.service->joinWifi(QStringLiteral("Studio"), QStringLiteral("wrong-one"))).value,
                 WifiJoin::wrongPassword);
        // The saved password is tried again, even though it failed.
        QCOMPARE(*demo.after(1000, demo.service->joinSavedWifi(QStringLiteral("Studio"))).value,
                 WifiJoin::wrongPassword);
        QCoro::Task<WifiJoin> other = demo.service->joinSavedWifi(QStringLiteral("Venue Guest"));
        QVERIFY(other.isReady());
        QCOMPARE(*awaitTask(std::move(other)).value, WifiJoin::unavailable);

        QCOMPARE(
            *demo.after(1000, demo.service->joinWifi(QStringLiteral("Studio"), QStringLiteral("kestrel4815"))).value,
            WifiJoin::joined);
        demo.service->wifi().set(WifiStatus{});
        QCOMPARE(*demo.after(1000, demo.service->joinSavedWifi(QStringLiteral("Studio"))).value, WifiJoin::joined);
        QVERIFY(demo.service->wifi().value().connected());
    }

    void disposeDuringJoin()
    {
        Demo demo(proPedal());
        QCoro::Task<WifiJoin> joining = demo.service->joinWifi(QStringLiteral("Studio"), QStringLiteral("kestrel4815"));
        demo.clock.advance(500);
        demo.service->dispose();
        QCOMPARE(*demo.after(1000, std::move(joining)).value, WifiJoin::failed);
        QCOMPARE(demo.service->wifi().value(), (WifiStatus{QStringLiteral("Studio"), WifiState::connecting}));

        Demo early(proPedal());
        QCoro::Task<WifiJoin> waiting =
            early.service->joinWifi(QStringLiteral("Studio"), QStringLiteral("kestrel4815"));
        early.service->dispose();
        QCOMPARE(*early.after(1000, std::move(waiting)).value, WifiJoin::failed);
        QVERIFY(!*early.after(0, early.service->savedWifiNetwork()).value);
    }

    // ---- firmware, uploads, transports -----------------------------------------------------

    void firmwareUpdate()
    {
        Demo demo(proPedal());
        QVERIFY(demo.service->info().updateAvailable());
        QList<double> progress;
        QCoro::Task<bool> updating = demo.service->updateFirmware([&progress](double p) { progress.append(p); });
        demo.clock.advance(3199);
        QVERIFY(!updating.isReady());
        QCOMPARE(demo.service->info().firmware, QStringLiteral("2.2.6"));
        QCOMPARE(*demo.after(1, std::move(updating)).value, true);
        QCOMPARE(progress.size(), 40);
        QCOMPARE(progress.first(), 0.025);
        QCOMPARE(progress.at(19), 0.5);
        QCOMPARE(progress.last(), 1.0);
        QCOMPARE(demo.service->info().firmware, QStringLiteral("2.3.0"));
        QVERIFY(!demo.service->info().updateAvailable());
    }

    void firmwareUpdateStopsOnDispose()
    {
        Demo demo(proPedal());
        int calls = 0;
        QCoro::Task<bool> updating = demo.service->updateFirmware([&calls](double) { ++calls; });
        demo.clock.advance(1000);
        demo.service->dispose();
        QCOMPARE(*demo.after(5000, std::move(updating)).value, false);
        QCOMPARE(calls, 12);
        QCOMPARE(demo.service->info().firmware, QStringLiteral("2.2.6"));
    }

    void upload()
    {
        Demo demo(proPedal());
        QList<double> progress;
        QCoro::Task<std::optional<PnamVariant>> uploading =
            demo.service->upload(QStringLiteral("Plexi.nam"), LibraryKind::amps, QByteArray("not looked at"),
                                 [&progress](double p) { progress.append(p); });
        const Outcome<std::optional<PnamVariant>> outcome = demo.after(5000, std::move(uploading));
        QVERIFY(outcome.ok());
        QVERIFY(!*outcome.value);
        QVERIFY(progress.size() >= 5 && progress.size() <= 13);
        QCOMPARE(progress.last(), 1.0);
        double previous = 0;
        for (double p : std::as_const(progress).first(progress.size() - 1)) {
            QVERIFY(p - previous >= 0.08 && p - previous <= 0.2);
            previous = p;
        }
        QVERIFY(demo.snapshot().library == buildLibrary());
    }

    void uploadStopsOnDispose()
    {
        Demo demo(proPedal());
        QList<double> progress;
        QCoro::Task<std::optional<PnamVariant>> uploading = demo.service->upload(
            QStringLiteral("a.wav"), LibraryKind::irs, QByteArray(), [&progress](double p) { progress.append(p); });
        demo.clock.advance(400);
        demo.service->dispose();
        QVERIFY(!*demo.after(5000, std::move(uploading)).value);
        QCOMPARE(progress.size(), 2);
    }

    void switchTransport()
    {
        Demo demo(proPedal());
        QCoro::Task<> switching = demo.service->switchTransport(Transport::wifi);
        demo.clock.advance(399);
        QCOMPARE(demo.service->transport(), Transport::usb);
        QVERIFY(demo.after(1, std::move(switching)).ok());
        QCOMPARE(demo.service->transport(), Transport::wifi);
        const LinkQuality quality = demo.service->quality().value();
        QCOMPARE(quality.transport, Transport::wifi);
        QCOMPARE(quality.latencyMs, 8);
        QVERIFY(quality.rssi && *quality.rssi >= -84 && *quality.rssi <= -76);

        QCoro::Task<> back = demo.service->switchTransport(Transport::usb);
        demo.service->dispose();
        QVERIFY(demo.after(1000, std::move(back)).ok());
        QCOMPARE(demo.service->transport(), Transport::wifi);
    }

    // ---- readings --------------------------------------------------------------------------

    void readings()
    {
        Demo demo(proPedal());
        QCOMPARE(demo.service->levels().value(), Levels{});
        QCOMPARE(demo.service->expression().value(), 40.0);
        demo.clock.advance(120);
        const Levels levels = demo.service->levels().value();
        QVERIFY(levels.in1 >= -27.5 && levels.in1 <= -22.5);
        QCOMPARE(levels.in2, -99.0);
        QCOMPARE(levels.floor, -60.0);
        QVERIFY(!levels.rawIn1 && !levels.rawIn2);
        const double out = levels.in1 + 6 - 20 * 0.4;
        QVERIFY(std::abs(levels.out1 - out) <= 1);
        QVERIFY(std::abs(levels.out2 - out) <= 1.5);
        QCOMPARE(demo.service->expression().value(), 48 * std::sin(0.13) + 50);
        QVERIFY(std::abs(demo.service->tunerCents().value() - 14 * std::sin(0.7 * 0.13)) <= 2);

        demo.clock.advance(1200);
        QCOMPARE(demo.service->expression().value(), 48 * std::sin(11 * 0.13) + 50);
        demo.service->dispose();
        const Levels last = demo.service->levels().value();
        demo.clock.advance(1200);
        QCOMPARE(demo.service->levels().value(), last);
    }

    // ---- the simulator panel ---------------------------------------------------------------

    void pedalOperationsSendEvents()
    {
        Demo demo(proPedal());
        const DeviceSnapshot before = demo.snapshot();
        demo.service->simulateToggleOnPedal(1);
        const std::optional<PedalKnobTurn> turn = demo.service->simulateKnobOnPedal();
        QVERIFY(turn);
        QVERIFY(demo.events.isEmpty()); // listeners hear of it on a later turn of the loop
        FakeClock::settle();
        QCOMPARE(demo.events.size(), 2);

        const auto toggled = demo.eventsOf<BlockToggled>();
        QCOMPARE(toggled.size(), 1);
        QCOMPARE(toggled.at(0)->block, 1);
        QCOMPARE(toggled.at(0)->on, !before.blocks.at(1).on);
        const auto changed = demo.eventsOf<ParamChanged>();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0)->block, turn->block);
        QCOMPARE(changed.at(0)->param, turn->param);
        QCOMPARE(changed.at(0)->value, turn->value);

        const DeviceSnapshot after = demo.snapshot();
        const Block &turned = after.blocks.at(turn->block);
        QVERIFY(turned.on);
        QVERIFY(turn->param < 4);
        QCOMPARE(turned.params.at(turn->param).value, turn->value);
        QVERIFY(turn->value >= turned.params.at(turn->param).min && turn->value <= turned.params.at(turn->param).max);
        QCOMPARE(after.blocks.at(1).on, !before.blocks.at(1).on);
    }

    void knobWithEveryBlockOffDoesNothing()
    {
        Demo demo(proPedal());
        const QList<Block> blocks = demo.snapshot().blocks;
        for (qsizetype i = 0; i < blocks.size(); ++i)
            if (blocks.at(i).on)
                demo.service->simulateToggleOnPedal(i);
        FakeClock::settle();
        demo.events.clear();
        const DeviceSnapshot off = demo.snapshot();
        QVERIFY(!demo.service->simulateKnobOnPedal());
        FakeClock::settle();
        QVERIFY(demo.events.isEmpty());
        QCOMPARE(demo.snapshot(), off);
    }

    void footswitchWrapsAround()
    {
        Demo demo(proPedal());
        const std::optional<QList<Block>> first = *demo.after(100, demo.service->loadPreset(0)).value;
        QVERIFY(*demo.after(100, demo.service->loadPreset(59)).value);
        demo.service->simulateFootswitch();
        FakeClock::settle();
        const auto selected = demo.eventsOf<PresetSelected>();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.at(0)->index, 0);
        QCOMPARE(std::optional<QList<Block>>(selected.at(0)->blocks), first);
        QCOMPARE(demo.snapshot().current, 0);
    }

    // ---- end of life -----------------------------------------------------------------------

    void nothingArrivesAfterDispose()
    {
        Demo demo(farProPedal(), Transport::bluetooth);
        const DeviceSnapshot before = demo.snapshot();
        demo.service->setParam(6, 0, 1);
        demo.clock.advance(30); // the frame is on its way
        QCoro::Task<std::optional<QList<Block>>> loading = demo.service->loadPreset(10);
        demo.service->dispose();
        const LinkStats stats = demo.service->linkStats();
        QVERIFY(!*demo.after(10000, std::move(loading)).value);
        QCOMPARE(demo.snapshot(), before);
        QCOMPARE(demo.service->linkStats(), stats);

        demo.service->setParam(6, 0, 2);
        demo.service->simulateFootswitch();
        QCoro::Task<bool> saving = demo.service->savePreset(1);
        QVERIFY(saving.isReady());
        QVERIFY(!*awaitTask(std::move(saving)).value);
        demo.clock.advance(10000);
        QVERIFY(demo.events.isEmpty());
        QCOMPARE(demo.service->linkStats(), stats);
    }

    void destroyedServiceEndsWaitingOperations()
    {
        Demo demo(proPedal());
        QCoro::Task<std::optional<QList<Block>>> loading = demo.service->loadPreset(2);
        QCoro::Task<DeviceSnapshot> reading = demo.service->fetchSnapshot();
        demo.service.reset();
        QVERIFY(!*demo.after(100, std::move(loading)).value);
        const Outcome<DeviceSnapshot> read = demo.after(100, std::move(reading));
        QVERIFY(read.failedWith<StateError>());
    }

    // ---- a whole session -------------------------------------------------------------------

    // The app's side of a demo session over a weak radio: snapshot, knob turns recorded in the
    // edit history and undone, pedal events, trouble reports, and a move to USB that brings
    // everything in line.
    void wholeSessionOverWeakRadio()
    {
        FakeClock clock;
        MockDeviceManager manager(&clock);
        manager.startScan();
        clock.advance(3000);
        QCOMPARE(manager.found().value().size(), 2);
        DeviceInfo pedal = manager.found().value().at(0);
        pedal.rssi = farProPedal().rssi;
        QCoro::Task<DeviceServicePtr> connecting = manager.connect(pedal, Transport::bluetooth);
        clock.advance(300);
        const DeviceServicePtr service = *awaitTask(std::move(connecting)).value;
        auto *demo = qobject_cast<MockDeviceService *>(service.get());
        QVERIFY(demo);
        QList<DeviceEventPtr> events;
        QObject context;
        QObject::connect(
            service.get(), &DeviceService::events, &context, [&events](DeviceEventPtr e) { events.append(e); },
            Qt::QueuedConnection);
        const auto snapshot = [&] {
            QCoro::Task<DeviceSnapshot> task = service->fetchSnapshot();
            clock.advance(100);
            return *awaitTask(std::move(task)).value;
        };

        DeviceSnapshot model = snapshot();
        QCOMPARE(model.current, 4);
        QCOMPARE(model.presets.at(4).name, QStringLiteral("Blues Breaker"));

        // A knob turned for a second: one undo step, one value on the pedal.
        EditHistory history(&clock);
        const QString gain = QStringLiteral("p:6:0");
        double value = model.blocks.at(6).params.at(0).value;
        const double start = value;
        for (int step = 0; step < 100; ++step) {
            const double next = std::min(100.0, value + 0.25);
            service->setParam(6, 0, next);
            history.record(paramValue(gain, value), paramValue(gain, next), QStringLiteral("Gain"), gain);
            value = next;
            clock.advance(10);
        }
        QCOMPARE(history.undo.size(), 1);
        clock.advance(5000);
        model = snapshot();
        QCOMPARE(model.blocks.at(6).params.at(0).value, value);
        QVERIFY(demo->linkStats().merged > 0);

        // Undo writes the value from before the turn.
        PedalEdit undone = history.undo.takeLast();
        service->setParam(6, 0, undone.before[gain.toStdString()].get<double>());
        history.redo.append(undone);
        clock.advance(5000);
        QCOMPARE(snapshot().blocks.at(6).params.at(0).value, start);

        // The user at the pedal.
        events.clear();
        demo->simulateToggleOnPedal(3);
        const std::optional<PedalKnobTurn> turn = demo->simulateKnobOnPedal();
        QVERIFY(turn);
        demo->simulateFootswitch();
        FakeClock::settle();
        QCOMPARE(events.size(), 3);
        QVERIFY(std::dynamic_pointer_cast<const BlockToggled>(events.at(0)));
        QVERIFY(std::dynamic_pointer_cast<const ParamChanged>(events.at(1)));
        const auto selected = std::dynamic_pointer_cast<const PresetSelected>(events.at(2));
        QVERIFY(selected);
        QCOMPARE(selected->index, 5);
        model = snapshot();
        QCOMPARE(model.current, 5);
        QCOMPARE(model.blocks, selected->blocks);

        // Much traffic over the weak radio: some frames are given up, each one reported.
        events.clear();
        for (int round = 0; round < 20; ++round) {
            for (qint64 block = 0; block < 12; ++block)
                for (qint64 param = 0; param < 4; ++param)
                    service->setParam(block, param, round);
            clock.advance(5000);
        }
        clock.advance(10000);
        FakeClock::settle();
        const LinkStats lossy = demo->linkStats();
        QVERIFY(lossy.resent > 0);
        QVERIFY(lossy.givenUp > 0);
        qint64 troubles = 0;
        for (const DeviceEventPtr &event : std::as_const(events)) {
            QVERIFY(std::dynamic_pointer_cast<const LinkTrouble>(event));
            ++troubles;
        }
        QCOMPARE(troubles, lossy.givenUp);
        QVERIFY(demo->quality().value().weak());

        // Over the cable every write arrives at the first try.
        QCoro::Task<> switching = service->switchTransport(Transport::usb);
        clock.advance(400);
        QVERIFY(awaitTask(std::move(switching)).ok());
        for (qint64 block = 0; block < 12; ++block)
            for (qint64 param = 0; param < 4; ++param)
                service->setParam(block, param, 50 + param);
        clock.advance(1000);
        const LinkStats wired = demo->linkStats();
        QCOMPARE(wired.sent - lossy.sent, 48);
        QCOMPARE(wired.confirmed - lossy.confirmed, 48);
        QCOMPARE(wired.resent, lossy.resent);
        model = snapshot();
        for (qint64 block = 0; block < 12; ++block)
            for (qint64 param = 0; param < 4; ++param)
                if (param < model.blocks.at(block).params.size())
                    QCOMPARE(model.blocks.at(block).params.at(param).value, double(50 + param));
        QCOMPARE(demo->quality().value().loss, 0.0);

        service->dispose();
        manager.dispose();
    }
};

QTEST_GUILESS_MAIN(TestMockDevice)
#include "tst_mock_device.moc"
