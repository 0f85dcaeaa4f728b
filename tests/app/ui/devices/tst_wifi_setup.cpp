/*
 * Opens the Wi-Fi sheet of a pedal session and drives it with mouse and key events, then checks
 * which parts it shows and what they say. Most tests use a demo rig; the last two use a simulated
 * pedal behind the USB service. A test builds its rig first and the Sheet after it, because the
 * sheet works on the rig's state and session. A join moves on only as the test advances the rig's
 * clock, so tests check the joining state right after the click, then step the clock until it ends
 * and read the result note.
 */
#include "app_state_rigs.h"
#include "fake_wifi_scanner.h"
#include "pedal_sim/wifi_radio.h"
#include "../screen_host.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/devices/wifi_setup.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/modal_host.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace simtest;
using wifi_detail::NetworkTile;
using wifi_detail::Note;

namespace {

const QString kStudio = QStringLiteral("Studio");
// The password the demo pedal takes for kStudio. Tests of the simulated pedal insert the same pair
// into its radio.
const QString kStudioPassword = QStringLiteral("kestrel4815");

} // namespace

// Qt Test runs the private slots as tests. Each one builds its own rig and sheet, so no test
// depends on what another left behind.
class TestWifiSetup : public QObject
{
    Q_OBJECT

    // The sheet of a session, opened over a page of `host`.
    struct Sheet
    {
        // The parameter hides the member of the same name. In the initializer the inner scanner is
        // the parameter, so a null one is replaced by a new fake here.
        Sheet(AppState &state, DeviceSessionPtr session, std::shared_ptr<FakeWifiScanner> scanner = nullptr)
            : host(state), scanner(scanner ? scanner : std::make_shared<FakeWifiScanner>())
        {
            QWidget *page = host.show(new QWidget);
            // Passes the member, since the parameter is still null when the caller gave none. The
            // task runs as long as the sheet is open, so tests wait on closed to see it end.
            closed = startTask(showWifiSetup(page, std::move(session), this->scanner));
            ScreenHost::settle();
        }

        // Can return null when no widget has this key. shown() checks for that, but the shortcuts
        // below use the widget directly, so call them only while it exists.
        template<typename T = QWidget>
        T *find(const QString &key) const
        {
            return host.find<T>(key);
        }
        // isVisibleTo() takes hidden parents up to the window into account, but not whether the
        // window itself is on screen. A widget that doesn't exist counts as not shown, so a
        // negative check passes for both hidden and missing widgets.
        bool shown(const QString &key) const { return find(key) && find(key)->isVisibleTo(host.window.get()); }
        // The tile's key is built from the network name, so “Studio” is found as
        // wifi-network-Studio.
        NetworkTile *tile(const QString &ssid) const
        {
            return find<NetworkTile>(QStringLiteral("wifi-network-") + ssid);
        }
        QLineEdit *password() const { return find<QLineEdit>(QStringLiteral("wifi-password-field")); }
        QLineEdit *name() const { return find<QLineEdit>(QStringLiteral("wifi-name-field")); }
        Note *result() const { return find<Note>(QStringLiteral("wifi-result")); }
        // The error belongs to the labelled field around the input, wifi-password, and not to the
        // input itself, wifi-password-field. An empty optional means that no error is shown.
        std::optional<QString> passwordError() const
        {
            return find<LabeledField>(QStringLiteral("wifi-password"))->error();
        }
        // Settles after the click so that the caller can check the sheet at once. No pedal time
        // passes, so a join started by the click is still under way.
        void click(const QString &key) const
        {
            QTest::mouseClick(find<QAbstractButton>(key), Qt::LeftButton);
            ScreenHost::settle();
        }
        void pick(const QString &ssid) const
        {
            QTest::mouseClick(tile(ssid), Qt::LeftButton);
            ScreenHost::settle();
        }
        // Picks `ssid`, types `password` and joins.
        void join(const QString &ssid, const QString &password) const
        {
            // Picking comes first because it opens the form that holds the password field. The key
            // clicks add to whatever the field already contains.
            pick(ssid);
            QTest::keyClicks(this->password(), password);
            click(QStringLiteral("wifi-join"));
        }
        bool joining() const { return shown(QStringLiteral("wifi-joining")); }

        // Members are destroyed in reverse order, so the running task goes first and the host with
        // its window last. Keep the host at the top.
        ScreenHost host;
        std::shared_ptr<FakeWifiScanner> scanner;
        Running<void> closed;
    };

    // Lets the demo's join run to its end.
    static void finishDemoJoin(DemoRig &rig, const Sheet &sheet)
    {
        // Takes up to 40 steps of 100 ms, so at most 4 seconds of demo time, and stops as soon as
        // the progress is gone.
        for (int i = 0; i < 40 && sheet.joining(); ++i)
            rig.advance(100);
        // A failed check returns from this helper only. The test is marked as failed but goes on
        // with its next line.
        QVERIFY(!sheet.joining());
    }

private Q_SLOTS:
    void listsTheNetworksOfThisComputer()
    {
        DemoRig rig;
        Sheet sheet(rig.state, rig.session);
        // Opening the sheet starts the first scan without a click.
        QCOMPARE(sheet.scanner->scans, 1);
        QCOMPARE(sheet.find<QLabel>(QStringLiteral("wifi-title"))->text(),
                 QStringLiteral("Wi-Fi for Quintavellor PRO"));
        QCOMPARE(sheet.tile(kStudio)->subtitle(), QStringLiteral("Secured · 82%"));
        QCOMPARE(sheet.tile(kStudio)->trailingIcon(), QStringLiteral("lock"));
        QCOMPARE(sheet.tile(QStringLiteral("Venue Guest"))->subtitle(), QStringLiteral("Open · 64%"));
        QCOMPARE(sheet.tile(QStringLiteral("Venue Guest"))->trailingIcon(), QString());
        // These parts each need a cause: a picked network, a saved network, a session over Wi-Fi
        // or a failed scan. None of them applies to a fresh sheet over USB.
        QVERIFY(!sheet.shown(QStringLiteral("wifi-form")));
        QVERIFY(!sheet.shown(QStringLiteral("wifi-saved")));
        QVERIFY(!sheet.shown(QStringLiteral("wifi-on-wifi-note")));
        QVERIFY(!sheet.shown(QStringLiteral("wifi-scan-problem")));

        // The close button ends the sheet.
        sheet.click(QStringLiteral("wifi-close"));
        // Closing has to finish the task as well as take the modal off the host's frame.
        QVERIFY(sheet.closed.wait(1000).ok());
        QVERIFY(!ModalHost::of(sheet.host.frame).isOpen());
    }

    void pickingAnOpenNetworkJoinsAtOnce()
    {
        DemoRig rig;
        Sheet sheet(rig.state, rig.session);
        sheet.pick(QStringLiteral("Venue Guest"));
        // An open network needs no password, so the click on its tile skips the form and starts
        // the join.
        QVERIFY(sheet.joining());
        QVERIFY(!sheet.shown(QStringLiteral("wifi-form")));
        // While a join runs, the other tiles and the search are disabled, so no second join can be
        // started from them.
        QVERIFY(!sheet.tile(kStudio)->isEnabled());
        QVERIFY(!sheet.find(QStringLiteral("wifi-search-again"))->isEnabled());
        finishDemoJoin(rig, sheet);
        QCOMPARE(sheet.result()->text(), QStringLiteral("Quintavellor PRO is on “Venue Guest”."));
        QCOMPARE(sheet.result()->icon(), QStringLiteral("check_circle"));
        // Over USB, with Wi-Fi among the pedal's transports.
        QVERIFY(sheet.shown(QStringLiteral("wifi-use-wifi-now")));
        // The pedal's own network gets a prefix before the usual subtitle, and a check mark as its
        // trailing icon.
        QCOMPARE(sheet.tile(QStringLiteral("Venue Guest"))->subtitle(),
                 QStringLiteral("Pedal is on this network · Open · 64%"));
        QCOMPARE(sheet.tile(QStringLiteral("Venue Guest"))->trailingIcon(), QStringLiteral("check"));
    }

    void wrongPasswordKeepsTheForm()
    {
        DemoRig rig;
        Sheet sheet(rig.state, rig.session);
        sheet.join(kStudio, QStringLiteral("kestrel0000"));
        QVERIFY(sheet.joining());
        QCOMPARE(sheet.find<QPushButton>(QStringLiteral("wifi-join"))->text(), QStringLiteral("Joining…"));
        QVERIFY(!sheet.find<QPushButton>(QStringLiteral("wifi-join"))->isEnabled());
        // The form stays up during the join, but there is no cancelling from it.
        QVERIFY(!sheet.shown(QStringLiteral("wifi-cancel")));
        finishDemoJoin(rig, sheet);
        QCOMPARE(sheet.result()->text(), QStringLiteral("Wrong password for “Studio”. Check it and try again."));
        QCOMPARE(sheet.result()->icon(), QStringLiteral("error"));
        QVERIFY(sheet.shown(QStringLiteral("wifi-form")));
        // The rejected password stays in the field so that it can be corrected instead of typed
        // again.
        QCOMPARE(sheet.password()->text(), QStringLiteral("kestrel0000"));
        QVERIFY(!sheet.shown(QStringLiteral("wifi-use-wifi-now")));
    }

    void successClearsTheFormAndReadsTheSavedNetwork()
    {
        DemoRig rig;
        Sheet sheet(rig.state, rig.session);
        sheet.join(kStudio, kStudioPassword);
        finishDemoJoin(rig, sheet);
        QCOMPARE(sheet.result()->text(), QStringLiteral("Quintavellor PRO is on “Studio”."));
        QVERIFY(!sheet.shown(QStringLiteral("wifi-form")));
        // Only success empties the password; wrongPasswordKeepsTheForm covers the other outcome.
        QVERIFY(sheet.password()->text().isEmpty());
        QVERIFY(!sheet.tile(kStudio)->isSelected());
        QVERIFY(sheet.shown(QStringLiteral("wifi-saved")));
        // The pedal is on the saved network: joining it again is pointless.
        QVERIFY(!sheet.find(QStringLiteral("wifi-saved-join"))->isEnabled());
        QCOMPARE(sheet.find<FitLabel>(QStringLiteral("wifi-status"))->text(), QStringLiteral("On “Studio”"));
    }

    void passwordRulesAndOpenNetworksTypedByHand()
    {
        DemoRig rig;
        Sheet sheet(rig.state, rig.session);
        // A secured listed network needs a password.
        sheet.pick(kStudio);
        QVERIFY(sheet.shown(QStringLiteral("wifi-form")));
        QVERIFY(!sheet.shown(QStringLiteral("wifi-name")));
        QCOMPARE(sheet.find<LabeledField>(QStringLiteral("wifi-password"))->label(), QStringLiteral("Password"));
        QCOMPARE(sheet.password()->echoMode(), QLineEdit::Password);
        sheet.click(QStringLiteral("wifi-reveal"));
        QCOMPARE(sheet.password()->echoMode(), QLineEdit::Normal);
        QCOMPARE(sheet.find(QStringLiteral("wifi-reveal"))->toolTip(), QStringLiteral("Hide password"));
        // The field is still empty here. For a listed secured network that is too short, so the
        // join is refused before it starts.
        sheet.click(QStringLiteral("wifi-join"));
        QCOMPARE(sheet.passwordError(), QStringLiteral("Wi-Fi passwords are at least 8 characters"));
        QVERIFY(!sheet.joining());
        // One character is still too short, yet the error goes away: typing clears it, and the
        // length is checked again only on the next attempt to join.
        QTest::keyClicks(sheet.password(), QStringLiteral("x"));
        QVERIFY(!sheet.passwordError());

        // Under "Other network…" an empty password is an open network; a name is needed.
        sheet.click(QStringLiteral("wifi-other-network"));
        QVERIFY(sheet.shown(QStringLiteral("wifi-name")));
        // The “x” typed for “Studio” must not carry over to another network.
        QVERIFY(sheet.password()->text().isEmpty());
        QCOMPARE(sheet.find<LabeledField>(QStringLiteral("wifi-password"))->label(),
                 QStringLiteral("Password (empty for open networks)"));
        // Both fields are empty, but only the name gets an error, because an empty password is
        // valid here.
        sheet.click(QStringLiteral("wifi-join"));
        QCOMPARE(sheet.find<LabeledField>(QStringLiteral("wifi-name"))->error(),
                 QStringLiteral("Enter the network name"));
        QVERIFY(!sheet.passwordError());
        QTest::keyClicks(sheet.name(), QStringLiteral("Venue Guest"));
        QVERIFY(!sheet.find<LabeledField>(QStringLiteral("wifi-name"))->error());
        // Return in the password field joins just like the button.
        QTest::keyClick(sheet.password(), Qt::Key_Return);
        QVERIFY(sheet.joining());
        finishDemoJoin(rig, sheet);
        QCOMPARE(sheet.result()->text(), QStringLiteral("Quintavellor PRO is on “Venue Guest”."));

        // Cancel hides the form and keeps what was typed.
        sheet.click(QStringLiteral("wifi-other-network"));
        QCOMPARE(sheet.name()->text(), QStringLiteral("Venue Guest"));
        // Without clearing, the key clicks would add to the name kept from the last join.
        sheet.name()->clear();
        QTest::keyClicks(sheet.name(), QStringLiteral("Back room"));
        sheet.click(QStringLiteral("wifi-cancel"));
        QVERIFY(!sheet.shown(QStringLiteral("wifi-form")));
        QCOMPARE(sheet.name()->text(), QStringLiteral("Back room"));
    }

    void theSavedPasswordIsUsedForTheSavedNetwork()
    {
        DemoRig rig;
        Sheet sheet(rig.state, rig.session);
        sheet.join(kStudio, kStudioPassword);
        finishDemoJoin(rig, sheet);
        // Move the pedal off the network, so that joining it again means something.
        static_cast<MockDeviceService &>(rig.pedal()).wifi().set(WifiStatus{});
        // Lets the sheet take in the changed status. The saved network's Join is enabled again
        // because the pedal is no longer on it, while the network itself stays saved.
        ScreenHost::settle();
        QVERIFY(sheet.find(QStringLiteral("wifi-saved-join"))->isEnabled());

        // Picking the saved network offers its stored password.
        sheet.pick(kStudio);
        QVERIFY(sheet.shown(QStringLiteral("wifi-saved-password")));
        QVERIFY(!sheet.shown(QStringLiteral("wifi-password")));
        // Swaps the stored password's notice for an empty choice of typing a new one in the normal
        // field.
        sheet.click(QStringLiteral("wifi-change-password"));
        QVERIFY(sheet.shown(QStringLiteral("wifi-password")));

        // Typing its name with no password switches to the stored one; a password typed first stays.
        sheet.click(QStringLiteral("wifi-other-network"));
        QTest::keyClicks(sheet.name(), kStudio);
        QVERIFY(sheet.shown(QStringLiteral("wifi-saved-password")));
        sheet.click(QStringLiteral("wifi-other-network"));
        sheet.click(QStringLiteral("wifi-change-password"));
        QTest::keyClicks(sheet.password(), QStringLiteral("something"));
        QTest::keyClicks(sheet.name(), kStudio);
        QVERIFY(!sheet.shown(QStringLiteral("wifi-saved-password")));

        // The saved network's Join uses the stored password.
        sheet.click(QStringLiteral("wifi-saved-join"));
        QVERIFY(sheet.joining());
        finishDemoJoin(rig, sheet);
        QCOMPARE(sheet.result()->text(), QStringLiteral("Quintavellor PRO is on “Studio”."));
    }

    void onWifiTheSheetSaysSoAndOffersNoSwitch()
    {
        DemoRig rig;
        // This demo pedal is reached over Wi-Fi, unlike the rig's own session. The task must be
        // started before the clock moves, since connecting waits for connectDelayMs of the rig's
        // time.
        Running<DeviceSessionPtr> connecting = startTask(rig.state.connect(demoPedals().at(1)));
        rig.advance(MockDeviceManager::connectDelayMs + 200);
        // A failed connect becomes a null session, which the next check catches before core is
        // used.
        const DeviceSessionPtr core = connecting.wait(2000).value.value_or(nullptr);
        QVERIFY(core);
        QCOMPARE(core->service->transport(), Transport::wifi);
        Sheet sheet(rig.state, core);
        QVERIFY(sheet.shown(QStringLiteral("wifi-on-wifi-note")));
        QCOMPARE(sheet.find<FitLabel>(QStringLiteral("wifi-status"))->text(), QStringLiteral("On “Studio”"));
        sheet.pick(QStringLiteral("Venue Guest"));
        for (int i = 0; i < 40 && sheet.joining(); ++i)
            rig.advance(100);
        QCOMPARE(sheet.result()->text(), QStringLiteral("Quintavellor CORE is on “Venue Guest”."));
        // The session already runs over Wi-Fi, so success brings no offer to switch, as it does
        // over USB.
        QVERIFY(!sheet.shown(QStringLiteral("wifi-use-wifi-now")));
    }

    void closingWhileJoiningLeavesTheJoinRunning()
    {
        DemoRig rig;
        auto sheet = std::make_unique<Sheet>(rig.state, rig.session);
        sheet->join(kStudio, kStudioPassword);
        QVERIFY(sheet->joining());
        sheet->click(QStringLiteral("wifi-close"));
        QVERIFY(sheet->closed.wait(1000).ok());
        // Runs a fixed 4 seconds instead of watching joining(), which says nothing about the pedal
        // once the sheet is closed.
        for (int i = 0; i < 40; ++i)
            rig.advance(100);
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(rig.pedal().wifi().value(), (WifiStatus{kStudio, WifiState::connected}));
        // The closed sheet took no result.
        const Note *result = sheet->find<Note>(QStringLiteral("wifi-result"));
        // The note may be gone together with the sheet. If it still exists, it must be empty.
        QVERIFY(!result || result->text().isEmpty());
    }

    void scanFailuresAreShownAboveTheList_data()
    {
        QTest::addColumn<bool>("brokenTool");
        QTest::addColumn<QString>("note");
        // A message from the scanner is shown word for word, while a broken tool gets the sheet's
        // general text.
        QTest::newRow("scan message") << false << wifi_text::locationOff();
        QTest::newRow("other failure") << true
                                       << QStringLiteral("Couldn’t list Wi-Fi networks. You can type the name.");
    }

    void scanFailuresAreShownAboveTheList()
    {
        QFETCH(bool, brokenTool);
        QFETCH(QString, note);
        DemoRig rig;
        auto scanner = std::make_shared<FakeWifiScanner>();
        Sheet sheet(rig.state, rig.session, scanner);
        QVERIFY(sheet.tile(kStudio));
        // The first scan has already succeeded, so the list is filled. The sheet shares this
        // scanner, so the change takes effect on its next scan.
        scanner->brokenTool = brokenTool;
        if (!brokenTool)
            scanner->problem = note;
        sheet.click(QStringLiteral("wifi-search-again"));
        // One scan from opening the sheet and one from the click.
        QCOMPARE(scanner->scans, 2);
        QVERIFY(sheet.shown(QStringLiteral("wifi-scan-problem")));
        QCOMPARE(sheet.find<Note>(QStringLiteral("wifi-scan-problem"))->text(), note);
        // The list keeps what the last good scan found; a name can still be typed.
        QVERIFY(sheet.tile(kStudio));
        sheet.click(QStringLiteral("wifi-other-network"));
        QVERIFY(sheet.shown(QStringLiteral("wifi-name")));
    }

    void realPedalJoinsOverTheSimulatedPedal()
    {
        PedalRig rig;
        rig.pedal.engine->wifi().networks.insert(kStudio, kStudioPassword);
        rig.pedal.engine->wifi().stepsToJoin = 1;
        Sheet sheet(rig.state, rig.session);
        // Keeps the event loop running until the check holds, because the saved network may show
        // up only after the sheet has opened.
        QTRY_VERIFY(sheet.shown(QStringLiteral("wifi-saved")));
        QVERIFY(sheet.shown(QStringLiteral("wifi-on-wifi-note")));
        sheet.join(kStudio, kStudioPassword);
        // Each step is one read interval of the service, so it can ask the pedal how the join is
        // going. Settling then lets the answer reach the sheet.
        for (int i = 0; i < 60 && sheet.joining(); ++i) {
            rig.clock.advance(QuintavellorUsbService::joinReadEveryMs);
            LiveSession::settle();
        }
        QCOMPARE(sheet.result()->text(), QStringLiteral("Stage left is on “Studio”."));
        QVERIFY(sheet.password()->text().isEmpty());
        // Checks the pedal as well as the sheet. The value is held as a quoted string, so the
        // quotes belong to the expected bytes.
        QCOMPARE(rig.pedalValue(pedalsim::WifiRadio::namePath), QByteArray("\"Studio\""));
    }

    void realPedalTimesOutThenReportsTheNetwork()
    {
        PedalRig rig;
        // The pedal does not reach the network with the typed password.
        rig.pedal.engine->wifi().networks.insert(kStudio, kStudioPassword);
        Sheet sheet(rig.state, rig.session);
        sheet.join(kStudio, QStringLiteral("kestrel0000"));
        QVERIFY(sheet.joining());
        // Allows many more reads than a successful join needs, because this one ends only when the
        // service stops waiting.
        for (int i = 0; i < 400 && sheet.joining(); ++i) {
            rig.clock.advance(QuintavellorUsbService::joinReadEveryMs);
            LiveSession::settle();
        }
        // The loop also ends when its steps run out, so this makes sure that the join itself has
        // ended.
        QVERIFY(!sheet.joining());
        QCOMPARE(sheet.result()->text(),
                 QStringLiteral("The network settings are saved on the pedal, but it has not connected to “Studio”. "
                                "You can retry without entering the password again."));
        QCOMPARE(sheet.password()->text(), QStringLiteral("kestrel0000"));

        // The network takes that password after all: the pedal's next report turns it into success.
        rig.pedal.engine->wifi().networks.insert(kStudio, QStringLiteral("kestrel0000"));
        // Success is what empties the password field, so the loop uses that as its sign to stop,
        // after at most 20 reads.
        for (int i = 0; i < 20 && !sheet.password()->text().isEmpty(); ++i) {
            // The join is over, so the clock now moves by the interval of the ordinary status
            // reads, which bring the late success.
            rig.clock.advance(QuintavellorUsbService::wifiReadEveryMs);
            LiveSession::settle();
            rig.advance(0);
        }
        QCOMPARE(sheet.result()->text(), QStringLiteral("Stage left is on “Studio”."));
        QVERIFY(sheet.password()->text().isEmpty());
    }
};

// The test class is declared in a .cpp, so the moc output has to be included after it. Without
// that its meta-object is missing and linking fails.
QTEST_MAIN(TestWifiSetup)
#include "tst_wifi_setup.moc"
