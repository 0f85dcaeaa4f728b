#include "app_state_rigs.h"
#include "screen_host.h"
#include "services/app_settings.h"
#include "ui/notice_area.h"
#include "ui/widgets/message_host.h"

#include <QLabel>
#include <QPushButton>

using namespace simtest;

namespace {

QStringList keysOf(const NoticeArea &area)
{
    QStringList keys;
    for (const Notice *notice : area.notices())
        keys.append(notice->objectName());
    return keys;
}

const AppRelease release{QStringLiteral("5.1.0"), QStringLiteral("Faster preset loading."), QString()};

} // namespace

class TestNoticeArea : public QObject
{
    Q_OBJECT

    // Switches the demo pedal's session to `transport` and lets the switch finish.
    static void switchDemo(DemoRig &rig, Transport transport)
    {
        Running<void> switching = startTask(rig.state.switchTransport(rig.session, transport));
        rig.advance(1000);
        QVERIFY(switching.wait(2000).ok());
        QCOMPARE(rig.session->service->transport(), transport);
    }

private Q_SLOTS:
    void takesNoRoomWithoutBanners()
    {
        FakeClock clock;
        AppState state(new MockDeviceManager(&clock), &clock);
        ScreenHost host(state);
        NoticeArea *area = host.show(new NoticeArea);
        QVERIFY(area->notices().isEmpty());
        QCOMPARE(area->sizeHint().height(), 0);
        // The welcome frame shows at most the app update and the notice.
        state.manager->appUpdate().set(release);
        state.update([&state] { state.notice = QStringLiteral("Something failed"); });
        QCOMPARE(keysOf(*area),
                 (QStringList{QStringLiteral("notice-app-update"), QStringLiteral("notice-app-notice")}));
        QVERIFY(area->sizeHint().height() > 0);
        state.dispose();
    }

    void bannersComeInTheirOrder()
    {
        DemoRig rig;
        ScreenHost host(rig.state);
        NoticeArea *area = host.show(new NoticeArea);
        QCOMPARE(keysOf(*area), QStringList{QStringLiteral("notice-firmware-available")});
        rig.state.update([&rig] {
            rig.state.notice = QStringLiteral("The tuner did not start: Connection closed");
            rig.session->linkTrouble = true;
        });
        rig.state.manager->appUpdate().set(release);
        QCOMPARE(keysOf(*area),
                 (QStringList{QStringLiteral("notice-app-update"), QStringLiteral("notice-firmware-available"),
                              QStringLiteral("notice-weak-link"), QStringLiteral("notice-app-notice")}));
        const Notice *update = area->notices().first();
        QCOMPARE(update->content().text,
                 QStringLiteral("Brevado 5.1.0 is available (you have 5.0.37). Faster preset loading."));
        QVERIFY(!update->content().warning);
        QVERIFY(area->notices().at(2)->content().warning);
        QVERIFY(area->notices().at(3)->content().warning);
        QCOMPARE(area->notices().at(1)->content().text,
                 QStringLiteral("Firmware 2.3.0 is available for Quintavellor PRO (installed 2.2.6)."));
        // A release's notes come from outside: shown as written.
        QCOMPARE(host.find<QLabel>(QStringLiteral("notice-app-update-text"))->textFormat(), Qt::PlainText);
    }

    void closingSetsTheStatesFlags()
    {
        DemoRig rig;
        ScreenHost host(rig.state);
        NoticeArea *area = host.show(new NoticeArea);
        rig.state.manager->appUpdate().set(release);
        rig.state.update([&rig] { rig.state.notice = QStringLiteral("First failure"); });

        QTest::mouseClick(host.find<QPushButton>(QStringLiteral("notice-app-update-close")), Qt::LeftButton);
        QVERIFY(rig.state.appNoticeClosed);
        QTest::mouseClick(host.find<QPushButton>(QStringLiteral("notice-firmware-available-close")), Qt::LeftButton);
        QVERIFY(rig.session->firmwareNoticeClosed);
        QTest::mouseClick(host.find<QPushButton>(QStringLiteral("notice-app-notice-close")), Qt::LeftButton);
        QVERIFY(!rig.state.notice);
        QVERIFY(area->notices().isEmpty());

        // A new failure brings the notice back.
        rig.state.update([&rig] { rig.state.notice = QStringLiteral("Second failure"); });
        QCOMPARE(keysOf(*area), QStringList{QStringLiteral("notice-app-notice")});
        QCOMPARE(area->notices().first()->content().text, QStringLiteral("Second failure"));
    }

    void downloadWithoutAnAddressNamesTheSite()
    {
        DemoRig rig;
        ScreenHost host(rig.state);
        host.show(new NoticeArea);
        rig.state.manager->appUpdate().set(release);
        QTest::mouseClick(host.find<QPushButton>(QStringLiteral("notice-app-update-download")), Qt::LeftButton);
        QCOMPARE(MessageHost::of(host.frame).currentText(),
                 QStringLiteral("Download it from ") + app_settings::makerHost());
    }

    void firmwareUpdateShowsItsProgress()
    {
        DemoRig rig;
        ScreenHost host(rig.state);
        NoticeArea *area = host.show(new NoticeArea);
        QTest::mouseClick(host.find<QPushButton>(QStringLiteral("notice-firmware-available-update")), Qt::LeftButton);
        QCOMPARE(keysOf(*area), QStringList{QStringLiteral("notice-firmware-updating")});
        const Notice *updating = area->notices().first();
        QCOMPARE(updating->content().text,
                 QStringLiteral("Updating Quintavellor PRO to firmware 2.3.0… Keep it connected."));
        QVERIFY(updating->content().progress);
        QVERIFY(!host.find<QPushButton>(QStringLiteral("notice-firmware-updating-close"))->isVisibleTo(area));
        for (int i = 0; i < 200 && rig.session->firmwareProgress; ++i)
            rig.advance(200);
        QVERIFY(!rig.session->firmwareProgress);
        QVERIFY(rig.session->firmwareNoticeClosed);
        QVERIFY(!keysOf(*area).contains(QStringLiteral("notice-firmware-updating")));
        QVERIFY(!keysOf(*area).contains(QStringLiteral("notice-firmware-available")));
    }

    void updateOverBluetoothOnlyTellsTheUser()
    {
        DemoRig rig;
        switchDemo(rig, Transport::bluetooth);
        ScreenHost host(rig.state);
        NoticeArea *area = host.show(new NoticeArea);
        QTest::mouseClick(host.find<QPushButton>(QStringLiteral("notice-firmware-available-update")), Qt::LeftButton);
        QCOMPARE(MessageHost::of(host.frame).currentText(),
                 QStringLiteral("Connect by USB or Wi-Fi to update the firmware"));
        QVERIFY(!rig.session->firmwareProgress);
        QCOMPARE(keysOf(*area).first(), QStringLiteral("notice-firmware-available"));
    }

    void noFirmwareBannerWhenUpToDate()
    {
        DemoRig rig;
        Running<DeviceSessionPtr> connecting = startTask(rig.state.connect(demoPedals().at(1)));
        rig.advance(MockDeviceManager::connectDelayMs + 200);
        QVERIFY(connecting.wait(2000).value.value_or(nullptr));
        ScreenHost host(rig.state);
        NoticeArea *area = host.show(new NoticeArea);
        QVERIFY(area->notices().isEmpty());
    }

    void weakLinkOffersUsbWhenThePedalHasIt()
    {
        DemoRig rig;
        ScreenHost host(rig.state);
        NoticeArea *area = host.show(new NoticeArea);
        rig.state.update([&rig] { rig.session->linkTrouble = true; });
        // Already on USB: the shorter text, no button.
        QCOMPARE(area->notices().last()->content().text,
                 QStringLiteral("Weak USB signal to Quintavellor PRO: some changes had to be resent. Move closer."));
        QVERIFY(!host.find(QStringLiteral("notice-weak-link-use-usb")));

        switchDemo(rig, Transport::wifi);
        rig.state.update([&rig] { rig.session->linkTrouble = true; });
        QCOMPARE(area->notices().last()->content().text,
                 QStringLiteral("Weak Wi-Fi signal to Quintavellor PRO: some changes had to be resent. Move closer or "
                                "connect by USB."));
        QTest::mouseClick(host.find<QPushButton>(QStringLiteral("notice-weak-link-use-usb")), Qt::LeftButton);
        rig.advance(1000);
        QCOMPARE(rig.session->service->transport(), Transport::usb);
        QVERIFY(!rig.session->linkTrouble);
        QVERIFY(!keysOf(*area).contains(QStringLiteral("notice-weak-link")));
    }

    void lostLinkOfTheRealPedalHasNoClose()
    {
        PedalRig rig;
        ScreenHost host(rig.state);
        NoticeArea *area = host.show(new NoticeArea);
        rig.state.update([&rig] { rig.session->linkLost = true; });
        QCOMPARE(keysOf(*area).first(), QStringLiteral("notice-link-lost"));
        const Notice *lost = area->notices().first();
        QVERIFY(lost->content().warning);
        QVERIFY(!lost->content().onClose);
        QVERIFY(!host.find<QPushButton>(QStringLiteral("notice-link-lost-close"))->isVisibleTo(area));
    }

    void aLostLinkNamesItsCause()
    {
        PedalRig rig;
        ScreenHost host(rig.state);
        NoticeArea *area = host.show(new NoticeArea);
        rig.pedal.engine->addFault(pedalsim::Fault::parse(QStringLiteral("refuse,prefix=write root\\app\\amp")));
        rig.state.setParam(0, 7.0);
        rig.advance(QuintavellorUsbService::writeDelayMs);
        QVERIFY(QTest::qWaitFor([&rig] { return rig.session->linkLost; }));
        const QString cause = QStringLiteral("The pedal returned 0.55 for Gain; the change to 0.7 is not confirmed");
        QCOMPARE(keysOf(*area), QStringList{QStringLiteral("notice-link-lost")});
        QCOMPARE(area->notices().first()->content().text,
                 QStringLiteral("Connection lost (%1). The app reconnects by itself; otherwise reconnect from Devices.")
                     .arg(cause));

        // The lost session goes; its notice stays until the pedal is back or the user closes it.
        rig.advance(AppState::reconnectDelayMs);
        QCOMPARE(keysOf(*area), QStringList{QStringLiteral("notice-app-notice")});
        QCOMPARE(area->notices().first()->content().text,
                 QStringLiteral("Connection lost (%1): reconnecting…").arg(cause));
        QTest::mouseClick(host.find<QPushButton>(QStringLiteral("notice-app-notice-close")), Qt::LeftButton);
        QVERIFY(!rig.state.notice);
        QVERIFY(area->notices().isEmpty());
    }

    void aLockedPedalSaysWhereToUnlockIt()
    {
        PedalRig rig(
            [](pedalsim::PedalTree &tree) { tree.setValue(QStringLiteral("root\\sys\\pwd"), Json("stage42")); });
        ScreenHost host(rig.state);
        NoticeArea *area = host.show(new NoticeArea);
        rig.state.setParam(0, 7.0);
        rig.advance(QuintavellorUsbService::writeDelayMs);
        QVERIFY(QTest::qWaitFor([&rig] { return rig.state.notice.has_value(); }));
        QCOMPARE(keysOf(*area), QStringList{QStringLiteral("notice-app-notice")});
        QCOMPARE(area->notices().first()->content().text,
                 QStringLiteral("The pedal is locked with a password and did not take the change to Gain. Unlock it "
                                "in Settings › Backup and security › Protection."));
        // The knob shows the pedal's value again, and the pedal stays connected.
        QCOMPARE(rig.state.block()->params.at(0).value, 5.5);
        QVERIFY(!rig.session->linkLost);
        QVERIFY(rig.state.canEdit());
    }
};

QTEST_MAIN(TestNoticeArea)
#include "tst_notice_area.moc"
