#include "../screen_host.h"
#include "app_state_rigs.h"
#include "ui/devices/device_card.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/signal_bars.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using namespace simtest;
using device_detail::LiveHint;
using device_detail::PedalGlyph;
using device_detail::TransportChip;
using device_detail::UpdateRow;

class TestDeviceCard : public QObject
{
    Q_OBJECT

    // One card for `info` and its session, in a window `width` wide.
    struct Card
    {
        Card(AppState &state, const DeviceInfo &info, const DeviceSessionPtr &session, int width = 1000)
            : host(state, {width, 600}), card(new DeviceCard)
        {
            host.show(card);
            card->setDevice(info, session);
            ScreenHost::settle();
        }

        template<typename T = QWidget>
        T *find(const QString &key) const
        {
            return card->findChild<T *>(key);
        }
        bool shown(const QString &key) const { return find(key) && find(key)->isVisibleTo(card); }
        QString tag() const
        {
            const Tag *tag = find<Tag>(QStringLiteral("device-tag"));
            return tag ? tag->text() : QString();
        }
        TransportChip *chip(Transport transport) const
        {
            return find<TransportChip>(QStringLiteral("device-chip-") + icon(transport));
        }

        ScreenHost host;
        DeviceCard *card;
    };

    static DeviceSessionPtr connectCore(DemoRig &rig)
    {
        Running<DeviceSessionPtr> connecting = startTask(rig.state.connect(demoPedals().at(1)));
        rig.advance(MockDeviceManager::connectDelayMs + 200);
        return connecting.wait(2000).value.value_or(nullptr);
    }

private Q_SLOTS:
    void describesTheModelAndFirmware_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QString>("description");
        QTest::newRow("silent port") << QStringLiteral("USB seriale (nessuna risposta)") << QStringLiteral("da leggere")
                                     << QStringLiteral(
                                            "USB port · not answering yet (the pedal may still be starting)");
        QTest::newRow("port in use") << QStringLiteral("In uso da un altro programma") << QStringLiteral("—")
                                     << QStringLiteral(
                                            "In use by another program: close Zarvo-Control or Brevado Update");
        QTest::newRow("network pedal") << QStringLiteral("Wi-Fi") << QStringLiteral("da leggere")
                                       << QStringLiteral("Brevado pedal");
        QTest::newRow("radio pedal, no version")
            << QStringLiteral("Bluetooth") << QStringLiteral("?") << QStringLiteral("Brevado pedal");
        QTest::newRow("blanks kept around a version") << QStringLiteral("Quintavellor PRO") << QStringLiteral(" 2.5.3 ")
                                                      << QStringLiteral("Quintavellor PRO · Firmware  2.5.3 ");
        QTest::newRow("blanks alone") << QStringLiteral("Quintavellor CORE") << QStringLiteral("   ")
                                      << QStringLiteral("Quintavellor CORE");
        QTest::newRow("standard model") << QStringLiteral("FALLOWMERE") << QStringLiteral("1.2")
                                        << QStringLiteral("Quintavellor · Firmware 1.2");
    }

    void describesTheModelAndFirmware()
    {
        QFETCH(QString, model);
        QFETCH(QString, firmware);
        QFETCH(QString, description);
        DeviceInfo info;
        info.model = model;
        QCOMPARE(describeDevice(info, firmware), description);
    }

    void foundPedalOffersToConnect()
    {
        DemoRig rig;
        const DeviceInfo core = demoPedals().at(1);
        Card card(rig.state, core, nullptr);
        QCOMPARE(card.tag(), QString());
        QCOMPARE(card.find<QLabel>(QStringLiteral("device-name"))->text(), QStringLiteral("Quintavellor CORE"));
        QCOMPARE(card.find<FitLabel>(QStringLiteral("device-description"))->text(),
                 QStringLiteral("Quintavellor CORE · Firmware 1.0.4"));
        QCOMPARE(card.find<QPushButton>(QStringLiteral("device-connect"))->text(), QStringLiteral("Connect"));
        QVERIFY(!card.shown(QStringLiteral("device-edit")));
        QVERIFY(!card.shown(QStringLiteral("device-disconnect")));
        QVERIFY(!card.shown(QStringLiteral("device-wifi-row")));
        QVERIFY(!card.shown(QStringLiteral("device-update-row")));
        QVERIFY(
            qFuzzyCompare(card.find<PedalGlyph>(QStringLiteral("device-glyph"))->opacity(), PedalGlyph::fadedOpacity));
        QCOMPARE(card.chip(Transport::wifi)->toolTip(), QStringLiteral("Connect with Wi-Fi"));

        // While it connects: "Connecting…", the button and every chip disabled.
        QTest::mouseClick(card.find<QPushButton>(QStringLiteral("device-connect")), Qt::LeftButton);
        card.card->setDevice(core, nullptr);
        QCOMPARE(card.tag(), QStringLiteral("Connecting…"));
        QCOMPARE(card.find<QPushButton>(QStringLiteral("device-connect"))->text(), QStringLiteral("Connecting…"));
        QVERIFY(!card.find<QPushButton>(QStringLiteral("device-connect"))->isEnabled());
        QVERIFY(!card.chip(Transport::wifi)->isEnabled());
        QVERIFY(!card.chip(Transport::bluetooth)->isEnabled());
        rig.advance(MockDeviceManager::connectDelayMs + 200);
        const DeviceSessionPtr session = rig.state.sessionFor(core.key);
        QVERIFY(session);
        QCOMPARE(rig.state.session, session);
        card.card->setDevice(session->service->info(), session);
        QCOMPARE(card.tag(), QStringLiteral("Editing"));
    }

    void aGlyphNeedsNoParent_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("height");
        QTest::newRow("pedal with a picture") << QStringLiteral("Quintavellor PRO") << 60;
        QTest::newRow("drawn pedal") << QStringLiteral("Wi-Fi") << 55;
    }

    void aGlyphNeedsNoParent()
    {
        QFETCH(QString, model);
        QFETCH(int, height);
        // Sized for the window it stands in: on its own, one of the standard size class.
        PedalGlyph glyph(model, true);
        QCOMPARE(glyph.sizeHint().height(), height);
        glyph.resize(glyph.sizeHint());
        QVERIFY(!glyph.grab().isNull());
    }

    void currentAndOtherSessions()
    {
        DemoRig rig;
        const DeviceSessionPtr pro = rig.session;
        const DeviceSessionPtr core = connectCore(rig);
        QVERIFY(core);
        QCOMPARE(rig.state.session, core);

        Card current(rig.state, core->service->info(), core);
        QVERIFY(current.card->isCurrent());
        QCOMPARE(current.tag(), QStringLiteral("Editing"));
        QVERIFY(!current.shown(QStringLiteral("device-edit")));
        QVERIFY(current.shown(QStringLiteral("device-disconnect")));
        QTest::mouseClick(current.card, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(rig.state.session, core);

        Card other(rig.state, pro->service->info(), pro);
        QCOMPARE(other.tag(), QStringLiteral("Connected"));
        QVERIFY(other.shown(QStringLiteral("device-edit")));
        // The whole card switches the edited pedal.
        QTest::mouseClick(other.card, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(rig.state.session, pro);
        other.card->setDevice(pro->service->info(), pro);
        QCOMPARE(other.tag(), QStringLiteral("Editing"));

        // Disconnecting drops the session.
        QTest::mouseClick(other.find<QPushButton>(QStringLiteral("device-disconnect")), Qt::LeftButton);
        QVERIFY(!rig.state.sessionFor(pro->key()));
    }

    void transportChips()
    {
        DemoRig rig;
        DeviceInfo info = demoPedals().at(0);
        info.rssi.remove(Transport::bluetooth);
        Card card(rig.state, info, nullptr);
        TransportChip *usb = card.chip(Transport::usb);
        TransportChip *wifi = card.chip(Transport::wifi);
        TransportChip *bluetooth = card.chip(Transport::bluetooth);
        QVERIFY(!usb->weak());
        QVERIFY(wifi->weak()); // -80 dBm: one bar
        // A radio with no signal reading: no bars, no strength, the weak border.
        QVERIFY(bluetooth->weak());
        QVERIFY(!bluetooth->findChild<SignalBars *>()->isVisibleTo(bluetooth));
        QVERIFY(wifi->findChild<SignalBars *>()->isVisibleTo(wifi));

        // The session's chip shows its live link and is not offered again.
        card.card->setDevice(rig.session->service->info(), rig.session);
        usb = card.chip(Transport::usb);
        QVERIFY(usb->inUse());
        QVERIFY(!usb->isEnabled());
        QCOMPARE(usb->toolTip(), QStringLiteral("In use"));
        QCOMPARE(card.chip(Transport::wifi)->toolTip(), QStringLiteral("Switch to Wi-Fi"));
        QTest::mouseClick(card.chip(Transport::wifi), Qt::LeftButton);
        rig.advance(1000);
        QCOMPARE(rig.session->service->transport(), Transport::wifi);
        card.card->setDevice(rig.session->service->info(), rig.session);
        QVERIFY(card.chip(Transport::wifi)->inUse());
        QCOMPARE(card.chip(Transport::wifi)->quality(), rig.session->service->quality().value());
    }

    void narrowCardsPutTheButtonsBesideTheChips()
    {
        DemoRig rig;
        const DeviceInfo core = demoPedals().at(1);
        Card wide(rig.state, core, nullptr, 800);
        QVERIFY(!wide.card->isNarrow());
        auto *button = wide.find<QPushButton>(QStringLiteral("device-connect"));
        QVERIFY(button->mapTo(wide.card, QPoint()).y() < wide.chip(Transport::wifi)->mapTo(wide.card, QPoint()).y());
        wide.host.resize(560 + 2 * 16 - 1, 600);
        QVERIFY(wide.card->isNarrow());
        QVERIFY(button->mapTo(wide.card, QPoint()).y() >= wide.chip(Transport::wifi)->mapTo(wide.card, QPoint()).y());
        wide.host.resize(800, 600);
        QVERIFY(!wide.card->isNarrow());
    }

    void demoSessionsShowTheWifiRowAndTheWeakLinkHint()
    {
        DemoRig rig;
        Card card(rig.state, rig.session->service->info(), rig.session);
        QVERIFY(card.shown(QStringLiteral("device-wifi-row")));
        QCOMPARE(card.find<LiveHint>(QStringLiteral("device-live-hint"))->text(), QString());
        // Link trouble shows the hint even on a strong link; on USB it names USB.
        rig.session->linkTrouble = true;
        card.card->setDevice(rig.session->service->info(), rig.session);
        QCOMPARE(card.find<LiveHint>(QStringLiteral("device-live-hint"))->text(),
                 QStringLiteral("Weak USB signal. Changes still arrive (they are resent until the pedal confirms), but "
                                "may lag. Move within 1–2 m with nothing metal in between, or use the USB cable."));
    }

    void realPedalsShowNoWifiRow()
    {
        PedalRig rig;
        Card card(rig.state, rig.session->service->info(), rig.session);
        QVERIFY(!card.shown(QStringLiteral("device-wifi-row")));
        QVERIFY(!card.shown(QStringLiteral("device-live-hint")));
        QVERIFY(!card.shown(QStringLiteral("device-update-row")));
        QCOMPARE(card.chip(Transport::wifi)->toolTip(), QStringLiteral("In use"));
    }

    void updateRow()
    {
        DemoRig rig;
        Card found(rig.state, demoPedals().at(0), nullptr);
        QCOMPARE(found.find<UpdateRow>(QStringLiteral("device-update-row"))->text(),
                 QStringLiteral("Firmware 2.3.0 is available. Connect to update."));
        QVERIFY(!found.shown(QStringLiteral("device-update-now")));

        Card card(rig.state, rig.session->service->info(), rig.session);
        QCOMPARE(card.find<UpdateRow>(QStringLiteral("device-update-row"))->text(),
                 QStringLiteral("Firmware 2.3.0 is available."));
        QVERIFY(card.shown(QStringLiteral("device-update-now")));
        QTest::mouseClick(card.find<QPushButton>(QStringLiteral("device-update-now")), Qt::LeftButton);
        QVERIFY(rig.session->firmwareProgress);
        card.card->setDevice(rig.session->service->info(), rig.session);
        QCOMPARE(card.find<UpdateRow>(QStringLiteral("device-update-row"))->text(),
                 QStringLiteral("Updating to 2.3.0… keep the pedal on"));
        QVERIFY(!card.shown(QStringLiteral("device-update-now")));
        QVERIFY(card.card->findChild<QProgressBar *>()->isVisibleTo(card.card));
        for (int i = 0; i < 200 && rig.session->firmwareProgress; ++i)
            rig.advance(200);
        QVERIFY(!rig.session->firmwareProgress);
    }

    void bluetoothSessionsNeverOfferTheUpdate()
    {
        DemoRig rig;
        Running<void> switching = startTask(rig.state.switchTransport(rig.session, Transport::bluetooth));
        rig.advance(1000);
        QVERIFY(switching.wait(2000).ok());
        Card card(rig.state, rig.session->service->info(), rig.session);
        QCOMPARE(card.find<UpdateRow>(QStringLiteral("device-update-row"))->text(),
                 QStringLiteral("Firmware 2.3.0 is available. Use USB or Wi-Fi to update."));
        QVERIFY(!card.shown(QStringLiteral("device-update-now")));
    }
};

QTEST_MAIN(TestDeviceCard)
#include "tst_device_card.moc"
