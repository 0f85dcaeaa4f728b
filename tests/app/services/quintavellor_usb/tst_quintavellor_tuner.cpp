/*
 * Checks when a session reads its meters and tuner, and what it makes of the replies. Time moves
 * by live.advance(), so a test can stand just before or exactly on a due read and count the
 * commands sent since the last mark(). Listening to the levels starts the meter timer, and the
 * tuner, while on, takes the place of the meter reads. Some tests skip the timer and hand a reply
 * straight to _acceptMeterReply() to check floor, gain and missing values. Replies over the link
 * need the event loop, hence the settling and waiting between steps.
 */
#include "live_session.h"

#include <QRegularExpression>
#include <QTest>

using simtest::LiveSession;
using Session = QuintavellorUsbService;

// Meters and tuner against the simulated pedal over TCP: meter reads that follow the listeners of
// the levels, levels after the input gain, the tuner's reads, switch and reference.
namespace {

const QString kMeters = QStringLiteral("root\\sys\\_meters");
// The pedal counts its channels from 0 and Levels from 1: _in0 ends up in in1 and rawIn1, _out0 in
// out1.
const QString kIn0 = QStringLiteral("root\\sys\\_meters\\_in0");
const QString kGain1 = QStringLiteral("root\\settings\\input\\gain1");
const QString kTunerSwitch = QStringLiteral("root\\settings\\tuner\\on_off");
const QString kFrequency = QStringLiteral("root\\settings\\tuner\\tuner\\_freq");
const QString kReadMeters = QStringLiteral("browse root\\sys\\_meters");
const QString kReadTuner = QStringLiteral("browse root\\settings\\tuner\\tuner");

// Someone looking at the levels: counts their changes while connected.
class LevelsListener
{
public:
    // Listens from the moment it is made. It keeps only a pointer to the levels, so the session
    // has to outlive it; declaring the listener after the LiveSession sees to that.
    explicit LevelsListener(Session &session) : m_levels(&session.levels()) { listen(); }

    // Each lets the session hear of it (on the next turn of the event loop).
    void listen()
    {
        // Call stop() before listening again: a second connection would count each change twice,
        // and the handle of the first would be lost.
        m_connection = QObject::connect(m_levels, &ObservableBase::changed, &m_context, [this] { ++changes; });
        FakeClock::settle();
    }
    void stop()
    {
        QObject::disconnect(m_connection);
        FakeClock::settle();
    }

    // Runs on over stop() and listen(); it is not reset.
    int changes = 0;

private:
    Observable<Levels> *m_levels;
    // Receiver of the connection. When the listener goes away this object goes too and Qt drops
    // the connection, so the lambda cannot run on a dead listener.
    QObject m_context;
    QMetaObject::Connection m_connection;
};

// Counts whole commands that equal the meter read, since the last mark(). A browse of a path
// further down would not be counted.
qsizetype meterReads(const LiveSession &live)
{
    return live.sent().count(kReadMeters);
}

} // namespace

class TestQuintavellorTuner : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void metersAreReadWhileSomeoneListens()
    {
        LiveSession live;
        QVERIFY(live.start());
        // A full period passes with nobody listening: no read, and not even a timer.
        live.advance(Session::meterEveryMs);
        QCOMPARE(meterReads(live), 0);
        QVERIFY(!live.session->meterTimer);

        // Two listeners share one timer: the period below brings one read, not two.
        LevelsListener first(*live.session);
        LevelsListener second(*live.session);
        QVERIFY(live.session->watchingLevels);
        live.advance(Session::meterEveryMs);
        QCOMPARE(meterReads(live), 1);
        QCOMPARE(first.changes, 1);
        QCOMPARE(live.session->levels().value().out1, -24.0);

        // Reading must go on until the last listener has left. Stopping at the first disconnect
        // would freeze the levels for the other one.
        first.stop(); // one listener is left
        live.mark();
        live.advance(Session::meterEveryMs);
        QCOMPARE(meterReads(live), 1);

        second.stop();
        QVERIFY(!live.session->watchingLevels);
        QVERIFY(!live.session->meterTimer);
        live.mark();
        live.advance(5 * Session::meterEveryMs);
        QCOMPARE(meterReads(live), 0);

        // The timer was dropped with the last listener, so this shows that a new one is started
        // and the next read comes one period later.
        second.listen(); // back again
        live.advance(Session::meterEveryMs);
        QCOMPARE(meterReads(live), 1);
    }

    void overBluetoothMetersAreReadEvery500Ms()
    {
        LiveSession live({}, Transport::bluetooth);
        QVERIFY(live.start());
        LevelsListener listener(*live.session);
        // One ordinary period passes without a read. The second step adds just what is missing to
        // the longer Bluetooth period, so the read has to fall exactly at its end.
        live.advance(Session::meterEveryMs);
        QCOMPARE(meterReads(live), 0);
        live.advance(Session::bluetoothMeterEveryMs - Session::meterEveryMs);
        QCOMPARE(meterReads(live), 1);
    }

    void aListenerBeforeTheFirstReadIsServedAfterIt()
    {
        LiveSession live;
        // Only opens the connection; the pedal's tree is not read until fetch(). Until then the
        // session cannot know whether the pedal has meters, so it notes the listener and waits.
        QVERIFY(live.open());
        LevelsListener listener(*live.session);
        QCOMPARE(live.logLines, QStringList{"meters: waiting for the pedal tree"});
        QVERIFY(!live.session->meterTimer);
        QVERIFY(live.fetch());
        // The listener made no new move: the end of the first read alone has to start the timer.
        QVERIFY(live.session->meterTimer);
        live.advance(Session::meterEveryMs);
        QCOMPARE(meterReads(live), 1);
    }

    void aPedalWithoutMetersIsNeverRead()
    {
        LiveSession live([](pedalsim::PedalTree &tree) { tree.removeNode(kMeters); });
        QVERIFY(live.start());
        // The number of paths is part of the log line. Taking it from the session keeps the test
        // independent of the size of the fixture.
        const qsizetype known = live.session->knownPaths.size();
        LevelsListener listener(*live.session);
        QCOMPARE(live.logLines,
                 QStringList{QStringLiteral("meters: root\\sys\\_meters not in the pedal tree (%1 paths)").arg(known)});
        QVERIFY(!live.session->meterTimer);
        live.advance(Session::meterEveryMs);
        QCOMPARE(meterReads(live), 0);
        // The levels keep their default value, so a display has something to show without a single
        // reading.
        QCOMPARE(live.session->levels().value(), Levels());
    }

    void levelsAfterTheInputGain_data()
    {
        QTest::addColumn<double>("gain");
        QTest::addColumn<double>("raw");
        QTest::addColumn<double>("shown");
        // The gain is added to the raw level: -30 + 6 = -24. For -2 + 6 = 4 the result is held at
        // 0. A level at the floor of -110 means no signal and stays there; adding the gain would
        // show -104.
        QTest::newRow("-30 dB with +6 dB") << 6.0 << -30.0 << -24.0;
        QTest::newRow("-2 dB with +6 dB: clamped at 0") << 6.0 << -2.0 << 0.0;
        QTest::newRow("at the floor: no gain added") << 6.0 << -110.0 << -110.0;
        QTest::newRow("-38.5 dB without gain") << 0.0 << -38.5 << -38.5;
    }
    void levelsAfterTheInputGain()
    {
        QFETCH(double, gain);
        QFETCH(double, raw);
        QFETCH(double, shown);
        LiveSession live([&](pedalsim::PedalTree &tree) {
            tree.setValue(kGain1, gain);
            tree.setValue(kIn0, raw);
        });
        QVERIFY(live.start());
        LevelsListener listener(*live.session);
        live.advance(Session::meterEveryMs);
        const Levels levels = live.session->levels().value();
        QCOMPARE(levels.in1, shown);
        // The level before the gain is kept beside the shown one, so for -2 dB with +6 dB in1 is 0
        // and rawIn1 still -2.
        QCOMPARE(levels.rawIn1, std::optional<double>(raw));
        // The gain of input 1 must not leak into the other channels, whose levels stay the same in
        // each row.
        QCOMPARE(levels.in2, -96.0);
        QCOMPARE(levels.out2, -24.5);
        QCOMPARE(levels.floor, -110.0);
    }

    void theMeterFloor_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("floor");
        // A minimum sent by the pedal is taken as the floor only if it lies below -20: -90
        // replaces the stored -110, -10 is ignored. With no minimum the stored floor stays. A
        // stored floor of -20 is itself too high to be used, and -110 is shown in its place.
        QTest::newRow("a minimum below -20 becomes the floor")
            << R"(root\sys\_meters\_in0:{"value":-50.0,"min":-90.0})" << -110.0 << -90.0;
        QTest::newRow("a minimum of -10 leaves it")
            << R"(root\sys\_meters\_in0:{"value":-50.0,"min":-10.0})" << -110.0 << -110.0;
        QTest::newRow("no minimum leaves it") << R"(root\sys\_meters\_in0:{"value":-50.0})" << -100.0 << -100.0;
        QTest::newRow("a stored floor of -20 or above shows as -110")
            << R"(root\sys\_meters\_in0:{"value":-50.0})" << -20.0 << -110.0;
    }
    void theMeterFloor()
    {
        QFETCH(QString, reply);
        QFETCH(double, stored);
        QFETCH(double, floor);
        LiveSession live;
        QVERIFY(live.start());
        live.session->meterFloor = stored;
        // The reply is given both parsed and as text; the text is what goes into the log when no
        // levels are found in it.
        live.session->_acceptMeterReply(ZarvoTree::parse(reply), reply);
        QCOMPARE(live.session->levels().value().floor, floor);
    }

    void keysMissingFromAReplyAreDropped()
    {
        LiveSession live;
        QVERIFY(live.start());
        const QString full = QStringLiteral("root\\sys\\_meters\\_in0:{\"value\":-30.0}\r\n"
                                            "root\\sys\\_meters\\_in1:{\"value\":-31.0}\r\n"
                                            "root\\sys\\_meters\\_out0:{\"value\":-32.0}\r\n"
                                            "root\\sys\\_meters\\_out1:{\"value\":-33.0}");
        // Fills all four channels first, so that the shorter reply below has old values to clear.
        live.session->_acceptMeterReply(ZarvoTree::parse(full), full);
        const QString onlyOut = QStringLiteral("root\\sys\\_meters\\_out0:{\"value\":-12.0}");
        live.session->_acceptMeterReply(ZarvoTree::parse(onlyOut), onlyOut);
        // Each reply replaces the values as a whole and is not merged into the last one. Otherwise
        // a channel that stopped reporting would stay frozen at its old level, such as -30.
        QCOMPARE(live.session->meterValues.keys(), QStringList{"_out0"});
        const Levels levels = live.session->levels().value();
        // Missing channels are shown at the floor, but their raw values are empty, so "no reading"
        // can still be told from a reading of -110.
        QCOMPARE(levels.in1, -110.0);
        QCOMPARE(levels.in2, -110.0);
        QCOMPARE(levels.out1, -12.0);
        QCOMPARE(levels.out2, -110.0);
        QVERIFY(!levels.rawIn1);
        QVERIFY(!levels.rawIn2);
    }

    void aReplyWithoutLevelsIsLoggedAndChangesNothing()
    {
        LiveSession live;
        QVERIFY(live.start());
        // 233 characters in all: 31 for the node, 2 for the line end and 200 of filler, well over
        // the 160 the log line takes.
        const QString reply =
            QStringLiteral("root\\sys\\_meters:{\"value\":null}\r\n") + QString(200, QLatin1Char('x'));
        live.session->_acceptMeterReply(ZarvoTree::parse(reply), reply);
        QCOMPARE(live.logLines.size(), 1);
        // The text is cut first and the line end replaced after that, so the excerpt has 161
        // characters: the two of the line end become three. The ellipsis marks the cut.
        QCOMPARE(live.logLines[0], QStringLiteral("meters: reply without levels: ")
                                       + reply.left(160).replace(QStringLiteral("\r\n"), QStringLiteral(" | "))
                                       + QStringLiteral("…"));
        QCOMPARE(live.session->levels().value(), Levels());
    }

    void identicalReadingsPublishOnce()
    {
        LiveSession live;
        QVERIFY(live.start());
        LevelsListener listener(*live.session);
        live.advance(Session::meterEveryMs);
        live.advance(Session::meterEveryMs);
        QCOMPARE(meterReads(live), 2);
        // Both reads went out, but the second brought the same levels and must not notify again.
        QCOMPARE(listener.changes, 1);
        live.engine->setValue(QStringLiteral("root\\sys\\_meters\\_out0"), -6.0); // the signal moves
        live.advance(Session::meterEveryMs);
        QCOMPARE(listener.changes, 2);
        QCOMPARE(live.session->levels().value().out1, -6.0);
    }

    void oneMeterLogLineEveryFiveSeconds()
    {
        LiveSession live;
        QVERIFY(live.start());
        LevelsListener listener(*live.session);
        live.advance(Session::meterEveryMs);
        // The first reading is logged at once, with raw levels: input 1 stands here at -38.5,
        // while the gain of 3 dB makes the shown level -35.5.
        QCOMPARE(live.logLines.filter(QStringLiteral("meters:")),
                 QStringList{"meters: first reading In 1 -38.5 · In 2 -96.0 · Out 1 -24.0 · Out 2 -24.5"});
        // Enough further reads to pass the five seconds once, but not twice, so exactly one
        // summary line joins the first.
        for (int i = 0; i < 26; ++i)
            live.advance(Session::meterEveryMs);
        const QStringList lines = live.logLines.filter(QStringLiteral("meters:"));
        QCOMPARE(lines.size(), 2);
        // The number of readings is left open, since it depends on the meter period. The signal
        // does not move, so the maximum of each channel equals its first reading.
        const QRegularExpression later(QStringLiteral("^meters: max of \\d+ readings In 1 -38\\.5 · In 2 -96\\.0 · "
                                                      "Out 1 -24\\.0 · Out 2 -24\\.5$"));
        QVERIFY2(later.match(lines[1]).hasMatch(), qPrintable(lines[1]));
    }

    void aGainChangedOnThePedalShowsAtTheNextInputRead()
    {
        LiveSession live;
        QVERIFY(live.start());
        LevelsListener listener(*live.session);
        live.advance(Session::meterEveryMs);
        // The input folder is read along with the meters, because the gain can be turned on the
        // pedal itself and the shown levels depend on it.
        QCOMPARE(live.sent().count(QStringLiteral("browse root\\settings\\input")), 1);
        QCOMPARE(live.session->levels().value().in1, -35.5); // -38.5 dB after +3 dB
        live.engine->setValue(kGain1, 10.0);
        live.mark();
        // Four periods stay within the second since the last input read, so the levels are still
        // worked out with the old gain. The fifth completes it.
        for (int i = 0; i < 4; ++i)
            live.advance(Session::meterEveryMs);
        QCOMPARE(live.sent().count(QStringLiteral("browse root\\settings\\input")), 0); // at most once a second
        live.advance(Session::meterEveryMs);
        QCOMPARE(live.sent().count(QStringLiteral("browse root\\settings\\input")), 1);
        // -38.5 dB after +10 dB.
        QCOMPARE(live.session->levels().value().in1, -28.5);
        // The same read also feeds the settings: the new gain is published as a snapshot and not
        // just used for the levels.
        QVERIFY(live.eventTexts().contains(QStringLiteral("LiveSnapshot")));
        QCOMPARE(live.lastSnapshot()->settings.input1Gain, 10);
    }

    void aFailedMeterReadEndsTheSession()
    {
        LiveSession live;
        QVERIFY(live.start());
        // A meter read has no caller to report to, so a closed link has to end the session itself:
        // timer gone, error logged, and LinkLost as the last event.
        live.engine->addFault(pedalsim::Fault::parse(QStringLiteral("close,prefix=browse root\\sys\\_meters")));
        LevelsListener listener(*live.session);
        live.advance(Session::meterEveryMs);
        QVERIFY(live.session->failed);
        QVERIFY(!live.session->meterTimer);
        QVERIFY(!live.logLines.filter(QStringLiteral("meters: error ")).isEmpty());
        QCOMPARE(live.eventTexts().last(), QStringLiteral("LinkLost"));
    }

    void theTuner()
    {
        LiveSession live([](pedalsim::PedalTree &tree) { tree.setValue(kFrequency, 446.16); });
        QVERIFY(live.start());
        // Stays connected throughout, so any pause in the meter reads comes from the tuner and not
        // from a missing listener.
        LevelsListener listener(*live.session);
        const auto started = awaitTask(live.session->startTuner());
        QVERIFY2(started.ok(), qPrintable(started.errorText()));
        // The task is done before all its traffic is: the first tuner read follows it. Comparing
        // before the link is idle would make the result depend on timing.
        QVERIFY(LiveSession::waitFor([&] { return live.idle(); }));
        QCOMPARE(live.writes(), QStringList{kTunerSwitch + "=\"ON\""});
        QCOMPARE(live.pedalValue(kTunerSwitch), QByteArray("\"ON\""));
        QCOMPARE(live.session->tunerFrequency.value(), 446.16);
        // 1200 * log2(446.16 / 440) is about 24.07 cents above A.
        QVERIFY(qAbs(live.session->tunerCents().value() - 24.07) < 0.01);
        QCOMPARE(live.session->tunerReference.value(), 440.0);
        QCOMPARE(live.session->tunerReferenceOptions.value().size(), 7);

        // While the tuner is on, only the tuner is read: no meters, no poll.
        live.mark();
        for (int i = 1; i <= 5; ++i) {
            // Every 160 ms.
            live.advance(159);
            // The list holds i - 1 copies of the tuner read: at 159 ms of the first round none, 1
            // ms later one. Comparing the whole list also shows that nothing else was sent in
            // between.
            QCOMPARE(live.sent(), QStringList(i - 1, kReadTuner));
            live.advance(1);
            QCOMPARE(live.sent(), QStringList(i, kReadTuner));
        }

        // Starting it again sends nothing.
        QVERIFY(awaitTask(live.session->startTuner()).ok());
        QVERIFY(live.writes().isEmpty());

        const auto stopped = awaitTask(live.session->stopTuner());
        QVERIFY(stopped.ok());
        QCOMPARE(live.writes(), QStringList{kTunerSwitch + "=\"OFF\""});
        // Zero stands for no note, so a display does not hold on to the last frequency.
        QCOMPARE(live.session->tunerFrequency.value(), 0.0);
        QVERIFY(!live.session->tunerTimer);
        live.mark();
        // The listener is still there, so the meter reads come back by themselves once the tuner
        // is off.
        live.advance(Session::meterEveryMs);
        QCOMPARE(meterReads(live), 1);
    }

    void stoppingATunerThatIsOffSendsNothing()
    {
        LiveSession live;
        QVERIFY(live.start());
        // A left-over frequency, set by hand. Stopping must clear it even when there is nothing to
        // switch off.
        live.session->tunerFrequency.set(12);
        QVERIFY(awaitTask(live.session->stopTuner()).ok());
        QVERIFY(live.sent().isEmpty());
        QCOMPARE(live.session->tunerFrequency.value(), 0.0);
    }

    void aPedalWithoutTuner()
    {
        // Without this folder both the switch and the reference are missing. Each call has its own
        // message, and both give up before sending.
        LiveSession live([](pedalsim::PedalTree &tree) { tree.removeNode(QStringLiteral("root\\settings\\tuner")); });
        QVERIFY(live.start());
        const auto started = awaitTask(live.session->startTuner());
        QVERIFY(started.failedWith<StateError>());
        QCOMPARE(started.errorText(), QStringLiteral("This pedal does not offer its tuner to the app."));
        const auto reference = awaitTask(live.session->setTunerRef(QStringLiteral("442")));
        QCOMPARE(reference.errorText(), QStringLiteral("This pedal has no tuner reference."));
        QVERIFY(live.sent().isEmpty());
    }

    void aFailedTunerReadEndsTheSession()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.engine->addFault(pedalsim::Fault::parse(QStringLiteral("close,prefix=") + kReadTuner));
        // Starting succeeds because the fault only hits the tuner read, not the switch. The
        // failure comes with the first read after it, outside the task, so the test has to wait
        // for it.
        QVERIFY(awaitTask(live.session->startTuner()).ok());
        QVERIFY(LiveSession::waitFor([&] { return live.session->failed; }));
        QVERIFY(!live.session->tunerTimer);
        QCOMPARE(live.eventTexts().last(), QStringLiteral("LinkLost"));
    }

    void theTunerReference()
    {
        LiveSession live;
        QVERIFY(live.start());
        // The accepted values come from the pedal: they are read first, and 441 is not among them.
        // The refusal leaves the published reference at 440.
        const auto refused = awaitTask(live.session->setTunerRef(QStringLiteral("441")));
        QVERIFY(refused.failedWith<ArgumentError>());
        QCOMPARE(refused.errorText(), QStringLiteral("The pedal does not accept 441 Hz as reference"));
        QCOMPARE(live.sent(), QStringList{"browse root\\settings\\tuner\\tuner\\ref"}); // the options, nothing written
        QCOMPARE(live.session->tunerReference.value(), 440.0);
        const auto taken = awaitTask(live.session->setTunerRef(QStringLiteral("442")));
        QVERIFY2(taken.ok(), qPrintable(taken.errorText()));
        // The reference is written as the text "442", the form the pedal's options have, and
        // published as the number 442.0.
        QCOMPARE(live.writes(), QStringList{"root\\settings\\tuner\\tuner\\ref=\"442\""});
        QCOMPARE(live.session->tunerReference.value(), 442.0);
    }

    void centsAndNotes_data()
    {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("reference");
        QTest::addColumn<double>("cents");
        QTest::addColumn<QString>("note");
        QTest::newRow("A 440") << 440.0 << 440.0 << 0.0 << "A";
        QTest::newRow("446.16 Hz: about +24") << 446.16 << 440.0 << 24.0692 << "A";
        // Exactly between two notes the one further from the reference wins: +0.5 semitones counts
        // as A# at -50, -0.5 as G# at +50. Rounding the other way would give A in both rows.
        QTest::newRow("half a semitone above A: A# at -50") << 440 * std::pow(2.0, 0.5 / 12) << 440.0 << -50.0 << "A#";
        QTest::newRow("half a semitone below A: G# at +50") << 440 * std::pow(2.0, -0.5 / 12) << 440.0 << 50.0 << "G#";
        // An octave is twelve whole semitones, so 220 Hz is again an A with no deviation; the note
        // name carries no octave.
        QTest::newRow("220 Hz") << 220.0 << 440.0 << 0.0 << "A";
        QTest::newRow("middle C") << 261.63 << 440.0 << 0.03 << "C";
        QTest::newRow("another reference") << 432.0 << 432.0 << 0.0 << "A";
    }
    void centsAndNotes()
    {
        QFETCH(double, frequency);
        QFETCH(double, reference);
        QFETCH(double, cents);
        QFETCH(QString, note);
        // The hundredth of a cent allowed here covers expected values that are themselves rounded,
        // such as 24.0692 and 0.03.
        QVERIFY2(qAbs(centsFromNote(frequency, reference) - cents) < 0.01,
                 qPrintable(QString::number(centsFromNote(frequency, reference))));
        QCOMPARE(noteName(frequency, reference), note);
    }
};

// Needs an event loop for the link to the simulated pedal, but no window system.
QTEST_GUILESS_MAIN(TestQuintavellorTuner)
#include "tst_quintavellor_tuner.moc"
