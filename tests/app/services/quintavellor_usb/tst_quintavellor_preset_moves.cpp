#include "live_session.h"

#include <QTest>

using simtest::LiveSession;
using Session = QuintavellorUsbService;

// Moving presets against the simulated pedal over TCP: confirmed swaps of neighbouring slots, the
// program-change table moved along, and the undo of every confirmed step when a step fails.
namespace {

const QString kPresets = QStringLiteral("root\\presets");
const QString kTable = QStringLiteral("root\\cpst");
const QString kInterrupted =
    QStringLiteral("The move was interrupted. Check the preset order on the pedal before trying again.");
const QString kNotConfirmed = QStringLiteral("The pedal did not confirm the preset order.");

const QStringList kOld{"Clean Sparkle", "Crunch", "Lead Boost", "", "Ambient Wash", "Blues Edge"};
// Clean Sparkle moved from slot 0 to slot 4.
const QStringList kNew{"Crunch", "Lead Boost", "", "Ambient Wash", "Clean Sparkle", "Blues Edge"};

QStringList pedalSlots(const LiveSession &live)
{
    return live.slotNames(kPresets).mid(0, 6);
}

QStringList swapsSent(const LiveSession &live)
{
    QStringList swaps;
    for (const QString &command : live.sent().filter(QStringLiteral("dswap "))) {
        const Json object = json::parse(command.section(u':', 1));
        swaps << QStringLiteral("%1-%2").arg(object["index"].get<int>()).arg(object["index2"].get<int>());
    }
    return swaps;
}

QList<int> pedalTable(const LiveSession &live)
{
    QList<int> table;
    for (const Json &entry : live.engine->tree().value(kTable))
        table << entry.get<int>();
    return table;
}

// The pedal moves its program-change entries along with every swap of two preset slots.
void swapTableToo(pedalsim::PedalEngine &engine)
{
    const pedalsim::PedalEngine::Handler swap = engine.handler(QStringLiteral("dswap"));
    engine.addCommand(QStringLiteral("dswap"), [swap](pedalsim::PedalEngine &e, const pedalsim::Command &command) {
        const Json object = json::parse(command.argument.section(u':', 1));
        Json table = e.tree().value(QStringLiteral("root\\cpst"));
        std::swap(table[object["index"].get<size_t>()], table[object["index2"].get<size_t>()]);
        e.tree().setValue(QStringLiteral("root\\cpst"), table);
        return swap(e, command);
    });
}

} // namespace

class TestQuintavellorPresetMoves : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aMoveIsARunOfNeighbourSwaps_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("swaps");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QList<int>>("programs"); // the first entries of the pedal's table, when given
        QTest::newRow("down") << 0 << 4 << QStringList{"0-1", "1-2", "2-3", "3-4"} << kNew << QList<int>{};
        QTest::newRow("up") << 4 << 1 << QStringList{"4-3", "3-2", "2-1"}
                            << QStringList{"Clean Sparkle", "Ambient Wash", "Crunch", "Lead Boost", "", "Blues Edge"}
                            << QList<int>{};
        QTest::newRow("a table holding the highest program")
            << 0 << 4 << QStringList{"0-1", "1-2", "2-3", "3-4"} << kNew << QList<int>{127, 1, 2, -1, 0};
    }
    void aMoveIsARunOfNeighbourSwaps()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, swaps);
        QFETCH(QStringList, order);
        QFETCH(QList<int>, programs);
        LiveSession live([programs](pedalsim::PedalTree &tree) {
            Json table = tree.value(kTable);
            for (qsizetype slot = 0; slot < programs.size(); ++slot)
                table[size_t(slot)] = programs.at(slot);
            tree.setValue(kTable, table);
        });
        QVERIFY(live.start());
        QVERIFY(live.session->canReorderPresets());
        const QList<int> table = pedalTable(live);
        const auto moved = live.drive(live.session->movePreset(from, to), 20);
        QVERIFY(moved.ok() && *moved.value);
        QCOMPARE(swapsSent(live), swaps);
        QCOMPARE(pedalSlots(live), order);
        QCOMPARE(live.session->presetSlots().mid(0, 6), order);
        // Every preset keeps its program-change entry; entries beyond the moved range stay.
        QList<int> expected = table;
        expected.move(from, to);
        QCOMPARE(pedalTable(live), expected);
        QCOMPARE(live.session->midiNodes.find(kTable)->value()->size(), size_t(table.size()));
        LiveSession::settle();
        QCOMPARE(live.eventTexts().filter(QStringLiteral("DeviceFailure")), QStringList());
        QCOMPARE(live.lastSnapshot()->presets.at(to).name, order.at(to));
        QVERIFY(!live.session->exclusiveBusy);
    }

    void aPedalThatMovesItsTableGetsNoTableWrite()
    {
        LiveSession live;
        swapTableToo(*live.engine);
        QVERIFY(live.start());
        QList<int> expected = pedalTable(live);
        expected.move(0, 4);
        const auto moved = live.drive(live.session->movePreset(0, 4), 20);
        QVERIFY(moved.ok() && *moved.value);
        QCOMPARE(pedalTable(live), expected);
        QVERIFY(live.writeCommands().isEmpty());
    }

    void movesThatDoNotApplySendNothing_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("result");
        QTest::newRow("an empty slot") << 3 << 0 << false;
        QTest::newRow("to a slot beyond the list") << 0 << 16 << false;
        QTest::newRow("from below the list") << -1 << 2 << false;
        QTest::newRow("to its own slot") << 2 << 2 << true;
    }
    void movesThatDoNotApplySendNothing()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, result);
        LiveSession live;
        QVERIFY(live.start());
        const auto moved = live.drive(live.session->movePreset(from, to), 20);
        QVERIFY(moved.ok());
        QCOMPARE(*moved.value, result);
        QVERIFY(live.sent().isEmpty());
        LiveSession::settle();
        QVERIFY(live.eventTexts().isEmpty());
    }

    void aFailedStepUndoesTheConfirmedOnes_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("swaps");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("the third swap not made: the second, then the first, swapped back")
            << QStringList{"refuse,prefix=dswap,skip=2"} << kNotConfirmed
            << QStringList{"0-1", "1-2", "2-3", "1-2", "0-1"} << kOld;
        QTest::newRow("the first swap not made: nothing to undo")
            << QStringList{"refuse,prefix=dswap"} << kNotConfirmed << QStringList{"0-1"} << kOld;
        QTest::newRow("an undo swap not made either")
            << QStringList{"refuse,prefix=dswap,skip=2", "refuse,prefix=dswap,skip=3"} << kInterrupted
            << QStringList{"0-1", "1-2", "2-3", "1-2"}
            << QStringList{"Crunch", "Lead Boost", "Clean Sparkle", "", "Ambient Wash", "Blues Edge"};
        QTest::newRow("the table changed on the pedal meanwhile")
            << QStringList{"corrupt,prefix=browse root\\cpst,skip=1,find=-1],replace=9]"}
            << "The Program Change table has changed on the pedal. Check the updated assignments and try again."
            << QStringList{"0-1", "1-2", "2-3", "3-4", "3-4", "2-3", "1-2", "0-1"} << kOld;
        QTest::newRow("the table write not confirmed")
            << QStringList{"refuse,prefix=write root\\cpst"} << "The pedal did not confirm the Program Change table."
            << QStringList{"0-1", "1-2", "2-3", "3-4", "3-4", "2-3", "1-2", "0-1"} << kOld;
        QTest::newRow("an unreadable table: nothing moved")
            << QStringList{"corrupt,prefix=browse root\\cpst,find=[0,replace=[200"}
            << "Unexpected reply from the pedal." << QStringList{} << kOld;
    }
    void aFailedStepUndoesTheConfirmedOnes()
    {
        QFETCH(QStringList, faults);
        QFETCH(QString, error);
        QFETCH(QStringList, swaps);
        QFETCH(QStringList, order);
        LiveSession live;
        QVERIFY(live.start());
        const QList<int> table = pedalTable(live);
        for (const QString &fault : faults)
            live.engine->addFault(pedalsim::Fault::parse(fault));
        const auto moved = live.drive(live.session->movePreset(0, 4), 20);
        QVERIFY(moved.ok() && !*moved.value);
        QCOMPARE(swapsSent(live), swaps);
        QCOMPARE(pedalSlots(live), order);
        QCOMPARE(live.session->presetSlots().mid(0, 6), order);
        if (order == kOld)
            QCOMPARE(pedalTable(live), table);
        QVERIFY(LiveSession::waitFor([&] { return !live.eventTexts().filter("DeviceFailure").isEmpty(); }));
        QCOMPARE(live.eventTexts().filter("DeviceFailure"), QStringList{"DeviceFailure: " + error});
        QVERIFY(!live.session->exclusiveBusy && !live.session->failed);
    }

    void aLinkLostAtAnyStepLeavesAKnownOrderOrSaysSo_data()
    {
        QTest::addColumn<QString>("fault");
        const QStringList commands{"browse root\\presets", "dswap", "browse root\\cpst", "write root\\cpst"};
        for (const QString &command : commands)
            for (int skip = 0; skip < 6; ++skip)
                QTest::addRow("%s, match %d", qPrintable(command), skip + 1)
                    << QStringLiteral("close,prefix=%1,skip=%2").arg(command).arg(skip);
    }
    void aLinkLostAtAnyStepLeavesAKnownOrderOrSaysSo()
    {
        QFETCH(QString, fault);
        LiveSession live;
        QVERIFY(live.start());
        live.engine->addFault(pedalsim::Fault::parse(fault));
        const auto moved = live.drive(live.session->movePreset(0, 4), 20);
        QVERIFY(moved.ok());
        LiveSession::settle();
        const QStringList failures = live.eventTexts().filter("DeviceFailure");
        if (*moved.value) {
            QCOMPARE(pedalSlots(live), kNew);
            QVERIFY(failures.isEmpty());
            return;
        }
        // The link went before the order could be confirmed or put back: the session ended and
        // tells the user to check the order on the pedal.
        QVERIFY(live.session->failed);
        QCOMPARE(failures.last(), "DeviceFailure: " + kInterrupted);
    }

    void theListChangedBeforeTheMoveIsReported()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.engine->tree().setSlot(kPresets, 3, {QStringLiteral("Pedal Made"), "x"});
        const auto moved = live.drive(live.session->movePreset(0, 4), 20);
        QVERIFY(moved.ok() && !*moved.value);
        QVERIFY(swapsSent(live).isEmpty());
        // The session shows the list as the pedal holds it.
        QCOMPARE(live.session->presetSlots().at(3), QStringLiteral("Pedal Made"));
        LiveSession::settle();
        QCOMPARE(live.eventTexts().filter("DeviceFailure"),
                 QStringList{"DeviceFailure: The preset list changed. Check the updated order and try again."});
    }

    void theClearedSlotFollowsTheSwaps_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("hint");
        QTest::addColumn<int>("after");
        QTest::newRow("swapped with the slot before it") << 1 << 4 << 2 << 1;
        QTest::newRow("swapped with the slot after it") << 2 << 4 << 2 << 4;
        QTest::newRow("outside the moved range") << 0 << 1 << 3 << 3;
    }
    void theClearedSlotFollowsTheSwaps()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, hint);
        QFETCH(int, after);
        // The loaded preset's slot was emptied: the mapping keeps showing that place as loaded.
        LiveSession live([](pedalsim::PedalTree &tree) { tree.setSlot(kPresets, 0, {QStringLiteral("Other"), "x"}); });
        QVERIFY(live.start());
        live.session->slotHint = hint;
        const auto moved = live.drive(live.session->movePreset(from, to), 20);
        QVERIFY(moved.ok() && *moved.value);
        QCOMPARE(live.session->slotHint, std::optional<qint64>(after));
    }
};

QTEST_GUILESS_MAIN(TestQuintavellorPresetMoves)
#include "tst_quintavellor_preset_moves.moc"
