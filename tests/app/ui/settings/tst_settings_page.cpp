/*
 * Drives the settings page of a demo pedal with clicks, edits and emitted signals, then compares
 * the app state, the pedal's link and the widgets with what is expected. The usual path is that a
 * test builds a DemoRig, puts any special starting state into it, opens a Screen on its state,
 * acts on widgets found by key and settles before it reads the result. Time moves through the rig:
 * learning, the backup, the firmware update and the switch of transport go on when a test calls
 * advance. Functions ending in _data supply the rows for the test of the same name, often the
 * values on both sides of a limit.
 */
#include "app_state_rigs.h"
#include "../screen_host.h"
#include "ui/settings/demo_controllers_section.h"
#include "ui/settings/demo_pedal_sections.h"
#include "ui/settings/demo_playing_sections.h"
#include "ui/settings/settings_blocks.h"
#include "ui/settings/settings_page.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/led_dot.h"
#include "ui/widgets/level_meter.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/segmented_button.h"
#include "ui/widgets/switch_button.h"
#include "ui/widgets/value_slider.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

using namespace simtest;

namespace {

// The settings a test can change, as "field=value" texts.
QMap<QString, QString> fieldsOf(const DeviceSettings &s)
{
    // Plain texts let settings of different types share one map, which a test can compare whole
    // after taking out a single key. A setting that is not listed here takes no part in those
    // comparisons.
    const auto on = [](bool value) { return value ? QStringLiteral("on") : QStringLiteral("off"); };
    return {
        {"tunerShown", on(s.tunerShown)},
        {"tunerRef", QString::number(s.tunerRef)},
        {"humFilter", QString::number(s.humFilter)},
        {"tempo", QString::number(s.tempo)},
        {"midiChannel", QString::number(s.midiChannel)},
        {"midiClock", on(s.midiClock)},
        {"programChange", on(s.programChange)},
        {"knobTargets", s.knobTargets.join(QLatin1Char('|'))},
        {"instantSwitch", on(s.instantSwitch)},
        {"input1Gain", QString::number(s.input1Gain)},
        {"input2Gain", QString::number(s.input2Gain)},
        {"masterVolume", QString::number(s.masterVolume)},
        {"groundLift", on(s.groundLift)},
        {"monoHeadphones", on(s.monoHeadphones)},
        {"screenColor", QString::number(s.screenColor, 16)},
        {"peakMeters", on(s.peakMeters)},
        {"encoderUp", on(s.encoderUp)},
        {"usbAudio", on(s.usbAudio)},
        {"locked", on(s.locked)},
        {"pedalName", s.pedalName},
        {"nickname", s.nickname},
        {"ownerName", s.ownerName},
        {"expressionHeel", QString::number(s.expressionHeel)},
        {"expressionToe", QString::number(s.expressionToe)},
    };
}

} // namespace

// The helpers come first, and every private slot below them is a test or the data for one. Tests
// that need a pedal build their own rig, so a setting changed in one is not carried into the next
// through the rig.
class TestSettingsPage : public QObject
{
    Q_OBJECT

    // The demo pedal's settings page in a window of the given size.
    struct Screen
    {
        // The page is made in the body because the host must exist before it can show anything.
        // Tests declare the rig before the Screen, so the Screen is destroyed first and the state
        // outlives it.
        Screen(AppState &state, QSize size = {1280, 800}) : host(state, size) { page = host.show(new SettingsPage); }

        // Returns a widget that is certain to exist, so callers use the result without a null
        // check. A test that expects a widget to be absent has to ask host.find instead, because a
        // miss here ends the whole run.
        template<typename T = QWidget>
        T *find(const QString &key) const
        {
            T *found = host.find<T>(key);
            // QVERIFY cannot be used here: on failure it returns without a value, and this
            // function must return a pointer. qFatal stops the program and names the missing key.
            if (!found)
                qFatal("no %s", qPrintable(key));
            return found;
        }
        // Shows a section, as a tap on its row does.
        void open(SettingsSection section)
        {
            // Goes straight to the page instead of clicking the row, so it works without the list
            // being in view. The settle afterwards lets the new section's widgets be in place
            // before a test looks them up.
            page->pick(section);
            ScreenHost::settle();
        }
        // Read from the host's frame, where the page's short messages such as "Password set" end
        // up.
        QString message() const { return MessageHost::of(host.frame).currentText(); }

        ScreenHost host;
        SettingsPage *page;
    };

    // A segment of a segmented choice, pressed.
    static void chooseSegment(Screen &screen, const QString &key, int index)
    {
        // Segments are named after their control plus a position counted from 0, so index 2 of
        // "setting-hum-filter" is the button "setting-hum-filter-2".
        QTest::mouseClick(screen.find<QPushButton>(key + QStringLiteral("-%1").arg(index)), Qt::LeftButton);
        ScreenHost::settle();
    }

    // An edit that leaves `text` in the field, as typing or pasting it does.
    static void type(LabeledField *field, const QString &text)
    {
        // The whole text is replaced in one step, so a handler sees the final text once and no
        // half-typed states.
        field->field()->setText(text);
        // QLineEdit sends textEdited only for a user's edits, not for setText, so the signal is
        // sent by hand. Without it, code that listens for edits would not hear of the new text.
        Q_EMIT field->field()->textEdited(text);
        ScreenHost::settle();
    }

private Q_SLOTS:
    void layoutByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("twoPanes");
        // 900 is the narrowest width with two panes and 899 the widest with one column, so moving
        // the limit by a single pixel fails a row.
        QTest::newRow("1280") << 1280 << true;
        QTest::newRow("900") << 900 << true;
        QTest::newRow("899") << 899 << false;
        QTest::newRow("420") << 420 << false;
    }

    void layoutByWidth()
    {
        // QFETCH finds a column by the variable's name and type, so both must match what the _data
        // function declared.
        QFETCH(int, width);
        QFETCH(bool, twoPanes);
        // The rule is checked first as a plain function of the width, then on a real page below,
        // so a failure tells whether the rule or the page is at fault.
        QCOMPARE(SettingsPage::twoPanes(width), twoPanes);
        DemoRig rig;
        Screen screen(rig.state, {width, 800});
        // The page has to fill the window exactly, or the width in the data row would not be the
        // width the page decides by.
        QCOMPARE(screen.page->width(), width);
        QCOMPARE(screen.page->showsTwoPanes(), twoPanes);
        SectionList *list = screen.page->list();
        QCOMPARE(list->findChildren<SectionLabel *>().size(), 3);
        QStringList captions;
        for (SectionLabel *caption : list->findChildren<SectionLabel *>())
            captions.append(caption->text());
        QCOMPARE(captions, QStringList({"Playing", "Sound", "Your pedal"}));
        QStringList titles;
        // A chevron marks a row that leads to another page, so it belongs to the one-column
        // layout. A checked row marks what the detail pane shows, so with one column no row is
        // checked, and with two only the tuner is, the section a new page starts on.
        for (SectionRow *row : list->rows()) {
            titles.append(row->text());
            QCOMPARE(row->hasChevron(), !twoPanes);
            QCOMPARE(row->isChecked(), twoPanes && row->section() == SettingsSection::tuner);
        }
        QCOMPARE(titles, QStringList({"Tuner", "Tempo and MIDI", "Footswitches and knobs",
                                      "Expression and MIDI control", "Inputs and outputs", "About this pedal",
                                      "Connection", "Appearance", "Backup and reset"}));
        if (twoPanes) {
            // The list pane keeps its fixed width at 900 as well as at 1280, so the detail pane
            // takes up the difference.
            QCOMPARE(screen.find(QStringLiteral("settings-list-pane"))->width(), SettingsPage::listPaneWidth);
            QCOMPARE(screen.page->detail()->section(), SettingsSection::tuner);
            QCOMPARE(screen.find<QLabel>(QStringLiteral("settings-heading"))->text(), QStringLiteral("Tuner"));
        } else {
            // With one column there is no detail pane at all, so detail() is null and must be
            // tested before use.
            QVERIFY(!screen.page->detail());
        }
    }

    void pickingASection_data()
    {
        QTest::addColumn<int>("width");
        // The two widths lie on either side of the layout limit, so the same click is tried in
        // both layouts.
        QTest::newRow("two panes") << 900;
        QTest::newRow("one column") << 899;
    }

    void pickingASection()
    {
        QFETCH(int, width);
        DemoRig rig;
        Screen screen(rig.state, {width, 800});
        // The section's enum value is used as the row's position, which holds only while the list
        // shows its rows in the order of the enum.
        SectionRow *row = screen.page->list()->rows().at(int(SettingsSection::connection));
        QTest::mouseClick(row, Qt::LeftButton);
        ScreenHost::settle();
        if (screen.page->showsTwoPanes()) {
            QCOMPARE(screen.page->selected(), SettingsSection::connection);
            QVERIFY(row->isChecked());
            QCOMPARE(screen.page->detail()->section(), SettingsSection::connection);
            QCOMPARE(screen.find<QLabel>(QStringLiteral("settings-heading"))->text(), row->text());
            QVERIFY(!screen.page->pushed());
        } else {
            // With one column a tap does not change the selected section: it stays on the tuner
            // while the tapped section is shown as a pushed page.
            QCOMPARE(screen.page->selected(), SettingsSection::tuner);
            QVERIFY(screen.page->pushed() && screen.page->pushed()->isVisible());
            QCOMPARE(screen.find<QLabel>(QStringLiteral("settings-pushed-title"))->text(), row->text());
            // The pushed page has its own title next to the back button, so the section must not
            // repeat it as a heading. The search uses findChild directly because Screen::find
            // would stop the run on a miss.
            QVERIFY(!screen.page->pushed()->findChild<QLabel *>(QStringLiteral("settings-heading")));
            QVERIFY(screen.page->pushed()->findChild<QWidget *>(QStringLiteral("settings-section-connection-content")));
            QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("settings-back")), Qt::LeftButton);
            ScreenHost::settle();
            // Going back removes the pushed page, so pushed() is null again, and the list beneath
            // it returns to view.
            QVERIFY(!screen.page->pushed());
            QVERIFY(screen.page->list()->isVisible());
        }
    }

    void narrowingShowsTheListAlone()
    {
        DemoRig rig;
        Screen screen(rig.state, {1280, 800});
        screen.open(SettingsSection::appearance);
        screen.host.resize(800);
        // Narrowing does not turn the open section into a pushed page: detail() and pushed() are
        // both null, which leaves the list.
        QVERIFY(!screen.page->showsTwoPanes());
        QVERIFY(!screen.page->detail());
        QVERIFY(!screen.page->pushed());
        screen.host.resize(1280);
        // The choice outlives the time without a detail pane, so widening brings back Appearance
        // and not the tuner a new page starts on.
        QCOMPARE(screen.page->detail()->section(), SettingsSection::appearance);
        QVERIFY(screen.page->list()->rows().at(int(SettingsSection::appearance))->isChecked());
    }

    void contentIsAtMost760Wide()
    {
        DemoRig rig;
        Screen screen(rig.state, {2400, 800});
        // Makes sure the pane is much wider than the content may be. Otherwise the next check
        // could pass merely because the pane itself was narrow.
        QVERIFY(screen.page->detail()->width() > 1200);
        QCOMPARE(screen.page->detail()->content()->width(), SettingsDetail::maxContentWidth);
    }

    void rowsPlaceTheirControlByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("beside");
        // 520 is the narrowest row that keeps its control beside the title, and 519 already moves
        // it below.
        QTest::newRow("520") << 520 << true;
        QTest::newRow("519") << 519 << false;
        QTest::newRow("300") << 300 << false;
    }

    void rowsPlaceTheirControlByWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, beside);
        QCOMPARE(SettingsRow::sideBySide(width), beside);
        DemoRig rig;
        ScreenHost host(rig.state, {width, 400});
        auto *wide = new QPushButton(QStringLiteral("A control far wider than the narrow row it sits in"));
        // 600 is more than even the widest row tested, 520, so the control never fits. The
        // placement must therefore follow the row's width alone, and the row must not grow to make
        // room for the control.
        wide->setMinimumWidth(600);
        auto *row = host.show(new SettingsRow(QStringLiteral("Title"), QStringLiteral("Subtitle"), wide));
        QCOMPARE(row->width(), width);
        QCOMPARE(row->controlBeside(), beside);
        // Beside the title, or below it in a strip that scrolls sideways.
        QCOMPARE(wide->parentWidget() == row, beside);
        // The scroll area is looked up and used in both layouts, so the row has to keep it as a
        // child and hide it while the control is beside the title.
        QCOMPARE(row->findChild<QScrollArea *>()->isVisible(), !beside);
        // Widened, the control comes back beside the title.
        host.resize(900, 400);
        // Starting from 519 or 300 the control must leave the strip and become a direct child of
        // the row again. Starting from 520 it was beside the title already and must stay there.
        QVERIFY(row->controlBeside());
        QCOMPARE(wide->parentWidget(), row);
        QVERIFY(wide->isVisible());
        QVERIFY(!row->findChild<QScrollArea *>()->isVisible());
    }

    void eachSettingReachesTheDemoPedal_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("key");
        // The "how" column is a small command: "click" alone, or "menu", "segment", "slide" or
        // "type" followed by a space and an argument. The field and value columns name an entry of
        // fieldsOf and its expected text.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        const auto row = [](const char *name, SettingsSection section, const char *key, const char *how,
                            const char *field, const char *value) {
            // The texts go through fromUtf8 because some, such as "Amp · Gain", hold characters
            // outside ASCII. The section is stored as an int and cast back by the test.
            QTest::newRow(name) << int(section) << QString::fromUtf8(key) << QString::fromUtf8(how)
                                << QString::fromUtf8(field) << QString::fromUtf8(value);
        };
        using S = SettingsSection;
        row("tuner shown", S::tuner, "setting-tuner-shown", "click", "tunerShown", "off");
        // The menu has 9 entries that start at 432 Hz and go up in steps of 2, so entry 5 is 432 +
        // 5 * 2 = 442.
        row("tuner reference", S::tuner, "setting-tuner-ref", "menu 5", "tunerRef", "442");
        // An index of -1 stands for no entry, and the reference must then stay at 440 rather than
        // be worked out from the index.
        row("tuner reference, no choice", S::tuner, "setting-tuner-ref", "menu -1", "tunerRef", "440");
        row("hum filter", S::tuner, "setting-hum-filter", "segment 2", "humFilter", "60");
        // The slider reports fractions but the setting is a whole number, so 119.5 is stored as
        // 120. The two rows after it check that both ends, 30 and 240, are accepted unchanged.
        row("tempo rounded", S::tempo, "setting-tempo", "slide 119.5", "tempo", "120");
        row("tempo lowest", S::tempo, "setting-tempo", "slide 30", "tempo", "30");
        row("tempo highest", S::tempo, "setting-tempo", "slide 240", "tempo", "240");
        // MIDI addresses count from 0, so the menu's index and the stored number are the same.
        row("MIDI address", S::tempo, "setting-midi-channel", "menu 15", "midiChannel", "15");
        row("MIDI clock", S::tempo, "setting-midi-clock", "click", "midiClock", "off");
        row("program change", S::tempo, "setting-program-change", "click", "programChange", "off");
        // The expected text holds the targets of all four knobs, so a choice stored for the wrong
        // knob fails as well as a wrong choice.
        row("knob 2", S::footswitches, "setting-knob-2", "menu 7", "knobTargets",
            "Amp · Gain|Reverb · Mix|Amp · Mid|Amp · Treble");
        row("instant switch", S::footswitches, "setting-instant-switch", "click", "instantSwitch", "off");
        // 5.4 rounds down to 5, while 99.5 for the master volume below rounds up to 100.
        row("input gain", S::io, "setting-input-gain", "slide 5.4", "input1Gain", "5");
        row("input 2 gain", S::io, "setting-input2-gain", "slide -15", "input2Gain", "-15");
        row("master volume", S::io, "setting-master-volume", "slide 99.5", "masterVolume", "100");
        row("ground lift", S::io, "setting-ground-lift", "click", "groundLift", "on");
        row("headphones", S::io, "setting-headphones", "segment 1", "monoHeadphones", "on");
        row("pedal name", S::device, "setting-pedal-name", "type Stage Rig 2", "pedalName", "Stage Rig 2");
        // Nothing follows the space, so the argument is an empty text and the nickname is cleared.
        row("nickname cleared", S::device, "setting-nickname", "type ", "nickname", "");
        row("owner name", S::device, "setting-owner-name", "type Sam", "ownerName", "Sam");
        row("lock", S::device, "setting-lock", "click", "locked", "on");
        row("USB mode", S::connection, "setting-usb-mode", "segment 1", "usbAudio", "on");
        // fieldsOf writes colours in base 16 with the alpha byte in front, so the ff at the start
        // means fully opaque.
        row("screen colour", S::appearance, "setting-screen-color-3", "click", "screenColor", "ff7f77dd");
        row("meters", S::appearance, "setting-meters", "segment 1", "peakMeters", "off");
        row("encoder", S::appearance, "setting-encoder", "segment 1", "encoderUp", "off");
    }

    void eachSettingReachesTheDemoPedal()
    {
        QFETCH(int, section);
        QFETCH(QString, key);
        QFETCH(QString, how);
        QFETCH(QString, field);
        QFETCH(QString, value);
        DemoRig rig;
        Screen screen(rig.state);
        screen.open(SettingsSection(section));
        rig.advance(500);
        // Counted after 500 ms of rig time, so confirmations that came while the screen was being
        // opened are not taken for later ones.
        const qint64 confirmedBefore = rig.pedal().linkStats().confirmed;
        // Takes everything after the first space, so "type Stage Rig 2" gives "Stage Rig 2" with
        // its inner spaces kept, and "click" gives an empty text.
        const QString argument = how.section(QLatin1Char(' '), 1);
        if (how == QStringLiteral("click")) {
            QTest::mouseClick(screen.find(key), Qt::LeftButton);
        } else if (how.startsWith(QStringLiteral("menu"))) {
            // The signal is sent directly, without opening the popup. That also makes it possible
            // to send -1, which no click on an entry could produce.
            Q_EMIT screen.find<QComboBox>(key)->activated(argument.toInt());
        } else if (how.startsWith(QStringLiteral("segment"))) {
            chooseSegment(screen, key, argument.toInt());
        } else if (how.startsWith(QStringLiteral("slide"))) {
            // Sending the signal gives the page an exact value such as 119.5, which a mouse drag
            // could not be relied on to hit.
            Q_EMIT screen.find<ValueSlider>(key)->changed(argument.toDouble());
        } else if (how.startsWith(QStringLiteral("type"))) {
            type(screen.find<LabeledField>(key), argument);
        }
        ScreenHost::settle();
        QCOMPARE(fieldsOf(rig.state.settings()).value(field), value);
        // The demo pedal keeps no settings of its own: it is told of each change over its link.
        rig.advance(500);
        const LinkStats &link = rig.pedal().linkStats();
        QVERIFY(link.confirmed > confirmedBefore);
        // The other settings stay as they were.
        QMap<QString, QString> others = fieldsOf(rig.state.settings());
        // The rig must start from default settings for this to work. With the changed field
        // removed from both maps, any other difference means that the control wrote to more than
        // its own setting.
        QMap<QString, QString> defaults = fieldsOf(DeviceSettings());
        others.remove(field);
        defaults.remove(field);
        QCOMPARE(others, defaults);
    }

    void theControlsShowTheSettings()
    {
        DemoRig rig;
        // The settings are changed before the page exists, so the controls must read them when
        // they are built, not just react to later changes.
        rig.state.updateSettings([](DeviceSettings &s) {
            s.tunerRef = 446;
            s.humFilter = 50;
            s.tempo = 97;
            s.input1Gain = 5;
            s.input2Gain = 0;
            s.screenColor = 0xFF123456;
        });
        Screen screen(rig.state);
        QComboBox *reference = screen.find<QComboBox>(QStringLiteral("setting-tuner-ref"));
        QCOMPARE(reference->count(), 9);
        QCOMPARE(reference->itemText(0), QStringLiteral("A = 432 Hz"));
        QCOMPARE(reference->currentText(), QStringLiteral("A = 446 Hz"));
        // Segment 1 of the hum filter stands for 50, and segment 2 for 60, as the data rows above
        // show.
        QVERIFY(screen.find<QPushButton>(QStringLiteral("setting-hum-filter-1"))->isChecked());
        screen.open(SettingsSection::tempo);
        auto *tempo = screen.find<ValueSlider>(QStringLiteral("setting-tempo"));
        // The text of the value is taken from the slider's accessible description if it has one,
        // otherwise from the last label in the slider widget.
        QCOMPARE(tempo->slider()->accessibleDescription().isEmpty() ? tempo->findChildren<QLabel *>().last()->text()
                                                                    : tempo->slider()->accessibleDescription(),
                 QStringLiteral("97 BPM"));
        auto *channel = screen.find<QComboBox>(QStringLiteral("setting-midi-channel"));
        QCOMPARE(channel->itemText(0), QStringLiteral("0"));
        QCOMPARE(channel->itemText(15), QStringLiteral("15"));
        screen.open(SettingsSection::io);
        // A gain above zero is shown with a plus sign, while zero, checked next, has no sign.
        QCOMPARE(
            screen.find<ValueSlider>(QStringLiteral("setting-input-gain"))->findChildren<QLabel *>().last()->text(),
            QStringLiteral("+5 dB"));
        QCOMPARE(
            screen.find<ValueSlider>(QStringLiteral("setting-input2-gain"))->findChildren<QLabel *>().last()->text(),
            QStringLiteral("0 dB"));
        // The meters follow the readings.
        Levels levels;
        levels.in1 = -12;
        // A level of -60 is shown as "-inf dB" and not as a number, whereas -12 on the input keeps
        // its value.
        levels.out1 = -60;
        rig.pedal().levels().set(levels);
        ScreenHost::settle();
        QCOMPARE(screen.find<LevelMeter>(QStringLiteral("setting-input-meter"))->valueText(), QStringLiteral("-12 dB"));
        QCOMPARE(screen.find<LevelMeter>(QStringLiteral("setting-output-left"))->valueText(),
                 QStringLiteral("-inf dB"));
        screen.open(SettingsSection::appearance);
        // 0xFF123456 is not the colour of any of the eight swatches, so none may be checked, not
        // even the nearest one.
        for (int i = 0; i < 8; ++i)
            QVERIFY(!screen.find<ColorSwatchButton>(QStringLiteral("setting-screen-color-%1").arg(i))->isChecked());
        // This change comes while the section is open, so the swatches must follow the state. The
        // colour belongs to swatch 4, and the loop also checks that the other seven stay
        // unchecked.
        rig.state.updateSettings([](DeviceSettings &s) { s.screenColor = 0xFF1D9E75; });
        ScreenHost::settle();
        for (int i = 0; i < 8; ++i)
            QCOMPARE(screen.find<ColorSwatchButton>(QStringLiteral("setting-screen-color-%1").arg(i))->isChecked(),
                     i == 4);
    }

    void aNameWithOtherCharactersIsNotStored_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("letters, digits, spaces") << "Rig 42" << true;
        // An empty name is valid, unlike an empty CC number further down.
        QTest::newRow("empty") << "" << true;
        QTest::newRow("hyphen") << "Rig-42" << false;
        // Only plain letters pass: é is a letter too, but it is refused.
        QTest::newRow("accent") << "Rigé" << false;
        QTest::newRow("quote") << "Rig\"" << false;
    }

    void aNameWithOtherCharactersIsNotStored()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(validPedalName(text), valid);
        DemoRig rig;
        Screen screen(rig.state);
        screen.open(SettingsSection::device);
        auto *name = screen.find<LabeledField>(QStringLiteral("setting-pedal-name"));
        // Kept because a refused text must leave the stored name as it was, neither cleared nor
        // cut down to its valid part.
        const QString before = rig.state.settings().pedalName;
        type(name, text);
        QCOMPARE(rig.state.settings().pedalName, valid ? text : before);
        QCOMPARE(name->error(),
                 valid ? std::nullopt
                       : std::optional(QStringLiteral("Remove special characters, they can break the connection")));
        // A valid text must both remove the error left by a refused one and be stored, so a field
        // recovers without reopening the section.
        type(name, QStringLiteral("Fine"));
        QCOMPARE(name->error(), std::nullopt);
        QCOMPARE(rig.state.settings().pedalName, QStringLiteral("Fine"));
    }

    void passwordAndResetAreSimulated()
    {
        DemoRig rig;
        Screen screen(rig.state);
        screen.open(SettingsSection::device);
        auto *password = screen.find<LabeledField>(QStringLiteral("setting-password"));
        // The password field exists from the start but stays hidden until the lock is switched on,
        // so it can be looked up before the click.
        QVERIFY(!password->isVisible());
        QTest::mouseClick(screen.find(QStringLiteral("setting-lock")), Qt::LeftButton);
        ScreenHost::settle();
        QVERIFY(password->isVisible());
        // Three characters are one too few. The length is checked when the button is pressed, so
        // the error appears only after the click below.
        type(password, QStringLiteral("abc"));
        QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("setting-password-set")), Qt::LeftButton);
        QCOMPARE(password->error(), std::optional(QStringLiteral("Use at least 4 characters")));
        // A real key press adds the fourth character. The error must go away with the edit itself,
        // before the button is pressed again.
        QTest::keyClick(password->field(), Qt::Key_D);
        QCOMPARE(password->error(), std::nullopt);
        QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("setting-password-set")), Qt::LeftButton);
        QCOMPARE(screen.message(), QStringLiteral("Password set"));
        QCOMPARE(fieldsOf(rig.state.settings()).value("locked"), QStringLiteral("on"));

        screen.open(SettingsSection::backup);
        auto *confirm = screen.find<LabeledField>(QStringLiteral("setting-reset-confirm"));
        // The word has to match exactly: lower case is refused, and spaces before or after it are
        // not trimmed away.
        for (const QString text : {"reset", " RESET", "RESET "}) {
            type(confirm, text);
            QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("setting-reset")), Qt::LeftButton);
            QCOMPARE(confirm->error(), std::optional(QStringLiteral("Type RESET in capitals to confirm")));
        }
        type(confirm, QStringLiteral("RESET"));
        // The error left by the last refused text clears as soon as the field is edited, before
        // the button is pressed.
        QCOMPARE(confirm->error(), std::nullopt);
        QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("setting-reset")), Qt::LeftButton);
        QCOMPARE(screen.message(), QStringLiteral("Reset started"));
        // The typed word is still there after the reset has started, so the section was neither
        // cleared nor rebuilt.
        QCOMPARE(confirm->field()->text(), QStringLiteral("RESET"));
    }

    void theBackupIsSimulated()
    {
        DemoRig rig;
        Screen screen(rig.state);
        screen.open(SettingsSection::backup);
        auto *button = screen.find<QPushButton>(QStringLiteral("setting-backup-now"));
        auto *bar = screen.find<QProgressBar>(QStringLiteral("setting-backup-progress"));
        auto *section = screen.page->detail()->findChild<BackupSection *>();
        QVERIFY(!bar->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(bar->isVisible());
        QVERIFY(!button->isEnabled());
        // Progress is 0.0 from the moment of the click, which differs from no value: an empty
        // optional means that no backup is running.
        QCOMPARE(section->progress(), std::optional(0.0));
        // A run takes 1200 ms, so 600 ms is exactly half, and the second 600 ms ends it.
        rig.advance(600);
        QCOMPARE(section->progress(), std::optional(0.5));
        rig.advance(600);
        QVERIFY(!section->progress());
        QVERIFY(!bar->isVisible());
        QVERIFY(button->isEnabled());
        // The second label of the section's first row is its subtitle, which tells when the last
        // backup was made.
        QVERIFY(screen.page->detail()->findChild<SettingsRow *>()->findChildren<QLabel *>().at(1)->text().endsWith(
            QStringLiteral("just now")));

        // Leaving during a run drops it.
        QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("setting-backup-now")), Qt::LeftButton);
        // The run is left at 300 of its 1200 ms. The further 1000 ms spent on the tuner would take
        // it past its end if it were still going.
        rig.advance(300);
        screen.open(SettingsSection::tuner);
        rig.advance(1000);
        screen.open(SettingsSection::backup);
        QVERIFY(!screen.find<QProgressBar>(QStringLiteral("setting-backup-progress"))->isVisible());
        // The section opens with its starting text again: the dropped run did not count as a
        // backup, and the finished one before it was not remembered either.
        QVERIFY(screen.page->detail()->findChild<SettingsRow *>()->findChildren<QLabel *>().at(1)->text().endsWith(
            QStringLiteral("2 days ago")));
    }

    void theFirmwareUpdateCountsUp()
    {
        DemoRig rig;
        Screen screen(rig.state);
        screen.open(SettingsSection::device);
        auto *update = screen.find<QPushButton>(QStringLiteral("setting-firmware-update"));
        QVERIFY(rig.state.device().info().updateAvailable());
        QCOMPARE(update->text(), QStringLiteral("Update now"));
        QVERIFY(update->isEnabled());
        QTest::mouseClick(update, Qt::LeftButton);
        // After 1600 ms the update must still be running, with the button showing its progress and
        // refusing another click.
        rig.advance(80 * 20);
        QVERIFY(update->text().startsWith(QStringLiteral("Updating ")));
        QVERIFY(!update->isEnabled());
        for (int i = 0; i < 30; ++i)
            rig.advance(80);
        // The loop adds 2400 ms in steps of 80, and this adds 500 more, so the update has to be
        // finished 4500 ms after the click.
        rig.advance(500);
        QCOMPARE(update->text(), QStringLiteral("Up to date"));
        QVERIFY(!update->isEnabled());
        QCOMPARE(screen.find<QLabel>(QStringLiteral("setting-serial"))->text(), rig.state.device().info().key);
    }

    void theTransportChangesOnceSwitched()
    {
        DemoRig rig;
        Screen screen(rig.state);
        screen.open(SettingsSection::connection);
        const QList<Transport> transports = rig.state.device().info().transports;
        auto *segments = screen.find<SegmentedButton>(QStringLiteral("setting-transport"));
        QCOMPARE(segments->findChildren<QPushButton *>().size(), transports.size());
        const int wifi = int(transports.indexOf(Transport::wifi));
        // Fails if the device has no Wi-Fi, where indexOf gives -1, and also if Wi-Fi is the first
        // segment.
        QVERIFY(wifi > 0);
        QCOMPARE(segments->segment(wifi)->text(), QStringLiteral("Wi-Fi"));
        QCOMPARE(segments->current(), int(transports.indexOf(Transport::usb)));
        chooseSegment(screen, QStringLiteral("setting-transport"), wifi);
        // Right after the click the control still shows USB, because it follows the transport in
        // use and not the one asked for. It is looked up afresh here and below, so the checks do
        // not depend on the section keeping the same widget.
        QCOMPARE(screen.find<SegmentedButton>(QStringLiteral("setting-transport"))->current(),
                 int(transports.indexOf(Transport::usb)));
        rig.advance(500);
        QCOMPARE(rig.state.device().transport(), Transport::wifi);
        QCOMPARE(screen.find<SegmentedButton>(QStringLiteral("setting-transport"))->current(), wifi);
        // The USB mode's subtitle follows the choice.
        chooseSegment(screen, QStringLiteral("setting-usb-mode"), 1);
        QVERIFY(screen.page->detail()->findChildren<QLabel *>().contains(nullptr) == false);
        // The subtitle has no key of its own, so every label in the section is searched for one
        // that starts with the text for the chosen mode.
        bool found = false;
        for (QLabel *label : screen.page->detail()->findChildren<QLabel *>())
            found |= label->text().startsWith(QStringLiteral("Works as an audio interface."));
        QVERIFY(found);
    }

    void learningTakesACcFromTheClock()
    {
        DemoRig rig;
        // Set before the screen is built, so the card comes up waiting to learn and with no number
        // yet.
        rig.session->controllers[0].source = ControlSource::learn;
        rig.session->controllers[0].cc.reset();
        Screen screen(rig.state);
        screen.open(SettingsSection::controllers);
        auto *learn = screen.find<QPushButton>(QStringLiteral("controller-0-learn"));
        QCOMPARE(learn->text(), QStringLiteral("Start, then move a control"));
        QTest::mouseClick(learn, Qt::LeftButton);
        QCOMPARE(learn->text(), QStringLiteral("Listening… move a control now"));
        QVERIFY(!learn->isEnabled());
        // One millisecond before the end nothing may be stored yet, and the single millisecond
        // added below must complete the learning.
        rig.advance(ControllerCard::learnMs - 1);
        QVERIFY(!learn->isEnabled());
        QVERIFY(!rig.state.controllers().at(0).cc);
        rig.advance(1);
        const std::optional<qint64> cc = rig.state.controllers().at(0).cc;
        // The number is derived from the clock at the moment learning ends. The rig stopped
        // exactly there, so the test can work out the same number from the present time.
        QCOMPARE(cc, std::optional(learnedCc(rig.clock.nowMs())));
        QVERIFY(*cc >= 20 && *cc <= 59);
        QVERIFY(learn->isEnabled());
        QCOMPARE(learn->text(), QStringLiteral("Learned CC %1 · learn again").arg(*cc));

        // Leaving before the end learns nothing.
        QTest::mouseClick(learn, Qt::LeftButton);
        rig.advance(700);
        screen.open(SettingsSection::tuner);
        // Enough time passes for a forgotten timer to fire, yet the number learned before must
        // remain. On return the button is ready for a new start.
        rig.advance(2000);
        QCOMPARE(rig.state.controllers().at(0).cc, cc);
        screen.open(SettingsSection::controllers);
        QVERIFY(screen.find<QPushButton>(QStringLiteral("controller-0-learn"))->isEnabled());
    }

    void learnedCcs_data()
    {
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<qint64>("cc");
        // The results fit 20 + nowMs % 40: the first time is a multiple of 40 and gives 20, 39 ms
        // later gives 59, and 40 ms later starts again at 20. For 999 the remainder is 39, since
        // 24 * 40 = 960, which gives 59.
        QTest::newRow("0") << qint64(1'700'000'000'000) << qint64(20);
        QTest::newRow("39") << qint64(1'700'000'000'039) << qint64(59);
        QTest::newRow("40") << qint64(1'700'000'000'040) << qint64(20);
        QTest::newRow("999") << qint64(1'700'000'000'999) << qint64(59);
    }

    void learnedCcs()
    {
        QFETCH(qint64, nowMs);
        QFETCH(qint64, cc);
        QCOMPARE(learnedCc(nowMs), cc);
    }

    void theCcNumberIsChecked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("0") << "0" << true;
        // 0 and 127 are the ends of the accepted range, and the rows that follow step just outside
        // it.
        QTest::newRow("127") << "127" << true;
        QTest::newRow("128") << "128" << false;
        QTest::newRow("-1") << "-1" << false;
        QTest::newRow("letter") << "a" << false;
        QTest::newRow("empty") << "" << false;
    }

    void theCcNumberIsChecked()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        DemoRig rig;
        rig.session->controllers[0].source = ControlSource::cc;
        // The starting number differs from every text in the data, so a refused text that was
        // stored anyway would show up.
        rig.session->controllers[0].cc = 11;
        Screen screen(rig.state);
        screen.open(SettingsSection::controllers);
        auto *field = screen.find<LabeledField>(QStringLiteral("controller-0-cc"));
        QCOMPARE(field->field()->text(), QStringLiteral("11"));
        type(field, text);
        // A refused text leaves 11 in place. The empty text is refused too, so clearing the field
        // does not remove the number.
        QCOMPARE(rig.state.controllers().at(0).cc, std::optional<qint64>(valid ? text.toLongLong() : 11));
        QCOMPARE(field->error(), valid ? std::nullopt : std::optional(QStringLiteral("Enter a number from 0 to 127")));
        type(field, QStringLiteral("64"));
        QCOMPARE(field->error(), std::nullopt);
    }

    void theSourceKeepsTheNumber()
    {
        DemoRig rig;
        rig.session->controllers[0].source = ControlSource::learn;
        rig.session->controllers[0].cc.reset();
        Screen screen(rig.state);
        screen.open(SettingsSection::controllers);
        QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("controller-0-learn")), Qt::LeftButton);
        // Learning has to run its full time here, because the next line reads the number without
        // checking that there is one.
        rig.advance(ControllerCard::learnMs);
        const qint64 learned = *rig.state.controllers().at(0).cc;
        // Segment 1 is the typed number and segment 0 is learning. Going there and back must not
        // lose the learned number, and the field must show it.
        chooseSegment(screen, QStringLiteral("controller-0-source"), 1);
        QCOMPARE(rig.state.controllers().at(0).source, ControlSource::cc);
        QCOMPARE(screen.find<LabeledField>(QStringLiteral("controller-0-cc"))->field()->text(),
                 QString::number(learned));
        chooseSegment(screen, QStringLiteral("controller-0-source"), 0);
        QCOMPARE(rig.state.controllers().at(0).cc, std::optional(learned));
    }

    void targetsUpToThree()
    {
        DemoRig rig;
        rig.session->controllers[0].targets = {QStringLiteral("Amp · Gain"), QStringLiteral("Delay · Mix"),
                                               QStringLiteral("Reverb · Mix")};
        Screen screen(rig.state);
        screen.open(SettingsSection::controllers);
        // With three targets the button for adding one is gone. This asks the host directly, since
        // Screen::find would stop the run on a miss.
        QVERIFY(!screen.host.find(QStringLiteral("controller-0-add-target")));
        // The middle target is removed, so the check below also shows that the other two keep
        // their order.
        QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("controller-0-target-1")), Qt::LeftButton);
        ScreenHost::settle();
        QCOMPARE(rig.state.controllers().at(0).targets,
                 QStringList({QStringLiteral("Amp · Gain"), QStringLiteral("Reverb · Mix")}));
        QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("controller-0-add-target")), Qt::LeftButton);
        // The menu has to open without blocking, or the click above would not return while the
        // menu is there to be read.
        auto *menu = screen.find<QMenu>(QStringLiteral("controller-0-target-menu"));
        QStringList offered;
        for (QAction *action : menu->actions())
            offered.append(action->text());
        // The menu offers the demo targets in their own order, without the two that the controller
        // still has, so a target cannot be added twice.
        QStringList expected = demoTargets();
        expected.removeAll(QStringLiteral("Amp · Gain"));
        expected.removeAll(QStringLiteral("Reverb · Mix"));
        QCOMPARE(offered, expected);
        // Index 2 counts within the shortened list, so the result is compared with expected.at(2)
        // and not with the full list. A new target goes to the end.
        menu->actions().at(2)->trigger();
        ScreenHost::settle();
        QCOMPARE(rig.state.controllers().at(0).targets.last(), expected.at(2));
        QVERIFY(!screen.host.find(QStringLiteral("controller-0-add-target")));
    }

    void calibrationTakesTheExpressionValue()
    {
        DemoRig rig;
        Screen screen(rig.state);
        screen.open(SettingsSection::controllers);
        rig.pedal().expression().set(2.5);
        ScreenHost::settle();
        // The bar keeps the exact reading of 2.5, while the setting and the button's text below
        // hold it rounded to 3.
        QCOMPARE(screen.find<ExpressionBar>(QStringLiteral("expression-bar"))->value(), 2.5);
        QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("expression-heel")), Qt::LeftButton);
        QCOMPARE(rig.state.settings().expressionHeel, 3);
        QCOMPARE(screen.find<QPushButton>(QStringLiteral("expression-heel"))->text(), QStringLiteral("Heel down · 3%"));
        // 88.4 rounds down to 88, so together with the heel's 2.5 both directions of rounding are
        // covered.
        rig.pedal().expression().set(88.4);
        QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("expression-toe")), Qt::LeftButton);
        QCOMPARE(rig.state.settings().expressionToe, 88);
    }

    void losingTheSessionLeavesEverySectionQuiet_data()
    {
        QTest::addColumn<int>("section");
        // The rows come from the list of sections itself, so a section added to that list is
        // tested without a change here.
        for (const SettingsSection section : allSettingsSections)
            QTest::newRow(qPrintable(sectionKey(section))) << int(section);
    }

    void losingTheSessionLeavesEverySectionQuiet()
    {
        QFETCH(int, section);
        DemoRig rig;
        Screen screen(rig.state);
        screen.open(SettingsSection(section));
        rig.state.disconnect(rig.session);
        // The 2000 ms after the session ends give delayed work in the open section a chance to run
        // without one. The page must still show the same section afterwards.
        rig.advance(2000);
        QVERIFY(!rig.state.session);
        QCOMPARE(screen.page->detail()->section(), SettingsSection(section));
    }

    void theThemeModeFollowsTheApp()
    {
        DemoRig rig;
        Screen screen(rig.state);
        screen.open(SettingsSection::appearance);
        // Remembered so that the last line can put the mode back as it was found.
        const ThemeMode before = rig.state.themeMode().value();
        chooseSegment(screen, QStringLiteral("setting-theme"), 2);
        QCOMPARE(rig.state.themeMode().value(), ThemeMode::light);
        // Here the change comes from the app and not from the control, so segment 0, which stands
        // for the system mode, must become checked by itself.
        rig.state.themeMode().set(ThemeMode::system);
        ScreenHost::settle();
        QVERIFY(screen.find<QPushButton>(QStringLiteral("setting-theme-0"))->isChecked());
        rig.state.themeMode().set(before);
    }
};

// Supplies main with the application object that widgets need. The moc file has to be included
// after the class, because a Q_OBJECT class defined in a .cpp file gets its generated code from
// there.
QTEST_MAIN(TestSettingsPage)
#include "tst_settings_page.moc"
