#include "ui/play/io_editor.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "preset_volume.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_scope.h"
#include "ui/play/output_processors.h"
#include "ui/theme_text.h"
#include "ui/widgets/arc_knob.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/level_meter.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/segmented_button.h"
#include "ui/widgets/switch_button.h"
#include "ui/widgets/themed_icon.h"
#include "ui/widgets/vertical_scroll.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <cmath>

namespace {

constexpr double kKnobSize = 84;

Param gainParam(const ZarvoNode &node)
{
    const Json &meta = node.meta();
    return {.shape = 0.5,
            .name = node.name(),
            .value = node.value()->get<double>(),
            .min = *node.min(),
            .max = *node.max(),
            .unit = QStringLiteral("dB"),
            .decimals = 0,
            .isSigned = true,
            .defaultValue = meta.contains("def") && meta.at("def").is_number() ? meta.at("def").get<double>() : 0};
}

Param demoGain(const QString &name, qint64 value)
{
    return {.shape = 0.5,
            .name = name,
            .value = double(value),
            .min = -15,
            .max = 15,
            .unit = QStringLiteral("dB"),
            .decimals = 0,
            .isSigned = true,
            .defaultValue = 0};
}

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    return line;
}

} // namespace

// The knobs and the levels side by side from 640 px on, else one above the other.
class IoEditor::Body : public QWidget
{
public:
    Body(QWidget *knobs, QWidget *levels) : m_levels(levels), m_layout(new QBoxLayout(QBoxLayout::TopToBottom, this))
    {
        setObjectName(QStringLiteral("io-body"));
        m_layout->setContentsMargins(24, 20, 24, 16);
        m_layout->addWidget(knobs, 1);
        m_layout->addWidget(levels);
        arrange(0);
    }

    bool sideBySide() const { return m_layout->direction() == QBoxLayout::LeftToRight; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        arrange(width());
    }

private:
    void arrange(int width)
    {
        const bool row = width >= IoEditor::sideBySide;
        if (row == sideBySide() && m_layout->count() > 0 && width > 0)
            return;
        m_layout->setDirection(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
        m_layout->setStretch(0, row ? 1 : 0);
        m_layout->setSpacing(row ? 24 : 20);
        m_levels->setMinimumWidth(row ? 300 : 0);
        m_levels->setMaximumWidth(row ? 300 : QWIDGETSIZE_MAX);
        m_layout->invalidate();
        updateGeometry();
    }

    QWidget *m_levels;
    QBoxLayout *m_layout;
};

IoEditor::IoEditor(IoPort port, bool scroll, QWidget *parent)
    : QWidget(parent), m_port(port), m_knobs(new QWidget), m_meters(new QVBoxLayout)
{
    setObjectName(port == IoPort::output ? QStringLiteral("io-editor-output") : QStringLiteral("io-editor-input"));
    const bool output = port == IoPort::output;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 14, 12, 14);
    header->setSpacing(12);
    header->addWidget(new IconGlyph(output ? QStringLiteral("output") : QStringLiteral("input"),
                                    roleColor(&ColorScheme::primary), 20),
                      0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new QLabel(output ? l10n::tr("Output") : l10n::tr("Input"));
    applyTextStyle(title, TextStyle{17, 600});
    auto *subtitle = new QLabel(output ? l10n::tr("Preset volume affects this preset · Master affects all presets")
                                       : l10n::tr("Global for every preset · In 1 and In 2"));
    subtitle->setWordWrap(true);
    applyTextStyle(subtitle, TextStyle{12, 400});
    setTextColor(subtitle, TextColor::muted);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    QPushButton *close = iconButton(QStringLiteral("io-close"), QStringLiteral("close"), QString(), 18);
    m_close = close;
    connect(close, &QPushButton::clicked, this, [this] {
        if (m_state && m_state->session)
            m_state->select(m_state->session->selected);
    });
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(divider());

    m_knobs->setObjectName(QStringLiteral("io-knobs"));
    auto *flow = new FlowLayout(m_knobs, 24);
    flow->setRowAlignment(Qt::AlignHCenter);
    auto *levels = new QWidget;
    levels->setObjectName(QStringLiteral("io-levels"));
    levels->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto *side = new QVBoxLayout(levels);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    side->addWidget(new CapsLabel(l10n::tr("Levels")));
    side->addSpacing(4);
    m_meters->setSpacing(0);
    side->addLayout(m_meters);
    side->addSpacing(12);
    if (output) {
        auto *lift = new QHBoxLayout;
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *liftTitle = new QLabel(l10n::tr("Ground lift"));
        applyTextStyle(liftTitle, TextStyles::bodyLarge);
        auto *liftHint = new QLabel(l10n::tr("Turn on if you hear hum from the outputs"));
        liftHint->setWordWrap(true);
        applyTextStyle(liftHint, TextStyles::bodySmall);
        setTextColor(liftHint, TextColor::muted);
        texts->addWidget(liftTitle);
        texts->addWidget(liftHint);
        lift->addLayout(texts, 1);
        m_groundLift = new SwitchButton;
        m_groundLift->setObjectName(QStringLiteral("io-ground-lift"));
        m_groundLift->setAccessibleName(l10n::tr("Ground lift"));
        lift->addWidget(m_groundLift, 0, Qt::AlignVCenter);
        side->addLayout(lift);
        connect(m_groundLift, &SwitchButton::toggled, this, [this](bool on) {
            if (m_state)
                m_state->updateSettings([on](DeviceSettings &settings) { settings.groundLift = on; });
        });
        side->addSpacing(6);
        side->addWidget(new CapsLabel(l10n::tr("Headphones")));
        side->addSpacing(8);
        m_headphones = new SegmentedButton({QStringLiteral("Stereo"), l10n::tr("Mono L")});
        m_headphones->setObjectName(QStringLiteral("io-headphones"));
        side->addWidget(m_headphones, 0, Qt::AlignLeft);
        connect(m_headphones, &SegmentedButton::currentChanged, this, [this](int index) {
            if (m_state)
                m_state->updateSettings([index](DeviceSettings &settings) { settings.monoHeadphones = index == 1; });
        });
    } else {
        side->addWidget(wrappedLabel(l10n::tr("Set the gain so the loudest playing peaks just below the red."),
                                     TextStyle{12.5, 400}, TextColor::muted));
    }
    side->addStretch();
    column->addWidget(new Body(m_knobs, levels));
    column->addStretch();
    m_column = column;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (scroll) {
        QScrollArea *area = verticalScroll(content, ScrollBackground::seeThrough);
        area->setObjectName(QStringLiteral("io-scroll"));
        outer->addWidget(area);
    } else {
        outer->addWidget(content);
    }
}

QList<std::pair<QString, Param>> IoEditor::knobsFor(const AppState &state, IoPort port)
{
    QList<std::pair<QString, Param>> knobs;
    if (!state.session)
        return knobs;
    const DeviceSettings &settings = state.session->settings;
    if (port == IoPort::output) {
        if (const std::optional<Param> volume = presetVolumeParam(state))
            knobs.append({QStringLiteral("io-preset-volume"), *volume});
        knobs.append({QStringLiteral("io-master"), Param{.shape = 0.5,
                                                         .name = QStringLiteral("Master"),
                                                         .value = double(settings.masterVolume),
                                                         .min = 0,
                                                         .max = 100,
                                                         .decimals = 0,
                                                         .defaultValue = 80}});
        return knobs;
    }
    if (const QuintavellorUsbService *pedal = state.session->pedal()) {
        if (const ZarvoNode *node = pedal->inputGainNode(false))
            knobs.append({QStringLiteral("io-in1"), gainParam(*node)});
        if (const ZarvoNode *node = pedal->inputGainNode(true))
            knobs.append({QStringLiteral("io-in2"), gainParam(*node)});
        return knobs;
    }
    knobs.append({QStringLiteral("io-in1"), demoGain(l10n::tr("In 1 gain"), settings.input1Gain)});
    knobs.append({QStringLiteral("io-in2"), demoGain(l10n::tr("In 2 gain"), settings.input2Gain)});
    return knobs;
}

void IoEditor::turn(AppState &state, const QString &key, double value)
{
    if (key == QLatin1String("io-preset-volume")) {
        setPresetVolume(state, value);
    } else if (key == QLatin1String("io-master")) {
        state.setMasterVolume(std::llround(value));
    } else if (QuintavellorUsbService *pedal = state.session ? state.session->pedal() : nullptr) {
        if (const ZarvoNode *node = pedal->inputGainNode(key == QLatin1String("io-in2")))
            pedal->setGlobal(node->path(), gainParam(*node).heldValue(value));
    } else if (key == QLatin1String("io-in1")) {
        state.setInputGain(std::llround(value));
    } else {
        state.setInput2Gain(std::llround(value));
    }
}

void IoEditor::holdTurned(const QString &key)
{
    // The master volume is a setting the app state keeps; the others are the pedal's nodes.
    if (m_state->session && m_state->session->pedal() && key != QLatin1String("io-master"))
        m_held.insert(key);
}

void IoEditor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_state) {
        m_state = &AppScope::of(this, [this] { refresh(); });
        refresh();
    }
    showLevels();
}

void IoEditor::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_listened)
        disconnect(&m_listened->levels(), nullptr, this, nullptr);
    m_listened = nullptr;
}

void IoEditor::refresh()
{
    if (!m_state->session)
        return;
    const DeviceSession &session = *m_state->session;
    m_close->setToolTip(session.blocks.isEmpty()
                            ? l10n::tr("Back")
                            : l10n::tr("Back to {0}", session.blocks.value(session.clampedSelection()).name));

    const QList<std::pair<QString, Param>> knobs = knobsFor(*m_state, m_port);
    QStringList wanted;
    for (const auto &knob : knobs)
        wanted.append(knob.first);
    QStringList shown;
    for (ArcKnob *knob : std::as_const(m_knobList))
        shown.append(knob->objectName());
    if (wanted != shown) {
        qDeleteAll(m_knobList);
        m_knobList.clear();
        m_held.clear();
        for (const auto &[key, param] : knobs) {
            auto *knob = new ArcKnob(
                param,
                [this, key = key](double value) {
                    if (!m_state)
                        return;
                    turn(*m_state, key, value);
                    holdTurned(key);
                },
                kKnobSize);
            knob->setObjectName(key);
            m_knobs->layout()->addWidget(knob);
            m_knobList.append(knob);
        }
    } else {
        const QuintavellorUsbService *pedal = session.pedal();
        if (!pedal || pedal->unconfirmedPaths().isEmpty())
            m_held.clear();
        for (qsizetype i = 0; i < knobs.size(); ++i) {
            ArcKnob *knob = m_knobList.at(i);
            if (!knob->isActive() && !m_held.contains(knob->objectName()))
                knob->setParam(knobs.at(i).second);
        }
    }

    if (m_groundLift) {
        const QSignalBlocker quiet(m_groundLift);
        m_groundLift->setChecked(session.settings.groundLift);
    }
    if (m_headphones) {
        const QSignalBlocker quiet(m_headphones);
        m_headphones->setCurrent(session.settings.monoHeadphones ? 1 : 0);
    }
    if (isVisible() && m_listened != session.service.get())
        showLevels();
    showProcessors(session.pedal());
}

void IoEditor::showProcessors(QuintavellorUsbService *pedal)
{
    if (m_port != IoPort::output || pedal == m_processorsFor)
        return;
    delete m_processors;
    m_processors = nullptr;
    m_processorsFor = pedal;
    if (!pedal)
        return;
    m_processors = new OutputProcessors(pedal, m_state->clock());
    // Below the knobs and levels, above the stretch that keeps them at the top.
    m_column->insertWidget(m_column->count() - 1, m_processors);
}

void IoEditor::showLevels()
{
    if (!m_state || !m_state->session)
        return;
    DeviceService *service = m_state->session->service.get();
    if (m_listened != service) {
        if (m_listened)
            disconnect(&m_listened->levels(), nullptr, this, nullptr);
        m_listened = service;
        connect(&service->levels(), &ObservableBase::changed, this, &IoEditor::showLevels);
    }
    const Levels levels = service->levels().value();
    QList<std::pair<QString, double>> meters;
    if (m_port == IoPort::output) {
        meters = {{l10n::tr("Out 1"), levels.out1}, {l10n::tr("Out 2"), levels.out2}};
    } else {
        meters = {{l10n::tr("In 1"), levels.in1}};
        const QuintavellorUsbService *pedal = m_state->session->pedal();
        if (!pedal || pedal->inputGainNode(true))
            meters.append({l10n::tr("In 2"), levels.in2});
    }
    if (m_meterList.size() != meters.size()) {
        qDeleteAll(m_meterList);
        m_meterList.clear();
        for (qsizetype i = 0; i < meters.size(); ++i) {
            auto *meter = new LevelMeter(meters.at(i).first, meters.at(i).second, levels.floor);
            m_meters->insertWidget(int(i), meter);
            m_meterList.append(meter);
        }
    }
    for (qsizetype i = 0; i < meters.size(); ++i)
        m_meterList.at(i)->setLevel(meters.at(i).second, levels.floor);
    if (m_port == IoPort::input) {
        if (!m_caption) {
            m_caption = new InputMeterCaption(levels);
            m_meters->addWidget(m_caption);
        }
        m_caption->setLevels(levels);
    }
}
