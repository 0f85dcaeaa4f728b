/*
 * Checks how a new order of blocks is written back into the pedal's router row, and which orders
 * the row cannot express. Small helpers translate between a compact text form and the real data:
 * they build the row, its lock flags, the blocks now in it and the wanted chain, and turn a result
 * back into text. The encoding table feeds these into routerFor() through one test body and
 * compares the row that comes out, or expects no value. Further tests cover router values of
 * another shape, the reading of lock flags and a long row with locked places.
 */
#include "services/quintavellor_usb/chain_router.h"

#include <QTest>

// Rows are written as their places separated by blanks: a block by the last segment of its path,
// "-" for an empty place, "s" and "p" for connectors, "#n" for the number n. Chains are written as
// blocks in order, each optionally followed by ":group/lane".
namespace {

// Runs of blanks add no place, so an empty place has to be written as "-". Blocks in these tests
// cannot be named "s" or "p", because those tokens become connectors. For example "a s #5" gives
// ["root\app\a", "s", 5], with 5 as a JSON number and not as text.
Json row(const QString &text)
{
    Json places = Json::array();
    for (const QString &token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (token == QStringLiteral("-"))
            places.push_back("");
        else if (token == QStringLiteral("s") || token == QStringLiteral("p"))
            places.push_back(json::toStd(token));
        else if (token.startsWith(QLatin1Char('#')))
            places.push_back(token.mid(1).toInt());
        else
            places.push_back(json::toStd(QStringLiteral("root\\app\\") + token));
    }
    return places;
}

// The reverse of row(). The number test comes first, because a number also has a text form and
// would otherwise lose its "#". A connector contains no backslash, so its last section is the
// whole text.
QString rowText(const Json &places)
{
    QStringList tokens;
    for (const Json &place : places) {
        const QString text = json::valueText(place);
        if (place.is_number())
            tokens.append(QStringLiteral("#") + text);
        else if (text.isEmpty())
            tokens.append(QStringLiteral("-"));
        else
            tokens.append(text.section(QLatin1Char('\\'), -1));
    }
    return tokens.join(QLatin1Char(' '));
}

// Locked places count from 0 and include the connectors: "0,2" for a row of five gives
// [[true,false,true,false,false]]. The numbers must stay below size, otherwise the flag list grows
// longer than the row.
Json fixedFlags(const QString &lockedPlaces, qsizetype size)
{
    Json flags = Json::array();
    for (qsizetype i = 0; i < size; ++i)
        flags.push_back(false);
    for (const QString &place : lockedPlaces.split(QLatin1Char(','), Qt::SkipEmptyParts))
        flags[size_t(place.toInt())] = true;
    // The outer list is needed because the flags are nested in the same way as the row itself.
    return Json::array({flags});
}

// For example "drive:1/0" gives the path root\app\drive, group 1 and path 0.
QList<Block> chain(const QString &text)
{
    QList<Block> blocks;
    for (const QString &token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        Block block;
        block.nodePath = QStringLiteral("root\\app\\") + token.section(QLatin1Char(':'), 0, 0);
        const QString grouping = token.section(QLatin1Char(':'), 1);
        // Without a colon the block keeps the group and path that Block starts with, which is how
        // the tables write a block in series.
        if (!grouping.isEmpty()) {
            block.group = grouping.section(QLatin1Char('/'), 0, 0).toLongLong();
            block.path = grouping.section(QLatin1Char('/'), 1).toLongLong();
        }
        blocks.append(block);
    }
    return blocks;
}

// The blocks of a row in place order, as the pedal shows them.
QStringList blockPaths(const Json &places)
{
    QStringList paths;
    for (const Json &place : places) {
        // A number is read as empty text here, so it fails the prefix test below just as an empty
        // place and a connector do.
        const QString text = place.is_string() ? json::valueText(place) : QString();
        if (text.startsWith(QStringLiteral("root\\app\\")) && !paths.contains(text))
            paths.append(text);
    }
    return paths;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row and reads its columns with QFETCH.
class TestChainRouter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Places are counted from 0 over blocks, empty places, numbers and connectors alike. In these
    // rows the connectors therefore stand at odd places and everything else at even ones.
    void encoding_data()
    {
        QTest::addColumn<QString>("oldRow");
        QTest::addColumn<QString>("locked");
        QTest::addColumn<QString>("newChain");
        QTest::addColumn<QString>("expected"); // "null" when the order cannot be expressed

        // Series and parallel groups.
        QTest::newRow("present order comes back unchanged") << "gate s drive p amp p ir s - s reverb"
                                                            << "0"
                                                            << "gate drive:1/0 amp:1/1 ir:1/2 reverb"
                                                            << "gate s drive p amp p ir s - s reverb";
        // Place 6 stays empty although the blocks behind it change: reverb goes to place 8 and
        // delay to place 10, and drive and amp keep their p.
        QTest::newRow("reorder keeps the empty place (worked example)") << "gate s drive p amp s - s delay s reverb"
                                                                        << "0"
                                                                        << "gate drive:1/0 amp:1/1 reverb delay"
                                                                        << "gate s drive p amp s - s reverb s delay";
        // Neither neighbour of the empty place forms a group with it, so the p at place 3 has
        // nothing to join and is written as s.
        QTest::newRow("p beside an empty place becomes s") << "gate s amp p - s reverb"
                                                           << ""
                                                           << "gate amp reverb"
                                                           << "gate s amp s - s reverb";
        QTest::newRow("new parallel group gets p") << "a s b s c"
                                                   << ""
                                                   << "a b:1/0 c:1/1"
                                                   << "a s b p c";
        QTest::newRow("group split into series gets s") << "a p b p c"
                                                        << ""
                                                        << "a:1/0 b:1/1 c"
                                                        << "a p b s c";
        // Groups 1 and 2 touch between b and c. A p at place 3 would merge them into one group of
        // four, so s has to stand there.
        QTest::newRow("neighbouring groups are joined by s") << "a s b s c s d"
                                                             << ""
                                                             << "a:1/0 b:1/1 c:2/0 d:2/1"
                                                             << "a p b s c p d";
        // A connector can only say "in series" or "in parallel", which leaves no way to put a and
        // b one after the other on the same lane of a group.
        QTest::newRow("two blocks of one group on one lane") << "a s b"
                                                             << ""
                                                             << "a:1/0 b:1/0"
                                                             << "null";

        // Adding, removing, doubling.
        QTest::newRow("block added") << "a s b s -"
                                     << ""
                                     << "a b c"
                                     << "null";
        QTest::newRow("block removed") << "a s b s c"
                                       << ""
                                       << "a b"
                                       << "null";
        // The number of blocks is still three, so comparing counts alone would not notice that c
        // is gone and b is doubled.
        QTest::newRow("block twice") << "a s b s c"
                                     << ""
                                     << "a b b"
                                     << "null";

        // Locked places.
        QTest::newRow("locked blocks swapped") << "a s b s c"
                                               << "0,2"
                                               << "b a c"
                                               << "null";
        // The locked block at place 2 divides the row into sections. Both a and b now belong to
        // its right, where places 4 and 6 can take them, and place 0 is left empty.
        QTest::newRow("moved across a locked block into a free place") << "a s lk s b s -"
                                                                       << "2"
                                                                       << "lk a b"
                                                                       << "- s lk s a s b";
        // The same move as above, but the section to the right of lk has just place 4 for two
        // blocks.
        QTest::newRow("moved across a locked block into a full section") << "a s lk s b"
                                                                         << "2"
                                                                         << "lk a b"
                                                                         << "null";
        // Place 2 is skipped when the blocks are laid out, so c, a and b go to places 0, 4 and 6.
        QTest::newRow("locked empty place stays empty and is no free place") << "a s - s b s c"
                                                                             << "2"
                                                                             << "c a b"
                                                                             << "c s - s a s b";
        // The parallel pair needs a p at place 1, but the s there is locked.
        QTest::newRow("locked connector that would change") << "a s b"
                                                            << "1"
                                                            << "a:1/0 b:1/1"
                                                            << "null";
        QTest::newRow("locked connector that stays") << "a s b s c"
                                                     << "1"
                                                     << "a b:1/0 c:1/1"
                                                     << "a s b p c";

        // Empty places.
        QTest::newRow("empty place stays where it was") << "a s - s b"
                                                        << ""
                                                        << "b a"
                                                        << "b s - s a";
        // Members of a group must be neighbours, so keeping place 2 empty would tear b and a
        // apart. The blocks move to the front of their section and the empty place goes to its
        // end.
        QTest::newRow("empty place inside a group: section packed") << "a s - s b"
                                                                    << ""
                                                                    << "b:1/0 a:1/1"
                                                                    << "b p a s -";
        // The group ends in the locked block at place 6, so its other members have to sit directly
        // before it, at places 2 and 4. The empty place moves to the front.
        QTest::newRow("group of the locked block on the right takes the trailing run") << "a s - s b s lk"
                                                                                       << "6"
                                                                                       << "b:1/0 a:1/1 lk:1/2"
                                                                                       << "- s b p a p lk";
        // c is not in the group and stays at place 0. The empty place moves from 4 to 2, between c
        // and the blocks that must reach lk at place 8.
        QTest::newRow("only the trailing run of that group moves right") << "c s a s - s b s lk"
                                                                         << "8"
                                                                         << "c a:1/0 b:1/1 lk:1/2"
                                                                         << "c s - s a p b p lk";
        // Neither end can move, so the empty place 2 stays between two blocks that would have to
        // be neighbours.
        QTest::newRow("group would span the empty places between locked blocks") << "l1 s - s l2"
                                                                                 << "0,4"
                                                                                 << "l1:1/0 l2:1/1"
                                                                                 << "null";
        QTest::newRow("group across a locked empty place") << "a s - s b"
                                                           << "2"
                                                           << "a:1/0 b:1/1"
                                                           << "null";

        // Other elements.
        QTest::newRow("a number is no block place and is kept") << "a s #5 s b"
                                                                << ""
                                                                << "b a"
                                                                << "b s #5 s a";
        // The number keeps place 2, so no connector can join the blocks on its two sides.
        QTest::newRow("a group across a place that is no block place") << "a s #5 s b"
                                                                       << ""
                                                                       << "b:1/0 a:1/1"
                                                                       << "null";
    }
    void encoding()
    {
        QFETCH(QString, oldRow);
        QFETCH(QString, locked);
        QFETCH(QString, newChain);
        QFETCH(QString, expected);
        const Json places = row(oldRow);
        // The present blocks are read from the old row itself, so the "added" and "removed" rows
        // differ from the new chain in their set of blocks and not merely in order.
        const std::optional<Json> value = routerFor(Json::array({places}), fixedFlags(locked, qsizetype(places.size())),
                                                    blockPaths(places), chain(newChain));
        if (expected == QStringLiteral("null")) {
            // The condition inside the message keeps it from reading an optional that holds
            // nothing.
            QVERIFY2(!value, qPrintable(value ? rowText((*value)[0]) : QString()));
            return;
        }
        // Has to come before the checks below, which read the value.
        QVERIFY(value);
        QVERIFY(value->is_array() && value->size() == 1);
        QCOMPARE(rowText((*value)[0]), expected);
    }

    // The one accepted shape is a list holding exactly one list, so a bare row, two rows and an
    // empty list are refused as well as values that are no list.
    void otherShapesGiveNothing_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("text") << QByteArray(R"("root\\app\\a")");
        QTest::newRow("empty list") << QByteArray("[]");
        QTest::newRow("two rows") << QByteArray(R"([["root\\app\\a"],["root\\app\\a"]])");
        QTest::newRow("row not nested") << QByteArray(R"(["root\\app\\a"])");
        QTest::newRow("null") << QByteArray("null");
    }
    void otherShapesGiveNothing()
    {
        QFETCH(QByteArray, value);
        const Json router = json::parse(value);
        QVERIFY(!routerRow(router));
        // The chain equals the one present block, so the order gives no reason for refusal and the
        // shape of the router value is what decides.
        QVERIFY(!routerFor(router, Json(), {QStringLiteral("root\\app\\a")}, chain(QStringLiteral("a"))));
    }

    // Lock flags that are missing, too short or of another type mean "not locked" and raise no
    // error.
    void lockedPlaces_data()
    {
        QTest::addColumn<QByteArray>("fixed");
        QTest::addColumn<int>("place");
        QTest::addColumn<bool>("locked");
        QTest::newRow("flag true") << QByteArray("[[false,true]]") << 1 << true;
        QTest::newRow("flag false") << QByteArray("[[false,true]]") << 0 << false;
        QTest::newRow("beyond the flags") << QByteArray("[[true]]") << 1 << false;
        // Place 0 is true in the second list alone, which must not count.
        QTest::newRow("only the first list counts") << QByteArray("[[false],[true]]") << 0 << false;
        QTest::newRow("missing") << QByteArray("null") << 0 << false;
        QTest::newRow("empty") << QByteArray("[]") << 0 << false;
        QTest::newRow("first element not a list") << QByteArray("[true]") << 0 << false;
        // The number 1 is not taken for true.
        QTest::newRow("not a boolean") << QByteArray("[[1]]") << 0 << false;
    }
    void lockedPlaces()
    {
        QFETCH(QByteArray, fixed);
        QFETCH(int, place);
        QFETCH(bool, locked);
        QCOMPARE(routerPlaceLocked(json::parse(fixed), place), locked);
    }

    void fixturesRowWithLockedGateAndConnector()
    {
        // The simulated pedal's row: gate and its connector locked, delay and reverb in
        // parallel, three free places at the end.
        const Json places =
            row(QStringLiteral("gate s comp s drive s amp s ir s eq s mod s delay p reverb s - s - s -"));
        const Json fixed = fixedFlags(QStringLiteral("0,1"), qsizetype(places.size()));
        // Gives the marker "null" when there is no value, so refused and accepted orders can be
        // compared in the same way.
        const auto encode = [&](const QString &newChain) {
            const std::optional<Json> value =
                routerFor(Json::array({places}), fixed, blockPaths(places), chain(newChain));
            return value ? rowText((*value)[0]) : QStringLiteral("null");
        };
        QCOMPARE(encode(QStringLiteral("gate comp drive amp ir eq mod delay:1/0 reverb:1/1")), rowText(places));
        // Both connectors change at once: place 3 turns from s to p for drive and comp, and place
        // 15 from p to s because delay and reverb are now in series. The free places at the end
        // stay as they were.
        QCOMPARE(encode(QStringLiteral("gate drive:1/0 comp:1/1 amp ir eq mod delay reverb")),
                 QStringLiteral("gate s drive p comp s amp s ir s eq s mod s delay s reverb s - s - s -"));
        // Putting comp first would push gate out of place 0, which is locked.
        QCOMPARE(encode(QStringLiteral("comp gate drive amp ir eq mod delay:1/0 reverb:1/1")), QStringLiteral("null"));
    }
};

// Builds a main() without a GUI application. The include after it brings in the generated
// meta-object code, which a Q_OBJECT class defined in a .cpp file needs.
QTEST_GUILESS_MAIN(TestChainRouter)
#include "tst_chain_router.moc"
