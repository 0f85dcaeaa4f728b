#include "live_session.h"

#include <QRegularExpression>
#include <QTest>

using simtest::LiveSession;
using Session = QuintavellorUsbService;

// The session's write paths against the simulated pedal over TCP: the latest-value queue,
// structural writes, block switches and types, the chain, preset details, settings and preset
// loading.
namespace {

const QString kAmpGain = QStringLiteral("root\\app\\amp\\gain");
const QString kDriveTone = QStringLiteral("root\\app\\drive\\tone");
const QString kCompSwitch = QStringLiteral("root\\app\\comp\\on_off");
const QString kCompMode = QStringLiteral("root\\app\\comp\\mode");
const QString kRouter = QStringLiteral("root\\app\\router");
const QString kPreset = QStringLiteral("root\\app\\preset");
const QString kVolume = QStringLiteral("root\\app\\output\\vol");
const QString kRoutingRefused = QStringLiteral(
    "DeviceFailure: This routing (several blocks on one branch, parallel across a gap, adding or removing): not "
    "available with this version of the app.");

// Block indices of the simulated pedal's chain.
enum BlockIndex { gate, comp, drive, amp, ir, eq, mod, delay, reverb };

QStringList blockNames(const QList<Block> &blocks)
{
    QStringList names;
    for (const Block &block : blocks)
        names << block.nodePath.section(QLatin1Char('\\'), -1);
    return names;
}

// "path=json" steps.
void queue(Session &session, const QStringList &steps)
{
    for (const QString &step : steps) {
        const qsizetype equals = step.indexOf(QLatin1Char('='));
        session.setNode(step.left(equals), json::parse(step.mid(equals + 1)));
    }
}

qsizetype countOf(const QStringList &texts, const QString &text)
{
    return texts.count(text);
}

} // namespace

class TestQuintavellorWrites : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theQueueKeepsTheLatestValuePerPath_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<int>("undoSteps");
        const QString gain = kAmpGain + QLatin1Char('=');
        const QString tone = kDriveTone + QLatin1Char('=');
        QTest::newRow("one path three times: one write of the last value")
            << QStringList{gain + "0.1", gain + "0.2", gain + "0.3"} << QStringList{gain + "0.3"} << 1;
        QTest::newRow("two paths: first-queued order")
            << QStringList{tone + "0.2", gain + "0.1"} << QStringList{tone + "0.2", gain + "0.1"} << 2;
        QTest::newRow("A, B, A again: A keeps its first place with its last value")
            << QStringList{gain + "0.1", tone + "0.2", gain + "0.3"} << QStringList{gain + "0.3", tone + "0.2"} << 2;
        QTest::newRow("a block switch and a knob") << QStringList{kCompSwitch + "=\"ON\"", gain + "0.25"}
                                                   << QStringList{kCompSwitch + "=\"ON\"", gain + "0.25"} << 2;
    }
    void theQueueKeepsTheLatestValuePerPath()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, written);
        QFETCH(int, undoSteps);
        LiveSession live;
        QVERIFY(live.start());
        queue(*live.session, steps);
        QCOMPARE(live.session->pendingWrites.size(), size_t(written.size()));
        // The values of one gesture are gathered for 40 ms.
        live.clock.advance(39);
        QVERIFY(live.session->writeTimer);
        QCOMPARE(live.session->pendingWrites.size(), size_t(written.size()));
        live.advance(1);
        QCOMPARE(live.writes(), written);
        // One LiveSnapshot for the whole batch, showing the written values.
        QCOMPARE(live.eventTexts(), QStringList{"LiveSnapshot"});
        QCOMPARE(live.session->history.undo.size(), undoSteps);
        for (const QString &write : written) {
            const qsizetype equals = write.indexOf(QLatin1Char('='));
            QCOMPARE(live.pedalValue(write.left(equals)), write.mid(equals + 1).toUtf8());
        }
        QVERIFY(!live.session->failed);
    }

    void aKnobTurnedQuicklyIsOneUndoStep()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.session->setParam(amp, 0, 2.0);
        live.advance(Session::writeDelayMs);
        live.session->setParam(amp, 0, 3.0);
        live.advance(Session::writeDelayMs);
        QCOMPARE(live.writes(), (QStringList{kAmpGain + "=0.2", kAmpGain + "=0.3"}));
        QCOMPARE(live.session->history.undo.size(), 1);
        const PedalEdit &edit = live.session->history.undo.first();
        QCOMPARE(edit.label, QStringLiteral("Gain"));
        QCOMPARE(edit.key, kAmpGain);
        QCOMPARE(json::text(edit.before[json::toStd(kAmpGain)]), QStringLiteral("0.55"));
        QCOMPARE(json::text(edit.after[json::toStd(kAmpGain)]), QStringLiteral("0.3"));
        QVERIFY(live.session->presetEdited);
        QCOMPARE(live.lastSnapshot()->blocks.at(amp).params.at(0).value, 3.0);
    }

    void valuesQueuedWhileAWriteIsOnTheLinkJoinTheSameDrain()
    {
        LiveSession live;
        live.engine->addFault(pedalsim::Fault::parse(QStringLiteral("delay,prefix=write root\\app\\amp,ms=150")));
        QVERIFY(live.start());
        live.session->setNode(kAmpGain, 0.1);
        live.clock.advance(Session::writeDelayMs);
        QVERIFY(LiveSession::waitFor([&] { return live.writes().size() == 1; }));
        QVERIFY(live.session->busy);
        live.session->setNode(kDriveTone, 0.7);
        QVERIFY(LiveSession::waitFor([&] { return live.idle(); }));
        QCOMPARE(live.writes(), (QStringList{kAmpGain + "=0.1", kDriveTone + "=0.7"}));
        QCOMPARE(live.eventTexts(), QStringList{"LiveSnapshot"});
    }

    void aPathQueuedAgainWhileItIsWrittenJoinsTheSameDrain()
    {
        LiveSession live;
        live.engine->addFault(pedalsim::Fault::parse(QStringLiteral("delay,prefix=write root\\app\\amp,ms=150")));
        QVERIFY(live.start());
        live.session->setNode(kAmpGain, 0.1);
        live.clock.advance(Session::writeDelayMs);
        QVERIFY(LiveSession::waitFor([&] { return live.writes().size() == 1; }));
        live.session->setNode(kAmpGain, 0.2); // the path being written
        live.session->setNode(kDriveTone, 0.7);
        QCOMPARE(live.session->unconfirmedPaths(), (QSet<QString>{kAmpGain, kDriveTone}));
        QVERIFY(LiveSession::waitFor([&] { return live.idle(); }));
        // One drain, and one snapshot at its end: the screens never see the first value come back.
        QCOMPARE(live.writes(), (QStringList{kAmpGain + "=0.1", kAmpGain + "=0.2", kDriveTone + "=0.7"}));
        QCOMPARE(live.eventTexts(), QStringList{"LiveSnapshot"});
        QCOMPARE(live.lastSnapshot()->blocks.at(amp).params.at(0).value, 2.0);
        QVERIFY(live.session->unconfirmedPaths().isEmpty());
        QCOMPARE(live.session->history.undo.size(), 2); // one step per path: the knob's writes merged
        // The timer the second value armed finds nothing left to write.
        live.advance(Session::writeDelayMs);
        QCOMPARE(live.writes().size(), 3);
        QCOMPARE(live.eventTexts(), QStringList{"LiveSnapshot"});
    }

    // A knob moved twice while the pedal confirms slowly: the second value joins the drain of the
    // first, whatever the session's clock did meanwhile, and the screens hear of the latest only.
    void aKnobMovedTwiceOnASlowLinkNeverGoesBack()
    {
        LiveSession live;
        live.engine->addFault(pedalsim::Fault::parse(QStringLiteral("delay,prefix=write,ms=300")));
        QVERIFY(live.start());
        live.session->setParam(amp, 0, 3.0);
        live.clock.advance(Session::writeDelayMs);
        QVERIFY(LiveSession::waitFor([&] { return live.writes().size() == 1; }));
        live.session->setParam(amp, 0, 4.0);
        // Longer than any hold of the screens, on the session's clock: no poll reads meanwhile.
        live.clock.advance(2000);
        QVERIFY(LiveSession::waitFor([&] { return live.idle(); }));
        QCOMPARE(live.writes(), (QStringList{kAmpGain + "=0.3", kAmpGain + "=0.4"}));
        QCOMPARE(live.eventTexts(), QStringList{"LiveSnapshot"});
        QCOMPARE(live.lastSnapshot()->blocks.at(amp).params.at(0).value, 4.0);
        QCOMPARE(live.pedalValue(kAmpGain), QByteArray("0.4"));
        QVERIFY(!live.sent().contains(QStringLiteral("browse root\\app\\preset")));
    }

    // Values of both queues written at once: one snapshot when the last of them is written, so
    // neither side is shown going back to the pedal's older value.
    void writesOfBothQueuesArePublishedOnceAtTheirEnd_data()
    {
        QTest::addColumn<QString>("slowPath");
        QTest::newRow("the parameter confirmed last") << kAmpGain;
        QTest::newRow("the pedal-wide value confirmed last") << kVolume;
    }
    void writesOfBothQueuesArePublishedOnceAtTheirEnd()
    {
        QFETCH(QString, slowPath);
        LiveSession live;
        live.engine->addFault(
            pedalsim::Fault::parse(QStringLiteral("delay,prefix=write ") + slowPath + QStringLiteral(",ms=300")));
        QVERIFY(live.start());
        live.session->setParam(amp, 0, 3.0);
        live.session->setGlobal(kVolume, 70.0);
        live.clock.advance(Session::globalsDelayMs);
        QVERIFY(LiveSession::waitFor([&] { return live.writes().size() == 2; }));
        QVERIFY(LiveSession::waitFor([&] { return live.idle(); }));
        QCOMPARE(live.eventTexts(), QStringList{"LiveSnapshot"});
        QCOMPARE(live.lastSnapshot()->blocks.at(amp).params.at(0).value, 3.0);
        QCOMPARE(live.lastSnapshot()->settings.masterVolume, 70);
        QVERIFY(!live.session->publishOwed);
    }

    // What the knob shows is what the pedal receives, written in decimal.
    void aKnobsValueGoesOutAsShown_data()
    {
        QTest::addColumn<int>("block");
        QTest::addColumn<double>("shown");
        QTest::addColumn<QString>("command");
        QTest::newRow("8.15 of a 0..10 knob") << int(amp) << 8.15 << R"(write root\app\amp\gain:{"value":0.815})";
        QTest::newRow("a value just off 8.15")
            << int(amp) << std::nextafter(8.15, 0.0) << R"(write root\app\amp\gain:{"value":0.815})";
        QTest::newRow("a dB value with a binary tail")
            << int(gate) << std::nextafter(-62.3, 0.0) << R"(write root\app\gate\thresh:{"value":-62.3})";
    }
    void aKnobsValueGoesOutAsShown()
    {
        QFETCH(int, block);
        QFETCH(double, shown);
        QFETCH(QString, command);
        LiveSession live;
        QVERIFY(live.start());
        live.session->setParam(block, 0, shown);
        live.advance(Session::writeDelayMs);
        QCOMPARE(live.writeCommands(), QStringList{command});
    }

    void theWriteLogLine()
    {
        LiveSession live([](pedalsim::PedalTree &tree) {
            tree.putNode(QStringLiteral("root\\app\\amp\\key"),
                         Json{{"value", 1.0}, {"type", "float"}, {"desc", "Key"}, {"min", 0.0}, {"max", 12.0}});
            tree.putNode(QStringLiteral("root\\app\\amp\\blend"), Json{{"value", "dry"},
                                                                       {"type", "enum"},
                                                                       {"desc", "Blend"},
                                                                       {"options", Json::array({"dry", "50%1 wet"})}});
        });
        QVERIFY(live.start());
        live.session->setNode(kAmpGain, 0.5);
        live.session->setNode(QStringLiteral("root\\app\\amp\\key"), 7.0);
        live.session->setNode(QStringLiteral("root\\app\\amp\\blend"), "50%1 wet");
        live.advance(Session::writeDelayMs);
        QCOMPARE(live.logLines.size(), 3);
        QVERIFY2(QRegularExpression(QStringLiteral("^write root\\\\app\\\\amp\\\\gain = 0\\.5: \\d+ ms$"))
                     .match(live.logLines[0])
                     .hasMatch(),
                 qPrintable(live.logLines[0]));
        // A secret-looking path never shows its value.
        QVERIFY2(QRegularExpression(QStringLiteral("^write root\\\\app\\\\amp\\\\key = \\*\\*\\*: \\d+ ms$"))
                     .match(live.logLines[1])
                     .hasMatch(),
                 qPrintable(live.logLines[1]));
        // A value holding a placeholder of its own is written as it is.
        QVERIFY2(QRegularExpression(QStringLiteral("^write root\\\\app\\\\amp\\\\blend = 50%1 wet: \\d+ ms$"))
                     .match(live.logLines[2])
                     .hasMatch(),
                 qPrintable(live.logLines[2]));
    }

    void aValueTheNodeRefusesEndsTheSession_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("option the node does not offer") << kCompMode << QByteArray("\"Tube\"");
        QTest::newRow("number beyond the range") << QStringLiteral("root\\app\\gate\\thresh") << QByteArray("-200.0");
        QTest::newRow("text for a number") << QStringLiteral("root\\app\\gate\\thresh") << QByteArray("\"loud\"");
        QTest::newRow("read-only node") << QStringLiteral("root\\app\\amp\\_cpu") << QByteArray("10.0");
    }
    void aValueTheNodeRefusesEndsTheSession()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, value);
        LiveSession live;
        QVERIFY(live.start());
        live.session->setNode(kAmpGain, 0.1); // queued before: dropped with the session
        live.session->setNode(path, json::parse(value));
        QVERIFY(live.session->failed);
        QVERIFY(live.session->pendingWrites.empty());
        live.advance(Session::writeDelayMs);
        const QStringList texts = live.eventTexts();
        QCOMPARE(texts.size(), 3);
        QCOMPARE(texts[0], QStringLiteral("LiveSnapshot"));
        QVERIFY2(texts[1].startsWith(QStringLiteral("DeviceFailure: ")), qPrintable(texts[1]));
        QCOMPARE(texts[2], QStringLiteral("LinkLost"));
        QVERIFY(live.writes().isEmpty());
        // A failed session takes no more writes.
        live.session->setNode(kAmpGain, 0.2);
        QVERIFY(live.session->pendingWrites.empty());
    }

    void aParameterWriteThePedalDoesNotConfirm_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("unlockWith");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QByteArray>("pedalGain");
        QTest::addColumn<int>("undoSteps");
        const QString locked = QStringLiteral(
            "DeviceFailure: The pedal is locked with a password and did not take the change to Gain. Unlock it in "
            "Settings › Backup and security › Protection.");
        const QString gain = kAmpGain + QStringLiteral("=0.7");
        const QString tone = kDriveTone + QStringLiteral("=0.9");
        // A locked pedal takes neither knob of the gesture, and the lock is told once.
        QTest::newRow("locked: the lock is told and the session goes on")
            << "stage42" << QString() << QString() << QStringList{"LiveSnapshot", locked} << QStringList{gain}
            << QByteArray("0.55") << 0;
        QTest::newRow("unlocked with a wrong password: still locked")
            << "stage42"
            << "stage24" << QString() << QStringList{"LiveSnapshot", locked} << QStringList{gain} << QByteArray("0.55")
            << 0;
        QTest::newRow("unlocked in this app: written") << "stage42"
                                                       << "stage42" << QString() << QStringList{"LiveSnapshot"}
                                                       << QStringList{gain, tone} << QByteArray("0.7") << 2;
        QTest::newRow("no password, refused: the session ends")
            << QString() << QString() << "refuse,prefix=write root\\app\\amp"
            << QStringList{"LiveSnapshot",
                           "DeviceFailure: The pedal returned 0.55 for Gain; the change to 0.7 is not confirmed.",
                           "LinkLost"}
            << QStringList{gain} << QByteArray("0.55") << 0;
    }
    void aParameterWriteThePedalDoesNotConfirm()
    {
        QFETCH(QString, password);
        QFETCH(QString, unlockWith);
        QFETCH(QString, fault);
        QFETCH(QStringList, events);
        QFETCH(QStringList, written);
        QFETCH(QByteArray, pedalGain);
        QFETCH(int, undoSteps);
        LiveSession live([&password](pedalsim::PedalTree &tree) {
            tree.setValue(QStringLiteral("root\\sys\\pwd"), json::toStd(password));
        });
        QVERIFY(live.start());
        if (!fault.isEmpty())
            live.engine->addFault(pedalsim::Fault::parse(fault));
        if (!unlockWith.isEmpty())
            QCOMPARE(awaitTask(live.session->unlock(unlockWith)).value, unlockWith == password);
        live.mark();
        live.session->setParam(amp, 0, 7.0);
        live.session->setNode(kDriveTone, 0.9);
        live.advance(Session::writeDelayMs);
        QVERIFY(LiveSession::waitFor([&] { return live.idle(); }));
        QCOMPARE(live.eventTexts(), events);
        QCOMPARE(live.writes(), written);
        QCOMPARE(live.pedalValue(kAmpGain), pedalGain);
        const bool ends = events.last() == QStringLiteral("LinkLost");
        QCOMPARE(live.session->failed, ends);
        if (ends)
            return;
        // The screens show what the pedal holds; nothing refused is an undo step.
        QCOMPARE(live.lastSnapshot()->blocks.at(amp).params.at(0).value, json::parse(pedalGain).get<double>() * 10);
        QCOMPARE(live.session->history.undo.size(), undoSteps);
        // The session keeps polling.
        live.mark();
        live.advance(Session::pollIntervalMs);
        QVERIFY(live.sent().contains(QStringLiteral("browse root\\app\\preset")));
    }

    void aPathThePedalDoesNotOfferIsReported()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.session->_enqueue(QStringLiteral("root\\app\\amp\\sag"), 0.5);
        live.advance(Session::writeDelayMs);
        QCOMPARE(live.eventTexts(),
                 (QStringList{"LiveSnapshot", "DeviceFailure: Parameter not offered by the pedal: not available with "
                                              "this version of the app."}));
        QVERIFY(live.sent().isEmpty());
        QVERIFY(!live.session->failed);
    }

    void aParameterIsWrittenInThePedalsUnits()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.session->setParam(amp, 0, 7.5); // the amp's gain, shown 0..10, kept 0..1
        live.session->setParam(amp, 99, 1.0); // no such parameter: ignored
        live.session->setParam(99, 0, 1.0); // no such block: ignored
        live.advance(Session::writeDelayMs);
        QCOMPARE(live.writes(), QStringList{kAmpGain + "=0.75"});
    }

    void blockSwitches()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.session->setBlockEnabled(comp, true);
        live.session->setBlockEnabled(drive, false);
        live.advance(Session::writeDelayMs);
        QCOMPARE(live.writes(), (QStringList{kCompSwitch + "=\"ON\"", "root\\app\\drive\\on_off=\"OFF\""}));
        QCOMPARE(live.lastSnapshot()->blocks.at(comp).on, true);
        QCOMPARE(live.lastSnapshot()->blocks.at(drive).on, false);
    }

    void aBlockWithoutSwitchIsAlwaysOn()
    {
        LiveSession live([](pedalsim::PedalTree &tree) { tree.removeNode(QStringLiteral("root\\app\\gate\\on_off")); });
        QVERIFY(live.start());
        live.session->setBlockEnabled(gate, false);
        live.advance(Session::writeDelayMs);
        QCOMPARE(live.eventTexts(),
                 (QStringList{"LiveSnapshot",
                              "DeviceFailure: Noise Gate: always on on this pedal, it can’t be switched off."}));
        QVERIFY(live.sent().isEmpty());
    }

    void blockTypesOutsideTheChoicesDoNothing_data()
    {
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("choice");
        QTest::newRow("index equal to the number of choices") << int(drive) << 2;
        QTest::newRow("negative index") << int(drive) << -1;
        QTest::newRow("block without a choice") << int(gate) << 0;
        QTest::newRow("no such block") << 42 << 0;
    }
    void blockTypesOutsideTheChoicesDoNothing()
    {
        QFETCH(int, block);
        QFETCH(int, choice);
        LiveSession live;
        QVERIFY(live.start());
        live.session->setBlockType(block, choice);
        live.advance(Session::writeDelayMs);
        QVERIFY(live.sent().isEmpty());
        QVERIFY(live.events.isEmpty());
    }

    void aListBackedModelIsAStructuralWrite()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.session->setBlockType(drive, 1);
        QVERIFY(live.session->pendingWrites.empty());
        QVERIFY(LiveSession::waitFor([&] { return live.idle(); }));
        QCOMPARE(live.writes(), QStringList{"root\\app\\drive\\model=\"Goldfinch\""});
        QVERIFY(live.sent().contains(QStringLiteral("browse root\\app"))); // the whole tree read again
        QCOMPARE(live.eventTexts(), QStringList{"LiveSnapshot"});
        QCOMPARE(live.lastSnapshot()->blocks.at(drive).type, 1);
        QCOMPARE(live.session->history.undo.size(), 1);
        QCOMPARE(live.session->history.undo.first().key, QString()); // structural edits never merge
        QVERIFY(live.session->presetEdited);
    }

    void anEnumeratedModelGoesThroughTheQueue()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.session->setBlockType(comp, 2);
        QCOMPARE(live.session->pendingWrites.size(), size_t(1));
        live.advance(Session::writeDelayMs);
        QCOMPARE(live.writes(), QStringList{kCompMode + "=\"Limiter\""});
        QCOMPARE(live.lastSnapshot()->blocks.at(comp).type, 2);
    }

    void aValueNotInItsListIsRefusedBeforeSending()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.session->setNode(QStringLiteral("root\\app\\amp\\model"), "Harbor Clean");
        QVERIFY(LiveSession::waitFor([&] { return live.idle(); }));
        QCOMPARE(
            live.eventTexts(),
            (QStringList{"LiveSnapshot", "DeviceFailure: Value not offered by the pedal for root\\app\\amp\\model."}));
        QVERIFY(live.sent().isEmpty());
    }

    void theChainInThePedalsOrderWritesNothing()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.session->setChain(live.first.blocks);
        live.advance(Session::writeDelayMs);
        QVERIFY(live.sent().isEmpty());
        QVERIFY(live.events.isEmpty());
    }

    void aReorderedChainIsWrittenAsTheRouter()
    {
        LiveSession live;
        QVERIFY(live.start());
        QList<Block> blocks = live.first.blocks;
        blocks.swapItemsAt(comp, drive);
        live.session->setChain(blocks);
        QVERIFY(LiveSession::waitFor([&] { return live.idle(); }));
        QCOMPARE(live.writes().size(), 1);
        QVERIFY(live.writes().first().startsWith(kRouter + QLatin1Char('=')));
        QCOMPARE(live.eventTexts(), QStringList{"LiveSnapshot"});
        QCOMPARE(blockNames(live.lastSnapshot()->blocks),
                 (QStringList{"gate", "drive", "comp", "amp", "ir", "eq", "mod", "delay", "reverb"}));
        QCOMPARE(live.session->history.undo.size(), 1);
        QCOMPARE(live.session->history.undo.first().label, QStringLiteral("Chain"));
    }

    void aChainTheRouterCannotExpressIsRefused()
    {
        LiveSession live;
        QVERIFY(live.start());
        QList<Block> blocks = live.first.blocks;
        blocks.move(comp, gate); // the gate's place is locked
        live.session->setChain(blocks);
        live.advance(Session::writeDelayMs);
        QCOMPARE(live.eventTexts(), (QStringList{"LiveSnapshot", kRoutingRefused}));
        QCOMPARE(blockNames(live.lastSnapshot()->blocks), blockNames(live.first.blocks));
        QVERIFY(live.sent().isEmpty());
    }

    void aStructuralWriteThePedalRefusesKeepsTheSession_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("failure");
        QTest::newRow("refused: the pedal's words")
            << QString() << "DeviceFailure: The pedal did not accept the change of router: it returned ";
        QTest::newRow("locked: the lock and where to unlock it")
            << "stage42"
            << "DeviceFailure: The pedal is locked with a password and did not take the change to Chain. Unlock it "
               "in Settings › Backup and security › Protection.";
    }
    void aStructuralWriteThePedalRefusesKeepsTheSession()
    {
        QFETCH(QString, password);
        QFETCH(QString, failure);
        LiveSession live([&password](pedalsim::PedalTree &tree) {
            tree.setValue(QStringLiteral("root\\sys\\pwd"), json::toStd(password));
        });
        QVERIFY(live.start());
        if (password.isEmpty())
            live.engine->addFault(pedalsim::Fault::parse(QStringLiteral("refuse,prefix=write root\\app\\router")));
        QList<Block> blocks = live.first.blocks;
        blocks.swapItemsAt(comp, drive);
        live.session->setChain(blocks);
        QVERIFY(LiveSession::waitFor([&] { return live.idle(); }));
        QVERIFY(live.sent().contains(QStringLiteral("browse root\\app"))); // re-read after the refusal
        const QStringList texts = live.eventTexts();
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0], QStringLiteral("LiveSnapshot"));
        QVERIFY2(texts[1].startsWith(failure), qPrintable(texts[1]));
        QCOMPARE(blockNames(live.lastSnapshot()->blocks), blockNames(live.first.blocks));
        QVERIFY(!live.session->failed);
        QVERIFY(live.session->history.undo.isEmpty());
        // The session keeps polling.
        live.mark();
        live.advance(Session::pollIntervalMs);
        QVERIFY(live.sent().contains(QStringLiteral("browse root\\app\\preset")));
    }

    void aStructuralWriteWaitsForTheDrain()
    {
        LiveSession live;
        live.engine->addFault(pedalsim::Fault::parse(QStringLiteral("delay,prefix=write root\\app\\amp,ms=150")));
        QVERIFY(live.start());
        live.session->setNode(kAmpGain, 0.1);
        live.clock.advance(Session::writeDelayMs);
        QVERIFY(live.session->busy);
        live.session->setBlockType(drive, 1);
        QVERIFY(LiveSession::waitFor([&] { return !live.session->busy; })); // the drain has ended
        QCOMPARE(live.writes(), QStringList{kAmpGain + "=0.1"});
        // The structural write looks again at the next 20 ms step of the session's clock.
        live.advance(Session::busyWaitMs);
        QCOMPARE(live.writes(), (QStringList{kAmpGain + "=0.1", "root\\app\\drive\\model=\"Goldfinch\""}));
        const QStringList sent = live.sent();
        // The queued write was confirmed (read back) before the structural write went out.
        const qsizetype readBack = sent.indexOf(QStringLiteral("browse root\\app\\amp\\gain"));
        const qsizetype structural =
            sent.indexOf(QStringLiteral("write root\\app\\drive\\model:{\"value\":\"Goldfinch\"}"));
        QVERIFY(readBack >= 0 && structural > readBack);
    }

    void presetDetails_data()
    {
        QTest::addColumn<qint64>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("level");
        QTest::addColumn<qint64>("bpm");
        QTest::addColumn<uint>("color");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QStringList>("events");
        const QString name = QStringLiteral("Clean Sparkle");
        const uint orange = 0xFFE8641E;
        QTest::newRow("unchanged") << qint64(0) << name << qint64(-3) << qint64(120) << orange << QStringList()
                                   << QStringList();
        QTest::newRow("another preset than the loaded one") << qint64(1) << QStringLiteral("Crunch") << qint64(6)
                                                            << qint64(90) << orange << QStringList() << QStringList();
        QTest::newRow("renamed") << qint64(0) << QStringLiteral("Clean 2") << qint64(6) << qint64(120) << orange
                                 << QStringList()
                                 << QStringList{"DeviceFailure: Renaming presets: not available with this version of "
                                                "the app."};
        QTest::newRow("level, tempo and colour, in this order")
            << qint64(0) << name << qint64(4) << qint64(98) << uint(0xFF00000F)
            << QStringList{"root\\app\\output\\pst\\level=4.0", "root\\app\\output\\pst\\tmp=98.0",
                           "root\\app\\output\\pst\\color=\"00000f\""}
            << QStringList{"LiveSnapshot"};
    }
    void presetDetails()
    {
        QFETCH(qint64, index);
        QFETCH(QString, name);
        QFETCH(qint64, level);
        QFETCH(qint64, bpm);
        QFETCH(uint, color);
        QFETCH(QStringList, written);
        QFETCH(QStringList, events);
        // The pedal holds -2.6 dB: -3 rounds to the same level.
        LiveSession live(
            [](pedalsim::PedalTree &tree) { tree.setValue(QStringLiteral("root\\app\\output\\pst\\level"), -2.6); });
        QVERIFY(live.start());
        live.session->setPresetInfo(index, Preset{name, Argb(color), level, bpm, 80});
        live.advance(Session::globalsDelayMs);
        QCOMPARE(live.writes(), written);
        QCOMPARE(live.eventTexts(), events);
        if (!written.isEmpty()) {
            const Preset &shown = live.lastSnapshot()->presets.at(0);
            QCOMPARE(shown.level, level);
            QCOMPARE(shown.bpm, bpm);
            QCOMPARE(shown.color, Argb(color));
        }
    }

    void settings_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("input 1 gain") << "input1Gain" << qint64(5) << QStringList{"root\\settings\\input\\gain1=5.0"};
        QTest::newRow("input 2 gain") << "input2Gain" << qint64(-4) << QStringList{"root\\settings\\input\\gain2=-4.0"};
        QTest::newRow("master volume") << "masterVolume" << qint64(90) << QStringList{"root\\app\\output\\vol=90.0"};
        QTest::newRow("tempo") << "tempo" << qint64(132) << QStringList{"root\\app\\output\\tempo_bpm=132.0"};
        QTest::newRow("MIDI channel as text")
            << "midiChannel" << qint64(3) << QStringList{"root\\settings\\misc\\midi_a=\"3\""};
        QTest::newRow("tuner reference as text")
            << "tunerRef" << qint64(442) << QStringList{"root\\settings\\tuner\\tuner\\ref=\"442\""};
        QTest::newRow("ground lift") << "groundLift" << qint64(1) << QStringList{"root\\settings\\misc\\lift=\"ON\""};
        QTest::newRow("mono headphones: the first option beginning MONO")
            << "monoHeadphones" << qint64(1) << QStringList{"root\\settings\\misc\\headp=\"MONO L+R\""};
        QTest::newRow("a setting written elsewhere") << "nickname" << qint64(1) << QStringList();
    }
    void settings()
    {
        QFETCH(QString, field);
        QFETCH(qint64, value);
        QFETCH(QStringList, written);
        LiveSession live;
        QVERIFY(live.start());
        DeviceSettings settings = live.first.settings;
        if (field == QStringLiteral("input1Gain"))
            settings.input1Gain = value;
        else if (field == QStringLiteral("input2Gain"))
            settings.input2Gain = value;
        else if (field == QStringLiteral("masterVolume"))
            settings.masterVolume = value;
        else if (field == QStringLiteral("tempo"))
            settings.tempo = value;
        else if (field == QStringLiteral("midiChannel"))
            settings.midiChannel = value;
        else if (field == QStringLiteral("tunerRef"))
            settings.tunerRef = value;
        else if (field == QStringLiteral("groundLift"))
            settings.groundLift = value != 0;
        else if (field == QStringLiteral("monoHeadphones"))
            settings.monoHeadphones = value != 0;
        else
            settings.nickname = QStringLiteral("Other");
        live.session->setSettings(settings);
        live.advance(Session::globalsDelayMs);
        QCOMPARE(live.writes(), written);
        if (!written.isEmpty())
            QCOMPARE(live.lastSnapshot()->settings, settings);
    }

    void loadingAnEmptySlot()
    {
        LiveSession live;
        QVERIFY(live.start());
        const auto loaded = awaitTask(live.session->loadPreset(3));
        QVERIFY(loaded.ok());
        QVERIFY(!*loaded.value);
        FakeClock::settle();
        QCOMPARE(live.eventTexts(), (QStringList{"LiveSnapshot", "DeviceFailure: Empty slot: no preset to load."}));
        QVERIFY(live.sent().isEmpty());
    }

    void loadingASlotOutsideTheList()
    {
        LiveSession live;
        QVERIFY(live.start());
        const auto loaded = awaitTask(live.session->loadPreset(16));
        QVERIFY(!*loaded.value);
        FakeClock::settle();
        QCOMPARE(live.eventTexts(),
                 QStringList{"DeviceFailure: Changing presets: not available with this version of the app."});
    }

    void presetsAskedForQuicklyEndInOneLoad()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.session->history.record(Json{{"a", 1}}, Json{{"a", 2}}, QStringLiteral("Gain"));
        auto first = live.session->loadPreset(1);
        live.clock.advance(40);
        const auto second = awaitTask(live.session->loadPreset(2));
        live.clock.advance(40);
        const auto third = awaitTask(live.session->loadPreset(4));
        QVERIFY(!*second.value);
        QVERIFY(!*third.value);
        QVERIFY(live.writes().isEmpty());
        live.clock.advance(40); // 120 ms after the first request
        const auto blocks = awaitTask(std::move(first));
        QVERIFY2(blocks.ok(), qPrintable(blocks.errorText()));
        QVERIFY(*blocks.value);
        QCOMPARE(live.writes(), QStringList{kPreset + "=\"Ambient Wash\""});
        QCOMPARE(live.pedalValue(kPreset), QByteArray("\"Ambient Wash\""));
        QCOMPARE(**blocks.value, live.session->_mapped.snapshot.blocks);
        QCOMPARE(live.session->_mapped.snapshot.current, 4);
        QVERIFY(live.session->history.undo.isEmpty()); // a new baseline
        QVERIFY(!live.session->exclusiveBusy);
        FakeClock::settle();
        QCOMPARE(countOf(live.eventTexts(), QStringLiteral("LiveSnapshot")), 1);
    }

    void theLoadedPresetWritesNothingAndStillPublishes()
    {
        LiveSession live;
        QVERIFY(live.start());
        auto loading = live.session->loadPreset(0);
        live.clock.advance(Session::presetLoadWaitMs);
        const auto blocks = awaitTask(std::move(loading));
        QVERIFY(*blocks.value);
        FakeClock::settle();
        QVERIFY(live.writes().isEmpty());
        QCOMPARE(live.eventTexts(), QStringList{"LiveSnapshot"});
    }

    void aDisposedSessionWritesNothing()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.session->setNode(kAmpGain, 0.1);
        live.session->dispose();
        live.clock.advance(Session::writeDelayMs);
        FakeClock::settle();
        QVERIFY(live.writes().isEmpty());
        const auto loaded = awaitTask(live.session->loadPreset(1));
        QVERIFY(!*loaded.value);
    }
};

QTEST_GUILESS_MAIN(TestQuintavellorWrites)
#include "tst_quintavellor_writes.moc"
