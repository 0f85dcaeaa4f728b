#include "fake_clock.h"
#include "services/edit_history.h"

#include <QTest>

namespace {

Json gain(double value)
{
    Json values = Json::object();
    values["root\\app\\amp\\gain"] = value;
    return values;
}

const QString gainPath = QStringLiteral("root\\app\\amp\\gain");

} // namespace

class TestEditHistory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mergeWindow_data()
    {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("entries");
        QTest::newRow("500 ms merge") << 500 << 1;
        QTest::newRow("699 ms merge") << 699 << 1;
        QTest::newRow("700 ms apart") << 700 << 2;
        QTest::newRow("701 ms apart") << 701 << 2;
        QTest::newRow("800 ms apart") << 800 << 2;
    }
    void mergeWindow()
    {
        QFETCH(int, gapMs);
        QFETCH(int, entries);
        FakeClock clock;
        EditHistory history(&clock);
        history.record(gain(1), gain(2), QStringLiteral("Gain"), gainPath);
        clock.advance(gapMs);
        history.record(gain(2), gain(3), QStringLiteral("Gain"), gainPath);
        QCOMPARE(history.undo.size(), entries);
        QVERIFY(json::sameText(history.undo.first().before, gain(1)));
        QVERIFY(json::sameText(history.undo.last().after, gain(3)));
    }

    void equalValuesChangeNothing()
    {
        FakeClock clock;
        EditHistory history(&clock);
        history.record(gain(1), gain(2), QStringLiteral("Gain"));
        history.redo.append(history.undo.takeLast());
        history.record(gain(4), gain(4), QStringLiteral("Gain"));
        QCOMPARE(history.undo.size(), 0);
        QCOMPARE(history.redo.size(), 1);
    }

    void emptyKeyNeverMerges()
    {
        FakeClock clock;
        EditHistory history(&clock);
        history.record(gain(1), gain(2), QStringLiteral("Gain"));
        history.record(gain(2), gain(3), QStringLiteral("Gain"));
        QCOMPARE(history.undo.size(), 2);
    }

    void mergeBackToStartRemovesEntry()
    {
        FakeClock clock;
        EditHistory history(&clock);
        history.record(gain(5), gain(0), QStringLiteral("Other"), QStringLiteral("x"));
        history.record(gain(1), gain(2), QStringLiteral("Gain"), gainPath);
        clock.advance(100);
        history.record(gain(2), gain(1), QStringLiteral("Gain"), gainPath);
        QCOMPARE(history.undo.size(), 1);
        QCOMPARE(history.undo.last().label, QStringLiteral("Other"));
    }

    void editAfterUndoDoesNotMergeAndClearsRedo()
    {
        FakeClock clock;
        EditHistory history(&clock);
        history.record(gain(1), gain(2), QStringLiteral("Gain"), gainPath);
        clock.advance(100);
        history.record(gain(2), gain(3), QStringLiteral("Gain"), gainPath);
        history.redo.append(history.undo.takeLast());
        clock.advance(100);
        history.record(gain(1), gain(4), QStringLiteral("Gain"), gainPath);
        QCOMPARE(history.undo.size(), 1);
        QVERIFY(history.redo.isEmpty());
        // The undone entry is gone; the new one starts where the pedal stood.
        QVERIFY(json::sameText(history.undo.last().before, gain(1)));
        QVERIFY(json::sameText(history.undo.last().after, gain(4)));
    }

    void capOfHundred()
    {
        FakeClock clock;
        EditHistory history(&clock);
        for (int i = 0; i < 101; ++i)
            history.record(gain(i), gain(i + 1), QStringLiteral("Gain %1").arg(i));
        QCOMPARE(history.undo.size(), 100);
        QCOMPARE(history.undo.first().label, QStringLiteral("Gain 1"));
        QCOMPARE(history.undo.last().label, QStringLiteral("Gain 100"));
    }

    void continuousTurnStaysOneEntry()
    {
        FakeClock clock;
        EditHistory history(&clock);
        for (int i = 0; i < 50; ++i) {
            history.record(gain(i), gain(i + 1), QStringLiteral("Gain"), gainPath);
            clock.advance(600);
        }
        QCOMPARE(history.undo.size(), 1);
        QVERIFY(json::sameText(history.undo.first().before, gain(0)));
        QVERIFY(json::sameText(history.undo.first().after, gain(50)));
    }

    void clearEmptiesBoth()
    {
        EditHistory history;
        history.record(gain(1), gain(2), QStringLiteral("Gain"));
        history.redo.append(history.undo.first());
        history.clear();
        QVERIFY(history.undo.isEmpty());
        QVERIFY(history.redo.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestEditHistory)
#include "tst_edit_history.moc"
