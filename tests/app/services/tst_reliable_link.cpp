#include "await_task.h"
#include "fake_clock.h"
#include "services/reliable_link.h"

#include <QTest>
#include <random>
#include <vector>

namespace {

// The far side of the link: records every transmission, loses the ones `lose` picks, and
// applies and confirms the others after `latencyMs` (at once, inside the send call, when the
// latency is 0; never when it is negative).
struct Radio
{
    explicit Radio(FakeClock *fakeClock) : clock(fakeClock) { }

    void send(const Frame &frame)
    {
        const bool lost = lose && lose(transmissions.size());
        transmissions.append(frame);
        times.append(clock->nowMs() - start);
        if (lost || latencyMs < 0)
            return;
        if (latencyMs == 0) {
            deliver(frame);
            return;
        }
        Timer *timer = clock->createTimer();
        timer->setSingleShot(true);
        QObject::connect(timer, &Timer::timeout, timer, [this, timer, frame] {
            timer->deleteLater();
            deliver(frame);
        });
        timer->start(latencyMs);
    }

    void deliver(const Frame &frame)
    {
        applied.insert(frame.key, frame.payload->value(QStringLiteral("v")));
        link->ack(frame.sequence);
    }

    QList<qint64> timesOf(qint64 sequence) const
    {
        QList<qint64> result;
        for (qsizetype i = 0; i < transmissions.size(); ++i)
            if (transmissions.at(i).sequence == sequence)
                result.append(times.at(i));
        return result;
    }

    FakeClock *clock;
    qint64 start = clock->nowMs();
    ReliableLink *link = nullptr;
    std::function<bool(qsizetype transmission)> lose;
    int latencyMs = 10;
    QList<Frame> transmissions;
    QList<qint64> times; // ms since the radio was made
    QMap<QString, QVariant> applied;
};

// A link wired to a radio on a fake clock.
struct Bench
{
    Bench() : radio(&clock), link([this](const Frame &frame) { radio.send(frame); }, [this] { ++giveUps; }, &clock)
    {
        radio.link = &link;
    }

    void update(const QString &key, double value) { link.update(key, {{QStringLiteral("v"), value}}); }
    QCoro::Task<bool> command(const QString &key) { return link.command(key, {{QStringLiteral("v"), key}}); }

    FakeClock clock;
    Radio radio;
    int giveUps = 0;
    ReliableLink link;
};

LinkStats stats(qint64 sent, qint64 confirmed, qint64 resent, qint64 givenUp, qint64 merged)
{
    return LinkStats{sent, confirmed, resent, givenUp, merged};
}

// Losses by transmission number: 'x' lost, '.' delivered, transmissions past the end delivered.
std::function<bool(qsizetype)> pattern(const QString &losses)
{
    return [losses](qsizetype n) { return n < losses.size() && losses.at(n) == QLatin1Char('x'); };
}

} // namespace

namespace QTest {
template<>
char *toString(const LinkStats &s)
{
    return qstrdup(QStringLiteral("sent %1 confirmed %2 resent %3 givenUp %4 merged %5")
                       .arg(s.sent)
                       .arg(s.confirmed)
                       .arg(s.resent)
                       .arg(s.givenUp)
                       .arg(s.merged)
                       .toUtf8()
                       .constData());
}
} // namespace QTest

class TestReliableLink : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rapidUpdatesOfOneKeyMerge()
    {
        Bench bench;
        for (int i = 1; i <= 10; ++i) {
            bench.update(QStringLiteral("p:3:1"), i);
            bench.clock.advance(1);
        }
        QVERIFY(bench.radio.transmissions.isEmpty());
        bench.clock.advance(10);
        QCOMPARE(bench.radio.transmissions.size(), 1);
        QCOMPARE(bench.radio.times, QList<qint64>({20}));
        QCOMPARE(bench.radio.transmissions.at(0).payload->value(QStringLiteral("v")).toDouble(), 10.0);
        QCOMPARE(bench.radio.transmissions.at(0).sequence, 1);
        bench.clock.advance(5000);
        QCOMPARE(bench.link.stats(), stats(1, 1, 0, 0, 9));
        QCOMPARE(bench.radio.applied.value(QStringLiteral("p:3:1")).toDouble(), 10.0);
    }

    void mergedKeysKeepTheirFirstPlace()
    {
        Bench bench;
        bench.update(QStringLiteral("A"), 1);
        bench.update(QStringLiteral("B"), 2);
        bench.update(QStringLiteral("A"), 3);
        bench.clock.advance(20);
        QCOMPARE(bench.radio.transmissions.size(), 2);
        QCOMPARE(bench.radio.transmissions.at(0).key, QStringLiteral("A"));
        QCOMPARE(bench.radio.transmissions.at(0).payload->value(QStringLiteral("v")).toDouble(), 3.0);
        QCOMPARE(bench.radio.transmissions.at(1).key, QStringLiteral("B"));
        QCOMPARE(bench.link.stats().merged, 1);
    }

    void updateAfterFlushStartsNewWindow()
    {
        Bench bench;
        bench.update(QStringLiteral("A"), 1);
        bench.clock.advance(25);
        bench.update(QStringLiteral("A"), 2);
        bench.clock.advance(100);
        QCOMPARE(bench.radio.times, QList<qint64>({20, 45}));
        QCOMPARE(bench.link.stats(), stats(2, 2, 0, 0, 0));
    }

    void newerUpdateDropsUnconfirmedOlderFrame()
    {
        Bench bench;
        bench.radio.latencyMs = -1; // the test confirms by hand
        bench.update(QStringLiteral("A"), 1);
        bench.clock.advance(50);
        bench.update(QStringLiteral("A"), 2);
        bench.clock.advance(3000);
        // Frame 1 is no longer resent; only frame 2 is.
        QCOMPARE(bench.radio.timesOf(1), QList<qint64>({20}));
        QCOMPARE(bench.radio.timesOf(2), QList<qint64>({70, 220, 520, 1120, 2320}));

        const LinkStats before = bench.link.stats();
        bench.link.ack(1);
        QCOMPARE(bench.link.stats(), before);
        bench.link.ack(2);
        QCOMPARE(bench.link.stats().confirmed, before.confirmed + 1);
        bench.link.ack(2);
        QCOMPARE(bench.link.stats().confirmed, before.confirmed + 1);
        bench.clock.advance(5000);
        QCOMPARE(bench.link.stats(), stats(6, 1, 4, 0, 0));
        QCOMPARE(bench.giveUps, 0);
    }

    void commandsNeverSupersede()
    {
        Bench bench;
        bench.radio.latencyMs = -1;
        QCoro::Task<bool> first = bench.command(QStringLiteral("load"));
        QCoro::Task<bool> second = bench.command(QStringLiteral("load"));
        QCOMPARE(bench.radio.times, QList<qint64>({0, 0}));
        bench.link.ack(1);
        bench.link.ack(2);
        QCOMPARE(awaitTask(std::move(first)).value, true);
        QCOMPARE(awaitTask(std::move(second)).value, true);
        QCOMPARE(bench.link.stats(), stats(2, 2, 0, 0, 0));
    }

    void commandRetries_data()
    {
        QTest::addColumn<QString>("losses");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QList<qint64>>("sendTimes");
        QTest::addColumn<qint64>("doneAt");
        QTest::newRow("first try") << "." << true << QList<qint64>{0} << qint64(10);
        QTest::newRow("second try") << "x." << true << QList<qint64>{0, 150} << qint64(160);
        QTest::newRow("last try") << "xxxx." << true << QList<qint64>{0, 150, 450, 1050, 2250} << qint64(2260);
        QTest::newRow("given up") << "xxxxx" << false << QList<qint64>{0, 150, 450, 1050, 2250} << qint64(4650);
    }
    void commandRetries()
    {
        QFETCH(QString, losses);
        QFETCH(bool, confirmed);
        QFETCH(QList<qint64>, sendTimes);
        QFETCH(qint64, doneAt);
        Bench bench;
        bench.radio.lose = pattern(losses);
        QCoro::Task<bool> result = bench.command(QStringLiteral("save:7"));
        bench.clock.advance(doneAt - 1);
        QVERIFY(!result.isReady());
        bench.clock.advance(1);
        QVERIFY(result.isReady());
        QCOMPARE(awaitTask(std::move(result)).value, confirmed);
        bench.clock.advance(10000);
        QCOMPARE(bench.radio.times, sendTimes);
        const qint64 sent = sendTimes.size();
        QCOMPARE(bench.link.stats(), stats(sent, confirmed ? 1 : 0, sent - 1, confirmed ? 0 : 1, 0));
        QCOMPARE(bench.giveUps, confirmed ? 0 : 1);
    }

    void givenUpUpdateIsNotSentAgain()
    {
        Bench bench;
        bench.radio.lose = [](qsizetype) { return true; };
        bench.update(QStringLiteral("on:2"), 1);
        bench.clock.advance(20000);
        QCOMPARE(bench.link.stats(), stats(5, 0, 4, 1, 0));
        QCOMPARE(bench.giveUps, 1);
        QVERIFY(bench.radio.applied.isEmpty());

        // The next update of the key goes out on its own.
        bench.radio.lose = nullptr;
        bench.update(QStringLiteral("on:2"), 0);
        bench.clock.advance(100);
        QCOMPARE(bench.link.stats(), stats(6, 1, 4, 1, 0));
        QCOMPARE(bench.radio.applied.value(QStringLiteral("on:2")).toDouble(), 0.0);
    }

    void confirmationDuringSendStopsRetries()
    {
        Bench bench;
        bench.radio.latencyMs = 0;
        QCoro::Task<bool> result = bench.command(QStringLiteral("move"));
        bench.update(QStringLiteral("A"), 1);
        bench.clock.advance(5000);
        QCOMPARE(awaitTask(std::move(result)).value, true);
        QCOMPARE(bench.link.stats(), stats(2, 2, 0, 0, 0));
    }

    void lateConfirmationOfAResentFrameCountsOnce()
    {
        Bench bench;
        bench.radio.latencyMs = 200; // longer than the first retry delay
        QCoro::Task<bool> result = bench.command(QStringLiteral("wifi"));
        bench.clock.advance(5000);
        QCOMPARE(awaitTask(std::move(result)).value, true);
        QCOMPARE(bench.radio.times, QList<qint64>({0, 150}));
        QCOMPARE(bench.link.stats(), stats(2, 1, 1, 0, 0));
    }

    void disposeAnswersWaitingCommandsAndStops()
    {
        Bench bench;
        bench.radio.latencyMs = -1;
        QCoro::Task<bool> waiting = bench.command(QStringLiteral("load"));
        bench.update(QStringLiteral("A"), 1);
        bench.clock.advance(10);
        bench.link.dispose();
        QCOMPARE(awaitTask(std::move(waiting)).value, false);
        bench.link.ack(1);
        bench.update(QStringLiteral("B"), 2);
        bench.clock.advance(10000);
        // Only the command's first send went out: no flush, no retries, no counter change.
        QCOMPARE(bench.radio.transmissions.size(), 1);
        QCOMPARE(bench.link.stats(), stats(1, 0, 0, 0, 0));
        QCOMPARE(bench.giveUps, 0);

        QCoro::Task<bool> late = bench.command(QStringLiteral("save:1"));
        QVERIFY(late.isReady());
        QCOMPARE(awaitTask(std::move(late)).value, false);
        QCOMPARE(bench.radio.transmissions.size(), 1);
    }

    void destroyedLinkAnswersWaitingCommands()
    {
        FakeClock clock;
        auto link = std::make_unique<ReliableLink>([](const Frame &) {}, nullptr, &clock);
        QCoro::Task<bool> waiting = link->command(QStringLiteral("load"), {});
        link.reset();
        QCOMPARE(awaitTask(std::move(waiting)).value, false);
    }

    // A scripted session over a fixed loss pattern, counted by hand:
    //   0 ms   A=1, 5 ms A=2 (merged), 10 ms B=1
    //   20 ms  flush: #0 frame 1 (A=2) lost, #1 frame 2 (B) delivered; command C: #2 lost
    //   50 ms  A=3; 70 ms flush: #3 frame 4 (A=3) delivered, frame 1 superseded
    //   C resent at 170, 470, 1070, 2270 (#4..#7, all lost), given up at 4670
    void countersOnScriptedLosses()
    {
        Bench bench;
        bench.radio.lose = pattern(QStringLiteral("x.x.xxxx"));
        bench.update(QStringLiteral("A"), 1);
        bench.clock.advance(5);
        bench.update(QStringLiteral("A"), 2);
        bench.clock.advance(5);
        bench.update(QStringLiteral("B"), 1);
        bench.clock.advance(10);
        QCoro::Task<bool> c = bench.command(QStringLiteral("C"));
        bench.clock.advance(30);
        bench.update(QStringLiteral("A"), 3);
        bench.clock.advance(4619);
        QVERIFY(!c.isReady());
        bench.clock.advance(1);
        QCOMPARE(awaitTask(std::move(c)).value, false);
        bench.clock.advance(10000);

        QCOMPARE(bench.link.stats(), stats(8, 2, 4, 1, 1));
        QCOMPARE(bench.giveUps, 1);
        QCOMPARE(bench.radio.timesOf(1), QList<qint64>({20}));
        QCOMPARE(bench.radio.timesOf(3), QList<qint64>({20, 170, 470, 1070, 2270}));
        QCOMPARE(bench.radio.applied.value(QStringLiteral("A")).toDouble(), 3.0);
        QCOMPARE(bench.radio.applied.value(QStringLiteral("B")).toDouble(), 1.0);
        QVERIFY(!bench.radio.applied.contains(QStringLiteral("C")));
    }

    // Many updates and commands over a radio that loses half of the transmissions, from a fixed
    // seed: the counters agree with what the radio saw, and every key whose newest frame got
    // through ends at its newest value.
    void countersOnSeededLosses()
    {
        Bench bench;
        std::mt19937 random(20240611);
        bench.radio.lose = [&random](qsizetype) { return random() % 2 == 0; };
        bench.radio.latencyMs = 28;

        QMap<QString, double> lastWritten;
        int updates = 0;
        std::vector<QCoro::Task<bool>> commands;
        for (int round = 0; round < 200; ++round) {
            const QString key = QStringLiteral("p:%1:0").arg(random() % 6);
            const double value = round;
            bench.update(key, value);
            lastWritten.insert(key, value);
            ++updates;
            if (round % 10 == 0)
                commands.push_back(bench.command(QStringLiteral("save:%1").arg(round)));
            bench.clock.advance(random() % 2 ? 7 : 60);
        }
        bench.clock.advance(10000);

        int confirmedCommands = 0;
        for (QCoro::Task<bool> &command : commands) {
            const Outcome<bool> outcome = awaitTask(std::move(command));
            QVERIFY(outcome.ok());
            confirmedCommands += *outcome.value ? 1 : 0;
        }

        const LinkStats s = bench.link.stats();
        QSet<qint64> frames;
        QSet<qint64> updateFrames;
        for (const Frame &frame : std::as_const(bench.radio.transmissions)) {
            frames.insert(frame.sequence);
            if (!frame.key.startsWith(QLatin1String("save:")))
                updateFrames.insert(frame.sequence);
        }
        QCOMPARE(s.sent, bench.radio.transmissions.size());
        QCOMPARE(s.resent, s.sent - frames.size());
        QCOMPARE(s.merged, updates - updateFrames.size());
        QCOMPARE(s.givenUp, bench.giveUps);
        QVERIFY(s.confirmed + s.givenUp <= frames.size());
        QVERIFY(s.resent > 0);
        QVERIFY(s.merged > 0);
        QVERIFY(s.givenUp > 0);
        QVERIFY(qint64(commands.size()) - confirmedCommands <= s.givenUp);

        for (auto it = lastWritten.cbegin(); it != lastWritten.cend(); ++it) {
            qint64 newest = 0;
            for (const Frame &frame : std::as_const(bench.radio.transmissions))
                if (frame.key == it.key())
                    newest = std::max(newest, frame.sequence);
            if (bench.radio.timesOf(newest).size() < 5)
                QCOMPARE(bench.radio.applied.value(it.key()).toDouble(), it.value());
        }
    }
};

QTEST_GUILESS_MAIN(TestReliableLink)
#include "tst_reliable_link.moc"
