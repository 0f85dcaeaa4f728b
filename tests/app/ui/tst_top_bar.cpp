#include "app_state_rigs.h"
#include "screen_host.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/preset_display.h"
#include "ui/top_bar.h"
#include "ui/top_meters.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/plain_text.h"
#include "ui/widgets/slot_codes.h"
#include "ui/widgets/themed_icon.h"

#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QWheelEvent>
#include <QWidgetAction>

using namespace simtest;
using top_bar_detail::DeviceChip;
using top_bar_detail::SessionItem;
using top_bar_detail::TapButton;
using top_bar_detail::VolumeSlider;

namespace {

// Turns the wheel over `widget` by one notch: up when `up`, else down.
void turnWheel(QWidget *widget, bool up)
{
    const QPoint centre = widget->rect().center();
    QWheelEvent wheel(centre, widget->mapToGlobal(centre), QPoint(), QPoint(0, up ? 120 : -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
}

} // namespace

class TestTopBar : public QObject
{
    Q_OBJECT

    // The bar of the demo rig's state in a window `width` wide.
    struct Bar
    {
        explicit Bar(DemoRig &rig, int width = 1280, bool compact = false, TopBar::Actions actions = {})
            : host(rig.state, {width, 300}), bar(host.show(new TopBar(compact, std::move(actions))))
        { }

        template<typename T = QWidget>
        T *find(const QString &key) const
        {
            return host.find<T>(key);
        }
        bool shown(const QString &key) const { return find(key) && find(key)->isVisibleTo(host.window.get()); }

        ScreenHost host;
        TopBar *bar;
    };

private Q_SLOTS:
    void shapeFollowsTheWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("rowHeight");
        QTest::addColumn<bool>("palette");
        QTest::addColumn<bool>("meters");
        QTest::addColumn<bool>("volume");
        QTest::addColumn<bool>("volumeButton");
        QTest::addColumn<bool>("tap");
        QTest::newRow("1149") << 1149 << false << 44 << false << false << true << true << true;
        QTest::newRow("1150") << 1150 << false << 56 << false << true << true << true << true;
        QTest::newRow("1199") << 1199 << false << 56 << false << true << true << true << true;
        QTest::newRow("1200") << 1200 << false << 56 << true << true << true << true << true;
        QTest::newRow("1499") << 1499 << false << 56 << true << true << true << true << true;
        QTest::newRow("1500") << 1500 << false << 56 << true << true << true << false << true;
        QTest::newRow("519") << 519 << false << 44 << false << false << false << true << true;
        QTest::newRow("520") << 520 << false << 44 << false << false << true << true << true;
        QTest::newRow("compact 1600") << 1600 << true << 44 << true << false << true << true << false;
    }

    void shapeFollowsTheWindow()
    {
        QFETCH(int, width);
        QFETCH(bool, compact);
        QFETCH(int, rowHeight);
        QFETCH(bool, palette);
        QFETCH(bool, meters);
        QFETCH(bool, volume);
        QFETCH(bool, volumeButton);
        QFETCH(bool, tap);

        const TopBar::Shape shape = TopBar::shapeFor(width, compact);
        QCOMPARE(shape.firstRowHeight, rowHeight);
        QCOMPARE(shape.palette, palette);
        QCOMPARE(shape.meters, meters);
        QCOMPARE(shape.volume, volume);
        QCOMPARE(shape.volumeCompact, volumeButton);
        QCOMPARE(shape.tap, tap);

        // The bar on screen at that window width.
        DemoRig rig;
        Bar bar(rig, width, compact);
        QCOMPARE(bar.find(QStringLiteral("preset-controls-bar"))->height(), rowHeight);
        QCOMPARE(bar.shown(QStringLiteral("top-palette")), palette);
        QCOMPARE(bar.shown(QStringLiteral("top-input-meters")), meters);
        QCOMPARE(bar.shown(QStringLiteral("top-output-meters")), meters);
        QCOMPARE(bar.shown(QStringLiteral("top-volume")), volume && volumeButton);
        QCOMPARE(bar.shown(QStringLiteral("top-volume-slider")), volume && !volumeButton);
        QCOMPARE(bar.shown(QStringLiteral("top-tap")), tap);
        QVERIFY(bar.shown(QStringLiteral("top-tuner")));
        QVERIFY(bar.shown(QStringLiteral("top-device-chip")));
        QVERIFY(bar.shown(QStringLiteral("preset-display")));
        // The pedal's name shows in the chip only when the bar is not compact.
        QCOMPARE(bar.find<DeviceChip>(QStringLiteral("top-device-chip"))->findChild<FitLabel *>()->isVisibleTo(bar.bar),
                 !compact);

        // Resizing the window follows the steps too.
        bar.host.resize(width < 1150 ? 1600 : 800, 300);
        QCOMPARE(bar.shown(QStringLiteral("top-input-meters")), width < 1150 && !compact);
    }

    void displayShapeFollowsWidthAndTextScale_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("textScale");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<bool>("oneRow");
        QTest::addColumn<bool>("editedMark");
        QTest::addColumn<bool>("colourDot");
        QTest::addColumn<double>("areaHeight");
        QTest::newRow("900") << 900.0 << 1.0 << false << true << true << true << true << 60.0;
        QTest::newRow("899") << 899.0 << 1.0 << false << false << true << true << true << 60.0;
        QTest::newRow("560") << 560.0 << 1.0 << false << false << true << true << true << 60.0;
        QTest::newRow("559") << 559.0 << 1.0 << false << false << false << true << true << 60.0;
        QTest::newRow("scale 1.2 at 1080") << 1080.0 << 1.2 << false << true << true << true << true << 68 * 1.2 - 8;
        QTest::newRow("scale 1.2 at 1079") << 1079.0 << 1.2 << false << false << true << true << true << 68 * 1.2 - 8;
        QTest::newRow("scale 1.2 at 672") << 672.0 << 1.2 << false << false << true << true << true << 68 * 1.2 - 8;
        QTest::newRow("scale 1.2 at 671") << 671.0 << 1.2 << false << false << false << true << true << 68 * 1.2 - 8;
        QTest::newRow("scale below 1 stays 1") << 900.0 << 0.9 << false << true << true << true << true << 60.0;
        QTest::newRow("419") << 419.0 << 1.0 << false << false << false << false << true << 60.0;
        QTest::newRow("319") << 319.0 << 1.0 << false << false << false << false << false << 60.0;
        QTest::newRow("compact") << 1000.0 << 1.0 << true << true << true << true << true << 52.0;
    }

    void displayShapeFollowsWidthAndTextScale()
    {
        QFETCH(double, width);
        QFETCH(double, textScale);
        QFETCH(bool, compact);
        QFETCH(bool, wide);
        QFETCH(bool, oneRow);
        QFETCH(bool, editedMark);
        QFETCH(bool, colourDot);
        QFETCH(double, areaHeight);
        const PresetLcd::Shape shape = PresetLcd::shapeFor(width, textScale, compact);
        QCOMPARE(shape.wide, wide);
        QCOMPARE(shape.oneRow, oneRow);
        QCOMPARE(shape.editedMark, editedMark);
        QCOMPARE(shape.colourDot, colourDot);
        QVERIFY(qFuzzyCompare(shape.areaHeight, areaHeight));
    }

    void displayMarksFollowTheWidth()
    {
        DemoRig rig;
        rig.state.setParam(0, rig.state.block()->params.at(0).min);
        QVERIFY(rig.state.dirty());
        Bar bar(rig, 1280);
        auto *display = bar.find<PresetLcd>(QStringLiteral("preset-display"));
        QVERIFY(bar.shown(QStringLiteral("preset-edited")));
        QCOMPARE(bar.find(QStringLiteral("preset-edited"))->toolTip(),
                 QStringLiteral("The preset differs from the one saved on the pedal"));
        QVERIFY(bar.shown(QStringLiteral("preset-led")));
        display->setFixedWidth(419);
        ScreenHost::settle();
        QVERIFY(!bar.shown(QStringLiteral("preset-edited")));
        QVERIFY(bar.shown(QStringLiteral("preset-led")));
        display->setFixedWidth(319);
        ScreenHost::settle();
        QVERIFY(!bar.shown(QStringLiteral("preset-led")));
    }

    void presetDisplayDrivesTheAppState()
    {
        DemoRig rig;
        int saves = 0;
        Bar bar(rig, 1280, false, {.onSave = [&saves] { ++saves; }});
        AppState &state = rig.state;
        const qint64 first = state.current();
        auto *slot = bar.find<QLabel>(QStringLiteral("current-preset-slot"));
        auto *name = bar.find<FitLabel>(QStringLiteral("current-preset-name"));
        const DeviceInfo info = state.device().info();
        QCOMPARE(slot->text(), slotCodeOf(first, &info));
        QCOMPARE(name->text(), state.preset()->name);

        QTest::mouseClick(bar.find<QPushButton>(QStringLiteral("preset-next")), Qt::LeftButton);
        rig.advance();
        QCOMPARE(state.current(), first + 1);
        QCOMPARE(slot->text(), slotCodeOf(first + 1, &info));
        QCOMPARE(name->text(), state.preset()->name);
        QCOMPARE(name->toolTip(), plainToolTip(slot->text() + QStringLiteral(" · ") + state.preset()->name));
        QTest::mouseClick(bar.find<QPushButton>(QStringLiteral("preset-previous")), Qt::LeftButton);
        rig.advance();
        QCOMPARE(state.current(), first);

        // Compare: only with unsaved edits or while comparing.
        auto *compare = bar.find<QPushButton>(QStringLiteral("preset-compare"));
        auto *save = bar.find<SaveButton>(QStringLiteral("preset-save"));
        QVERIFY(!compare->isEnabled());
        QVERIFY(!save->isDirty());
        state.setParam(0, state.block()->params.at(0).min);
        QVERIFY(compare->isEnabled());
        QVERIFY(save->isDirty());
        QCOMPARE(save->background(), argb(SaveButton::dirtyBackground));
        QCOMPARE(compare->toolTip(), QStringLiteral("Compare with the saved version"));
        QTest::mouseClick(compare, Qt::LeftButton);
        QVERIFY(state.comparing());
        QVERIFY(compare->isChecked());
        QCOMPARE(compare->toolTip(), QStringLiteral("Back to your edits"));
        QTest::mouseClick(compare, Qt::LeftButton);
        QVERIFY(!state.comparing());

        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(saves, 1);
    }

    void compactDisplayHasNoCompare()
    {
        DemoRig rig;
        Bar bar(rig, 1280, true);
        QVERIFY(!bar.shown(QStringLiteral("preset-compare")));
        QVERIFY(!bar.shown(QStringLiteral("top-tap")));
    }

    void metersListenOnlyWhileShown()
    {
        DemoRig rig;
        Observable<Levels> &levels = rig.session->service->levels();
        QVERIFY(!levels.hasListeners());
        Bar bar(rig, 1280);
        QVERIFY(levels.hasListeners());
        bar.host.resize(1149, 300);
        QVERIFY(!bar.shown(QStringLiteral("top-input-meters")));
        QVERIFY(!levels.hasListeners());
        bar.host.resize(1280, 300);
        QVERIFY(levels.hasListeners());
        bar.host.window->hide();
        QVERIFY(!levels.hasListeners());
        bar.host.window->show();
        QVERIFY(levels.hasListeners());
    }

    void metersShowLevelsAndInputClipping()
    {
        DemoRig rig;
        Bar bar(rig, 1280);
        auto *inputs = bar.find<MeterPair>(QStringLiteral("top-input-meters"));
        auto *outputs = bar.find<MeterPair>(QStringLiteral("top-output-meters"));
        // The raw input reaches 0 dB before the digital gain: IN 1 clips though its level is lower.
        rig.session->service->levels().set(
            Levels{.in1 = -6, .in2 = -60, .out1 = 3, .out2 = -30, .rawIn1 = 0.0, .rawIn2 = -20.0, .floor = -60});
        QVERIFY(inputs->upper()->clipping());
        QVERIFY(!inputs->lower()->clipping());
        QVERIFY(!outputs->upper()->clipping());
        QCOMPARE(inputs->upper()->fraction(), 0.9);
        QCOMPARE(inputs->lower()->fraction(), 0.0);
        QCOMPARE(outputs->upper()->fraction(), 1.0);
        QCOMPARE(outputs->lower()->fraction(), 0.5);

        // The lit part grows from the left over fixed colours; the rest is covered.
        MiniMeter *meter = outputs->lower();
        QImage image(meter->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        meter->render(&image);
        const QRectF bar2 = meter->barRect();
        const int y = int(bar2.center().y());
        QCOMPARE(image.pixel(int(bar2.left() + bar2.width() * 0.3), y), QRgb(0xFF7BC46A));
        QCOMPARE(image.pixel(int(bar2.left() + bar2.width() * 0.9), y), themeOf(meter).colors.surfaceContainerHighest);

        const QString tip = topMetersToolTip(rig.session->service->levels().value());
        QVERIFY(tip.startsWith(QStringLiteral("IN 1   -6.0 dB\nIN 2   −∞ dB\nOUT 1  3.0 dB\nOUT 2  -30.0 dB\n")));
        QVERIFY(tip.endsWith(QStringLiteral("Input clipping: reduce the source level.")));
    }

    void tapTempoCountsTheTapsStillNeeded()
    {
        DemoRig rig;
        Bar bar(rig, 1280);
        auto *tap = bar.find<TapButton>(QStringLiteral("top-tap"));
        QCOMPARE(tap->toolTip(), QStringLiteral("Tap at least 4 times"));
        // The button keeps its width, and the tuner beside it its place, while the user counts.
        const QRect tapBox = tap->geometry();
        const QRect tunerBox = bar.find(QStringLiteral("top-tuner"))->geometry();
        const auto unmoved = [&] {
            ScreenHost::settle();
            return tap->geometry() == tapBox && bar.find(QStringLiteral("top-tuner"))->geometry() == tunerBox;
        };
        QStringList shown;
        for (int i = 0; i < 3; ++i) {
            rig.advance(500);
            QTest::mouseClick(tap, Qt::LeftButton);
            shown << tap->valueText();
            QVERIFY2(unmoved(), qPrintable(tap->valueText()));
        }
        QCOMPARE(shown, (QStringList{QStringLiteral("3 more"), QStringLiteral("2 more"), QStringLiteral("1 more")}));
        rig.advance(500);
        QTest::mouseClick(tap, Qt::LeftButton);
        QCOMPARE(tap->valueText(), QStringLiteral("120 BPM"));
        QVERIFY(unmoved());
        rig.state.setBpm(240);
        rig.state.notifyListeners();
        QVERIFY(unmoved());
        // Every value fits its label.
        QCOMPARE(tap->valueText(), QStringLiteral("240 BPM"));
        for (const QLabel *label : tap->findChildren<QLabel *>())
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
    }

    void masterVolume()
    {
        DemoRig rig;
        Bar bar(rig, 1280);
        auto *button = bar.find<QPushButton>(QStringLiteral("top-volume"));
        rig.state.setMasterVolume(0);
        QCOMPARE(button->toolTip(), QStringLiteral("Master volume 0%"));

        // The bottom sheet's slider follows the state; the wheel steps by one within 0..100.
        QTest::mouseClick(button, Qt::LeftButton);
        ScreenHost::settle();
        auto *sheet = bar.find<VolumeSlider>(QStringLiteral("top-volume-sheet-slider"));
        QVERIFY(sheet);
        QCOMPARE(sheet->valueText(), QStringLiteral("0%"));
        turnWheel(sheet->slider(), false);
        QCOMPARE(rig.state.settings().masterVolume, 0);
        turnWheel(sheet->slider(), true);
        QCOMPARE(rig.state.settings().masterVolume, 1);
        QCOMPARE(sheet->valueText(), QStringLiteral("1%"));
        rig.state.setMasterVolume(100);
        QCOMPARE(sheet->slider()->value(), 100);
        turnWheel(sheet->slider(), true);
        QCOMPARE(rig.state.settings().masterVolume, 100);
        turnWheel(sheet->slider(), false);
        QCOMPARE(rig.state.settings().masterVolume, 99);
        // Dragging hands whole numbers to the state.
        sheet->slider()->setValue(42);
        QCOMPARE(rig.state.settings().masterVolume, 42);
        QCOMPARE(button->toolTip(), QStringLiteral("Master volume 42%"));
    }

    void volumeSliderInTheWideBar()
    {
        DemoRig rig;
        Bar bar(rig, 1600);
        auto *slider = bar.find<VolumeSlider>(QStringLiteral("top-volume-slider"));
        // 160 wide in all: the slider, an 8-px gap and the value in a box 38 wide; the icon is outside.
        QCOMPARE(slider->width(), 160);
        QCOMPARE(slider->slider()->width(), 160 - 8 - 38);
        QCOMPARE(slider->findChild<QLabel *>()->width(), 38);
        QCOMPARE(slider->toolTip(), QStringLiteral("Master volume"));
        QVERIFY(slider->slider()->isEnabled());
        // No edits while the session's link is lost.
        rig.session->linkLost = true;
        rig.state.notifyListeners();
        QVERIFY(!slider->slider()->isEnabled());
        turnWheel(slider->slider(), true);
        QCOMPARE(rig.state.settings().masterVolume, 80);
    }

    void chipListsTheSessions()
    {
        DemoRig rig;
        int devicesAsked = 0;
        Bar bar(rig, 1280, false, {.onDevices = [&devicesAsked] { ++devicesAsked; }});
        auto *chip = bar.find<DeviceChip>(QStringLiteral("top-device-chip"));
        QVERIFY(!chip->findChild<QLabel *>()->isVisibleTo(chip));
        QCOMPARE(chip->toolTip(), plainToolTip(QStringLiteral("Quintavellor PRO · USB")));

        Running<DeviceSessionPtr> connecting = startTask(rig.state.connect(demoPedals().at(1)));
        rig.advance(MockDeviceManager::connectDelayMs + 200);
        const DeviceSessionPtr core = connecting.wait(2000).value.value_or(nullptr);
        QVERIFY(core);
        const DeviceSessionPtr pro = rig.session;
        rig.state.switchTo(pro);
        QCOMPARE(chip->findChild<QLabel *>()->text(), QStringLiteral("+1"));
        QVERIFY(chip->findChild<QLabel *>()->isVisibleTo(chip));

        chip->click();
        ScreenHost::settle();
        QMenu *menu = chip->sessionMenu();
        QTRY_VERIFY(menu->isVisible());
        auto *first = menu->findChild<SessionItem *>(QStringLiteral("top-device-menu-session-0"));
        auto *second = menu->findChild<SessionItem *>(QStringLiteral("top-device-menu-session-1"));
        QCOMPARE(first->text(), QStringLiteral("Quintavellor PRO"));
        QVERIFY(first->isSelected());
        QCOMPARE(second->text(), QStringLiteral("Quintavellor CORE"));
        QVERIFY(!second->isSelected());
        QVERIFY(menu->findChild<SessionItem *>(QStringLiteral("top-device-menu-devices")));
        QTest::mouseClick(second, Qt::LeftButton);
        QCOMPARE(rig.state.session, core);
        QVERIFY(!menu->isVisible());
        QVERIFY(chip->toolTip().startsWith(plainToolTip(QStringLiteral("Quintavellor CORE · Wi-Fi · ")).chopped(4)));

        // A press just after the menu closed (the press that closed it) does not open it again.
        rig.advance(DeviceChip::reopenGuardMs - 1);
        chip->click();
        ScreenHost::settle();
        QVERIFY(!menu->isVisible());
        rig.advance(1);
        chip->click();
        ScreenHost::settle();
        QTRY_VERIFY(menu->isVisible());
        QTest::mouseClick(menu->findChild<SessionItem *>(QStringLiteral("top-device-menu-devices")), Qt::LeftButton);
        QCOMPARE(devicesAsked, 1);

        // A second tap on the chip closes the menu.
        rig.advance(DeviceChip::reopenGuardMs);
        chip->click();
        QTRY_VERIFY(menu->isVisible());
        chip->click();
        QVERIFY(!menu->isVisible());
    }

    // The pedal's name shows whole in the chip at every text scale, also after the window grew.
    void chipShowsTheWholeName_data()
    {
        QTest::addColumn<int>("startWidth");
        QTest::addColumn<int>("width");
        QTest::newRow("1280") << 1280 << 1280;
        QTest::newRow("1920") << 1920 << 1920;
        QTest::newRow("1280, then 1920") << 1280 << 1920;
        QTest::newRow("1280, then 2400") << 1280 << 2400;
    }

    void chipShowsTheWholeName()
    {
        QFETCH(int, startWidth);
        QFETCH(int, width);
        DemoRig rig;
        Bar bar(rig, startWidth);
        bar.host.resize(width, 300);
        auto *name = bar.find<DeviceChip>(QStringLiteral("top-device-chip"))->findChild<FitLabel *>();
        QCOMPARE(name->text(), QStringLiteral("Quintavellor PRO"));
        const QFont font = fontFor(name, TextStyles::bodyMedium.withSize(13));
        QVERIFY2(!layOutLines(name->text(), font, name->width(), 1).overflows,
                 qPrintable(QStringLiteral("%1 px for the name").arg(name->width())));
    }

    void weakLinkMarksTheChip()
    {
        DemoRig rig;
        Bar bar(rig, 1280);
        auto *chip = bar.find<DeviceChip>(QStringLiteral("top-device-chip"));
        QVERIFY(!chip->weak());
        rig.session->linkTrouble = true;
        rig.state.notifyListeners();
        QVERIFY(chip->weak());
        QCOMPARE(chip->toolTip(),
                 plainToolTip(QStringLiteral("Quintavellor PRO · USB\nWeak signal: move closer or use USB")));
    }

    void statusWithoutASession()
    {
        FakeClock clock;
        auto *manager = new MockDeviceManager(&clock);
        AppState state(manager, &clock);
        ScreenHost host(state);
        host.show(new TopBar(false, {}));
        auto *status = host.find<FitLabel>(QStringLiteral("top-bar-status"));
        QVERIFY(host.find(QStringLiteral("top-bar-searching"))->isVisible());
        QCOMPARE(host.find(QStringLiteral("top-bar-searching"))->height(), TopBar::barHeightWithoutSession);
        manager->scanning().set(true);
        QCOMPARE(status->text(), QStringLiteral("Looking for pedals…"));
        state.connecting.insert(demoPedals().at(0).key);
        state.notifyListeners();
        QCOMPARE(status->text(), QStringLiteral("Connecting…"));
        state.connecting.clear();
        manager->scanning().set(false);
        QCOMPARE(status->text(), QStringLiteral("No pedal connected"));
        QVERIFY(!host.find(QStringLiteral("preset-controls-bar"))->isVisible());
        state.dispose();
    }

    void editedHintNamesTheChangedPathOnTheRealPedal()
    {
        PedalRig rig;
        QCOMPARE(editedHint(rig.state), QStringLiteral("The preset differs from the one saved on the pedal"));
        rig.state.setParam(0, rig.state.block()->params.at(0).min
                                  + 0.25 * (rig.state.block()->params.at(0).max - rig.state.block()->params.at(0).min));
        rig.advance(500);
        const std::optional<QString> path = rig.service->modifiedPath();
        QVERIFY(path);
        QStringList parts = path->split(u'\\');
        parts.remove(0, 2);
        QCOMPARE(editedHint(rig.state), QStringLiteral("Changed: ") + parts.join(QStringLiteral(" › ")));
        QVERIFY(editedHint(rig.state).contains(QStringLiteral(" › ")));
    }
};

QTEST_MAIN(TestTopBar)
#include "tst_top_bar.moc"
