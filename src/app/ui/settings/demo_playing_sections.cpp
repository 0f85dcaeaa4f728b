/*
 * Builds four settings pages as Qt widgets: tuner, tempo and MIDI, footswitches and knobs, inputs
 * and outputs. Each constructor registers its refresh with AppScope, creates its controls,
 * connects them to the app state and ends with a first refresh. A user's change goes from a
 * control's signal into AppState, and _refresh carries the stored settings back to the controls.
 * Menus work by position, so the list that fills a menu must be the one used to read its index
 * back. The level meters take a second path: they follow the device's levels object directly,
 * without a settings refresh.
 */
#include "ui/settings/demo_playing_sections.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "ui/app_scope.h"
#include "ui/settings/settings_blocks.h"
#include "ui/theme_text.h"
#include "ui/widgets/level_meter.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/value_slider.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Minimum height in pixels of an entry in the knob menus' popup lists; the tuner and MIDI menus
// keep the style's own height.
constexpr int kTargetItemHeight = 48;

// Shows `index` in `menu` without reporting it as a choice.
void showEntry(QComboBox *menu, int index)
{
    // The blocker silences the menu until the function returns, so a refresh cannot be taken for a
    // user's choice and written back to the settings. An index of -1 is allowed and leaves the
    // menu with nothing selected.
    const QSignalBlocker blocker(menu);
    menu->setCurrentIndex(index);
}

// Shows a new value on a slider unless the user is dragging it.
void showSlider(ValueSlider *slider, double value, const QString &text)
{
    // While the handle is held down both the value and the text are left alone. Otherwise a
    // refresh arriving in mid-drag would pull the handle away from the user's pointer.
    if (!slider->slider()->isSliderDown())
        slider->setValue(value, text);
}

qint64 rounded(double value)
{
    // Halves go away from zero, so gains behave the same on both sides: 2.5 becomes 3 and -2.5
    // becomes -3.
    return std::llround(value);
}

// A header row of a group: a title in the medium title style and a tag at its end.
QWidget *tagHeader(const QString &title, Tag *tag)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 4);
    auto *label = new QLabel(title, row);
    applyTextStyle(label, TextStyles::titleMedium);
    // The stretch of 1 gives the title all the spare width, which pushes the tag to the end.
    // Adding the tag to this layout also makes the row its parent, so the tag is deleted with the
    // row.
    layout->addWidget(label, 1);
    layout->addWidget(tag);
    return row;
}

} // namespace

// The texts double as the stored values: a knob's setting holds the string itself, not its
// position. Reordering the list is therefore harmless to saved settings, but changing a text makes
// settings that hold the old one match no entry.
const QStringList &demoTargets()
{
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const QStringList targets{
        QStringLiteral("Amp · Gain"),   QStringLiteral("Amp · Low"),    QStringLiteral("Amp · Mid"),
        QStringLiteral("Amp · Treble"), QStringLiteral("Amp · Volume"), QStringLiteral("Delay · Mix"),
        QStringLiteral("Delay · Time"), QStringLiteral("Reverb · Mix"), QStringLiteral("Comp · Sustain"),
        QStringLiteral("Drive · Gain"),
    };
    return targets;
}

// The menu is created without a parent; the caller has to place it in a row that takes it over.
// The key becomes the object name, by which the widget can be found.
QComboBox *settingsMenu(const QString &key, const QStringList &labels)
{
    auto *menu = new QComboBox;
    menu->setObjectName(key);
    menu->addItems(labels);
    menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return menu;
}

// ---- tuner ----

QList<qint64> TunerSection::references()
{
    // Gives nine pitches from 432 to 448 in steps of 2. The constructor turns them into labels in
    // this order, and both the choice handler and _refresh rely on that order, so 440 is index 4
    // in all three.
    QList<qint64> hz;
    for (qint64 value = 432; value <= 448; value += 2)
        hz.append(value);
    return hz;
}

TunerSection::TunerSection(QWidget *parent) : QWidget(parent)
{
    // The handlers below capture the state by reference, so it must outlive this section. The
    // callback uses the member widgets, which are all created further down in this constructor.
    AppState &state = AppScope::of(this, [this] { _refresh(); });
    QVBoxLayout *column = sectionColumn(this);
    auto *group = new SettingsGroup;
    m_shown = new SwitchRow(QStringLiteral("setting-tuner-shown"), l10n::tr("Tuner"),
                            l10n::tr("Show the tuner on the pedal and in the app"));
    connect(m_shown, &SwitchRow::toggled, this,
            [&state](bool on) { state.updateSettings([on](DeviceSettings &s) { s.tunerShown = on; }); });
    group->addRow(m_shown);

    QStringList labels;
    for (const qint64 hz : references())
        labels.append(l10n::tr("A = {0} Hz", hz));
    m_reference = settingsMenu(QStringLiteral("setting-tuner-ref"), labels);
    connect(m_reference, &QComboBox::activated, this, [&state](int index) {
        // Maps the menu position back to a pitch, for example index 0 to 432. An index outside the
        // list falls back to 440.
        const qint64 hz = references().value(index, 440);
        state.updateSettings([hz](DeviceSettings &s) { s.tunerRef = hz; });
    });
    group->addRow(new SettingsRow(l10n::tr("Tune to"), l10n::tr("440 Hz is standard"), m_reference));

    // Each segment carries the frequency that is stored, with 0 standing for no filter, so no
    // index mapping is needed here.
    m_hum = new ChoiceSegments(QStringLiteral("setting-hum-filter"),
                               {{0, l10n::tr("Off")}, {50, l10n::tr("Europe 50 Hz")}, {60, l10n::tr("US 60 Hz")}}, 0);
    connect(m_hum, &ChoiceSegments::chosen, this, [&state](const QVariant &value) {
        const qint64 hz = value.toLongLong();
        state.updateSettings([hz](DeviceSettings &s) { s.humFilter = hz; });
    });
    group->addRow(
        new SettingsRow(l10n::tr("Remove mains hum"), l10n::tr("Filters the hum from your power grid"), m_hum));
    column->addWidget(group);
    column->addWidget(
        settingsNote(l10n::tr("On the pedal, hold footswitch C to tune. Press any footswitch to close.")));
    _refresh();
}

void TunerSection::_refresh()
{
    const AppState &state = AppScope::read(this);
    // The frame leaves this page once the session has gone.
    if (!state.session)
        return;
    const DeviceSettings &settings = state.settings();
    m_shown->setChecked(settings.tunerShown);
    // A stored pitch that is not on the list, such as 441, gives index -1 and the menu shows no
    // choice.
    showEntry(m_reference, int(references().indexOf(settings.tunerRef)));
    m_hum->setValue(QVariant::fromValue(settings.humFilter));
}

// ---- tempo and MIDI ----

TempoMidiSection::TempoMidiSection(QWidget *parent) : QWidget(parent)
{
    AppState &state = AppScope::of(this, [this] { _refresh(); });
    QVBoxLayout *column = sectionColumn(this);

    auto *tempoGroup = new SettingsGroup(l10n::tr("Global tempo"));
    // The 120 and the empty text are only starting values; _refresh replaces them with the stored
    // tempo and its BPM label. The range is 30 to 240.
    m_tempo = new ValueSlider(QStringLiteral("Tempo"), 120, 30, 240, QString());
    m_tempo->setObjectName(QStringLiteral("setting-tempo"));
    connect(m_tempo, &ValueSlider::changed, this, [&state](double value) {
        // The slider reports a double but the tempo is stored as a whole number, so 119.6 is saved
        // as 120.
        const qint64 bpm = rounded(value);
        state.updateSettings([bpm](DeviceSettings &s) { s.tempo = bpm; });
    });
    tempoGroup->addRow(m_tempo);
    tempoGroup->addRow(
        settingsNote(l10n::tr("Used by presets that don’t set their own tempo. Tap tempo is in the top bar.")));
    column->addWidget(tempoGroup);

    auto *midiGroup = new SettingsGroup;
    QStringList channels;
    // Labels run from 0 to 15, so the label, the menu index and the stored channel are the same
    // number. Starting the labels at 1 would need an offset both in the handler and in _refresh.
    for (int channel = 0; channel < 16; ++channel)
        channels.append(QString::number(channel));
    m_channel = settingsMenu(QStringLiteral("setting-midi-channel"), channels);
    connect(m_channel, &QComboBox::activated, this, [&state](int index) {
        // A negative index means no entry is selected and is stored as channel 0.
        const qint64 channel = index < 0 ? 0 : index;
        state.updateSettings([channel](DeviceSettings &s) { s.midiChannel = channel; });
    });
    midiGroup->addRow(
        new SettingsRow(l10n::tr("MIDI address"), l10n::tr("Match it to your MIDI controller"), m_channel));
    m_clock = new SwitchRow(QStringLiteral("setting-midi-clock"), l10n::tr("Follow MIDI clock"),
                            l10n::tr("Locks delay and modulation to your DAW or drummer"));
    connect(m_clock, &SwitchRow::toggled, this,
            [&state](bool on) { state.updateSettings([on](DeviceSettings &s) { s.midiClock = on; }); });
    midiGroup->addRow(m_clock);
    m_programChange = new SwitchRow(QStringLiteral("setting-program-change"), l10n::tr("Switch presets by MIDI"),
                                    l10n::tr("Program Change messages"));
    connect(m_programChange, &SwitchRow::toggled, this,
            [&state](bool on) { state.updateSettings([on](DeviceSettings &s) { s.programChange = on; }); });
    midiGroup->addRow(m_programChange);
    column->addWidget(midiGroup);
    _refresh();
}

void TempoMidiSection::_refresh()
{
    const AppState &state = AppScope::read(this);
    // The frame leaves this page once the session has gone.
    if (!state.session)
        return;
    const DeviceSettings &settings = state.settings();
    showSlider(m_tempo, double(settings.tempo), QStringLiteral("%1 BPM").arg(settings.tempo));
    showEntry(m_channel, int(settings.midiChannel));
    m_clock->setChecked(settings.midiClock);
    m_programChange->setChecked(settings.programChange);
}

// ---- footswitches and knobs ----

FootswitchesSection::FootswitchesSection(QWidget *parent) : QWidget(parent)
{
    AppState &state = AppScope::of(this, [this] { _refresh(); });
    QVBoxLayout *column = sectionColumn(this);

    auto *knobs = new SettingsGroup(l10n::tr("The 4 knobs on your pedal"));
    knobs->addRow(settingsNote(l10n::tr("Choose what each knob turns on the pedal’s home screen.")));
    // Knobs count from 0 in the settings and from 1 in the label and the object name: knob 0 is
    // shown as "Knob 1" and named setting-knob-1.
    for (int knob = 0; knob < 4; ++knob) {
        QComboBox *menu = settingsMenu(QStringLiteral("setting-knob-%1").arg(knob + 1), demoTargets());
        menu->setStyleSheet(
            QStringLiteral("QComboBox QAbstractItemView::item { min-height: %1px; }").arg(kTargetItemHeight));
        // The knob number is captured by value because the loop variable is gone by the time the
        // user picks an entry.
        connect(menu, &QComboBox::activated, this, [&state, knob](int index) {
            // With no entry selected there is no target to look up, and at() requires a valid
            // index.
            if (index < 0)
                return;
            const QString target = demoTargets().at(index);
            state.updateSettings([knob, target](DeviceSettings &s) {
                // The stored list may be shorter than the knob being set, so it is padded with
                // empty entries first. Setting knob 2 on an empty list appends three entries, then
                // writes the last one; the earlier knobs stay unassigned.
                while (s.knobTargets.size() <= knob)
                    s.knobTargets.append(QString());
                s.knobTargets[knob] = target;
            });
        });
        knobs->addRow(new SettingsRow(l10n::tr("Knob {0}", knob + 1), QString(), menu));
        m_knobs.append(menu);
    }
    column->addWidget(knobs);

    auto *instant = new SettingsGroup;
    m_instant = new SwitchRow(QStringLiteral("setting-instant-switch"), l10n::tr("Switch presets instantly"),
                              l10n::tr("On press, with no gap in sound"));
    connect(m_instant, &SwitchRow::toggled, this,
            [&state](bool on) { state.updateSettings([on](DeviceSettings &s) { s.instantSwitch = on; }); });
    instant->addRow(m_instant);
    column->addWidget(instant);

    auto *shortcuts = new SettingsGroup(l10n::tr("Footswitch shortcuts"));
    // These rows are fixed text: they have no handlers, and _refresh does not touch them.
    shortcuts->addRow(infoRow(l10n::tr("Previous bank"), l10n::tr("A + B together")));
    shortcuts->addRow(infoRow(l10n::tr("Next bank"), l10n::tr("B + C together")));
    shortcuts->addRow(infoRow(l10n::tr("Tuner"), l10n::tr("Hold C")));
    shortcuts->addRow(infoRow(l10n::tr("Tap tempo"), l10n::tr("Tap 4 times or more")));
    column->addWidget(shortcuts);
    _refresh();
}

void FootswitchesSection::_refresh()
{
    const AppState &state = AppScope::read(this);
    // The frame leaves this page once the session has gone.
    if (!state.session)
        return;
    const DeviceSettings &settings = state.settings();
    // value() tolerates a list shorter than four, giving an empty string for a knob without a
    // stored target. A target that is not in demoTargets() gives index -1, which leaves that menu
    // blank.
    for (int knob = 0; knob < m_knobs.size(); ++knob)
        showEntry(m_knobs.at(knob), int(demoTargets().indexOf(settings.knobTargets.value(knob))));
    m_instant->setChecked(settings.instantSwitch);
}

// ---- inputs and outputs ----

InputsOutputsSection::InputsOutputsSection(QWidget *parent) : QWidget(parent)
{
    AppState &state = AppScope::of(this, [this] { _refresh(); });
    QVBoxLayout *column = sectionColumn(this);
    // A default-constructed Levels supplies the meters' first readings and floor until _showLevels
    // puts in the device's own.
    const Levels levels;

    auto *input1 = new SettingsGroup;
    auto *plugged = new Tag(l10n::tr("Guitar plugged in"));
    plugged->setHighlighted(true);
    input1->addRow(tagHeader(l10n::tr("Input 1"), plugged));
    m_input = new LevelMeter(l10n::tr("Level"), levels.in1, levels.floor);
    m_input->setObjectName(QStringLiteral("setting-input-meter"));
    input1->addRow(m_input);
    // Both input gains run from -15 to 15 around a neutral 0. The handler rounds before storing,
    // so -4.6 is saved as -5.
    m_gain1 = new ValueSlider(l10n::tr("Boost or cut"), 0, -15, 15, QString());
    m_gain1->setObjectName(QStringLiteral("setting-input-gain"));
    connect(m_gain1, &ValueSlider::changed, this, [&state](double value) { state.setInputGain(rounded(value)); });
    input1->addRow(m_gain1);
    input1->addRow(settingsNote(l10n::tr("Aim for green with peaks in yellow. Red means it’s too hot.")));
    column->addWidget(input1);

    auto *input2 = new SettingsGroup;
    input2->addRow(tagHeader(l10n::tr("Input 2"), new Tag(l10n::tr("Nothing plugged in"))));
    m_gain2 = new ValueSlider(l10n::tr("Boost or cut"), 0, -15, 15, QString());
    m_gain2->setObjectName(QStringLiteral("setting-input2-gain"));
    connect(m_gain2, &ValueSlider::changed, this, [&state](double value) { state.setInput2Gain(rounded(value)); });
    input2->addRow(m_gain2);
    column->addWidget(input2);

    auto *output = new SettingsGroup(l10n::tr("Output"));
    m_left = new LevelMeter(QStringLiteral("L"), levels.out1, levels.floor);
    m_left->setObjectName(QStringLiteral("setting-output-left"));
    m_right = new LevelMeter(QStringLiteral("R"), levels.out2, levels.floor);
    m_right->setObjectName(QStringLiteral("setting-output-right"));
    output->addRow(m_left);
    output->addRow(m_right);
    m_volume = new ValueSlider(l10n::tr("Master volume"), 80, 0, 100, QString());
    m_volume->setObjectName(QStringLiteral("setting-master-volume"));
    connect(m_volume, &ValueSlider::changed, this, [&state](double value) { state.setMasterVolume(rounded(value)); });
    output->addRow(m_volume);
    m_groundLift = new SwitchRow(QStringLiteral("setting-ground-lift"), l10n::tr("Ground lift"),
                                 l10n::tr("Turn on if you hear a hum"));
    connect(m_groundLift, &SwitchRow::toggled, this,
            [&state](bool on) { state.updateSettings([on](DeviceSettings &s) { s.groundLift = on; }); });
    output->addRow(m_groundLift);
    // The segments carry booleans that match monoHeadphones directly: false for stereo, true for
    // mono.
    m_headphones = new ChoiceSegments(QStringLiteral("setting-headphones"),
                                      {{false, QStringLiteral("Stereo")}, {true, l10n::tr("Mono L")}}, false);
    connect(m_headphones, &ChoiceSegments::chosen, this, [&state](const QVariant &value) {
        const bool mono = value.toBool();
        state.updateSettings([mono](DeviceSettings &s) { s.monoHeadphones = mono; });
    });
    output->addRow(new SettingsRow(l10n::tr("Headphones"), QString(), m_headphones));
    column->addWidget(output);
    _refresh();
}

void InputsOutputsSection::_refresh()
{
    AppState &state = AppScope::read(this);
    if (!state.session)
        return;
    DeviceService *service = &state.device();
    // Subscribes to the levels only when the device differs from the one already followed.
    // Connecting on every refresh would pile up connections, and one level change would then run
    // _showLevels several times.
    if (service != m_service) {
        // The null signal and null slot act as wildcards: every connection from the former levels
        // object to this section is dropped, so the meters listen to one device at a time.
        if (m_service)
            disconnect(&m_service->levels(), nullptr, this, nullptr);
        m_service = service;
        connect(&service->levels(), &ObservableBase::changed, this, &InputsOutputsSection::_showLevels);
    }
    const DeviceSettings &settings = state.settings();
    showSlider(m_gain1, double(settings.input1Gain), formatDb(settings.input1Gain));
    showSlider(m_gain2, double(settings.input2Gain), formatDb(settings.input2Gain));
    showSlider(m_volume, double(settings.masterVolume), QStringLiteral("%1%").arg(settings.masterVolume));
    m_groundLift->setChecked(settings.groundLift);
    m_headphones->setValue(settings.monoHeadphones);
    // Shows the current levels at once; a newly followed device would otherwise leave the old
    // readings in place until its next change.
    _showLevels();
}

// Runs on each level change as well as at the end of _refresh. It touches only the three meters,
// so frequent readings do not cause the sliders and switches to be set again.
void InputsOutputsSection::_showLevels()
{
    // No device is followed until a refresh has found a session.
    if (!m_service)
        return;
    const Levels &levels = m_service->levels().value();
    // The floor travels with each reading, so the meter's scale and its level come from the same
    // set of values.
    m_input->setLevel(levels.in1, levels.floor);
    m_left->setLevel(levels.out1, levels.floor);
    m_right->setLevel(levels.out2, levels.floor);
}
