#include "../screen_host.h"
#include "app_state_rigs.h"
#include "manager_platform.h"
#include "services/quintavellor_usb/quintavellor_manager.h"
#include "ui/devices/device_card.h"
#include "ui/devices/devices_page.h"
#include "ui/top_bar.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/slot_codes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QVBoxLayout>

using namespace simtest;

namespace {

QStringList cardKeys(const DevicesPage &page)
{
    QStringList keys;
    for (const DeviceCard *card : page.cards())
        keys.append(card->info().key);
    return keys;
}

// The root view's state and a page showing it.
struct RealPage
{
    RealPage()
        : state(new QuintavellorUsbManager(typedAddressesOnly(&clock)), &clock),
          host(state),
          page(host.show(new DevicesPage))
    { }
    ~RealPage() { state.dispose(); }

    QuintavellorUsbManager &manager() const { return *static_cast<QuintavellorUsbManager *>(state.manager); }
    // Opens the dialog, types `text` and presses Add.
    void add(const QString &text)
    {
        QTest::mouseClick(host.find<QPushButton>(QStringLiteral("devices-add-by-address")), Qt::LeftButton);
        ScreenHost::settle();
        QTest::keyClicks(host.find<QLineEdit>(QStringLiteral("add-pedal-address-field")), text);
        QTest::mouseClick(host.find<QPushButton>(QStringLiteral("add-pedal-dialog-add")), Qt::LeftButton);
        ScreenHost::settle();
    }

    FakeClock clock;
    AppState state;
    ScreenHost host;
    DevicesPage *page;
};

} // namespace

class TestDevicesPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsTakeEachPedalOnce()
    {
        DemoRig rig;
        DeviceInfo stale = demoPedals().at(0);
        stale.name = QStringLiteral("Stale entry");
        DeviceInfo core = demoPedals().at(1);
        DeviceInfo coreAgain = core;
        coreAgain.name = QStringLiteral("Second entry");
        rig.state.manager->found().set({core, stale, coreAgain});
        const QList<DeviceRow> rows = deviceRows(rig.state);
        QCOMPARE(rows.size(), 2);
        // The session's pedal first, from the session's own information.
        QCOMPARE(rows.at(0).key, rig.session->key());
        QCOMPARE(rows.at(0).session, rig.session);
        QCOMPARE(rows.at(0).info.name, QStringLiteral("Quintavellor PRO"));
        // A key found twice: the first entry.
        QCOMPARE(rows.at(1).info.name, QStringLiteral("Quintavellor CORE"));
        QVERIFY(!rows.at(1).session);

        ScreenHost host(rig.state);
        DevicesPage *page = host.show(new DevicesPage);
        QCOMPARE(cardKeys(*page), (QStringList{rig.session->key(), core.key}));
        // Cards are kept across refreshes, not made again.
        DeviceCard *first = page->cards().first();
        rig.state.notifyListeners();
        QCOMPARE(page->cards().first(), first);
    }

    void searchingThenEmpty()
    {
        FakeClock clock;
        auto *manager = new MockDeviceManager(&clock);
        AppState state(manager, &clock);
        ScreenHost host(state);
        host.show(new DevicesPage);
        manager->scanning().set(true);
        QVERIFY(host.find(QStringLiteral("devices-scanning"))->isVisible());
        QVERIFY(!host.find(QStringLiteral("devices-scan-again"))->isVisible());
        QVERIFY(!host.find(QStringLiteral("devices-empty"))->isVisible());
        manager->scanning().set(false);
        QVERIFY(!host.find(QStringLiteral("devices-scanning"))->isVisible());
        QVERIFY(host.find(QStringLiteral("devices-empty"))->isVisible());
        QTest::mouseClick(host.find<QPushButton>(QStringLiteral("devices-scan-again")), Qt::LeftButton);
        QVERIFY(manager->scanning().value());
        state.dispose();
    }

    void demoPageHasTipsAndTheSimulator()
    {
        DemoRig rig;
        ScreenHost host(rig.state);
        host.show(new DevicesPage);
        QCOMPARE(host.find<QLabel>(QStringLiteral("devices-hint"))->text(),
                 QStringLiteral("Plug in a pedal with USB, or turn on its Wi-Fi or Bluetooth. Pedals on USB connect by "
                                "themselves."));
        QVERIFY(!host.find(QStringLiteral("devices-add-by-address"))->isVisible());
        QVERIFY(!host.find(QStringLiteral("devices-scan-report"))->isVisible());
        QVERIFY(host.find(QStringLiteral("radio-tips"))->isVisible());
        QVERIFY(!host.find(QStringLiteral("radio-tips-list"))->isVisible());
        QTest::mouseClick(host.find<QAbstractButton>(QStringLiteral("radio-tips-toggle")), Qt::LeftButton);
        QVERIFY(host.find(QStringLiteral("radio-tips-list"))->isVisible());
        QVERIFY(host.find(QStringLiteral("simulator"))->isVisible());
        QVERIFY(host.find<QLabel>(QStringLiteral("simulator-stats"))->text().startsWith(QStringLiteral("Link: ")));

        // The simulated pedal acts as if at the pedal; the app state follows its events.
        QTest::mouseClick(host.find<QPushButton>(QStringLiteral("simulator-knob")), Qt::LeftButton);
        QVERIFY(MessageHost::of(host.frame).currentText().startsWith(QStringLiteral("Pedal: ")));
        const qint64 selected = rig.session->clampedSelection();
        const bool wasOn = rig.session->blocks.at(selected).on;
        QTest::mouseClick(host.find<QPushButton>(QStringLiteral("simulator-bypass")), Qt::LeftButton);
        rig.advance(500);
        QCOMPARE(rig.session->blocks.at(selected).on, !wasOn);
        const qint64 preset = rig.state.current();
        QTest::mouseClick(host.find<QPushButton>(QStringLiteral("simulator-footswitch")), Qt::LeftButton);
        rig.advance(500);
        QCOMPARE(rig.state.current(), preset + 1);

        // No blocks: nothing to bypass.
        rig.state.update([&rig] { rig.session->blocks.clear(); });
        QVERIFY(!host.find(QStringLiteral("simulator-bypass"))->isEnabled());

        // Two sessions: the hint says so.
        Running<DeviceSessionPtr> connecting = startTask(rig.state.connect(demoPedals().at(1)));
        rig.advance(MockDeviceManager::connectDelayMs + 200);
        QVERIFY(connecting.wait(2000).value.value_or(nullptr));
        QCOMPARE(host.find<QLabel>(QStringLiteral("devices-hint"))->text(),
                 QStringLiteral("Several pedals are connected. Pick the one to edit; the others stay connected."));
    }

    void realPedalsPageHasNoTipsNorSimulator()
    {
        RealPage real;
        QCOMPARE(real.host.find<QLabel>(QStringLiteral("devices-hint"))->text(),
                 QStringLiteral("Connect the pedal with a USB data cable, or turn on its Bluetooth, or put it on the "
                                "same Wi-Fi network: pedals appear by themselves. Close Zarvo-Control and Brevado "
                                "Update first."));
        QVERIFY(real.host.find(QStringLiteral("devices-add-by-address"))->isVisible());
        QVERIFY(!real.host.find(QStringLiteral("radio-tips"))->isVisible());
        QVERIFY(!real.host.find(QStringLiteral("simulator"))->isVisible());
    }

    void addressesAreCheckedBeforeTheyAreAdded_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("empty") << QString();
        QTest::newRow("last part 300") << QStringLiteral("192.168.1.300");
        QTest::newRow("slash") << QStringLiteral("192.168.1.5/24");
        QTest::newRow("blank inside") << QStringLiteral("192.168 .1.5");
        QTest::newRow("bad port") << QStringLiteral("192.168.1.5:99999");
    }

    void addressesAreCheckedBeforeTheyAreAdded()
    {
        QFETCH(QString, typed);
        RealPage real;
        real.add(typed);
        auto *field = real.host.find<LabeledField>(QStringLiteral("add-pedal-address"));
        QVERIFY(field);
        QCOMPARE(field->error(), QStringLiteral("Enter an address like 192.168.1.50"));
        QVERIFY(ModalHost::of(real.host.frame).isOpen());
        // Editing does not clear the error; cancelling adds nothing.
        QTest::keyClicks(field->field(), QStringLiteral("1"));
        QCOMPARE(field->error(), QStringLiteral("Enter an address like 192.168.1.50"));
        QTest::mouseClick(real.host.find<QPushButton>(QStringLiteral("add-pedal-dialog-cancel")), Qt::LeftButton);
        ScreenHost::settle();
        QVERIFY(!ModalHost::of(real.host.frame).isOpen());
        QVERIFY(real.manager().found().value().isEmpty());
    }

    void aTrimmedAddressIsHandedToTheFinder()
    {
        // A pedal that takes the connection and never answers: the page is left connecting.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        const QString address = QStringLiteral("127.0.0.1:") + QString::number(silent.serverPort());
        RealPage real;
        real.add(QStringLiteral("  ") + address + QStringLiteral("  "));
        QVERIFY(!ModalHost::of(real.host.frame).isOpen());
        QTRY_VERIFY(!real.manager().found().value().isEmpty());
        QCOMPARE(real.manager().found().value().first().key, QStringLiteral("wifi:") + address);
        QCOMPARE(cardKeys(*real.page), QStringList{QStringLiteral("wifi:") + address});
        QCOMPARE(real.page->cards().first()->findChild<FitLabel *>(QStringLiteral("device-description"))->text(),
                 QStringLiteral("Brevado pedal"));
    }

    void aPedalAddedByAddressConnectsAndTheTopBarShowsItsPreset()
    {
        NetworkPedal pedal;
        RealPage real;
        auto *bar = new TopBar(false, {});
        static_cast<QVBoxLayout *>(real.host.frame->layout())->insertWidget(0, bar);
        ScreenHost::settle();
        QVERIFY(real.host.find(QStringLiteral("top-bar-searching"))->isVisible());

        // Enter, the field's submit key, adds too.
        QTest::mouseClick(real.host.find<QPushButton>(QStringLiteral("devices-add-by-address")), Qt::LeftButton);
        ScreenHost::settle();
        auto *field = real.host.find<QLineEdit>(QStringLiteral("add-pedal-address-field"));
        QTest::keyClicks(field, QStringLiteral("127.0.0.1:") + QString::number(pedal.port()));
        QTest::keyClick(field, Qt::Key_Return);
        ScreenHost::settle();
        QVERIFY(!ModalHost::of(real.host.frame).isOpen());

        // Found, then connected by itself (no other session), shown as the edited pedal.
        QTRY_VERIFY_WITH_TIMEOUT(real.state.session != nullptr, 20000);
        const QString key = QStringLiteral("wifi:127.0.0.1:") + QString::number(pedal.port());
        QCOMPARE(real.state.session->key(), key);
        QTRY_COMPARE(cardKeys(*real.page), QStringList{key});
        DeviceCard *card = real.page->cards().first();
        QVERIFY(card->isCurrent());
        QCOMPARE(card->findChild<Tag *>(QStringLiteral("device-tag"))->text(), QStringLiteral("Editing"));

        // The top bar shows its preset and its meters, which listen to the pedal.
        QVERIFY(real.host.find(QStringLiteral("preset-controls-bar"))->isVisible());
        const DeviceInfo info = real.state.device().info();
        QCOMPARE(real.host.find<QLabel>(QStringLiteral("current-preset-slot"))->text(),
                 slotCodeOf(real.state.current(), &info));
        QVERIFY(!real.state.preset()->name.isEmpty());
        QCOMPARE(real.host.find<FitLabel>(QStringLiteral("current-preset-name"))->text(), real.state.preset()->name);
        QVERIFY(real.host.find(QStringLiteral("top-input-meters"))->isVisible());
        QVERIFY(real.state.device().levels().hasListeners());
    }

    void aFailedConnectionIsTold()
    {
        RealPage real;
        // Nothing listens at this address: the automatic attempt fails quietly, the user's loudly.
        real.add(QStringLiteral("127.0.0.1:1"));
        QTRY_COMPARE(cardKeys(*real.page), QStringList{QStringLiteral("wifi:127.0.0.1:1")});
        QTRY_VERIFY_WITH_TIMEOUT(real.state.connecting.isEmpty(), 20000);
        QCOMPARE(MessageHost::of(real.host.frame).currentText(), QString());
        QTest::mouseClick(real.page->cards().first()->findChild<QPushButton *>(QStringLiteral("device-connect")),
                          Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(MessageHost::of(real.host.frame).currentText(),
                                  QStringLiteral("Check that the pedal is on, then try connecting again."), 20000);
        QVERIFY(!real.state.session);
    }
};

QTEST_MAIN(TestDevicesPage)
#include "tst_devices_page.moc"
