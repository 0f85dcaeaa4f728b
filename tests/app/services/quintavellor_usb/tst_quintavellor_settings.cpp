/*
 * Runs the settings side of a USB session against a simulated pedal: reading and writing settings,
 * the password lock, factory reset and the Wi-Fi state. A test usually prepares the pedal's tree
 * or a fault, starts a LiveSession, runs one session task through awaitTask, and then compares
 * three places: the commands that went out, the session's own fields, and the values in the
 * pedal's tree. The start must come before any task, and mark() goes right before the step whose
 * traffic or events are counted. Settings writes also depend on an earlier readSettings(), because
 * they are checked against the tree it stores.
 */
#include "live_session.h"
#include "pedal_sim/settings_lock.h"

#include <QTest>

using simtest::LiveSession;

namespace {

using Session = QuintavellorUsbService;

// Pedal paths use single backslashes; they are doubled here only as C++ escapes, so this is root,
// sys, pwd.
const QString kPassword = QStringLiteral("root\\sys\\pwd");
const QString kAlias = QStringLiteral("root\\sys\\alias");
const QString kGain1 = QStringLiteral("root\\settings\\input\\gain1");
const QString kFactory = QStringLiteral("root\\settings\\misc\\factory");
// The whole command line as it must appear in writeCommands(): path, colon, then a JSON object
// holding the value.
const QString kFactoryLine = QStringLiteral("write root\\settings\\misc\\factory:{\"value\":\"run\"}");
// In milliseconds, the unit of the session clock. As a qint64 it keeps products such as 29 *
// kMinute in the type of the test column, which QTest insists on for each value of a row.
constexpr qint64 kMinute = 60'000;

QString browse(const QString &path)
{
    return QStringLiteral("browse ") + path;
}

} // namespace

// Qt Test calls each private slot as a test, and a slot ending in _data fills the table for its
// namesake. The class has no members: each test, and each row of a table, builds its own
// LiveSession, so no test depends on what another left behind.
class TestQuintavellorSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // ---- reading and writing settings ----

    void readsTheSettingsFoldersThePedalOffers()
    {
        // A pedal without USB audio settings or a name of its own; its display settings come as
        // a further settings folder.
        auto tree = pedalsim::PedalTree::fromFile(simtest::fixturePath());
        // With these two nodes gone the read must not ask for them: neither path may turn up in
        // the command list compared below.
        tree.removeNode(QStringLiteral("root\\usb"));
        tree.removeNode(kAlias);
        LiveSession pedal(std::move(tree));
        QVERIFY(pedal.start());
        // The extra folder is already known after the start, before any settings are read.
        QCOMPARE(pedal.session->extraSettingsRoots, QStringList{"root\\display"});

        const auto read = awaitTask(pedal.session->readSettings());
        QVERIFY2(read.ok(), qPrintable(read.errorText()));
        // The comparison covers the order as well: the fixed folders come first and the extra
        // folder last. A browse added to or moved within readSettings() has to be changed here
        // too.
        QCOMPARE(pedal.sent(),
                 (QStringList{browse("root\\settings"), browse("root\\sys\\wifi"), browse("root\\app\\output"),
                              browse("root\\sys\\_id"), browse(kPassword), browse("root\\display")}));
        QVERIFY(read.value->node(QStringLiteral("root\\display\\bright")));
        QVERIFY(read.value->node(kGain1));
        // The result goes two ways: the caller gets the tree, and the session keeps one with as
        // many nodes for checking later writes.
        QVERIFY(pedal.session->settingsTree);
        QCOMPARE(pedal.session->settingsTree->nodes().size(), read.value->nodes().size());
        QVERIFY(!pedal.session->passwordSet());
    }

    void aNewInputGainReachesTheSnapshot()
    {
        // The gain changes on the pedal after the start, so the session still holds the old value
        // and learns the new one only from the read. The pedal's 7.0 arrives in the snapshot as
        // the whole number 7.
        LiveSession pedal;
        QVERIFY(pedal.start());
        pedal.engine->setValue(kGain1, 7.0);
        QVERIFY(awaitTask(pedal.session->readSettings()).ok());
        // Events are collected after a turn of the event loop; without settling, the list could be
        // compared too early.
        LiveSession::settle();
        QCOMPARE(pedal.eventTexts(), QStringList{"LiveSnapshot"});
        QCOMPARE(pedal.lastSnapshot()->settings.input1Gain, 7);
        // Read again without a change: nothing is published.
        pedal.mark();
        QVERIFY(awaitTask(pedal.session->readSettings()).ok());
        LiveSession::settle();
        QVERIFY(pedal.events.isEmpty());
    }

    void aSettingWriteIsCheckedFirst_data()
    {
        // An empty error means the write must succeed. The stored column is the JSON text the
        // pedal must hold afterwards; it stays empty where the pedal has no such node, which skips
        // that check.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("stored");
        // The upper limit itself is allowed: 20 passes and 20.01 does not. The whole number sent
        // is held by the pedal as 20.0.
        QTest::newRow("float at its maximum") << kGain1 << "20"
                                              << ""
                                              << "20.0";
        QTest::newRow("float just above") << kGain1 << "20.01"
                                          << "Value out of range for Input 1 gain"
                                          << "3.0";
        // A JSON string is refused for a number even though its text, 5, would be in range. The
        // message is the same as for a value out of range.
        QTest::newRow("float as text") << kGain1 << "\"5\""
                                       << "Value out of range for Input 1 gain"
                                       << "3.0";
        QTest::newRow("option") << "root\\settings\\misc\\lift"
                                << "\"ON\""
                                << ""
                                << "\"ON\"";
        // Options are compared with case, so "on" does not match the option "ON" and the pedal
        // keeps "OFF".
        QTest::newRow("not an option") << "root\\settings\\misc\\lift"
                                       << "\"on\""
                                       << "Invalid option for Ground lift"
                                       << "\"OFF\"";
        QTest::newRow("text") << kAlias << "\"Front\""
                              << ""
                              << "\"Front\"";
        QTest::newRow("number for a text") << kAlias << "3"
                                           << "Text required for Pedal name"
                                           << "\"Stage left\"";
        // The password has its own route through setPassword(), which also unlocks; the general
        // write must turn it away.
        QTest::newRow("the password node") << kPassword << "\"abcd\""
                                           << "This setting can’t be changed: root\\sys\\pwd"
                                           << "\"\"";
        // Likewise the reset must go through factoryReset(), where the backup is checked. A plain
        // write would get round that check.
        QTest::newRow("an action") << kFactory << "\"run\""
                                   << "This setting can’t be changed: root\\settings\\misc\\factory"
                                   << "\"\"";
        // This node exists and has a value, yet it is not open to writeSetting(), so being in the
        // tree is not enough.
        QTest::newRow("a controller") << "root\\settings\\misc\\ctl0\\src"
                                      << "\"OFF\""
                                      << "This setting can’t be changed: root\\settings\\misc\\ctl0\\src"
                                      << "\"MIDI CC\"";
        QTest::newRow("unknown") << "root\\settings\\nothing"
                                 << "1"
                                 << "This setting can’t be changed: root\\settings\\nothing"
                                 << "";
    }
    void aSettingWriteIsCheckedFirst()
    {
        QFETCH(QString, path);
        QFETCH(QString, value);
        QFETCH(QString, error);
        QFETCH(QString, stored);
        LiveSession pedal;
        QVERIFY(pedal.start());
        // Without this read every row would end in "This setting can’t be changed", because there
        // would be no tree to check against.
        QVERIFY(awaitTask(pedal.session->readSettings()).ok());
        pedal.mark();
        const qint64 counter = pedal.session->editCounter;
        const auto written = awaitTask(pedal.session->writeSetting(path, json::parse(value)));
        QCOMPARE(written.errorText(), error);
        // The counter goes up by one for refused writes too, so it counts attempts and not
        // changes.
        QCOMPARE(pedal.session->editCounter, counter + 1);
        // A refused value must stop before the link: no write command may go out. An accepted one
        // comes back in the returned tree with its new value.
        if (!error.isEmpty())
            QVERIFY(pedal.writeCommands().isEmpty());
        else
            QCOMPARE(simtest::js(*written.value->node(path)->value()), stored.toUtf8());
        // This looks at the pedal's own tree, not the session's. For 20.01 it must still show 3.0.
        if (!stored.isEmpty())
            QCOMPARE(simtest::js(pedal.engine->tree().value(path)), stored.toUtf8());
    }

    // The same write succeeds in the table above once the settings have been read. Here it fails,
    // and sends nothing at all: writeSetting() does not fetch the missing tree by itself.
    void noSettingCanBeWrittenBeforeTheFirstRead()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        const auto written = awaitTask(pedal.session->writeSetting(kAlias, Json("Front")));
        QCOMPARE(written.errorText(), QStringLiteral("This setting can’t be changed: root\\sys\\alias"));
        QVERIFY(pedal.sent().isEmpty());
    }

    void aColourSettingIsComparedWithoutCase()
    {
        // A colour setting in a further settings folder.
        auto tree = pedalsim::PedalTree::fromFile(simtest::fixturePath());
        // The item_type is what makes this a colour; its desc gives the name used in the error
        // text, "Logo colour".
        Json colour = {{"value", "00ff00"}, {"type", "item"}, {"item_type", "color"}, {"desc", "Logo colour"}};
        tree.putNode(QStringLiteral("root\\display\\logo"), colour);
        LiveSession pedal(std::move(tree));
        QVERIFY(pedal.start());
        QVERIFY(awaitTask(pedal.session->readSettings()).ok());
        const QString path = QStringLiteral("root\\display\\logo");
        // Sent as C0392B and held by the pedal as c0392b. The write must still count as accepted,
        // so the pedal's answer has to be compared without case.
        QVERIFY(awaitTask(pedal.session->writeSetting(path, Json("C0392B"))).ok());
        QCOMPARE(simtest::js(pedal.engine->tree().value(path)), QByteArray("\"c0392b\""));

        QCOMPARE(awaitTask(pedal.session->writeSetting(path, Json("red"))).errorText(),
                 QStringLiteral("Invalid color for Logo colour: red"));
        // From here on the pedal answers writes to this folder with 123456. The fault is added
        // only now because it would also have spoilt the first write. The session must notice that
        // the answer is a different colour from abcdef and quote the returned one.
        pedal.engine->addFault(
            pedalsim::Fault::parse(QStringLiteral("answer,prefix=write root\\display,value=\"123456\"")));
        const auto refused = awaitTask(pedal.session->writeSetting(path, Json("abcdef")));
        QVERIFY(refused.failedWith<ZarvoRejected>());
        QCOMPARE(refused.errorText(), QStringLiteral("The pedal did not accept the color: it returned 123456."));
    }

    void aRefusedWriteKeepsTheTreeAndTheSession()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        QVERIFY(awaitTask(pedal.session->readSettings()).ok());
        // Taken before the write, as the reference for the address check below.
        const ZarvoTree before = *pedal.session->settingsTree;
        pedal.engine->addFault(pedalsim::Fault::parse(QStringLiteral("refuse,prefix=write root\\sys\\alias")));
        const auto written = awaitTask(pedal.session->writeSetting(kAlias, Json("Front")));
        QVERIFY(written.failedWith<ZarvoRejected>());
        // Compares addresses, not contents. They match only while the session's tree still shares
        // its nodes with the copy, so even an equal tree that had been rebuilt would fail here.
        QCOMPARE(&pedal.session->settingsTree->nodes(), &before.nodes());
        // A refusal by the pedal is an answer, not a broken link: the session stays usable and
        // publishes no event.
        QVERIFY(!pedal.session->failed);
        LiveSession::settle();
        QVERIFY(pedal.events.isEmpty());
    }

    void aLinkLostWhileReadingEndsTheSession()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        // The Wi-Fi folder is the second one readSettings() asks for, so the link closes part way
        // through, after root\settings has been requested.
        pedal.engine->addFault(pedalsim::Fault::parse(QStringLiteral("close,prefix=browse root\\sys\\wifi")));
        const auto read = awaitTask(pedal.session->readSettings());
        QVERIFY(!read.ok());
        LiveSession::settle();
        QVERIFY(pedal.session->failed);
        // The event at index 1 must carry the same text as the failed task, and LinkLost must come
        // last.
        QCOMPARE(pedal.eventTexts().mid(1, 1), QStringList{"DeviceFailure: " + read.errorText()});
        QCOMPARE(pedal.eventTexts().last(), QStringLiteral("LinkLost"));
        // A later call on the ended session fails as well, with its own short message and not with
        // the first error repeated.
        QCOMPARE(awaitTask(pedal.session->readSettings()).errorText(), QStringLiteral("Connection closed"));
    }

    // ---- the settings lock ----

    void aPasswordIsSetAndUnlocksThePedal()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        // One call does two things in a fixed order: it writes the password, then sends it as a
        // token. Without the token the new lock would also shut out the app that set it.
        const auto set = awaitTask(pedal.session->setPassword(QStringLiteral("s3cret!")));
        QVERIFY2(set.ok(), qPrintable(set.errorText()));
        QCOMPARE(pedal.writeCommands(), (QStringList{"write root\\sys\\pwd:{\"value\":\"s3cret!\"}", "token s3cret!"}));
        QVERIFY(pedal.session->unlocked);
        QVERIFY(pedal.session->passwordSet());
        QVERIFY(!pedal.engine->lock().locked());
        // The app keeps writing.
        QVERIFY(awaitTask(pedal.session->writeSetting(kAlias, Json("Front"))).ok());
        QCOMPARE(simtest::js(pedal.engine->tree().value(kAlias)), QByteArray("\"Front\""));
        // Nothing of the password reaches the diagnostics.
        for (const QString &line : std::as_const(pedal.logLines))
            QVERIFY2(!line.contains(QStringLiteral("s3cret")), qPrintable(line));
    }

    void theWrongPasswordLeavesThePedalLocked()
    {
        LiveSession pedal;
        // Set on the pedal before the start, so the session meets a pedal that is already locked
        // and has to find that out by reading.
        pedal.engine->setValue(kPassword, "hunter22");
        QVERIFY(pedal.start());
        QVERIFY(awaitTask(pedal.session->readSettings()).ok());
        QVERIFY(pedal.session->passwordSet());

        // A wrong password is a normal outcome: the task succeeds and its value is false. Callers
        // must look at the value; ok() alone does not mean unlocked.
        const auto wrong = awaitTask(pedal.session->unlock(QStringLiteral("hunter23")));
        QVERIFY(wrong.ok());
        QVERIFY(!*wrong.value);
        QVERIFY(!pedal.session->unlocked);
        QVERIFY(pedal.engine->lock().locked());
        // The locked pedal takes no change.
        QVERIFY(awaitTask(pedal.session->writeSetting(kAlias, Json("Front"))).failedWith<ZarvoRejected>());

        const auto right = awaitTask(pedal.session->unlock(QStringLiteral("hunter22")));
        QVERIFY(right.ok() && *right.value);
        QVERIFY(pedal.session->unlocked);
        QVERIFY(awaitTask(pedal.session->writeSetting(kAlias, Json("Front"))).ok());
    }

    void anUnlockReplyMustEndWithYes_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("unlocked");
        // The reply is accepted when, ignoring blanks and line ends around it, it starts with the
        // command and its last word is exactly y. So "token ab y" passes, while "token yes" and a
        // bare "y" do not.
        QTest::newRow("yes") << "token y" << true;
        QTest::newRow("yes, echoing and padded") << "  token ab y \r\n" << true;
        QTest::newRow("no") << "token n" << false;
        QTest::newRow("yes as a word") << "token yes" << false;
        QTest::newRow("without the command") << "y" << false;
        QTest::newRow("blank") << "" << false;
    }
    void anUnlockReplyMustEndWithYes()
    {
        QFETCH(QString, reply);
        QFETCH(bool, unlocked);
        LiveSession pedal;
        // Replaces the pedal's own token handling with a fixed reply, so the password given below
        // plays no part.
        pedal.engine->addCommand(QStringLiteral("token"), [reply](pedalsim::PedalEngine &, const pedalsim::Command &) {
            return reply.toUtf8();
        });
        QVERIFY(pedal.startWithoutSnapshot());
        // Starts from the opposite of the expected state, so that unlock() must really set the
        // flag. In the "no" rows this also shows that a negative reply takes back an earlier
        // unlock.
        pedal.session->unlocked = !unlocked;
        const auto outcome = awaitTask(pedal.session->unlock(QStringLiteral("abcd")));
        QCOMPARE(*outcome.value, unlocked);
        QCOMPARE(pedal.session->unlocked, unlocked);
    }

    void aPasswordThePedalDoesNotTakeForUnlocking()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        // Turns the y in the token reply into n. The password write goes through and only the
        // unlock that follows is denied, which is why the error has to say that the password was
        // already sent.
        pedal.engine->addFault(pedalsim::Fault::parse(QStringLiteral("corrupt,prefix=token,find= y,replace= n")));
        const auto set = awaitTask(pedal.session->setPassword(QStringLiteral("s3cret!")));
        QCOMPARE(set.errorText(), QStringLiteral("The password was sent but the pedal does not accept it for "
                                                 "unlocking. If changes stop arriving, remove it with Zarvo-Control."));
        QVERIFY(!pedal.session->unlocked);
    }

    void passwordRulesComeBeforeAnyTraffic_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        // Lengths from 4 to 32 are allowed; these two rows sit just outside, at 3 and 33. The rows
        // after them have a valid length, 5, and fail on a character.
        QTest::newRow("three characters") << "abc"
                                          << "Use at least 4 characters";
        QTest::newRow("33 characters") << QString(33, u'a') << "Use at most 32 characters";
        QTest::newRow("a blank") << "ab cd"
                                 << "No spaces or control characters";
        QTest::newRow("a tab") << "ab\tcd"
                               << "No spaces or control characters";
    }
    void passwordRulesComeBeforeAnyTraffic()
    {
        QFETCH(QString, password);
        QFETCH(QString, error);
        LiveSession pedal;
        QVERIFY(pedal.startWithoutSnapshot());
        const auto set = awaitTask(pedal.session->setPassword(password));
        // ArgumentError marks a fault in the input, found before anything is sent. A refusal by
        // the pedal would be ZarvoRejected.
        QVERIFY(set.failedWith<ArgumentError>());
        QCOMPARE(set.errorText(), error);
        QVERIFY(pedal.sent().isEmpty());
    }

    void anUnlockTheLinkCannotCarryIsRefusedBeforeSending_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        QTest::newRow("a line break") << "ab\ncd"
                                      << "No spaces or control characters";
        // The placeholder becomes a NUL in the middle of the text. The result has five characters,
        // so its length is fine and the control character is what gets it refused.
        QTest::newRow("a NUL") << QStringLiteral("ab%1cd").arg(QChar(0)) << "No spaces or control characters";
        QTest::newRow("longer than a command") << QString(9000, u'a') << "Use at most 32 characters";
    }
    void anUnlockTheLinkCannotCarryIsRefusedBeforeSending()
    {
        QFETCH(QString, password);
        QFETCH(QString, error);
        LiveSession pedal;
        QVERIFY(pedal.start());
        // Set by hand to show the difference from a "no" of the pedal: a password refused before
        // sending says nothing about the lock, so the flag must stay as it was.
        pedal.session->unlocked = true;
        pedal.mark();
        const auto outcome = awaitTask(pedal.session->unlock(password));
        QVERIFY(outcome.failedWith<ArgumentError>());
        QCOMPARE(outcome.errorText(), error);
        QVERIFY(pedal.sent().isEmpty());
        QVERIFY(pedal.session->unlocked);
        // The session goes on: its link is open and the next read works.
        QVERIFY(!pedal.session->client->closed());
        QVERIFY(awaitTask(pedal.session->readSettings()).ok());
        QVERIFY(!pedal.session->failed);
    }

    void theEmptyPasswordRemovesTheLock()
    {
        LiveSession pedal;
        pedal.engine->setValue(kPassword, "hunter22");
        QVERIFY(pedal.start());
        // The lock has to be opened first, since a locked pedal refuses changes, including the
        // write that removes the password.
        QVERIFY(awaitTask(pedal.session->unlock(QStringLiteral("hunter22"))).ok());
        pedal.mark();
        // The minimum of 4 characters does not apply to the empty password. No token follows the
        // write, as there is nothing left to unlock, and the unlocked flag goes back to false.
        QVERIFY(awaitTask(pedal.session->setPassword(QString())).ok());
        QCOMPARE(pedal.writeCommands(), QStringList{"write root\\sys\\pwd:{\"value\":\"\"}"});
        QVERIFY(!pedal.session->unlocked);
        QVERIFY(!pedal.session->passwordSet());
        QCOMPARE(simtest::js(pedal.engine->tree().value(kPassword)), QByteArray("\"\""));
    }

    void aTokenThatTimesOutKeepsThePasswordOutOfTheError()
    {
        LiveSession pedal;
        // The pedal never answers the token, so unlock() ends by timeout. 300 ms keeps that wait
        // short.
        pedal.engine->addFault(pedalsim::Fault::parse(QStringLiteral("drop,prefix=token")));
        pedal.replyTimeoutMs = 300;
        QVERIFY(pedal.startWithoutSnapshot());
        const auto outcome = awaitTask(pedal.session->unlock(QStringLiteral("hunter22")));
        QVERIFY(!outcome.ok());
        // The error names the command that got no answer, and the token command contains the
        // password. It must therefore be masked before it gets into the text.
        QVERIFY2(outcome.errorText().contains(QStringLiteral("token ***")), qPrintable(outcome.errorText()));
        QVERIFY(!outcome.errorText().contains(QStringLiteral("hunter22")));
    }

    // ---- factory reset ----

    void aFactoryResetNeedsARecentBackup_data()
    {
        QTest::addColumn<qint64>("after");
        QTest::addColumn<QString>("error");
        // The limit is inclusive: a backup confirmed exactly 30 minutes ago, 1,800,000 ms, still
        // counts, and one of 31 minutes does not.
        QTest::newRow("29 minutes") << 29 * kMinute << "";
        QTest::newRow("30 minutes") << 30 * kMinute << "";
        QTest::newRow("31 minutes") << 31 * kMinute << "Save a full backup of the pedal first.";
    }
    void aFactoryResetNeedsARecentBackup()
    {
        QFETCH(qint64, after);
        QFETCH(QString, error);
        LiveSession pedal;
        QVERIFY(pedal.startWithoutSnapshot()); // no poll: the clock moves half an hour
        QVERIFY(pedal.session->hasFactoryReset());
        // The confirmation is stamped with the session's clock, the same one moved forward below,
        // so the age at the reset is exactly the after column.
        QCOMPARE(pedal.session->confirmBackupSaved(), pedal.clock.nowMs());
        pedal.clock.advance(after);
        const auto reset = awaitTask(pedal.session->factoryReset());
        QCOMPARE(reset.errorText(), error);
        // A refused reset must not send anything; an allowed one sends the single command line.
        QCOMPARE(pedal.writeCommands(), error.isEmpty() ? QStringList{kFactoryLine} : QStringList{});
        if (error.isEmpty())
            QCOMPARE(pedal.logLines, QStringList{"factory reset requested"});
    }

    void eachBackupAllowsOneReset()
    {
        LiveSession pedal;
        QVERIFY(pedal.startWithoutSnapshot());
        QCOMPARE(awaitTask(pedal.session->factoryReset()).errorText(),
                 QStringLiteral("Save a full backup of the pedal first."));
        // The confirmation is used up by the reset that succeeds, so the next attempt fails just
        // like the first one, made before any backup.
        pedal.session->confirmBackupSaved();
        QVERIFY(awaitTask(pedal.session->factoryReset()).ok());
        QCOMPARE(awaitTask(pedal.session->factoryReset()).errorText(),
                 QStringLiteral("Save a full backup of the pedal first."));
        QCOMPARE(pedal.writeCommands(), QStringList{kFactoryLine});
    }

    void aPedalWithoutFactoryReset()
    {
        auto tree = pedalsim::PedalTree::fromFile(simtest::fixturePath());
        tree.removeNode(kFactory);
        LiveSession pedal(std::move(tree));
        QVERIFY(pedal.startWithoutSnapshot());
        // With a backup confirmed, the missing node is the only reason left for the refusal below.
        pedal.session->confirmBackupSaved();
        QVERIFY(!pedal.session->hasFactoryReset());
        QCOMPARE(awaitTask(pedal.session->factoryReset()).errorText(),
                 QStringLiteral("This pedal has no factory reset."));
    }

    void theLinkDroppingAsThePedalResetsIsNoError()
    {
        LiveSession pedal;
        QVERIFY(pedal.startWithoutSnapshot());
        // Closes the link when the reset command arrives, so its answer never comes. For this one
        // command that counts as success, since a pedal that resets may drop the link before it
        // answers.
        pedal.engine->addFault(
            pedalsim::Fault::parse(QStringLiteral("close,prefix=write root\\settings\\misc\\factory")));
        pedal.session->confirmBackupSaved();
        const auto reset = awaitTask(pedal.session->factoryReset());
        QVERIFY2(reset.ok(), qPrintable(reset.errorText()));
        QVERIFY(pedal.session->client->closed());
        // The first line is the request, the second gives the reason the link ended, so the drop
        // can still be found in the log.
        QCOMPARE(pedal.logLines.size(), 2);
        QVERIFY(pedal.logLines.at(1).startsWith(QStringLiteral("factory reset: ")));
        // The confirmation is spent here as well, although no answer arrived.
        QVERIFY(!pedal.session->backupConfirmedAt);
    }

    // ---- Wi-Fi state ----

    void noWifiReadWhileAJoinRuns()
    {
        LiveSession pedal;
        QVERIFY(pedal.startWithoutSnapshot());
        // Set by hand in place of a real join. The pedal's state is then changed to DISCONNECTED,
        // so a read that was taken over would show up as a different status.
        pedal.session->joiningWifi = true;
        pedal.engine->setValue(QStringLiteral("root\\sys\\wifi\\state"), "DISCONNECTED");
        const auto status = awaitTask(pedal.session->refreshWifiStatus());
        // The task still succeeds and hands back the last known status without asking the pedal.
        QCOMPARE(*status.value, (WifiStatus{QStringLiteral("Rehearsal Room"), WifiState::connected}));
        QVERIFY(pedal.sent().isEmpty());
        // Nor does a settings read touch it.
        QVERIFY(awaitTask(pedal.session->readSettings()).ok());
        QCOMPARE(pedal.session->wifi().value().state, WifiState::connected);
    }
};

// Runs on a QCoreApplication: the tests need an event loop but no display. The moc file has to be
// included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestQuintavellorSettings)
#include "tst_quintavellor_settings.moc"
