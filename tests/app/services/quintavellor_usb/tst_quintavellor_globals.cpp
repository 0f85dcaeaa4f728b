#include "live_session.h"

#include <QTest>

using simtest::LiveSession;
using Session = QuintavellorUsbService;

// Pedal-wide values against the simulated pedal over TCP: the whole-pedal read of the first
// connection, the 60 ms queue with read-back, aliases, the edit history, and the checks of
// values a structural write is about to send.
namespace {

const QString kVolume = QStringLiteral("root\\app\\output\\vol");
const QString kLevel = QStringLiteral("root\\app\\output\\pst\\level");
const QString kColor = QStringLiteral("root\\app\\output\\pst\\color");
const QString kMidiChannel = QStringLiteral("root\\settings\\misc\\midi_a");
const QString kTunerRef = QStringLiteral("root\\settings\\tuner\\tuner\\ref");
const QString kSingleGain = QStringLiteral("root\\settings\\input\\gain");

Json gainNode(double value)
{
    return Json{{"value", value}, {"type", "float"}, {"desc", "Input gain"}, {"min", -20.0}, {"max", 20.0}};
}

} // namespace

class TestQuintavellorGlobals : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theFirstReadLearnsTheWholePedal()
    {
        LiveSession live;
        QVERIFY(live.start());
        Session &session = *live.session;
        QVERIFY(session.has(QStringLiteral("root\\sys\\wifi")));
        QVERIFY(session.has(QStringLiteral("root\\sys\\_meters\\_in0")));
        QVERIFY(!session.has(QStringLiteral("root\\sys\\wif")));
        QCOMPARE(session.extraSettingsRoots, QStringList{"root\\display"});
        QCOMPARE(session.meterFloor, -110.0);
        QCOMPARE(session.wifi().value(), (WifiStatus{"Rehearsal Room", WifiState::connected}));
        QCOMPARE(
            session.globalNodes.paths(),
            (QStringList{"root\\settings\\input\\gain1", "root\\settings\\input\\gain2", "root\\settings\\misc\\lift",
                         "root\\settings\\misc\\headp", "root\\settings\\misc\\midi_a", kTunerRef}));
        QCOMPARE(session.midiNodes.paths(),
                 (QStringList{"root\\cpst", "root\\midi_tempo", "root\\_cc1", "root\\_cc2"}));
        // Values outside the app subtree reach the snapshot's settings.
        QCOMPARE(live.first.settings.input1Gain, 3);
        QCOMPARE(live.first.settings.midiChannel, 1);
        QCOMPARE(live.first.settings.tunerRef, 440);
    }

    void theTreeOfTheUpdateModeCheckIsUsedOnce()
    {
        LiveSession live;
        QVERIFY(live.open());
        live.session->rootTree = ZarvoTree::parse(QStringLiteral(
            "root\\sys\\_meters\\_in0:{\"value\":-50.0,\"type\":\"float\",\"min\":-80.0,\"max\":6.0}\r\n"
            "root\\settings\\input\\gain1:{\"value\":4.0,\"type\":\"float\",\"min\":-20.0,\"max\":20.0}\r\n"
            "root\\broken:{"));
        QVERIFY(live.fetch());
        QVERIFY(!live.session->rootTree);
        QCOMPARE(live.session->knownPaths,
                 (QSet<QString>{"root\\sys\\_meters\\_in0", "root\\settings\\input\\gain1", "root\\broken"}));
        QCOMPARE(live.session->meterFloor, -80.0);
        QCOMPARE(live.first.settings.input1Gain, 4);
    }

    void aMeterFloorFromThePedal()
    {
        LiveSession live([](pedalsim::PedalTree &tree) {
            Json meter = *tree.meta(QStringLiteral("root\\sys\\_meters\\_in0"));
            meter["min"] = -90.0;
            tree.putNode(QStringLiteral("root\\sys\\_meters\\_in0"), meter);
        });
        QVERIFY(live.start());
        QCOMPARE(live.session->meterFloor, -90.0);
    }

    void twoValuesWithin60MsAreOneWrite()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.session->setGlobal(kVolume, 65.0);
        live.clock.advance(30);
        live.session->setGlobal(kVolume, 66.0);
        QVERIFY(live.writes().isEmpty());
        live.advance(30);
        QCOMPARE(live.writes(), QStringList{kVolume + "=66.0"});
        QCOMPARE(live.pedalValue(kVolume), QByteArray("66.0"));
        // The delay is counted from the first change.
        QCOMPARE(live.logLines.size(), 1);
        const QString &line = live.logLines[0];
        QVERIFY2(line.startsWith(QStringLiteral("write root\\app\\output\\vol = 66.0: ")), qPrintable(line));
        QVERIFY2(line.endsWith(QStringLiteral(" ms, 60 ms after the change")), qPrintable(line));
        QCOMPARE(live.eventTexts(), QStringList{"LiveSnapshot"});
        QCOMPARE(live.lastSnapshot()->settings.masterVolume, 66);
        QVERIFY(live.session->globalsChangedAt.isEmpty());
    }

    void aWrittenValueIsOneUndoStepAndMarksThePreset()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.session->setGlobal(kLevel, -8.0);
        live.advance(Session::globalsDelayMs);
        QCOMPARE(live.session->history.undo.size(), 1);
        QCOMPARE(live.session->history.undo.first().label, QStringLiteral("Preset level"));
        QCOMPARE(live.session->history.undo.first().key, kLevel);
        QVERIFY(live.session->presetEdited);
        // Settings outside the preset are no edits of it.
        live.session->setGlobal(kMidiChannel, "2");
        live.session->setGlobal(kVolume, 79.0);
        live.advance(Session::globalsDelayMs);
        QCOMPARE(live.writes(), (QStringList{kLevel + "=-8.0", kMidiChannel + "=\"2\"", kVolume + "=79.0"}));
        QCOMPARE(live.session->history.undo.size(), 1);
        QCOMPARE(json::text(*live.session->globalNodes.find(kMidiChannel)->value()), QStringLiteral("\"2\""));
    }

    void valuesThatWriteNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("the value the pedal holds") << kVolume << QByteArray("80.0");
        QTest::newRow("text for a number") << kVolume << QByteArray("\"80\"");
        QTest::newRow("number for a colour") << kColor << QByteArray("255");
        QTest::newRow("malformed colour") << kColor << QByteArray("\"#00ff00\"");
        QTest::newRow("text for a node of no kind")
            << QStringLiteral("root\\app\\output\\pst\\ctl0\\lnk2\\lnk") << QByteArray("\"x\"");
    }
    void valuesThatWriteNothing()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, value);
        LiveSession live;
        QVERIFY(live.start());
        const qint64 counter = live.session->editCounter;
        live.session->setGlobal(path, json::parse(value));
        QVERIFY(live.session->pendingGlobals.empty());
        QVERIFY(!live.session->globalsTimer);
        QCOMPARE(live.session->editCounter, counter);
        live.advance(Session::globalsDelayMs);
        QVERIFY(live.sent().isEmpty());
        QVERIFY(live.events.isEmpty());
    }

    void aNumberBeyondTheRangeIsClamped()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.session->setGlobal(kVolume, 140.0);
        live.session->setGlobal(kLevel, -99.0);
        live.advance(Session::globalsDelayMs);
        QCOMPARE(live.writes(), (QStringList{kVolume + "=100.0", kLevel + "=-20.0"}));
    }

    void refusedBeforeSending_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("failure");
        QTest::newRow("unknown node")
            << QStringLiteral("root\\settings\\misc\\swell") << QByteArray("1.0")
            << "DeviceFailure: swell: not offered by the pedal: not available with this version of the app.";
        QTest::newRow("option not offered")
            << kMidiChannel << QByteArray("\"17\"") << "DeviceFailure: Invalid option for MIDI channel: 17";
    }
    void refusedBeforeSending()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, value);
        QFETCH(QString, failure);
        LiveSession live;
        QVERIFY(live.start());
        live.session->setGlobal(path, json::parse(value));
        live.advance(Session::globalsDelayMs);
        QCOMPARE(live.eventTexts(), QStringList{failure});
        QVERIFY(live.sent().isEmpty());
        QVERIFY(!live.session->failed);
    }

    void aPedalWithOneInputGain()
    {
        LiveSession live([](pedalsim::PedalTree &tree) {
            tree.removeNode(QStringLiteral("root\\settings\\input\\gain1"));
            tree.removeNode(QStringLiteral("root\\settings\\input\\gain2"));
            tree.putNode(kSingleGain, gainNode(2.0));
        });
        QVERIFY(live.start());
        QCOMPARE(live.first.settings.input1Gain, 2);
        DeviceSettings settings = live.first.settings;
        settings.input1Gain = 7;
        live.session->setSettings(settings);
        live.advance(Session::globalsDelayMs);
        QCOMPARE(live.writes(), QStringList{kSingleGain + "=7.0"});
        QCOMPARE(live.lastSnapshot()->settings.input1Gain, 7);
        live.mark();
        settings.input2Gain = 3;
        live.session->setSettings(settings);
        live.advance(Session::globalsDelayMs);
        QCOMPARE(live.eventTexts(),
                 QStringList{"DeviceFailure: gain2: not offered by the pedal: not available with this version of "
                             "the app."});
        QVERIFY(live.writes().isEmpty());
    }

    void aColourInUpperCaseReadBackInLowerCase()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.session->setGlobal(kColor, "00FF7F");
        live.advance(Session::globalsDelayMs);
        QCOMPARE(live.writes(), QStringList{kColor + "=\"00FF7F\""});
        QVERIFY(live.sent().contains(QStringLiteral("browse ") + kColor));
        QCOMPARE(live.pedalValue(kColor), QByteArray("\"00ff7f\""));
        QCOMPARE(live.eventTexts(), QStringList{"LiveSnapshot"});
        QCOMPARE(live.lastSnapshot()->presets.at(0).color, Argb(0xFF00FF7F));
    }

    void aColourReadBackDifferentDropsTheQueue()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.engine->addFault(
            pedalsim::Fault::parse(QStringLiteral("answer,prefix=write %1,value=\"123456\"").arg(kColor)));
        live.session->setGlobal(kColor, "00ff7f");
        live.session->setGlobal(kLevel, 3.0);
        live.advance(Session::globalsDelayMs);
        QCOMPARE(live.writes(), QStringList{kColor + "=\"00ff7f\""}); // the level waiting behind it is dropped
        QCOMPARE(
            live.eventTexts(),
            (QStringList{"DeviceFailure: The pedal did not accept the color: it returned 123456.", "LiveSnapshot"}));
        QVERIFY(live.session->pendingGlobals.empty());
        QVERIFY(live.session->globalsChangedAt.isEmpty());
        QVERIFY(!live.session->failed);
        live.mark();
        live.advance(Session::pollIntervalMs);
        QVERIFY(!live.sent().isEmpty()); // the session keeps polling
    }

    void aValueThePedalDoesNotKeepIsReported()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.engine->addFault(pedalsim::Fault::parse(QStringLiteral("refuse,prefix=write ") + kVolume));
        live.session->setGlobal(kVolume, 51.0);
        live.advance(Session::globalsDelayMs);
        const QStringList texts = live.eventTexts();
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts[0].startsWith(QStringLiteral("DeviceFailure: ")), qPrintable(texts[0]));
        QCOMPARE(texts[1], QStringLiteral("LiveSnapshot"));
        QCOMPARE(live.lastSnapshot()->settings.masterVolume, 80);
        QVERIFY(!live.session->failed);
    }

    void aLostLinkWhileDrainingEndsTheSession()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.engine->addFault(pedalsim::Fault::parse(QStringLiteral("close,prefix=write ") + kVolume));
        live.session->setGlobal(kVolume, 51.0);
        live.advance(Session::globalsDelayMs);
        const QStringList texts = live.eventTexts();
        QVERIFY(live.session->failed);
        QCOMPARE(texts.last(), QStringLiteral("LinkLost"));
    }

    void aDrainStartedWhileAnotherRunsReturnsAtOnce()
    {
        LiveSession live;
        live.engine->addFault(
            pedalsim::Fault::parse(QStringLiteral("delay,prefix=write ") + kVolume + QStringLiteral(",ms=150")));
        QVERIFY(live.start());
        live.session->setGlobal(kVolume, 76.0);
        live.clock.advance(Session::globalsDelayMs);
        QVERIFY(LiveSession::waitFor([&] { return live.writes().size() == 1; }));
        QVERIFY(live.session->drainingGlobals);
        const auto second = awaitTask(live.session->_drainGlobals(), 100);
        QVERIFY(second.ok()); // returned at once, the first drain still running
        QVERIFY(live.session->drainingGlobals);
        live.session->setGlobal(kLevel, 1.0); // taken by the running drain
        QVERIFY(LiveSession::waitFor([&] { return live.idle(); }));
        QCOMPARE(live.writes(), (QStringList{kVolume + "=76.0", kLevel + "=1.0"}));
        QCOMPARE(live.eventTexts(), QStringList{"LiveSnapshot"});
    }

    // The user moves the volume again while the pedal is still confirming the first move: the
    // drain writes the new value too, also when it is the value the pedal held before, and the
    // screens hear once, of the last value.
    void aValueSetWhileItsPathIsWrittenFollowsInTheSameDrain_data()
    {
        QTest::addColumn<double>("second");
        QTest::newRow("a newer value") << 70.0;
        QTest::newRow("back to the value the pedal holds") << 80.0;
    }
    void aValueSetWhileItsPathIsWrittenFollowsInTheSameDrain()
    {
        QFETCH(double, second);
        LiveSession live;
        live.engine->addFault(
            pedalsim::Fault::parse(QStringLiteral("delay,prefix=write ") + kVolume + QStringLiteral(",ms=300")));
        QVERIFY(live.start());
        live.session->setGlobal(kVolume, 65.0);
        live.clock.advance(Session::globalsDelayMs);
        QVERIFY(LiveSession::waitFor([&] { return live.writes().size() == 1; }));
        QCOMPARE(live.session->unconfirmedPaths(), QSet<QString>{kVolume});
        live.session->setGlobal(kVolume, second);
        live.clock.advance(Session::globalsDelayMs);
        QVERIFY(LiveSession::waitFor([&] { return live.idle(); }));
        QCOMPARE(live.writes(), (QStringList{kVolume + "=65.0", kVolume + "=" + QString::number(second, 'f', 1)}));
        QCOMPARE(live.pedalValue(kVolume), QString::number(second, 'f', 1).toUtf8());
        QCOMPARE(live.eventTexts(), QStringList{"LiveSnapshot"});
        QCOMPARE(live.lastSnapshot()->settings.masterVolume, qint64(second));
        QVERIFY(live.session->unconfirmedPaths().isEmpty());
    }

    void theTunerReferenceFollowsItsWrite()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.session->setGlobal(kTunerRef, "442");
        live.advance(Session::globalsDelayMs);
        QCOMPARE(live.writes(), QStringList{kTunerRef + "=\"442\""});
        QCOMPARE(live.session->tunerReference.value(), 442.0);
        QCOMPARE(live.lastSnapshot()->settings.tunerRef, 442);
    }

    void aPedalWideChangeHoldsTheFullReadOff()
    {
        LiveSession live;
        QVERIFY(live.start());
        const qint64 now = live.clock.nowMs();
        // A recent full read stays as it is.
        live.session->setGlobal(kVolume, 76.0);
        QCOMPARE(live.session->lastFullRead, now);
        // One due in a second comes 5 s after the change instead.
        live.session->lastFullRead = now - 19'000;
        live.session->setGlobal(kVolume, 75.0);
        QCOMPARE(live.session->lastFullRead, now - Session::fullReadEveryMs + Session::fullReadAfterGlobalMs);
    }

    void whatAStructuralWriteMaySend_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("allowed");
        const QString link = QStringLiteral("root\\app\\output\\pst\\ctl0\\lnk2\\lnk");
        QTest::newRow("router: a list") << "root\\app\\router" << QByteArray("[[\"\"]]") << true;
        QTest::newRow("router: a text") << "root\\app\\router" << QByteArray("\"root\\\\app\\\\amp\"") << false;
        QTest::newRow("controller link: none") << link << QByteArray("\"\"") << true;
        QTest::newRow("controller link: a linkable parameter")
            << link << QByteArray("\"root\\\\app\\\\delay\\\\mix\"") << true;
        QTest::newRow("controller link: a parameter not marked")
            << link << QByteArray("\"root\\\\app\\\\amp\\\\bass\"") << false;
        QTest::newRow("controller link: a number") << link << QByteArray("3") << false;
        QTest::newRow("list: a name of the list") << "root\\app\\amp\\model" << QByteArray("\"Parlor Clean\"") << true;
        QTest::newRow("list: a name not in the list")
            << "root\\app\\amp\\model" << QByteArray("\"Harbor Clean\"") << false;
        QTest::newRow("list: the empty text is no name of it")
            << "root\\app\\amp\\pmodel" << QByteArray("\"\"") << false;
        QTest::newRow("slotted list: a name of it") << "root\\app\\preset" << QByteArray("\"Crunch\"") << true;
        QTest::newRow("list: not a text") << "root\\app\\amp\\model" << QByteArray("1") << false;
        QTest::newRow("a plain node") << "root\\app\\amp\\gain" << QByteArray("\"0.5\"") << false;
    }
    void whatAStructuralWriteMaySend()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, value);
        QFETCH(bool, allowed);
        LiveSession live;
        QVERIFY(live.start());
        QCOMPARE(live.session->_allowed(path, json::parse(value)), allowed);
    }

    void inputGainNodes()
    {
        LiveSession live;
        QVERIFY(live.start());
        QCOMPARE(live.session->inputGainNode(false)->path(), QStringLiteral("root\\settings\\input\\gain1"));
        QCOMPARE(live.session->inputGainNode(true)->path(), QStringLiteral("root\\settings\\input\\gain2"));
        LiveSession single([](pedalsim::PedalTree &tree) {
            tree.removeNode(QStringLiteral("root\\settings\\input\\gain1"));
            tree.removeNode(QStringLiteral("root\\settings\\input\\gain2"));
            Json gain = gainNode(0);
            gain.erase("max");
            tree.putNode(kSingleGain, gain);
        });
        QVERIFY(single.start());
        QVERIFY(!single.session->inputGainNode(false)); // without a range
        QVERIFY(!single.session->inputGainNode(true));
    }
};

QTEST_GUILESS_MAIN(TestQuintavellorGlobals)
#include "tst_quintavellor_globals.moc"
