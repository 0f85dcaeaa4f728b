// The shared screen elements in their states: panes and captions, tags, slider rows, meters,
// LEDs, swatches, fitted labels, signal bars; then the brand pictures and the choosers; then the
// LED colour dialog and the export progress.

#include "gallery.h"
#include "services/async.h"
#include "ui/responsive.h"
#include "ui/theme_text.h"
#include "ui/widgets/brand.h"
#include "ui/widgets/choosers.h"
#include "ui/widgets/export_pedal_file.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/led_color_dialog.h"
#include "ui/widgets/led_dot.h"
#include "ui/widgets/level_meter.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/pill_search.h"
#include "ui/widgets/signal_bars.h"
#include "ui/widgets/slot_codes.h"
#include "ui/widgets/value_slider.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QWidget *column(std::initializer_list<QWidget *> widgets, int spacing = 4)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(spacing);
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    return box;
}

QWidget *row(std::initializer_list<QWidget *> widgets, int spacing = 12)
{
    auto *box = new QWidget;
    auto *layout = new FlowLayout(box, spacing);
    layout->setContentsMargins(16, 4, 16, 4);
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    return box;
}

// `widget` at full width with the 16 px side padding that settings rows keep (the app shows the
// bare drop-downs only inside such rows).
QWidget *asSettingsRow(QWidget *widget)
{
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(widget);
    return box;
}

// A pane with a header over `content`.
Pane *section(const QString &title, QWidget *content, QList<QWidget *> actions = {})
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new PaneHeader(title, actions));
    layout->addWidget(content);
    layout->addStretch();
    return new Pane(body);
}

QPushButton *iconAction(const QString &text)
{
    auto *button = new QPushButton(text);
    button->setProperty("variant", QStringLiteral("text"));
    return button;
}

QWidget *labelsPane()
{
    auto *fits = column({}, 6);
    for (const int width : {220, 120, 70}) {
        auto *fit = new FitLabel(QStringLiteral("Overdrive Classic"), TextStyles::titleLarge, 1, 9);
        fit->setFixedWidth(width);
        fits->layout()->addWidget(fit);
    }
    auto *twoLines = new FitLabel(QStringLiteral("A long preset name that needs two lines and more still"),
                                  TextStyles::bodyLarge, 2, 12);
    twoLines->setFixedWidth(220);
    fits->layout()->addWidget(twoLines);
    return section(QStringLiteral("Captions, tags, fitted labels"),
                   column({new SectionLabel(QStringLiteral("Section label")),
                           row({new CapsLabel(QStringLiteral("Caps label")), new Tag(QStringLiteral("Tag")),
                                new Tag(QStringLiteral("AMP"), 0xFF3D2B10, 0xFFFFDEA8),
                                new Tag(QStringLiteral("Bypassed"), 0xFF5C1F1A, 0xFFFFB4AB)}),
                           row({fits})}),
                   {iconAction(QStringLiteral("Action"))});
}

QWidget *slidersPane()
{
    auto *disabled = new ValueSlider(QStringLiteral("Disabled"), 3, 0, 10, QStringLiteral("3.0"));
    disabled->setEnabled(false);
    return section(QStringLiteral("Slider rows"),
                   column({new ValueSlider(QStringLiteral("Gain"), 6.5, 0, 10, QStringLiteral("6.5")),
                           new ValueSlider(QStringLiteral("A label long enough for two lines and more"), 120, 20, 2000,
                                           QStringLiteral("120 Hz")),
                           new ValueSlider(QStringLiteral("Clamped"), 14, 0, 10, QStringLiteral("14.0")), disabled}));
}

QWidget *metersPane()
{
    Levels plain;
    Levels raw{.in1 = -12, .in2 = -30, .rawIn1 = -8.25, .rawIn2 = -61};
    Levels clipping{.in1 = 0.5, .in2 = -20, .rawIn2 = -20};
    return section(
        QStringLiteral("Level meters"),
        column({new LevelMeter(QStringLiteral("In 1"), -60.4, -60), new LevelMeter(QStringLiteral("In 2"), -59.4, -60),
                new LevelMeter(QStringLiteral("Out 1"), -18, -60), new LevelMeter(QStringLiteral("Out 2"), -6, -60),
                new LevelMeter(QStringLiteral("Hot"), 2, -60), new InputMeterCaption(raw),
                new InputMeterCaption(clipping), new InputMeterCaption(plain)}));
}

QWidget *ledsPane()
{
    auto *swatches = row({}, 6);
    const QRgb colours[] = {0xFFFF9900, 0xFF5BC97A, 0xFF4D9DFF, 0xFFFF6B5B, 0xFFC77DFF, 0xFFFFFFFF};
    for (const QRgb colour : colours)
        swatches->layout()->addWidget(new ColorSwatchButton(argb(colour), colour == 0xFF5BC97A));
    auto *leds = row({}, 4);
    for (const QRgb colour : colours)
        leds->layout()->addWidget(new LedDot(argb(colour), 10));
    leds->layout()->addWidget(new LedDot(argb(0xFFFF9900), 16));
    auto *codes = new QLabel(
        QStringLiteral("%1  %2  %3  %4").arg(slotCode(0, 0), slotCode(11, 2), slotCodeOf(5), slotCodeOf(299)));
    applyTextStyle(codes, TextStyles::monoValue);
    return section(QStringLiteral("LEDs, swatches, slot codes"), column({leds, swatches, row({codes})}));
}

QWidget *signalPane()
{
    auto *bars = row({}, 14);
    const LinkQuality qualities[] = {
        {.transport = Transport::usb},
        {.transport = Transport::wifi, .rssi = -55},
        {.transport = Transport::wifi, .rssi = -72},
        {.transport = Transport::bluetooth, .rssi = -80},
        {.transport = Transport::bluetooth, .rssi = -90},
        {.transport = Transport::wifi, .rssi = -65, .loss = 0.3},
    };
    for (const LinkQuality &quality : qualities) {
        auto *cell = column({new SignalBars(quality, 20), new QLabel(signalBarsToolTip(quality))}, 4);
        bars->layout()->addWidget(cell);
    }
    return section(QStringLiteral("Signal bars"), column({bars, new PillSearch(QStringLiteral("Search presets"))}));
}

QWidget *elementsPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(16);
    grid->addWidget(labelsPane(), 0, 0);
    grid->addWidget(slidersPane(), 0, 1);
    grid->addWidget(metersPane(), 0, 2);
    grid->addWidget(ledsPane(), 1, 0);
    grid->addWidget(signalPane(), 1, 1, 1, 2);
    grid->setRowStretch(2, 1);
    return page;
}

// Narrow windows stack the panes in one column.
QWidget *brandPage(bool narrow)
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(16);
    auto *pictures = row({}, 16);
    for (const char *model : {"Quintavellor PRO", "Quintavellor CORE", "Fallowmere"})
        pictures->layout()->addWidget(PedalArt::of(QString::fromLatin1(model), 140));
    auto *logos = row({new BrevadoLogo(32, BrevadoMark::full), new BrevadoLogo(20, BrevadoMark::compact),
                       new BrevadoLogo(20, BrevadoMark::compact, 0xFFFF9900)},
                      24);
    grid->addWidget(section(QStringLiteral("Pedal pictures"), pictures), 0, 0, 1, 2);
    grid->addWidget(section(QStringLiteral("Logo"), logos), 1, 0, 1, narrow ? 2 : 1);
    auto *focused = new PillSearch(QStringLiteral("Search"), QStringLiteral("Clean <b>"));
    grid->addWidget(section(QStringLiteral("Language and appearance"),
                            column({asSettingsRow(new LanguagePicker), new AppearanceOptions,
                                    row({new PillSearch(QStringLiteral("Search presets")), focused})})),
                    narrow ? 2 : 1, narrow ? 0 : 1, 1, narrow ? 2 : 1);
    grid->setRowStretch(3, 1);
    focused->setFocus();
    return page;
}

// A read that reports 42 % and then waits for good.
QCoro::Task<PedalFile> neverEndingRead(ProgressCallback progress)
{
    progress(0.42);
    co_await Completion<>();
    co_return PedalFile{};
}

const GalleryEntry elements{{
    .name = QStringLiteral("shared-elements"),
    .sizes = {{1280, 800}},
    .build = [](GalleryScene &scene) { scene.show(elementsPage()); },
}};

const GalleryEntry brand{{
    .name = QStringLiteral("brand-and-choosers"),
    .sizes = {{1280, 800}, {420, 900}},
    .build = [](GalleryScene &scene) { scene.show(brandPage(Screen::isPhoneWidth(scene.size().width()))); },
}};

const GalleryEntry ledColour{{
    .name = QStringLiteral("led-color-dialog"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            QWidget *page = column({new SectionLabel(QStringLiteral("Under the dialog"))});
            scene.show(page);
            openLedColorDialog(page, argb(0xFFFF9900));
        },
}};

const GalleryEntry exportProgress{{
    .name = QStringLiteral("export-progress"),
    .sizes = {{1280, 800}},
    .build =
        [](GalleryScene &scene) {
            QWidget *page = elementsPage();
            scene.show(page);
            exportPedalFile(page, neverEndingRead);
        },
}};

} // namespace
