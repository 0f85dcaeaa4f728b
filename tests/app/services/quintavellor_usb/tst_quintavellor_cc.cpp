/*
 * Tests how a CC controller is read from a pedal reply, how an assignment turns the user's answers
 * into an ordered list of writes, and how a session carries those writes out. The first groups
 * build controllers and assignments by hand and check the resulting writes without a session. The
 * last group goes through prepareCcAssignment and applyCcAssignment on a simulated pedal, then
 * compares the commands sent, the pedal's tree and the session's own copy. Answers are given as a
 * list with one number per controller, where -1 means no number; when a slot is linked, one more
 * entry at the end can stand for the controller's old links.
 */
#include "live_session.h"
#include "pedal_sim_support.h"
#include "services/errors.h"
#include "services/quintavellor_usb/quintavellor_cc.h"
#include "services/zarvo_protocol.h"

#include <QTest>

namespace {

// A prefix, not a full path: the tests append the controller's digit, so kPst + "0" gives the same
// path as kPst0. Preset controllers sit under this root, global ones under kMisc.
const QString kPst = QStringLiteral("root\\app\\output\\pst\\ctl");
const QString kMisc = QStringLiteral("root\\settings\\misc\\ctl");
// Compared as a whole sentence, so rewording the message in the service breaks the tests that
// expect it.
const QString kReserved = QStringLiteral("This CC number is reserved or outside the controller range.");

// A controller with its source, CC number and link slots (one entry per slot, "" when free);
// each slot's range, in percent of the parameter's, is 10 times its number up to 100.
CcController controller(const QString &path, const QString &source, int cc, const QStringList &links, int low = 0,
                        int high = 127)
{
    CcController made;
    made.path = path;
    // The last path section, such as "ctl0". Controllers read from a real reply carry the name the
    // pedal reports instead, such as "Expression".
    made.name = path.section(u'\\', -1);
    made.values["src"] = json::toStd(source);
    made.values["opt1_address"] = double(cc);
    for (qsizetype n = 1; n <= links.size(); ++n) {
        const std::string slot = "lnk" + std::to_string(n);
        made.values[slot + "\\lnk"] = json::toStd(links.at(n - 1));
        // The lower bound differs from slot to slot so that a range copied into the wrong slot
        // shows up: slot 1 gets 10, slot 2 gets 20, slot 3 gets 30, all with an upper bound of
        // 100.
        made.values[slot + "\\min"] = 10.0 * double(n);
        made.values[slot + "\\max"] = 100.0;
    }
    // Both ends are included, so the defaults give 128 numbers and a high of 63 makes 64 the first
    // number out of range.
    for (int number = low; number <= high; ++number)
        made.allowed.append(number);
    return made;
}

CcController midi(int n, int cc, const QStringList &links, const QString &root = kPst)
{
    return controller(root + QString::number(n), QStringLiteral("MIDI CC"), cc, links);
}

// An assignment as if prepared while "Clean Sparkle" is loaded, with 7 and 68 held by fixed
// functions. The index is a position in the controllers list, not the digit in a path. Leaving out
// slot and target means only giving the controller a CC number; passing both means linking the
// target into that slot.
CcAssignment assignment(QList<CcController> controllers, int index, int cc, std::optional<QString> slot = std::nullopt,
                        std::optional<QString> target = std::nullopt)
{
    CcAssignment made;
    made.preset = QStringLiteral("Clean Sparkle");
    made.controllers = std::move(controllers);
    made.taken = {7, 68};
    made.index = index;
    made.cc = cc;
    made.slot = std::move(slot);
    made.target = std::move(target);
    return made;
}

// The writes as "path=json" lines, easy to compare and to read in a failure.
QStringList lines(const CcWrites &writes)
{
    // Order is kept because the order of the writes is part of what the tests check. Values appear
    // as JSON, so a number reads 20.0, a text keeps its quotes and each backslash inside a text is
    // doubled.
    QStringList out;
    for (const auto &[path, value] : writes)
        out << path + u'=' + json::text(value);
    return out;
}

// Reports the outcome as text, so a wrong exception type and a missing exception give different
// failures. The message follows "thrown: "; where a test expects just "thrown: ", the error must
// be of type E and have an empty message.
template<typename E>
QString failure(const CcAssignment &pending, const QList<int> &chosen, bool share = false)
{
    try {
        pending.changes(chosen, share);
    } catch (const E &error) {
        return QStringLiteral("thrown: ") + error.message();
    } catch (...) {
        return QStringLiteral("another error");
    }
    return QStringLiteral("nothing thrown");
}

const QString kGain = QStringLiteral("root\\app\\amp\\gain");
const QString kPst0 = QStringLiteral("root\\app\\output\\pst\\ctl0");
const QString kPst1 = QStringLiteral("root\\app\\output\\pst\\ctl1");
const QString kMisc1 = QStringLiteral("root\\settings\\misc\\ctl1");
const QString kQuoted = QStringLiteral("root\\app\\amp\\te\"st");
const QString kMix = QStringLiteral("root\\app\\delay\\mix");
const QString kLevel = QStringLiteral("root\\app\\reverb\\level");
const QString kReverbMix = QStringLiteral("root\\app\\reverb\\mix");

// The value the simulated pedal itself holds. Compare with sessionValue, which shows what the
// session believes; after an apply the two must agree.
QString pedalValue(pedalsim::PedalEngine &engine, const QString &path)
{
    return json::text(engine.tree().value(path));
}

QString sessionValue(const QuintavellorUsbService &session, const QString &path)
{
    // Looks into the session's private tree, so nothing is sent to the pedal and the check doesn't
    // disturb the recorded commands. A missing node and a node without a value both read "(none)".
    const ZarvoNode *node = session._tree.node(path);
    return node && node->value() ? json::text(*node->value()) : QStringLiteral("(none)");
}

// Learning CC 20 on the expression pedal's controller, which the footswitch controller (with a
// link) sits on: prepared, with the footswitch's answer to give.
CcAssignment prepareLearn(simtest::LiveSession &pedal)
{
    // Controller 0 is the expression pedal, and 20 is the number the footswitch controller already
    // uses, so the callers answer {-1, 21, -1, -1}: the footswitch moves to 21 and the others stay
    // without a number.
    const auto prepared = awaitTask(pedal.session->prepareCcAssignment(kPst0, 20));
    // A failed preparation ends the whole test program, since this helper returns a value and so
    // can't use the QVERIFY macros, which return from a void function.
    if (!prepared.ok())
        qFatal("prepare failed: %s", qPrintable(prepared.errorText()));
    return *prepared.value;
}

// The path of a "write <path>:…" command.
QString writeRequestPath(const pedalsim::Command &command)
{
    return command.argument.section(u':', 0, 0);
}

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot with the suffix _data supplies
// the rows for the test of the same name. The tests share no state: each one builds its own
// assignment or starts its own pedal, so they can run singly or in any order.
class TestQuintavellorCc : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // ---- reading a controller ----

    void readsAControllerFromThePedalsReply()
    {
        auto pedal = simtest::realisticPedal();
        const QString path = kPst + u'0';
        const ZarvoTree reply = ZarvoTree::parse(QString::fromUtf8(simtest::reply(*pedal, "browse " + path)));
        // The last argument tells whether the pedal has ever reported a path. Here it always says
        // yes, so every slot must be present in the reply.
        const CcController read = CcController::fromReply(path, reply, [](const QString &) { return true; });
        QCOMPARE(read.name, QStringLiteral("Expression"));
        // The comparison also fixes the order of the values: source, address, then link, min and
        // max slot by slot. Empty slots keep their range, as slots 2 and 3 do with 0 to 100.
        QCOMPARE(json::text(read.values),
                 QStringLiteral(R"({"src":"Ctrl","opt1_address":11.0,"lnk1\\lnk":"root\\app\\amp\\gain",)"
                                R"("lnk1\\min":20.0,"lnk1\\max":90.0,"lnk2\\lnk":"","lnk2\\min":0.0,"lnk2\\max":100.0,)"
                                R"("lnk3\\lnk":"","lnk3\\min":0.0,"lnk3\\max":100.0})"));
        QCOMPARE(read.allowed.size(), 128);
        QCOMPARE(read.address(), 11);
        // links() lists every slot the controller has, while used() keeps only those holding a
        // parameter. Both give keys relative to the controller, not full paths.
        QCOMPARE(read.links(), (QStringList{"lnk1\\lnk", "lnk2\\lnk", "lnk3\\lnk"}));
        QCOMPARE(read.used(), QStringList{"lnk1\\lnk"});
        QVERIFY(!read.midi());
        QVERIFY(!read.global());
    }

    void aSlotThePedalNeverReportedIsLeftOut_data()
    {
        QTest::addColumn<bool>("reported");
        QTest::newRow("never reported: two slots") << false;
        QTest::newRow("reported, then missing: damaged") << true;
    }
    void aSlotThePedalNeverReportedIsLeftOut()
    {
        QFETCH(bool, reported);
        auto pedal = simtest::realisticPedal();
        const QString path = kPst + u'1';
        pedal->tree().removeNode(path + QStringLiteral("\\lnk3"));
        const ZarvoTree reply = ZarvoTree::parse(QString::fromUtf8(simtest::reply(*pedal, "browse " + path)));
        // The reply lacks the third slot in both rows; only this answer differs. If the slot was
        // never reported, the controller simply has two slots. If it was reported before, its
        // absence means the reply is incomplete and must be refused.
        const auto known = [&](const QString &p) { return reported || !p.contains(QStringLiteral("lnk3")); };
        try {
            const CcController read = CcController::fromReply(path, reply, known);
            // Reached only when the reply was accepted, which is right just for the row where the
            // slot was never reported.
            QVERIFY(!reported);
            QCOMPARE(read.links(), (QStringList{"lnk1\\lnk", "lnk2\\lnk"}));
        } catch (const StateError &error) {
            QVERIFY(reported);
            QCOMPARE(error.message(), QStringLiteral("Unexpected reply from the pedal."));
        }
    }

    void aDamagedControllerReplyIsRefused_data()
    {
        QTest::addColumn<QString>("reply");
        const QString self = QStringLiteral("root\\app\\output\\pst\\ctl1:{\"value\":null}\n");
        const QString address =
            QStringLiteral("root\\app\\output\\pst\\ctl1\\opt1_address:{\"value\":20.0,\"min\":0.0,\"max\":127.0}\n");
        QTest::newRow("without the controller") << address;
        // The JSON of the source line breaks off after "value":. The controller's own node and its
        // address are intact, yet the one unreadable line is enough to refuse the whole reply.
        QTest::newRow("a rejected line") << self + address + "root\\app\\output\\pst\\ctl1\\src:{\"value\":\n";
        QTest::newRow("source not a text") << self + address + "root\\app\\output\\pst\\ctl1\\src:{\"value\":3}\n";
        QTest::newRow("link not a text") << self + address
                                                + "root\\app\\output\\pst\\ctl1\\lnk1\\lnk:{\"value\":null}\n";
        QTest::newRow("range without max")
            << self + "root\\app\\output\\pst\\ctl1\\opt1_address:{\"value\":20.0,\"min\":0.0}\n";
        QTest::newRow("CC number as text")
            << self + "root\\app\\output\\pst\\ctl1\\opt1_address:{\"value\":\"20\",\"min\":0.0,\"max\":127.0}\n";
    }
    void aDamagedControllerReplyIsRefused()
    {
        QFETCH(QString, reply);
        // Link slots count as never reported, so their absence is not what gets a row refused.
        const auto known = [](const QString &path) { return !path.contains(QStringLiteral("lnk")); };
        try {
            CcController::fromReply(kPst + u'1', ZarvoTree::parse(reply), known);
            QFAIL("accepted");
        } catch (const StateError &error) {
            QCOMPARE(error.message(), QStringLiteral("Unexpected reply from the pedal."));
        }
    }

    void theAllowedNumbersFollowTheAddressRange()
    {
        const QString reply = QStringLiteral("root\\settings\\misc\\ctl0:{\"value\":null}\n"
                                             "root\\settings\\misc\\ctl0\\opt1_address:"
                                             "{\"value\":3.7,\"min\":-4.0,\"max\":5.5}\n");
        const CcController read =
            CcController::fromReply(kMisc + u'0', ZarvoTree::parse(reply), [](const QString &) { return false; });
        // The range from -4.0 to 5.5 becomes 0 to 5: it starts no lower than 0 and includes only
        // whole numbers up to the maximum. In the same way the address 3.7 reads as 3, its
        // fraction dropped.
        QCOMPARE(read.allowed, (QList<int>{0, 1, 2, 3, 4, 5}));
        QCOMPARE(read.address(), 3);
        QVERIFY(read.midi()); // no source read
        QVERIFY(read.global());
        QVERIFY(read.links().isEmpty());
    }

    // ---- giving a controller a CC ----

    void learningAFreeNumberWritesItAlone_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("writes");
        QTest::newRow("MIDI controller") << "MIDI CC" << QStringList{kPst + "0\\opt1_address=20.0"};
        // The number is written before the source. The switch to MIDI therefore comes last, when
        // the controller already holds its new number 20 and not the old 11.
        QTest::newRow("expression pedal switched to MIDI")
            << "Ctrl" << QStringList{kPst + "0\\opt1_address=20.0", kPst + "0\\src=\"MIDI CC\""};
    }
    void learningAFreeNumberWritesItAlone()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, writes);
        // ctl2 sits on 20 without links: it is no owner and its number is not in use.
        const CcAssignment pending = assignment(
            {controller(kPst + u'0', source, 11, {kGain, ""}), midi(1, 30, {kMix}), midi(2, 20, {""})}, 0, 20);
        // original() gives the state before the change, so the edited controller shows 11 and not
        // the requested 20. An entry is -1 when the controller is off MIDI, as with "Ctrl", or has
        // no links, as with the third one.
        QCOMPARE(pending.original(), (QList<int>{source == "Ctrl" ? -1 : 11, 30, -1}));
        QVERIFY(pending.owners().isEmpty());
        QCOMPARE(pending.enabling(), source == "Ctrl");
        QCOMPARE(lines(pending.changes(pending.original(), false)), writes);
    }

    void aReservedOrOutOfRangeNumberIsRefused_data()
    {
        QTest::addColumn<int>("cc");
        QTest::newRow("held by a fixed function") << 68;
        QTest::newRow("above 127") << 130;
        // 64 is free and a valid CC number, but the controller below accepts only 0 to 63.
        QTest::newRow("outside the controller's range") << 64;
    }
    void aReservedOrOutOfRangeNumberIsRefused()
    {
        QFETCH(int, cc);
        const CcAssignment pending =
            assignment({controller(kPst + u'0', QStringLiteral("MIDI CC"), 11, {kGain}, 0, 63)}, 0, cc);
        // The answers are the unchanged original ones, so the refusal comes from the requested
        // number alone. It is a StateError with a message for the user, unlike the ArgumentError
        // with an empty message that unacceptable answers give.
        QCOMPARE(failure<StateError>(pending, pending.original()), "thrown: " + kReserved);
    }

    void anOwnerMovedBeforeTheControllerTakesItsNumber()
    {
        // Learning 20 on A while B, with links, sits on 20; the user moves B to 21.
        const CcAssignment pending = assignment({midi(0, 11, {kGain}), midi(1, 20, {kMix})}, 0, 20);
        QCOMPARE(pending.owners(), QList<int>{1});
        QVERIFY(!pending.canShare());
        // The owner's write has to come first. With the order reversed, both controllers would sit
        // on 20 for a moment, and one CC message would drive the links of both.
        QCOMPARE(lines(pending.changes({11, 21}, false)),
                 (QStringList{kPst + "1\\opt1_address=21.0", kPst + "0\\opt1_address=20.0"}));
    }

    void conflictingOwnersGetNumbersOfTheirOwnOrLoseTheirLinks_data()
    {
        QTest::addColumn<QList<int>>("chosen");
        QTest::addColumn<QStringList>("writes");
        const QString a = kPst + u'0';
        const QString b = kPst + u'1';
        const QString c = kPst + u'2';
        QTest::newRow("both move") << QList<int>{11, 21, 22, 30}
                                   << QStringList{b + "\\opt1_address=21.0", c + "\\opt1_address=22.0",
                                                  a + "\\opt1_address=20.0"};
        // With -1 the controller loses its links instead of moving: both of its slots are cleared
        // and no address is written, so it stays on 20. That is allowed because a controller
        // without links doesn't hold its number.
        QTest::newRow("one drops its links, keeping its number")
            << QList<int>{11, -1, 22, 30}
            << QStringList{b + "\\lnk1\\lnk=\"\"", b + "\\lnk2\\lnk=\"\"", c + "\\opt1_address=22.0",
                           a + "\\opt1_address=20.0"};
        // The second controller asks to stay on 20, the very number the first one is taking, so
        // the answers are refused. An empty list of writes marks the rows that must fail.
        QTest::newRow("a number that now belongs to nobody") << QList<int>{11, 20, 22, 30} << QStringList{};
        QTest::newRow("the same new number for both") << QList<int>{11, 21, 21, 30} << QStringList{};
        // 30 is used by the fourth controller, which has a link and isn't moving, so the second
        // can't go there.
        QTest::newRow("the number of a third controller with links") << QList<int>{11, 30, 22, 30} << QStringList{};
        QTest::newRow("a fixed function's number") << QList<int>{11, 7, 22, 30} << QStringList{};
        // 40 is where the fifth controller sits, but its slots are both empty, so the number
        // counts as free.
        QTest::newRow("the number of a controller without links")
            << QList<int>{11, 40, 22, 30}
            << QStringList{b + "\\opt1_address=40.0", c + "\\opt1_address=22.0", a + "\\opt1_address=20.0"};
    }
    void conflictingOwnersGetNumbersOfTheirOwnOrLoseTheirLinks()
    {
        QFETCH(QList<int>, chosen);
        QFETCH(QStringList, writes);
        const CcAssignment pending = assignment({midi(0, 11, {kGain}), midi(1, 20, {kMix, kLevel}),
                                                 midi(2, 20, {"", kGain}), midi(3, 30, {kMix}), midi(4, 40, {"", ""})},
                                                0, 20);
        // The second and third controllers both start on 20, so both are owners that need an
        // answer. The third has an empty first slot; one link in any slot is enough to hold the
        // number.
        QCOMPARE(pending.original(), (QList<int>{11, 20, 20, 30, -1}));
        QCOMPARE(pending.owners(), (QList<int>{1, 2}));
        chosen.append(-1); // the controller without links
        // A refusal raises ArgumentError without a message, hence nothing after "thrown: ". The
        // writes must be refused as a whole, so a valid answer for one owner doesn't get through
        // beside a bad one for another.
        if (writes.isEmpty())
            QCOMPARE(failure<ArgumentError>(pending, chosen), QStringLiteral("thrown: "));
        else
            QCOMPARE(lines(pending.changes(chosen, false)), writes);
    }

    // ---- linking a parameter into a slot ----

    void linkingBesideTheLinksAControllerDrives_data()
    {
        QTest::addColumn<bool>("share");
        QTest::addColumn<int>("moveTo");
        QTest::addColumn<QStringList>("writes");
        const QString e = kPst + u'1';
        const QString s = kPst + u'2';
        // Sharing keeps the old links on 20 beside the new one, so only the edited slot is
        // written. The slot's range isn't touched.
        QTest::newRow("shared") << true << 20 << QStringList{e + "\\lnk3\\lnk=\"root\\\\app\\\\reverb\\\\level\""};
        // The spare is set up completely before the edited controller loses a link. In each slot
        // the range is written before the link, so the parameter isn't driven with the spare's old
        // 50 to 80 range. The third slot needs no writes: it is empty on both sides and its range
        // of 30 to 100 already matches. The new link is written last.
        QTest::newRow("old links move to the spare")
            << false << 21
            << QStringList{s + "\\opt1_address=21.0",
                           s + "\\src=\"MIDI CC\"",
                           s + "\\lnk1\\min=10.0",
                           s + "\\lnk1\\max=100.0",
                           s + "\\lnk1\\lnk=\"root\\\\app\\\\amp\\\\gain\"",
                           s + "\\lnk2\\min=20.0",
                           s + "\\lnk2\\max=100.0",
                           s + "\\lnk2\\lnk=\"root\\\\app\\\\delay\\\\mix\"",
                           e + "\\lnk1\\lnk=\"\"",
                           e + "\\lnk2\\lnk=\"\"",
                           e + "\\lnk3\\lnk=\"root\\\\app\\\\reverb\\\\level\""};
        QTest::newRow("old links dropped") << false << -1
                                           << QStringList{e + "\\lnk1\\lnk=\"\"", e + "\\lnk2\\lnk=\"\"",
                                                          e + "\\lnk3\\lnk=\"root\\\\app\\\\reverb\\\\level\""};
    }
    void linkingBesideTheLinksAControllerDrives()
    {
        QFETCH(bool, share);
        QFETCH(int, moveTo);
        QFETCH(QStringList, writes);
        // The spare ctl2 is on the expression pedal, its free slots sweeping 50 % to 80 %; its
        // third slot already holds the range of the edited controller's third.
        CcController spare = controller(kPst + u'2', QStringLiteral("Ctrl"), 50, {"", "", ""});
        for (const char *slot : {"lnk1", "lnk2"}) {
            spare.values[std::string(slot) + "\\min"] = 50.0;
            spare.values[std::string(slot) + "\\max"] = 80.0;
        }
        const CcAssignment pending = assignment({midi(0, 11, {kGain}, kMisc), midi(1, 20, {kGain, kMix, ""}), spare}, 1,
                                                20, QStringLiteral("lnk3\\lnk"), kLevel);
        QCOMPARE(pending.previousLinks(), (QStringList{"lnk1\\lnk", "lnk2\\lnk"}));
        // Three controllers but four entries: the last, at index 3, stands for the links the
        // edited controller already has and starts on its number 20. The spare counts as -1, being
        // off MIDI and without links.
        QCOMPARE(pending.original(), (QList<int>{11, 20, -1, 20}));
        // Only the old links need an answer. The global controller on 11 also drives the gain, but
        // it uses another number and so is not in the way.
        QCOMPARE(pending.owners(), QList<int>{3});
        QCOMPARE(pending.spare(), std::optional<int>(2));
        QCOMPARE(pending.choices(3).size(), 128);
        QVERIFY(pending.canShare());
        QList<int> chosen = pending.original();
        // Answers the question about the old links: 20 together with sharing leaves them alone, 21
        // moves them to the spare, and -1 removes them.
        chosen[3] = moveTo;
        QCOMPARE(lines(pending.changes(chosen, share)), writes);
    }

    void withoutASpareTheOldLinksCanOnlyBeDropped()
    {
        // The other preset controller drives a parameter; the global one is in another group.
        const CcAssignment pending =
            assignment({midi(0, 11, {kMix}), midi(1, 20, {kGain, ""}), midi(0, 40, {"", ""}, kMisc)}, 1, 20,
                       QStringLiteral("lnk2\\lnk"), kLevel);
        // A spare must be an unlinked controller of the same group. The first controller is in the
        // group but has a link, and the global one has no links but is in the other group, so
        // neither will do.
        QCOMPARE(pending.spare(), std::nullopt);
        QVERIFY(pending.choices(3).isEmpty());
        // 21 is free, yet it is refused because there is no controller to carry the old links
        // there. With -1 the old link is cleared and the new one written.
        QCOMPARE(failure<ArgumentError>(pending, {11, 20, -1, 21}), QStringLiteral("thrown: "));
        QCOMPARE(lines(pending.changes({11, 20, -1, -1}, false)),
                 (QStringList{kPst + "1\\lnk1\\lnk=\"\"", kPst + "1\\lnk2\\lnk=\"root\\\\app\\\\reverb\\\\level\""}));
    }

    void replacingAUsedSlotCannotShare()
    {
        // The second slot already holds the delay mix, which the new target replaces. Since the
        // old links can't all stay, sharing is not on offer, and asking for it is refused even
        // with otherwise unchanged answers.
        const CcAssignment pending =
            assignment({midi(0, 20, {kGain, kMix})}, 0, 20, QStringLiteral("lnk2\\lnk"), kLevel);
        QCOMPARE(pending.owners(), QList<int>{1});
        QVERIFY(!pending.canShare());
        QCOMPARE(failure<ArgumentError>(pending, pending.original(), true), QStringLiteral("thrown: "));
    }

    void aSlotOnAControllerOffMidiNeedsNoAnswers()
    {
        const CcAssignment pending = assignment({controller(kPst + u'0', QStringLiteral("Ctrl"), 11, {kGain, ""})}, 0,
                                                11, QStringLiteral("lnk2\\lnk"), kMix);
        // The first slot does hold a link, but on a controller that isn't on MIDI it competes with
        // nobody for the number 11. There is then no extra entry for old links, so one answer for
        // the one controller is the full list. The source stays as it is, since linking a slot
        // doesn't switch the controller to MIDI.
        QVERIFY(pending.previousLinks().isEmpty());
        QVERIFY(!pending.enabling());
        QVERIFY(pending.owners().isEmpty());
        QCOMPARE(lines(pending.changes({-1}, false)),
                 QStringList{kPst + "0\\lnk2\\lnk=\"root\\\\app\\\\delay\\\\mix\""});
    }

    void answersOfTheWrongLengthAreRefused()
    {
        const CcAssignment pending = assignment({midi(0, 11, {kGain}), midi(1, 20, {kMix})}, 0, 20);
        QCOMPARE(failure<ArgumentError>(pending, {11}), QStringLiteral("thrown: "));
        // Here the length is right, and the same answers are accepted when not shared. What is
        // refused is the request to share, which needs a slot being linked.
        QCOMPARE(failure<ArgumentError>(pending, {11, 21}, true), QStringLiteral("thrown: "));
    }

    void nothingIsWrittenThatThePedalAlreadyHolds()
    {
        // The requested 11 is the number the controller already has on MIDI, so the list is empty
        // rather than holding a write that changes nothing.
        const CcAssignment pending = assignment({midi(0, 11, {kGain})}, 0, 11);
        QVERIFY(pending.changes(pending.original(), false).isEmpty());
    }

    // ---- against the pedal ----

    void anAssignmentIsPreparedFromEveryController()
    {
        simtest::LiveSession pedal;
        QVERIFY(pedal.start());
        const CcAssignment pending = prepareLearn(pedal);
        // The loaded preset is read first and then every controller, preset ones before global
        // ones, directly from the pedal and not from the session's copy. The positions in all
        // answer lists follow this order.
        QCOMPARE(pedal.sent(), (QStringList{"browse root\\app\\preset", "browse " + kPst0, "browse " + kPst1,
                                            "browse root\\settings\\misc\\ctl0", "browse " + kMisc1}));
        QCOMPARE(pending.preset, QStringLiteral("Clean Sparkle"));
        QCOMPARE(pending.controllers.size(), 4);
        QCOMPARE(pending.controllers.at(1).name, QStringLiteral("Footswitch CC"));
        QCOMPARE(pending.taken, (QList<int>{7, 68}));
        QCOMPARE(pending.index, 0);
        QCOMPARE(pending.cc, 20);
        QVERIFY(pending.enabling());
        QCOMPARE(pending.original(), (QList<int>{-1, 20, -1, -1}));
        QCOMPARE(pending.owners(), QList<int>{1});
        // Without a number the controller keeps its own.
        QCOMPARE(awaitTask(pedal.session->prepareCcAssignment(kPst1)).value->cc, 20);
    }

    void preparingNeedsAControllerAndASlotOfIt_data()
    {
        QTest::addColumn<QString>("controller");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("target");
        QTest::newRow("unknown controller") << "root\\app\\output\\pst\\ctl7"
                                            << ""
                                            << "";
        QTest::newRow("a slot of another controller") << kPst0 << kPst1 + "\\lnk2\\lnk" << kReverbMix;
        QTest::newRow("not a slot") << kPst0 << kPst0 + "\\lnk2\\min" << kReverbMix;
        QTest::newRow("a target that can't be linked") << kPst0 << kPst0 + "\\lnk2\\lnk"
                                                       << "root\\app\\delay\\mode";
    }
    void preparingNeedsAControllerAndASlotOfIt()
    {
        QFETCH(QString, controller);
        QFETCH(QString, slot);
        QFETCH(QString, target);
        simtest::LiveSession pedal;
        QVERIFY(pedal.start());
        // An empty text in a row stands for an argument that isn't given.
        const auto prepared = awaitTask(pedal.session->prepareCcAssignment(
            controller, std::nullopt, slot.isEmpty() ? std::nullopt : std::optional<QString>(slot),
            target.isEmpty() ? std::nullopt : std::optional<QString>(target)));
        QVERIFY(prepared.failedWith<ArgumentError>());
        QCOMPARE(prepared.errorText(), QString());
        // The arguments are checked against what the session already knows, so a bad one is
        // refused before a single command goes out.
        QVERIFY(pedal.sent().isEmpty());
    }

    void aSlotThePedalReportedButNoLongerAnswers()
    {
        simtest::LiveSession pedal;
        QVERIFY(pedal.start());
        // Removed after the start, so the session still knows the slot while the pedal no longer
        // reports it. Controller 1 is not the one being edited, but one incomplete controller
        // stops the preparation, because its links and number can't be judged. The session itself
        // stays usable.
        pedal.engine->tree().removeNode(kPst1 + "\\lnk3");
        const auto prepared = awaitTask(pedal.session->prepareCcAssignment(kPst0, 20));
        QCOMPARE(prepared.errorText(), QStringLiteral("Unexpected reply from the pedal."));
        QVERIFY(!pedal.session->failed);
    }

    void theOwnerMovesAndTheControllerTakesTheNumber()
    {
        simtest::LiveSession pedal;
        QVERIFY(pedal.start());
        const CcAssignment pending = prepareLearn(pedal);
        // Forgets the commands sent so far, so that the checks below see only those of the apply.
        pedal.mark();
        const auto applied = awaitTask(pedal.session->applyCcAssignment(pending, {-1, 21, -1, -1}, false));
        QVERIFY2(applied.ok(), qPrintable(applied.errorText()));
        QCOMPARE(pedal.writeCommands(), (QStringList{"write " + kPst1 + "\\opt1_address:{\"value\":21.0}",
                                                     "write " + kPst0 + "\\opt1_address:{\"value\":20.0}",
                                                     "write " + kPst0 + "\\src:{\"value\":\"MIDI CC\"}"}));
        QCOMPARE(pedalValue(*pedal.engine, kPst1 + "\\opt1_address"), QStringLiteral("21.0"));
        QCOMPARE(pedalValue(*pedal.engine, kPst0 + "\\src"), QStringLiteral("\"MIDI CC\""));
        // The session's copy follows through re-reads of both preset controllers.
        QCOMPARE(sessionValue(*pedal.session, kPst1 + "\\opt1_address"), QStringLiteral("21.0"));
        QCOMPARE(sessionValue(*pedal.session, kPst0 + "\\opt1_address"), QStringLiteral("20.0"));
        // Only preset controllers were changed, so the settings, which hold the global ones,
        // needn't be read again.
        QVERIFY(!pedal.sent().contains(QStringLiteral("browse root\\settings")));
    }

    void aGlobalControllerIsReadAgainWithTheSettings()
    {
        simtest::LiveSession pedal;
        QVERIFY(pedal.start());
        const auto prepared = awaitTask(pedal.session->prepareCcAssignment(kMisc1, 45));
        // The number 45 is free, so nobody has to move and the original answers can be passed back
        // unchanged.
        QVERIFY(prepared.value->owners().isEmpty());
        const auto applied =
            awaitTask(pedal.session->applyCcAssignment(*prepared.value, prepared.value->original(), false));
        QVERIFY2(applied.ok(), qPrintable(applied.errorText()));
        QCOMPARE(pedalValue(*pedal.engine, kMisc1 + "\\opt1_address"), QStringLiteral("45.0"));
        QVERIFY(pedal.sent().contains(QStringLiteral("browse root\\settings")));
        QVERIFY(pedal.session->settingsTree->node(kMisc1 + "\\opt1_address"));
    }

    void somethingChangedOnThePedalMeanwhile()
    {
        simtest::LiveSession pedal;
        QVERIFY(pedal.start());
        const CcAssignment pending = prepareLearn(pedal);
        // This changes the range of a link, not a number or a link itself, and the user's answers
        // would still be possible. It must stop the apply all the same: any difference from the
        // prepared state means the user decided on outdated values, and nothing may be written.
        pedal.engine->setValue(kPst1 + "\\lnk1\\max", 75.0);
        pedal.mark();
        const auto applied = awaitTask(pedal.session->applyCcAssignment(pending, {-1, 21, -1, -1}, false));
        QCOMPARE(applied.errorText(),
                 QStringLiteral("The assignments changed on the pedal. Check them and try again."));
        QVERIFY(pedal.writeCommands().isEmpty());
    }

    void aRefusedStepRollsTheEarlierOnesBack()
    {
        simtest::LiveSession pedal;
        QVERIFY(pedal.start());
        const CcAssignment pending = prepareLearn(pedal);
        // Only the address write of controller 0 is refused, the second step of three. The source
        // write that would follow must then not be sent, which the list of commands below
        // confirms.
        pedal.engine->addFault(
            pedalsim::Fault::parse(QStringLiteral("refuse,prefix=write root\\app\\output\\pst\\ctl0\\opt1_address")));
        pedal.mark();
        const auto applied = awaitTask(pedal.session->applyCcAssignment(pending, {-1, 21, -1, -1}, false));
        QCOMPARE(applied.errorText(), QStringLiteral("The pedal did not confirm the assignment."));
        // The footswitch's move was confirmed and is undone; the refused write changed nothing.
        QCOMPARE(pedal.writeCommands(), (QStringList{"write " + kPst1 + "\\opt1_address:{\"value\":21.0}",
                                                     "write " + kPst0 + "\\opt1_address:{\"value\":20.0}",
                                                     "write " + kPst1 + "\\opt1_address:{\"value\":20.0}"}));
        QCOMPARE(pedalValue(*pedal.engine, kPst1 + "\\opt1_address"), QStringLiteral("20.0"));
        QCOMPARE(pedalValue(*pedal.engine, kPst0 + "\\opt1_address"), QStringLiteral("11.0"));
        QCOMPARE(sessionValue(*pedal.session, kPst1 + "\\opt1_address"), QStringLiteral("20.0"));
        QVERIFY(!pedal.session->failed);
    }

    void noRollBackOnceAnotherPresetIsLoaded()
    {
        simtest::LiveSession pedal;
        QVERIFY(pedal.start());
        const CcAssignment pending = prepareLearn(pedal);
        // The player steps to another preset just as the second write arrives, which it refuses.
        const pedalsim::PedalEngine::Handler write = pedal.engine->handler(QStringLiteral("write"));
        pedal.engine->addCommand(QStringLiteral("write"),
                                 [write](pedalsim::PedalEngine &engine, const pedalsim::Command &command) {
                                     if (!command.text.startsWith(QStringLiteral("write root\\app\\output\\pst\\ctl0")))
                                         return write(engine, command);
                                     engine.setValue(QStringLiteral("root\\app\\preset"), "Crunch");
                                     // Answers with the line the tree already holds and leaves the
                                     // value unwritten, so the reply shows the old number and the
                                     // write counts as not confirmed.
                                     return engine.tree().line(writeRequestPath(command));
                                 });
        const auto applied = awaitTask(pedal.session->applyCcAssignment(pending, {-1, 21, -1, -1}, false));
        QCOMPARE(applied.errorText(), QStringLiteral("The pedal did not confirm the assignment."));
        // The footswitch's new number stays. Undoing it now would write a value belonging to
        // "Clean Sparkle" into "Crunch", which is loaded by then.
        QCOMPARE(pedalValue(*pedal.engine, kPst1 + "\\opt1_address"), QStringLiteral("21.0"));
    }

    void linkingBesideTheOldLinksWritesOnlyTheSlot()
    {
        simtest::LiveSession pedal;
        QVERIFY(pedal.start());
        const QString slot = kPst1 + "\\lnk2\\lnk";
        const auto prepared = awaitTask(pedal.session->prepareCcAssignment(kPst1, std::nullopt, slot, kReverbMix));
        QVERIFY2(prepared.ok(), qPrintable(prepared.errorText()));
        // The pedal has four controllers at positions 0 to 3, so 4 is the entry for the old links
        // of the edited one.
        QCOMPARE(prepared.value->owners(), QList<int>{4});
        QVERIFY(prepared.value->canShare());
        pedal.mark();
        QVERIFY(awaitTask(pedal.session->applyCcAssignment(*prepared.value, prepared.value->original(), true)).ok());
        // In the command the path's backslashes stand single, while the session's value in the
        // next check is printed as JSON and shows them doubled.
        QCOMPARE(pedal.writeCommands(), QStringList{"write " + slot + ":{\"value\":\"root\\app\\reverb\\mix\"}"});
        QCOMPARE(sessionValue(*pedal.session, slot), QStringLiteral("\"root\\\\app\\\\reverb\\\\mix\""));
    }

    void aLinkTargetHoldingAQuoteIsRefusedBeforeAnyTraffic()
    {
        auto tree = pedalsim::PedalTree::fromFile(simtest::fixturePath());
        // Marked as linkable, so the preparation accepts it as a target. The refusal has to come
        // later, from the path being unfit to be sent as a value.
        tree.putNode(kQuoted, {{"value", 0.5}, {"type", "float"}, {"min", 0.0}, {"max", 1.0}, {"link", true}});
        simtest::LiveSession pedal(std::move(tree));
        QVERIFY(pedal.start());
        const QString slot = kPst1 + "\\lnk2\\lnk";
        const auto prepared = awaitTask(pedal.session->prepareCcAssignment(kPst1, std::nullopt, slot, kQuoted));
        QVERIFY2(prepared.ok(), qPrintable(prepared.errorText()));
        pedal.mark();
        const auto applied =
            awaitTask(pedal.session->applyCcAssignment(*prepared.value, prepared.value->original(), true));
        QVERIFY(applied.failedWith<ArgumentError>());
        QCOMPARE(applied.errorText(), QStringLiteral("Invalid path"));
        // Not even the check for changes on the pedal has been sent, so the path is examined
        // before anything else happens.
        QVERIFY(pedal.sent().isEmpty());
    }

    void noAssignmentWhileAnExclusiveOperationRuns()
    {
        simtest::LiveSession pedal;
        QVERIFY(pedal.start());
        const CcAssignment pending = prepareLearn(pedal);
        // Set by hand in place of a running operation. The apply must give up at once rather than
        // wait, and must send nothing.
        pedal.session->exclusiveBusy = true;
        pedal.mark();
        const auto applied = awaitTask(pedal.session->applyCcAssignment(pending, {-1, 21, -1, -1}, false));
        QCOMPARE(applied.errorText(), QStringLiteral("Already in progress"));
        QVERIFY(pedal.sent().isEmpty());
    }

    void aLearnedNumberIsPutBack_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("stored");
        QTest::newRow("same preset") << "Clean Sparkle"
                                     << ""
                                     << "11.0";
        // With another preset loaded, writing 11 would change a controller of that preset, so the
        // restore is refused and 64 stays on the pedal.
        QTest::newRow("another preset") << "Crunch"
                                        << "The assignments changed on the pedal. Check them and try again."
                                        << "64.0";
    }
    void aLearnedNumberIsPutBack()
    {
        QFETCH(QString, preset);
        QFETCH(QString, error);
        QFETCH(QString, stored);
        simtest::LiveSession pedal;
        QVERIFY(pedal.start());
        // The pedal learned 64 on the expression pedal's controller.
        pedal.engine->setValue(kPst0 + "\\opt1_address", 64.0);
        // No number is requested, so the assignment takes the 64 just read from the pedal. The
        // earlier 11 is no longer stored there, which is why the restore below has to be given it.
        const auto prepared = awaitTask(pedal.session->prepareCcAssignment(kPst0));
        QCOMPARE(prepared.value->cc, 64);
        pedal.engine->setValue(QStringLiteral("root\\app\\preset"), json::toStd(preset));
        const auto restored = awaitTask(pedal.session->restoreLearnAddress(*prepared.value, 11));
        QCOMPARE(restored.errorText(), error);
        QCOMPARE(pedalValue(*pedal.engine, kPst0 + "\\opt1_address"), stored);
    }
};

// Runs with an event loop but no GUI, so the tests need no display. The include after it brings in
// the meta-object code, which is needed because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_GUILESS_MAIN(TestQuintavellorCc)
#include "tst_quintavellor_cc.moc"
