/*
 * Builds the page of presets: the list next to the detail of the loaded preset in a wide window,
 * or under a tappable card in a narrower one, where the detail is pushed over the layout. The page
 * picks the layout from its width on show and resize, then fills it in refresh(). Page and detail
 * both read the shared AppState through AppScope and hand it a callback that runs their refresh().
 * Edits go back through updatePreset or, for names on a real pedal, through a coroutine that waits
 * for the device. Widgets can vanish during such a wait, so the coroutines hold the detail by
 * QPointer.
 */
#include "ui/presets/presets_page.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "preset_volume.h"
#include "services/errors.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"
#include "ui/presets/new_preset_dialog.h"
#include "ui/presets/preset_file_actions.h"
#include "ui/presets/preset_list.h"
#include "ui/screen_tasks.h"
#include "ui/theme.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/export_pedal_file.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/led_color_dialog.h"
#include "ui/widgets/led_dot.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/slot_codes.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/value_slider.h"
#include "ui/widgets/vertical_scroll.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>

namespace presets_page {

// Height in pixels for the list when it sits in a scrolled column. An absent height, or one of 380
// or less, gives 380; above that the list takes 85 percent, cut to a whole pixel, so 810 gives
// 688.
int narrowListHeight(std::optional<int> available)
{
    if (!available || *available <= 380)
        return 380;
    return int(*available * 0.85);
}

// The message to show for a demo name, or nothing when the name is fine. "Lead 2" passes, "Lead-2"
// and "Café" do not.
std::optional<QString> demoNameProblem(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9 ]*$"));
    // The pattern below also matches an empty text, so blank names need this test of their own,
    // and it has to come first.
    if (name.trimmed().isEmpty())
        return l10n::tr("Give the preset a name");
    if (!plain.match(name).hasMatch())
        return l10n::tr("Remove special characters, they can break the connection");
    return std::nullopt;
}

} // namespace presets_page

namespace {

// Asked of a real pedal in refresh(): the LED colours are hidden when the pedal lacks this path.
const QString colorPath = QStringLiteral("root\\app\\output\\pst\\color");
constexpr TextStyle nameStyle{18, 600, 0};
constexpr TextStyle nowPlayingStyle{17, 600, 0};
constexpr TextStyle chainNameStyle{13, 400, 0};
constexpr TextStyle mutedSmall{12, 400, 0};

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    return line;
}

// One 28-px LED colour to choose: filled in its colour, ringed when selected.
class ColourSwatch : public QAbstractButton
{
public:
    // The selection is fixed for the life of the swatch. When the preset's colour changes,
    // _refreshSwatches replaces the swatches instead of updating them.
    ColourSwatch(QRgb colour, bool selected) : m_colour(colour), m_selected(selected)
    {
        setFixedSize(28, 28);
        setCursor(Qt::PointingHandCursor);
    }

    bool selected() const { return m_selected; }
    QRgb colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &theme = themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(m_selected ? QPen(QColor(theme.colors.primary), 2.5)
                                  : QPen(QColor(theme.colors.outlineVariant), 1));
        painter.setBrush(QColor::fromRgba(m_colour));
        // The inset leaves room for the ring: the circle is 24 px across in the 28-px square, and
        // the 2.5-px pen reaches 1.25 px outwards, so nothing is clipped.
        painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }

private:
    QRgb m_colour;
    bool m_selected;
};

// A block's name in the chain summary's narrow name column: wrapped onto a second line when it
// needs one, cut with an ellipsis after that, and then named in full by its tooltip.
class ChainBlockName : public FitLabel
{
public:
    static constexpr int columnWidth = 64;

    explicit ChainBlockName(const QString &name) : FitLabel(name, chainNameStyle, 2)
    {
        setFitting(false);
        setFixedWidth(columnWidth);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        FitLabel::resizeEvent(event);
        showCut();
    }
    // Whether the name is cut depends on the font as well as the width, so it is measured again
    // after a font change too.
    void changeEvent(QEvent *event) override
    {
        FitLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            showCut();
    }

private:
    void showCut()
    {
        // Measures with the same style, width and two-line limit that the label was given; if
        // these drift apart, the tooltip no longer matches what is visible.
        const bool cut = layOutLines(text(), fontFor(this, chainNameStyle), width(), 2).overflows;
        // Qt draws a tooltip that looks like markup as rich text, so angle brackets in a name are
        // escaped. The empty text takes away the tooltip of a name that fits again.
        setToolTip(cut ? text().toHtmlEscaped() : QString());
    }
};

// The narrow layout's card of the loaded preset: tapped anywhere, it opens the detail.
class CompactNowPlaying : public QAbstractButton
{
public:
    // The labels are made without a parent; they become children of the card when the column joins
    // the row that is the card's layout.
    explicit CompactNowPlaying(std::function<void()> onTap)
        : m_caption(new CapsLabel(QString())),
          m_dot(new LedDot(Qt::transparent, 8)),
          m_name(new FitLabel(QString(), nowPlayingStyle)),
          m_line(new QLabel)
    {
        setObjectName(QStringLiteral("presets-now-playing"));
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 8, 12);
        auto *column = new QVBoxLayout;
        column->setSpacing(4);
        column->addWidget(m_caption);
        auto *nameRow = new QHBoxLayout;
        nameRow->setSpacing(8);
        nameRow->addWidget(m_dot, 0, Qt::AlignVCenter);
        nameRow->addWidget(m_name, 1);
        column->addLayout(nameRow);
        m_line->setObjectName(QStringLiteral("presets-now-playing-line"));
        applyTextStyle(m_line, TextStyle{12, 400, 0.3, true});
        setTextColor(m_line, TextColor::muted);
        column->addWidget(m_line);
        row->addLayout(column, 1);
        QPushButton *edit =
            variantButton(QStringLiteral("presets-now-playing-edit"), l10n::tr("Edit"), QStringLiteral("text"));
        row->addWidget(edit, 0, Qt::AlignVCenter);
        // The Edit button keeps the clicks it gets, so the card's own clicked signal does not
        // follow. Both are connected, and either way onTap runs once per tap.
        connect(edit, &QPushButton::clicked, this, [onTap] { onTap(); });
        connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
    }

    // Needs a session, which PresetsPage::refresh() checks before it calls this. Without a loaded
    // preset only the caption changes; dot, name and line keep what they showed last.
    void showState(const AppState &state)
    {
        const DeviceInfo info = state.session->service->info();
        m_caption->setText(l10n::tr("Now playing · {0}", slotCodeOf(state.current(), &info)).toUpper());
        if (const Preset *preset = state.preset()) {
            m_dot->setColour(QColor::fromRgba(preset->color));
            m_name->setText(preset->name);
            m_line->setText(QString::number(preset->bpm) + QStringLiteral(" BPM · ") + formatDb(preset->level));
        }
    }

protected:
    // QAbstractButton leaves painting pure virtual, so an override is required. It draws nothing:
    // the child widgets show the content, and the page wraps the card in a Pane.
    void paintEvent(QPaintEvent *) override { }

private:
    CapsLabel *m_caption;
    LedDot *m_dot;
    FitLabel *m_name;
    QLabel *m_line;
};

} // namespace

// ---- the detail ----

PresetDetail::PresetDetail(std::function<void()> onEditInPlay, QWidget *parent)
    : QWidget(parent), m_onEditInPlay(std::move(onEditInPlay))
{
    setObjectName(QStringLiteral("preset-detail"));
}

// The name field is made when the detail is first shown; before that there is no error to report.
QString PresetDetail::errorText() const
{
    return m_name && m_name->error() ? *m_name->error() : QString();
}

// The widgets are built once, at the first show. That has to come before refresh(), which writes
// to them unconditionally for the most part, and before the callback that may run it.
void PresetDetail::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_built)
        _build();
    AppScope::of(this, [this] { refresh(); });
    refresh();
}

// Creates the widgets; refresh() then gives most of them their values. Must run with a session
// present. Whether there is a pedal is decided here once, in m_real, and picks both the way of
// renaming and the file buttons, so a detail does not follow a switch between demo and pedal.
void PresetDetail::_build()
{
    m_built = true;
    const AppState &state = AppScope::read(this);
    QuintavellorUsbService *pedal = state.session->pedal();
    m_real = pedal;
    const Preset *preset = state.preset();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    m_slot = new CapsLabel(QString());
    m_slot->setObjectName(QStringLiteral("preset-detail-slot"));
    header->addWidget(m_slot, 1);
    m_dot = new LedDot(Qt::transparent, 8);
    header->addWidget(m_dot);
    column->addLayout(header);

    m_name = new LabeledField(l10n::tr("Name"));
    m_name->field()->setObjectName(QStringLiteral("preset-detail-name"));
    // Filled in before textChanged is connected, so that setting the text neither checks nor
    // renames anything. refresh() does not write to this field, which keeps a half-typed name
    // intact when the state changes.
    m_name->field()->setText(preset ? preset->name : QString());
    applyTextStyle(m_name->field(), nameStyle);
    if (m_real) {
        m_name->setHelper(l10n::tr("Letters, numbers, spaces and - _ . ( ) + # · Enter to rename on the pedal"));
        m_name->field()->setMaxLength(31);
        m_renameButton = iconButton(QStringLiteral("preset-detail-rename"), QStringLiteral("check"),
                                    l10n::tr("Rename on the pedal"));
        m_renameSpinner = new Spinner(18);
        m_renameSpinner->hide();
        m_name->addTrailing(m_renameSpinner);
        m_name->addTrailing(m_renameButton);
        connect(m_name->field(), &QLineEdit::textChanged, this, &PresetDetail::_checkPedalName);
        // On the pedal, typing only checks the name; Enter or the check button sends it. In the
        // demo branch below, each valid change is stored at once.
        connect(m_name->field(), &QLineEdit::returnPressed, this, [this] { _renameOnPedal(this); });
        connect(m_renameButton, &QPushButton::clicked, this, [this] { _renameOnPedal(this); });
    } else {
        m_name->setHelper(l10n::tr("Letters, numbers and spaces only"));
        connect(m_name->field(), &QLineEdit::textChanged, this, &PresetDetail::_rename);
    }
    column->addWidget(m_name);

    auto *moves = new QHBoxLayout;
    moves->setSpacing(8);
    m_up = variantButton(QStringLiteral("preset-detail-up"), l10n::tr("Move up"), QStringLiteral("outlined"),
                         QStringLiteral("arrow_upward"));
    m_down = variantButton(QStringLiteral("preset-detail-down"), l10n::tr("Move down"), QStringLiteral("outlined"),
                           QStringLiteral("arrow_downward"));
    // Moves the loaded preset by one place. The index is read at the click, not when the button is
    // built: from index 4, "Move down" moves 4 to 5. There is no range check here, because
    // refresh() disables the button that would lead past either end.
    const auto move = [this](qint64 delta) {
        AppState &now = AppScope::read(this);
        // The coroutine lambda captures nothing and takes all it needs as parameters. Parameters
        // are copied into the coroutine's frame, while captures would live in this temporary
        // lambda and be gone once the coroutine resumes after its first wait.
        runShowingFailure(this, [](AppState *target, qint64 from, qint64 to) -> QCoro::Task<> {
            co_await target->movePreset(from, to);
        }(&now, now.current(), now.current() + delta));
    };
    connect(m_up, &QPushButton::clicked, this, [move] { move(-1); });
    connect(m_down, &QPushButton::clicked, this, [move] { move(1); });
    moves->addWidget(m_up, 1);
    moves->addWidget(m_down, 1);
    column->addLayout(moves);

    // Keeps the place of the volume slider in the column. The slider itself is added by refresh()
    // once the state offers a volume parameter.
    m_volumeBox = new QWidget;
    auto *volumeLayout = new QVBoxLayout(m_volumeBox);
    volumeLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_volumeBox);

    // 120 is only a starting value, replaced by the preset's tempo in refresh(); the range is 30
    // to 240. The slider reports fractions, which are rounded to whole beats: 99.6 is stored as
    // 100.
    m_tempo = new ValueSlider(l10n::tr("Preset tempo"), 120, 30, 240, QString());
    m_tempo->setObjectName(QStringLiteral("preset-detail-tempo"));
    connect(m_tempo, &ValueSlider::changed, this, [this](double value) {
        AppScope::read(this).updatePreset([value](Preset &preset) { preset.bpm = std::llround(value); });
    });
    column->addWidget(m_tempo);

    m_ledSection = new QWidget;
    auto *led = new QVBoxLayout(m_ledSection);
    led->setContentsMargins(0, 0, 0, 0);
    led->setSpacing(8);
    led->addWidget(new CapsLabel(l10n::tr("Footswitch LED")));
    auto *swatches = new QWidget;
    swatches->setObjectName(QStringLiteral("preset-detail-swatches"));
    m_swatches = new FlowLayout(swatches, 8);
    m_swatches->setContentsMargins(0, 0, 0, 0);
    led->addWidget(swatches);
    column->addWidget(m_ledSection);

    // Made only when the state is not live, so m_saturation has to be tested before each use
    // elsewhere.
    if (!state.live()) {
        m_saturation = new ValueSlider(l10n::tr("Saturation"), 80, 0, 100, QString());
        m_saturation->setObjectName(QStringLiteral("preset-detail-saturation"));
        connect(m_saturation, &ValueSlider::changed, this, [this](double value) {
            AppScope::read(this).updatePreset([value](Preset &preset) { preset.saturation = std::llround(value); });
        });
        column->addWidget(m_saturation);
    }

    column->addWidget(divider());
    auto *chainHeader = new QHBoxLayout;
    chainHeader->addWidget(new CapsLabel(l10n::tr("Signal chain")), 1);
    m_chainCount = new QLabel;
    m_chainCount->setObjectName(QStringLiteral("preset-detail-chain-count"));
    applyTextStyle(m_chainCount, mutedSmall);
    setTextColor(m_chainCount, TextColor::muted);
    chainHeader->addWidget(m_chainCount);
    column->addLayout(chainHeader);
    m_chainLines = new QVBoxLayout;
    m_chainLines->setSpacing(6);
    column->addLayout(m_chainLines);

    column->addWidget(divider());
    auto *actions = new QWidget;
    auto *flow = new FlowLayout(actions, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    // The shared pointer, unlike the raw one from pedal(), lets the bundle buttons hold the
    // service. It is null in the demo, which then gets neither those buttons nor Export.
    std::shared_ptr<QuintavellorUsbService> service =
        m_real ? std::dynamic_pointer_cast<QuintavellorUsbService>(state.session->service) : nullptr;
    if (service)
        flow->addWidget(new PresetBundleButtons(service));
    QPushButton *edit = variantButton(QStringLiteral("preset-detail-edit"), l10n::tr("Edit in Play"));
    connect(edit, &QPushButton::clicked, this, [this] {
        if (m_onEditInPlay)
            m_onEditInPlay();
    });
    flow->addWidget(edit);
    if (service) {
        QPushButton *exportButton = variantButton(QStringLiteral("preset-detail-export"), l10n::tr("Export"),
                                                  QStringLiteral("text"), QStringLiteral("download"));
        connect(exportButton, &QPushButton::clicked, this, [this] { _export(this); });
        flow->addWidget(exportButton);
    }
    column->addWidget(actions);
    column->addStretch();
}

// Brings the widgets in line with the state. With no session nothing changes; with a session but
// no preset only the slot caption does.
void PresetDetail::refresh()
{
    AppState &state = AppScope::read(this);
    if (!state.session)
        return;
    const Preset *preset = state.preset();
    const DeviceInfo info = state.session->service->info();
    m_slot->setText(l10n::tr("Slot {0}", slotCodeOf(state.current(), &info)).toUpper());
    if (!preset)
        return;
    m_dot->setColour(QColor::fromRgba(preset->color));
    const QuintavellorUsbService *pedal = state.session->pedal();
    // The demo shows the LED colours in any case, a pedal only when it has the path for them.
    m_ledSection->setVisible(!pedal || pedal->has(colorPath));
    const bool canMove = state.canMovePresets();
    // The first preset cannot go up nor the last one down: of 3 presets, index 0 has only "Move
    // down" and index 2 only "Move up".
    m_up->setEnabled(canMove && state.current() > 0);
    m_down->setEnabled(canMove && state.current() < state.presets().size() - 1);

    const std::optional<Param> volume = presetVolumeParam(state);
    // The slider is made the first time a volume parameter turns up and takes its range from that
    // one. Later refreshes change only its value and text, and hide the box around it while there
    // is no such parameter.
    if (volume && !m_volume) {
        m_volume =
            new ValueSlider(l10n::tr("Preset volume"), volume->value, volume->min, volume->max, volume->display());
        m_volume->setObjectName(QStringLiteral("preset-volume-slider"));
        connect(m_volume, &ValueSlider::changed, this,
                [this](double value) { setPresetVolume(AppScope::read(this), value); });
        m_volumeBox->layout()->addWidget(m_volume);
    }
    if (m_volume && volume)
        m_volume->setValue(volume->value, volume->display());
    m_volumeBox->setVisible(volume.has_value());
    m_tempo->setValue(double(preset->bpm), QString::number(preset->bpm) + QStringLiteral(" BPM"));
    if (m_saturation)
        m_saturation->setValue(double(preset->saturation), QString::number(preset->saturation) + QStringLiteral("%"));
    _refreshSwatches(*preset);
    _refreshChain();
    if (m_real)
        _refreshRenameButton();
}

// Shows the palette, then the preset's own colour if the palette lacks it, then the button that
// opens the colour picker. A selected swatch is therefore present for any colour.
void PresetDetail::_refreshSwatches(const Preset &preset)
{
    // Most refreshes leave the colour alone and can keep the swatches. The count is tested as well
    // because the first call must fill the row whatever m_swatchColour holds.
    if (m_swatches->count() > 0 && m_swatchColour == preset.color)
        return;
    m_swatchColour = preset.color;
    // takeAt hands over the layout item but not its widget, so both are deleted here. Deleting
    // only the item would leave the old swatch on screen.
    while (QLayoutItem *item = m_swatches->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    bool matched = false;
    for (int index = 0; index < int(std::size(presets_page::ledColours)); ++index) {
        const QRgb colour = presets_page::ledColours[index];
        auto *swatch = new ColourSwatch(colour, colour == preset.color);
        swatch->setObjectName(QStringLiteral("preset-detail-swatch-%1").arg(index));
        matched = matched || colour == preset.color;
        connect(swatch, &QAbstractButton::clicked, this, [this, colour] {
            AppScope::read(this).updatePreset([colour](Preset &changed) { changed.color = colour; });
        });
        m_swatches->addWidget(swatch);
    }
    if (!matched) {
        auto *own = new ColourSwatch(preset.color, true);
        own->setObjectName(QStringLiteral("preset-detail-swatch-own"));
        m_swatches->addWidget(own);
    }
    QPushButton *pick =
        iconButton(QStringLiteral("preset-detail-pick-colour"), QStringLiteral("palette"), l10n::tr("Choose a color"));
    connect(pick, &QPushButton::clicked, this, [this] { _pickColour(this); });
    m_swatches->addWidget(pick);
}

// Lists the blocks that are switched on. Each gets a text key of face, name and details, and the
// lines are rebuilt only when the keys differ from those shown last, so that a change elsewhere in
// the state leaves them standing.
void PresetDetail::_refreshChain()
{
    const AppState &state = AppScope::read(this);
    const QList<Block> &blocks = state.session->blocks;
    QStringList shown;
    // Points into the session's own block list, so the pointers hold for this call only and must
    // not be kept.
    QList<const Block *> on;
    for (const Block &block : blocks) {
        if (!block.on)
            continue;
        QStringList details;
        // The type is an index into the block's list of type names; one outside the list leaves
        // the type out.
        if (!block.types.isEmpty() && block.type >= 0 && block.type < block.types.size())
            details << block.types.at(block.type);
        // The letter is counted from A: path 0 reads "Path A", path 1 "Path B". Blocks of group 0
        // show no path.
        if (block.group != 0)
            details << l10n::tr("Path {0}", QString(QChar(u'A' + int(block.path))));
        shown << QString::number(block.face) + u'|' + block.name + u'|' + details.join(QStringLiteral(" · "));
        on << &block;
    }
    // Set before the early return, because the total can change while the lines stay the same: "3
    // of 8 on" may become "3 of 9 on" when a block that is off is added.
    m_chainCount->setText(l10n::tr("{0} of {1} on", QString::number(on.size()), QString::number(blocks.size())));
    if (shown == m_chainShown)
        return;
    m_chainShown = shown;
    while (QLayoutItem *item = m_chainLines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (qsizetype index = 0; index < on.size(); ++index) {
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("preset-detail-chain-%1").arg(index));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(new LedDot(QColor::fromRgba(on.at(index)->face), 6), 0, Qt::AlignVCenter);
        auto *name = new ChainBlockName(on.at(index)->name);
        name->setObjectName(QStringLiteral("preset-detail-chain-%1-name").arg(index));
        row->addWidget(name, 0, Qt::AlignVCenter);
        // Takes the details back out of the key, from its third part to the end: "255|Amp|Clean ·
        // Path B" gives "Clean · Path B".
        auto *detail = new FitLabel(shown.at(index).section(u'|', 2), mutedSmall);
        detail->setTextColor(TextColor::muted);
        row->addWidget(detail, 1, Qt::AlignVCenter);
        m_chainLines->addWidget(line);
    }
}

// Sets the name field, spinner and check button for the current text and for a rename under way.
// Call it only when m_real is set, since the spinner and button do not exist otherwise. The button
// needs a loaded preset and an allowed name that differs from the present one, spaces at the ends
// not counted.
void PresetDetail::_refreshRenameButton()
{
    const AppState &state = AppScope::read(this);
    const QString text = m_name->field()->text().trimmed();
    const Preset *preset = state.preset();
    m_name->field()->setEnabled(!m_renaming);
    m_renameSpinner->setVisible(m_renaming);
    m_renameButton->setVisible(!m_renaming);
    m_renameButton->setEnabled(preset && text != preset->name && !QuintavellorUsbService::presetNameProblem(text));
}

// An empty text takes the error away; the field expects nullopt for that, not an empty message.
void PresetDetail::_setError(const QString &text)
{
    m_name->setError(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
}

void PresetDetail::_checkPedalName(const QString &text)
{
    _setError(QuintavellorUsbService::presetNameProblem(text).value_or(QString()));
    _refreshRenameButton();
}

// Runs at each change of the demo's name field. While the text is not allowed, the preset keeps
// its last valid name: typing "Lead!" shows the error and leaves "Lead".
void PresetDetail::_rename(const QString &text)
{
    if (const std::optional<QString> problem = presets_page::demoNameProblem(text)) {
        _setError(*problem);
        return;
    }
    _setError(QString());
    AppScope::read(this).updatePreset([text](Preset &preset) { preset.name = text; });
}

// Static and given a QPointer, because the detail can be deleted while the pedal answers; after
// the wait, self must be tested before it is used. Failures end up as the error of the name field.
QCoro::Task<> PresetDetail::_renameOnPedal(QPointer<PresetDetail> self)
{
    // m_renaming stays set from just before the request until it ends, so a second Enter cannot
    // start another rename meanwhile.
    if (!self || self->m_renaming)
        co_return;
    AppState &state = AppScope::read(self);
    const QString name = self->m_name->field()->text().trimmed();
    // Enter arrives here without passing the check button, so the tests that enable the button are
    // made again. An unchanged name ends quietly, without a request to the pedal.
    if (const std::optional<QString> problem = QuintavellorUsbService::presetNameProblem(name)) {
        self->_setError(*problem);
        co_return;
    }
    const Preset *preset = state.preset();
    QuintavellorUsbService *pedal = state.session ? state.session->pedal() : nullptr;
    if (!preset || !pedal || name == preset->name)
        co_return;
    // The message area belongs to the frame: a success is still reported when the detail went.
    QPointer<MessageHost> messages(&MessageHost::of(self));
    self->m_renaming = true;
    self->_refreshRenameButton();
    try {
        co_await pedal->renamePresetSlot(state.current(), name);
        if (messages)
            messages->showText(l10n::tr("Preset renamed “{0}”", name));
    } catch (...) {
        if (self)
            self->_setError(::errorText(std::current_exception()));
    }
    if (!self)
        co_return;
    // Reached after success and failure alike. Were it skipped, the field would stay disabled and
    // the spinner visible.
    self->m_renaming = false;
    self->_refreshRenameButton();
}

// Saves the loaded preset, as stored on the pedal, to a file. With unsaved changes it asks first
// and stops if the user declines or the detail is gone by then.
QCoro::Task<> PresetDetail::_export(QPointer<PresetDetail> self)
{
    if (!self)
        co_return;
    AppState &state = AppScope::read(self);
    // Read before the dialog, so the export is of the slot that was loaded when the button was
    // pressed, even if another one is loaded while the question is open.
    const qint64 index = state.current();
    std::shared_ptr<QuintavellorUsbService> service =
        state.session ? std::dynamic_pointer_cast<QuintavellorUsbService>(state.session->service) : nullptr;
    if (!service)
        co_return;
    if (state.dirty()) {
        const bool go = co_await confirmDialog(
            self, l10n::tr("Export"),
            l10n::tr("The file is read from the pedal: it has the version saved there, without your unsaved "
                     "changes. Save first to include them."),
            l10n::tr("Export saved version"));
        if (!go || !self)
            co_return;
    }
    // The lambda holds its own share of the service and a copy of the index, so the reading
    // depends neither on the detail nor on the state's current session.
    const PedalFileRead read = [service, index](ProgressCallback progress) {
        return service->downloadPresetSlot(index, std::move(progress));
    };
    co_await exportPedalFile(self, read);
}

QCoro::Task<> PresetDetail::_pickColour(QPointer<PresetDetail> self)
{
    if (!self)
        co_return;
    const Preset *preset = AppScope::read(self).preset();
    if (!preset)
        co_return;
    const std::optional<QColor> chosen = co_await showLedColorPicker(self, QColor::fromRgba(preset->color));
    // No colour means the picker was cancelled. The state is looked up afresh below rather than
    // through the preset pointer from before the wait, which may no longer be valid.
    if (!self || !chosen)
        co_return;
    const QRgb colour = chosen->rgba();
    AppScope::read(self).updatePreset([colour](Preset &changed) { changed.color = colour; });
}

// ---- the page ----

PresetsPage::PresetsPage(std::function<void()> onOpenPlay, QWidget *parent)
    : QWidget(parent), m_onOpenPlay(std::move(onOpenPlay)), m_stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("presets-page"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_stack);
}

// The layout waits for the show, as it depends on the page's width and on the state found through
// AppScope.
void PresetsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    AppScope::of(this, [this] { refresh(); });
    _layOut();
}

void PresetsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A hidden page can skip this, because showEvent lays it out again.
    if (isVisible())
        _layOut();
}

// Picks the layout by width: 0 is list and detail side by side, 1 a single column whose list has
// levels, 2 the same column without them. Crossing a limit rebuilds everything and so also closes
// a pushed detail.
void PresetsPage::_layOut()
{
    const int kind = width() >= presets_page::wideWidth ? 0 : width() >= presets_page::levelColumnWidth ? 1 : 2;
    if (kind == m_kind) {
        // Even with the same layout the height may have changed, and the list's height in a single
        // column follows it.
        refresh();
        return;
    }
    m_kind = kind;
    delete m_layoutPage;
    delete m_pushed;
    // These refer to widgets that went with the old page. m_showCard holds a bare pointer to the
    // card, and a detail left in place would keep refresh() from making one for the new page.
    m_detail = nullptr;
    m_detailFor = nullptr;
    m_showCard = nullptr;
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("presets-layout"));
    if (kind == 0) {
        auto *row = new QHBoxLayout(page);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        auto *list = new PresetList(true, true, m_onOpenPlay);
        m_listPane = new Pane(list);
        row->addWidget(m_listPane, 1);
        m_detailHolder = new QWidget;
        auto *holder = new QVBoxLayout(m_detailHolder);
        holder->setContentsMargins(0, 0, 0, 0);
        auto *detailPane = new Pane(m_detailHolder);
        detailPane->setFixedWidth(presets_page::detailWidth);
        row->addWidget(detailPane);
    } else {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto *card = new CompactNowPlaying([this] { _openDetail(); });
        m_showCard = [card](const AppState &state) { card->showState(state); };
        column->addWidget(new Pane(card));
        auto *list = new PresetList(kind == 1, true, m_onOpenPlay);
        m_listPane = new Pane(list);
        column->addWidget(m_listPane);
        column->addStretch();
        auto *scroll = verticalScroll(content);
        auto *outer = new QVBoxLayout(page);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(scroll);
        m_detailHolder = nullptr;
    }
    m_layoutPage = page;
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    // Has to follow the assignment of m_layoutPage, without which refresh() returns at once.
    refresh();
}

void PresetsPage::refresh()
{
    const AppState &state = AppScope::read(this);
    if (!state.session || !m_layoutPage)
        return;
    if (m_kind == 0) {
        const Preset *preset = state.preset();
        // Another preset gets a new detail, since an existing one does not reload its name field.
        // The pointers are only compared, and m_detailFor is not read through. For the same preset
        // nothing is done here: the detail refreshes itself.
        if (!m_detail || preset != m_detailFor) {
            // The scroll area owns the detail inside it, so this removes both.
            delete m_detailScroll;
            m_detailFor = preset;
            m_detail = new PresetDetail(m_onOpenPlay);
            m_detailScroll = verticalScroll(m_detail);
            m_detailHolder->layout()->addWidget(m_detailScroll);
        }
        return;
    }
    // The list scrolls by itself within a column that scrolls too, so its pane is given a definite
    // height, worked out from the page's.
    m_listPane->setFixedHeight(presets_page::narrowListHeight(height()));
    if (m_showCard)
        m_showCard(state);
}

// Puts a page with a back button and a fresh detail on top of the stack. The layout page stays in
// the stack beneath, so its list is still as it was on the way back.
void PresetsPage::_openDetail()
{
    delete m_pushed;
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("presets-pushed"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(0, 0, 16, 4);
    titleBar->setSpacing(8);
    QPushButton *back = iconButton(QStringLiteral("presets-back"), QStringLiteral("arrow_back"), l10n::tr("Back"), 24);
    connect(back, &QPushButton::clicked, this, &PresetsPage::_closeDetail);
    titleBar->addWidget(back);
    auto *title = new QLabel(l10n::tr("Preset"));
    applyTextStyle(title, TextStyles::titleLarge);
    titleBar->addWidget(title, 1);
    column->addLayout(titleBar);
    // The detail is closed first, so that a later return to this page finds the list and not the
    // pushed detail.
    column->addWidget(verticalScroll(new PresetDetail([this] {
                          _closeDetail();
                          if (m_onOpenPlay)
                              m_onOpenPlay();
                      })),
                      1);
    m_pushed = page;
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
}

void PresetsPage::_closeDetail()
{
    // Deleted later, not at once: the call comes from a click on the back or edit button inside
    // this very page, and the button, along with the callback being run, must outlive its own
    // signal.
    if (m_pushed)
        m_pushed->deleteLater();
    if (m_layoutPage)
        m_stack->setCurrentWidget(m_layoutPage);
}
