/*
 * Shows the pedal's controllers as collapsible cards and writes the user's choices back. Display
 * runs one way: refresh() asks the service for the controller paths, finds values through _node()
 * and rewrites the widgets. Edits run the other way: a widget signal hands the runner a static
 * coroutine, which writes to the pedal, reads the controller again and refreshes. pollStep() feeds
 * the open card between edits. Learning spans several of these steps, so its controller, deadline
 * and starting number are kept in the section, and close() uses them to end it. After a wait, the
 * coroutines check that the section still exists and is open.
 */
#include "ui/settings/midi_controllers.h"

#include "l10n/l10n.h"
#include "services/async.h"
#include "services/clock.h"
#include "services/errors.h"
#include "services/quintavellor_usb/quintavellor_cc.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/settings/assign_cc.h"
#include "ui/settings/midi_card.h"
#include "ui/settings/midi_panel_runner.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/plain_text.h"
#include "ui/widgets/themed_icon.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using midi_card::numberOf;

namespace {

// These strings are compared with node values and written to the pedal, so they stay untranslated;
// sourceText() gives the wording shown.
const QString kMidiCc = QStringLiteral("MIDI CC");
const QString kPedal = QStringLiteral("Ctrl");
const QString kOn = QStringLiteral("ON");
const QString kOff = QStringLiteral("OFF");
const QString kGlobalRoot = QStringLiteral("root\\settings\\");
constexpr int linkSlots = 3;
constexpr int numberMenuRows = 10; // about 320 px
constexpr int linkMenuRows = 11; // about 360 px

// Changes the wording for display; the menu keeps the raw option as its item data, and that is
// what gets written.
QString sourceText(const QString &option)
{
    return option == kPedal ? l10n::tr("Expression pedal") : option;
}

// A null node, a node without a value and a value that is not a string all give an empty string,
// so callers can compare the result without checking first.
QString textOf(const ZarvoNode *node)
{
    const std::optional<Json> value = node ? node->value() : std::nullopt;
    return value && value->is_string() ? json::valueText(*value) : QString();
}

// A drop-down's entries: the text shown and the value it stands for.
using MenuEntries = QList<std::pair<QString, QString>>;

// Puts `entries` in `box` unless it holds them already, so that the refresh of every poll leaves
// an unchanged menu as it is; true when it filled the box anew.
bool fillMenu(QComboBox *box, const MenuEntries &entries)
{
    // Text, value and order must all match; the loop ends at the first difference.
    bool same = box->count() == entries.size();
    for (int i = 0; same && i < entries.size(); ++i)
        same = box->itemText(i) == entries.at(i).first && box->itemData(i).toString() == entries.at(i).second;
    if (same)
        return false;
    // Clearing also drops the selection and any item flags, so the caller has to set the index
    // again, and the flags when the result is true.
    box->clear();
    for (const auto &[text, value] : entries)
        box->addItem(text, value);
    return true;
}

// Slots count from 1: slot 2 of a controller X is X\lnk2\lnk, and its limits lie beside it as
// X\lnk2\min and X\lnk2\max.
QString linkPath(const QString &controller, int slot)
{
    return controller + QStringLiteral("\\lnk%1\\lnk").arg(slot);
}

// One range limit of a link: the label with the value, and a slider that writes when let go.
class MidiLimit : public QWidget
{
public:
    explicit MidiLimit(const QString &key, QWidget *parent = nullptr)
        : QWidget(parent), m_text(plainLabel(QString())), m_slider(new QSlider(Qt::Horizontal))
    {
        setObjectName(key);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        applyTextStyle(m_text, TextStyles::bodySmall);
        column->addWidget(m_text);
        column->addWidget(m_slider);
        // sliderMoved comes while the user drags. Slider steps are whole numbers, so with a scale
        // of 10 step 125 stands for 12.5.
        connect(m_slider, &QSlider::sliderMoved, this, [this](int step) {
            m_dragged = step / m_scale;
            _show();
        });
        // One write per drag, not one per step. A press without movement leaves m_dragged empty
        // and writes nothing. The dragged value stays on show after the release until the next
        // set().
        connect(m_slider, &QSlider::sliderReleased, this, [this] {
            if (m_dragged && m_change)
                m_change(std::round(*m_dragged * m_scale) / m_scale);
        });
    }

    // The node's range and value; `change` writes a new value (nothing: disabled).
    void set(const QString &label, const ZarvoNode &node, std::function<void(double)> change)
    {
        m_label = label;
        m_decimals = node.decimals();
        // One slider step is one unit of the last decimal: with one decimal the scale is 10, and a
        // range of 0 to 100 becomes 0 to 1000 steps.
        m_scale = std::pow(10.0, m_decimals);
        m_min = node.min().value_or(0);
        m_max = node.max().value_or(0);
        m_value = numberOf(&node).value_or(m_min);
        m_change = std::move(change);
        // A refresh in the middle of a drag keeps the user's value; otherwise the node's value
        // takes over again.
        if (!m_slider->isSliderDown())
            m_dragged.reset();
        // A new range can pull the slider's position inside it; with signals blocked that is not
        // taken for a drag.
        const QSignalBlocker blocker(m_slider);
        m_slider->setRange(int(std::round(m_min * m_scale)), int(std::round(m_max * m_scale)));
        m_slider->setEnabled(m_change != nullptr);
        _show();
    }

private:
    void _show()
    {
        // std::clamp needs m_min not above m_max. The initial zeros meet this, and _refreshCard()
        // calls set() just for nodes whose minimum is below their maximum.
        const double shown = std::clamp(m_dragged.value_or(m_value), m_min, m_max);
        const QString text = QString::number(shown, 'f', m_decimals) + QLatin1Char('%');
        m_text->setText(m_label + QStringLiteral("  ") + text);
        m_slider->setAccessibleDescription(text);
        // While the handle is held only the text follows; moving the slider as well would pull it
        // from under the pointer.
        if (!m_slider->isSliderDown()) {
            const QSignalBlocker blocker(m_slider);
            m_slider->setValue(int(std::round(shown * m_scale)));
        }
    }

    QLabel *m_text;
    QSlider *m_slider;
    QString m_label;
    int m_decimals = 0;
    double m_scale = 1;
    double m_min = 0;
    double m_max = 0;
    double m_value = 0;
    // The value of the current or last drag in the node's own unit, not in steps; empty means
    // m_value is shown.
    std::optional<double> m_dragged;
    // Empty when the value may not be written, which also disables the slider.
    std::function<void(double)> m_change;
};

// A row with a label taking the free width and a control at the end.
QWidget *field(const QString &label, QWidget *control)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    QLabel *text = plainLabel(label);
    applyTextStyle(text, TextStyles::bodyMedium);
    line->addWidget(text, 1);
    line->addWidget(control);
    return row;
}

} // namespace

// The widgets of one controller, filled once by _card() and updated in place by _refreshCard().
// The four lists at the end run in parallel with linkSlots entries each: index i belongs to link
// slot i + 1.
struct MidiControllersSection::Card
{
    Pane *pane = nullptr;
    QPushButton *header = nullptr;
    QLabel *title = nullptr;
    QLabel *subtitle = nullptr;
    IconGlyph *mark = nullptr;
    QWidget *body = nullptr;
    QWidget *sourceRow = nullptr;
    QComboBox *source = nullptr;
    QWidget *numberRow = nullptr;
    QComboBox *number = nullptr;
    QPushButton *learn = nullptr;
    QLabel *learnLine = nullptr;
    QWidget *positionRow = nullptr;
    QLabel *position = nullptr;
    QProgressBar *positionBar = nullptr;
    QList<QWidget *> linkRows;
    QList<QComboBox *> links;
    QList<MidiLimit *> mins;
    QList<MidiLimit *> maxes;
};

MidiControllersSection::MidiControllersSection(QuintavellorUsbService *usb, MidiPanelRunner &runner, Clock *clock,
                                               QWidget *parent)
    : QWidget(parent), m_usb(usb), m_runner(runner), m_clock(clock)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(
        wrappedLabel(l10n::tr("Choose a controller to assign its source and parameters."), TextStyles::bodyMedium));
    m_presetCaption = new SectionLabel(l10n::tr("Saved with the preset"));
    column->addWidget(m_presetCaption);
    m_presetGroup = new QVBoxLayout;
    m_presetGroup->setSpacing(8);
    column->addLayout(m_presetGroup);
    m_globalCaption = new SectionLabel(l10n::tr("All presets"));
    column->addWidget(m_globalCaption);
    m_globalGroup = new QVBoxLayout;
    m_globalGroup->setSpacing(8);
    column->addLayout(m_globalGroup);
    column->addStretch();
    // Comes last because the cards it makes are added to the two group layouts above. It also
    // hides the caption of a group that has no controllers.
    refresh();
}

void MidiControllersSection::setSettings(std::optional<ZarvoTree> settings)
{
    m_settings = std::move(settings);
    refresh();
}

const ZarvoNode *MidiControllersSection::_node(const QString &path) const
{
    if (m_controllerTree)
        if (const ZarvoNode *fresh = m_controllerTree->node(path))
            return fresh;
    if (path.startsWith(QStringLiteral("root\\app\\")))
        return m_usb ? m_usb->_tree.node(path) : nullptr;
    return m_settings ? m_settings->node(path) : nullptr;
}

// A controller without a source node counts as a MIDI one, so its CC number and learn button can
// still be offered.
bool MidiControllersSection::_onMidi(const QString &controller) const
{
    const ZarvoNode *source = _node(controller + QStringLiteral("\\src"));
    return !source || textOf(source) == kMidiCc;
}

// True for a learn started here, even before the pedal reports it, and for one that the pedal's
// own switch shows as ON.
bool MidiControllersSection::_isLearning(const QString &controller) const
{
    return m_learning == controller || textOf(_node(controller + QStringLiteral("\\lrn"))) == kOn;
}

// Makes the card on first request and returns the same one afterwards. The signal handlers keep
// the card's address, so it must stay valid as long as its widgets do. Menus and texts are left
// empty here; _refreshCard() fills them.
MidiControllersSection::Card &MidiControllersSection::_card(const QString &controller)
{
    if (Card *made = m_cards.value(controller))
        return *made;
    auto *card = new Card;
    m_cards.insert(controller, card);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 8, 12, 12);
    column->setSpacing(8);

    card->header = new QPushButton;
    card->header->setObjectName(controller);
    card->header->setProperty("variant", QStringLiteral("text"));
    auto *headerLine = new QHBoxLayout(card->header);
    headerLine->setContentsMargins(4, 0, 4, 0);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    card->title = plainLabel(QString());
    applyTextStyle(card->title, TextStyles::titleSmall);
    card->subtitle = plainLabel(QString());
    applyTextStyle(card->subtitle, TextStyles::bodySmall);
    setTextColor(card->subtitle, TextColor::muted);
    titles->addWidget(card->title);
    titles->addWidget(card->subtitle);
    headerLine->addLayout(titles, 1);
    card->mark = new IconGlyph(QStringLiteral("expand_more"), roleColor(&ColorScheme::onSurfaceVariant), 20);
    headerLine->addWidget(card->mark);
    // The labels and the icon lie on top of the button and would otherwise catch the clicks meant
    // for it.
    for (QWidget *part : {static_cast<QWidget *>(card->title), static_cast<QWidget *>(card->subtitle),
                          static_cast<QWidget *>(card->mark)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A QPushButton takes its size from its own text and icon, not from a layout placed in it, so
    // the height comes from the two titles plus 8 above and 8 below.
    card->header->setMinimumHeight(titles->sizeHint().height() + 2 * 8);
    connect(card->header, &QPushButton::clicked, this, [this, controller] { toggle(controller); });
    column->addWidget(card->header);

    card->body = new QWidget;
    auto *body = new QVBoxLayout(card->body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(8);
    card->source = new QComboBox;
    card->source->setObjectName(controller + QStringLiteral("\\src"));
    // activated comes from the user's choice, not from setCurrentIndex(), so a refresh cannot
    // cause a write. It also comes when the present entry is picked again, hence the comparison.
    connect(card->source, &QComboBox::activated, this, [this, controller, card](int entry) {
        const QString option = card->source->itemData(entry).toString();
        if (option != textOf(_node(controller + QStringLiteral("\\src"))))
            _set(controller, controller + QStringLiteral("\\src"), json::toStd(option));
    });
    card->sourceRow = field(l10n::tr("Source"), card->source);
    body->addWidget(card->sourceRow);
    card->number = new QComboBox;
    card->number->setObjectName(controller + QStringLiteral("\\opt1_address"));
    card->number->setMaxVisibleItems(numberMenuRows);
    connect(card->number, &QComboBox::activated, this, [this, controller, card](int entry) {
        _set(controller, controller + QStringLiteral("\\opt1_address"), double(card->number->itemData(entry).toInt()));
    });
    card->numberRow = field(l10n::tr("CC number"), card->number);
    body->addWidget(card->numberRow);
    card->learn = variantButton(controller + QStringLiteral("\\lrn"), QString(), QStringLiteral("outlined"));
    // The state is read at the click, so the same button starts or stops depending on what holds
    // then.
    connect(card->learn, &QPushButton::clicked, this,
            [this, controller] { learn(controller, !_isLearning(controller)); });
    body->addWidget(card->learn, 0, Qt::AlignLeft);
    card->learnLine = wrappedLabel(l10n::tr("Move the controller now: the pedal takes its CC number."),
                                   TextStyles::bodySmall, TextColor::accent);
    body->addWidget(card->learnLine);
    card->position = plainLabel(QString());
    card->positionRow = field(l10n::tr("Position"), card->position);
    body->addWidget(card->positionRow);
    card->positionBar = new QProgressBar;
    // A thousand steps for 0 to 100 percent, so the bar resolves tenths: 42.5 % is step 425.
    card->positionBar->setRange(0, 1000);
    card->positionBar->setTextVisible(false);
    card->positionBar->setFixedHeight(3);
    body->addWidget(card->positionBar);
    for (int slot = 1; slot <= linkSlots; ++slot) {
        const QString link = linkPath(controller, slot);
        auto *row = new QWidget;
        auto *rowColumn = new QVBoxLayout(row);
        rowColumn->setContentsMargins(0, 4, 0, 0);
        rowColumn->setSpacing(4);
        QLabel *caption = plainLabel(l10n::tr("Link {0}", QString::number(slot)));
        applyTextStyle(caption, TextStyles::labelLarge);
        rowColumn->addWidget(caption);
        auto *choice = new QComboBox;
        choice->setObjectName(link);
        choice->setMaxVisibleItems(linkMenuRows);
        // Without this the longest parameter label would set the width of the box, and with it
        // that of the card.
        choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        connect(choice, &QComboBox::activated, this, [this, controller, link, choice](int entry) {
            const QString target = choice->itemData(entry).toString();
            if (target != textOf(_node(link)))
                _link(controller, link, target);
        });
        rowColumn->addWidget(choice);
        const QString folder = controller + QStringLiteral("\\lnk%1").arg(slot);
        auto *low = new MidiLimit(folder + QStringLiteral("\\min"));
        auto *high = new MidiLimit(folder + QStringLiteral("\\max"));
        rowColumn->addWidget(low);
        rowColumn->addWidget(high);
        body->addWidget(row);
        card->linkRows.append(row);
        card->links.append(choice);
        card->mins.append(low);
        card->maxes.append(high);
    }
    column->addWidget(card->body);
    // Panes are appended, so within a group the cards stand in the order in which their
    // controllers first appeared.
    card->pane = new Pane(content);
    (controller.startsWith(kGlobalRoot) ? m_globalGroup : m_presetGroup)->addWidget(card->pane);
    return *card;
}

// Cards are added for new paths but not removed: one whose controller is gone is hidden and comes
// back with its widgets if the path returns. Without a service the list is empty, so every card
// and both captions are hidden.
void MidiControllersSection::refresh()
{
    const QStringList controllers = m_usb ? m_usb->controllerPaths() : QStringList();
    bool presetOnes = false;
    bool globalOnes = false;
    for (const QString &controller : controllers) {
        (controller.startsWith(kGlobalRoot) ? globalOnes : presetOnes) = true;
        _refreshCard(controller, _card(controller));
    }
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
        it.value()->pane->setVisible(controllers.contains(it.key()));
    m_presetCaption->setVisible(presetOnes);
    m_globalCaption->setVisible(globalOnes);
}

// Updates the header in any case, but the body just for the open card. That is enough because
// toggle() refreshes after changing which card is open.
void MidiControllersSection::_refreshCard(const QString &controller, Card &card)
{
    const bool readOnly = m_runner.readOnly();
    // Covers a learn this section started on any controller, while `learning` concerns this card
    // and includes the pedal's own switch.
    const bool anyLearning = m_learning.has_value();
    const bool learning = _isLearning(controller);
    const bool onMidi = _onMidi(controller);
    const ZarvoNode *source = _node(controller + QStringLiteral("\\src"));
    const ZarvoNode *number = _node(controller + QStringLiteral("\\opt1_address"));
    const ZarvoNode *self = _node(controller);

    QStringList subtitle;
    if (source && source->value() && source->value()->is_string())
        subtitle.append(sourceText(textOf(source)));
    if (onMidi && numberOf(number))
        subtitle.append(QStringLiteral("CC ") + QString::number(std::lround(*numberOf(number))));
    // Without a node the last part of the path serves as the title.
    const QString title = self ? self->name() : controller.section(QLatin1Char('\\'), -1);
    const bool open = m_expanded == controller;
    card.title->setText(title);
    card.subtitle->setText(subtitle.join(QStringLiteral(" · ")));
    card.subtitle->setVisible(!subtitle.isEmpty());
    card.mark->setIcon(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    card.body->setVisible(open);
    if (!open)
        return;

    // Source and number are locked while a learn runs, as a change now would collide with the
    // number being learned.
    const bool choosing = !readOnly && !anyLearning && !learning;
    card.sourceRow->setVisible(source != nullptr);
    // An open menu is left alone; a poll would otherwise change the entries while the user is
    // choosing.
    if (source && !card.source->view()->isVisible()) {
        const QSignalBlocker blocker(card.source);
        MenuEntries entries;
        for (const QString &option : source->options())
            entries.append({sourceText(option), option});
        fillMenu(card.source, entries);
        // A value that is not among the options gives -1, which shows no selection rather than a
        // wrong one.
        card.source->setCurrentIndex(card.source->findData(textOf(source)));
    }
    card.source->setEnabled(choosing);

    const std::optional<double> value = numberOf(number);
    // A true result also means that the node and both limits exist, which the block below relies
    // on.
    const bool numbered = onMidi && value && number->min() && number->max();
    card.numberRow->setVisible(numbered);
    if (numbered && !card.number->view()->isVisible()) {
        const QSignalBlocker blocker(card.number);
        const double low = number->min().value_or(0);
        const double high = number->max().value_or(0);
        // Rounds inwards so that the entries stay within the limits: 0.5 to 3.2 gives 1, 2 and 3.
        const int first = int(std::ceil(low));
        const int last = int(std::floor(high));
        // The entries are consecutive, so their count and the first one identify the whole menu: 0
        // to 127 means 128 entries starting at 0. It is refilled just when the range has changed.
        if (card.number->count() != last - first + 1 || card.number->itemData(0).toInt() != first) {
            card.number->clear();
            for (int n = first; n <= last; ++n)
                card.number->addItem(QString::number(n), n);
        }
        // A value outside the range selects nothing.
        card.number->setCurrentIndex(*value >= low && *value <= high ? card.number->findData(int(*value)) : -1);
    }
    card.number->setEnabled(choosing);

    // Stays offered during a learn even if the source is no longer MIDI, so that it can still be
    // stopped.
    const bool learnOffered = _node(controller + QStringLiteral("\\lrn")) && (onMidi || learning);
    card.learn->setVisible(learnOffered);
    card.learn->setText(learning ? l10n::tr("Stop learn") : l10n::tr("Start learn"));
    setThemedIcon(card.learn, learning ? QStringLiteral("stop") : QStringLiteral("hearing"),
                  roleColor(&ColorScheme::primary), 18);
    // While one controller learns, its own button stays usable and those of the others are
    // disabled.
    card.learn->setEnabled(!readOnly && !(anyLearning && m_learning != controller));
    card.learnLine->setVisible(learning);

    const std::optional<double> position = numberOf(_node(controller + QStringLiteral("\\_st")));
    card.positionRow->setVisible(position.has_value());
    card.positionBar->setVisible(position.has_value());
    if (position) {
        card.position->setText(QString::number(*position, 'f', 1) + QLatin1Char('%'));
        // The bar is held between 0 and 1000 while the text shows the value as it came: 120 %
        // fills the bar and still reads 120.0%.
        card.positionBar->setValue(int(std::clamp(*position / 100, 0.0, 1.0) * 1000));
    }

    const ParamLabels linkable = m_usb ? m_usb->linkableParams() : ParamLabels();
    ParamLabels sorted = linkable;
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    const bool linking = !readOnly && !anyLearning;
    for (int i = 0; i < linkSlots; ++i) {
        const QString link = linkPath(controller, i + 1);
        const ZarvoNode *node = _node(link);
        card.linkRows.at(i)->setVisible(node != nullptr);
        if (!node)
            continue;
        const QString current = node->value() ? json::valueText(*node->value()) : QString();
        QComboBox *choice = card.links.at(i);
        if (!choice->view()->isVisible()) {
            const QSignalBlocker blocker(choice);
            // The first entry has an empty path, which is also what an unset link reads as, so
            // findData() selects it.
            MenuEntries entries{{l10n::tr("— none —"), QString()}};
            const bool known = std::any_of(linkable.cbegin(), linkable.cend(),
                                           [&current](const auto &entry) { return entry.first == current; });
            // The link points to a parameter that is not on offer. Its raw path is added so that
            // the menu shows what is set.
            const bool stray = !current.isEmpty() && !known;
            if (stray)
                entries.append({current, current});
            for (const auto &[path, label] : sorted)
                entries.append({label, path});
            // This role holds the item's flags in the combo box's standard model, and 0 disables
            // the entry. Its index is 1, right after "none". An unchanged menu still has the flag,
            // so a refill is the one time to set it.
            if (fillMenu(choice, entries) && stray)
                choice->setItemData(1, 0, Qt::UserRole - 1); // shown, not chosen
            choice->setCurrentIndex(choice->findData(current));
        }
        choice->setEnabled(linking);
        const QString folder = controller + QStringLiteral("\\lnk%1").arg(i + 1);
        const auto limit = [&](MidiLimit *widget, const QString &name, const QString &label) {
            const QString path = folder + QLatin1Char('\\') + name;
            const ZarvoNode *bound = _node(path);
            // Limits make sense just for a set link with a numeric value and a real range; an
            // equal or reversed range hides the slider.
            const bool shown = !current.isEmpty() && bound && numberOf(bound) && bound->min() && bound->max()
                               && *bound->min() < *bound->max();
            widget->setVisible(shown);
            if (!shown)
                return;
            // Left empty, it disables the slider. The handler copies the controller and the path
            // because it is called long after this refresh has ended.
            std::function<void(double)> change;
            if (linking)
                change = [this, controller, path](double v) { _set(controller, path, v); };
            widget->set(label, *bound, change);
        };
        limit(card.mins.at(i), QStringLiteral("min"), l10n::tr("Min Value"));
        limit(card.maxes.at(i), QStringLiteral("max"), l10n::tr("Max Value"));
    }
}

// One card is open at a time: opening a second closes the first, and a click on the open one
// closes it.
void MidiControllersSection::toggle(const QString &controller)
{
    const bool opening = m_expanded != controller;
    m_expanded = opening ? std::optional(controller) : std::nullopt;
    // The tree belongs to the card that was open before. Until the next read, the new card shows
    // the values of the settings tree.
    m_controllerTree.reset();
    refresh();
    Q_EMIT cardToggled(opening);
}

// The action may run or end after the section is gone, so it holds a QPointer and calls a static
// task instead of capturing `this`.
void MidiControllersSection::_set(const QString &controller, const QString &path, const Json &value)
{
    QPointer<MidiControllersSection> self(this);
    m_runner.run([self, controller, path, value] { return _setTask(self, controller, path, value); });
}

void MidiControllersSection::_link(const QString &controller, const QString &slot, const QString &target)
{
    QPointer<MidiControllersSection> self(this);
    m_runner.run([self, controller, slot, target] { return _linkTask(self, controller, slot, target); });
}

void MidiControllersSection::learn(const QString &controller, bool on)
{
    QPointer<MidiControllersSection> self(this);
    m_runner.run([self, controller, on] { return _learnTask(self, controller, on); });
}

// A new CC number, or a switch of the source to MIDI CC, goes through assignCc(); other values are
// written directly. Choosing number 74 passes 74, choosing the source passes no number. The
// parameters are taken by value because the coroutine outlives the caller's variables.
QCoro::Task<> MidiControllersSection::_setTask(QPointer<MidiControllersSection> self, QString controller, QString path,
                                               Json value)
{
    const QPointer<QuintavellorUsbService> usb = self ? self->m_usb : nullptr;
    if (!usb)
        throw StateError(l10n::tr("Connection closed"));
    const bool number = path.endsWith(QStringLiteral("\\opt1_address"));
    if (number || (path.endsWith(QStringLiteral("\\src")) && value == Json(kMidiCc.toStdString()))) {
        const std::optional<int> cc =
            number && value.is_number() ? std::optional(int(value.get<double>())) : std::nullopt;
        co_await assignCc(self, usb, controller, cc);
    } else {
        co_await usb->setControllerValue(path, value);
    }
    co_await _reread(self, controller);
}

// An empty target removes the link with a plain write; setting one goes through assignCc(), with
// no number given.
QCoro::Task<> MidiControllersSection::_linkTask(QPointer<MidiControllersSection> self, QString controller, QString slot,
                                                QString target)
{
    const QPointer<QuintavellorUsbService> usb = self ? self->m_usb : nullptr;
    if (!usb)
        throw StateError(l10n::tr("Connection closed"));
    if (target.isEmpty())
        co_await usb->setControllerLink(slot, QString());
    else
        co_await assignCc(self, usb, controller, std::nullopt, slot, target);
    co_await _reread(self, controller);
}

// Brings the display up to date after a write: first the settings tree the service holds is handed
// on, then the controller's own nodes are read from the pedal.
QCoro::Task<> MidiControllersSection::_reread(QPointer<MidiControllersSection> self, QString controller)
{
    if (!self || self->m_closed || !self->m_usb)
        co_return;
    if (self->m_usb->settingsTree)
        Q_EMIT self->settingsRead(*self->m_usb->settingsTree);
    const ZarvoBrowseList answer = co_await self->m_usb->client->browseList(controller);
    // The user may have closed the panel or opened another card during the read; an answer for a
    // card that is no longer open is dropped.
    if (self && !self->m_closed && self->m_expanded == controller) {
        self->m_controllerTree = answer.tree;
        self->refresh();
    }
}

// Starting notes the present number and preset, then turns the switch on. Stopping turns it off
// and compares the number now set with the noted one, to find out whether the pedal took one that
// other controllers use.
QCoro::Task<> MidiControllersSection::_learnTask(QPointer<MidiControllersSection> self, QString controller, bool on)
{
    QPointer<QuintavellorUsbService> usb = self ? self->m_usb : nullptr;
    if (!usb)
        throw StateError(l10n::tr("Connection closed"));
    const QString learnSwitch = controller + QStringLiteral("\\lrn");
    if (on) {
        try {
            const CcAssignment read = co_await usb->prepareCcAssignment(controller);
            if (!self || self->m_closed)
                co_return;
            const std::optional<Json> address = read.edited().value(QStringLiteral("opt1_address"));
            // -1 stands for a missing number and differs from any learned number of 0 or more.
            self->m_learnStart = LearnStart{
                .number = address && address->is_number() ? int(address->get<double>()) : -1, .preset = read.preset};
            // Set before the write so that close() and the cards already see the learn while the
            // write is on its way; the catch takes it back on failure.
            self->m_learning = controller;
            co_await usb->setControllerValue(learnSwitch, json::toStd(kOn));
            // The panel closed during the write, so the learn just switched on is ended here. If
            // the section itself is gone, the starting number is lost with it and just the switch
            // is turned off.
            if (!self || self->m_closed) {
                const std::optional<LearnStart> start = self ? self->m_learnStart : std::nullopt;
                if (usb && !usb->closed && !usb->failed)
                    co_await _stopOnClose(usb, controller, start);
                co_return;
            }
            // The time starts once the switch is on; pollStep() stops the learn when it has run
            // out.
            self->m_learnDeadline = self->m_clock->nowMs() + learnMs;
        } catch (...) {
            if (self)
                self->m_learning.reset();
            throw;
        }
        // Outside the try, so a failed read does not make the section forget a learn that is
        // running on the pedal.
        co_await _reread(self, controller);
        co_return;
    }

    co_await usb->setControllerValue(learnSwitch, json::toStd(kOff));
    if (!self || self->m_closed)
        co_return;
    // Cleared so that the polls do not ask for the same stop again. m_learning stays set until the
    // end and keeps the other controls locked. If the write above fails, the deadline remains and
    // a later poll tries again.
    self->m_learnDeadline.reset();
    if (const std::optional<LearnStart> start = self->m_learnStart) {
        const CcAssignment read = co_await usb->prepareCcAssignment(controller);
        if (!self || self->m_closed)
            co_return;
        const int learned = read.edited().address();
        // Three conditions: the preset is still the noted one, the number has other owners, and it
        // has changed. Starting from 20 and learning 74, which another controller uses, puts 20
        // back and then offers 74. Without owners 74 simply stays.
        if (read.preset == start->preset && !read.owners().isEmpty() && learned != start->number) {
            // The learned number belongs to others: it is offered through the dialog, from the old one.
            co_await usb->restoreLearnAddress(read, start->number);
            if (self && !self->m_closed)
                co_await assignCc(self, usb, controller, learned);
        }
    }
    if (!self)
        co_return;
    self->m_learnStart.reset();
    self->m_learning.reset();
    co_await _reread(self, controller);
}

// Runs on the section itself, so after the wait it goes through `self` before touching a member.
// `current` tells whether the caller still wants the answer.
QCoro::Task<> MidiControllersSection::pollStep(QString path, std::function<bool()> current)
{
    QPointer<MidiControllersSection> self(this);
    // The learn has run out of time; stopping it takes the place of this poll's read.
    if (m_learning == path && m_learnDeadline && m_clock->nowMs() >= *m_learnDeadline) {
        learn(path, false);
        co_return;
    }
    if (!m_usb)
        co_return;
    const ZarvoBrowseList answer = co_await m_usb->client->browseList(path);
    if (!self || self->m_closed || !current())
        co_return;
    if (self->m_expanded == path) {
        self->m_controllerTree = answer.tree;
        self->refresh();
    }
    // The pedal has ended the learn by itself, so the stop path runs to check the number it took.
    // A missing switch reads as empty, not OFF, and changes nothing.
    const ZarvoNode *learnSwitch = answer.tree.node(path + QStringLiteral("\\lrn"));
    if (self->m_learning == path && textOf(learnSwitch) == kOff)
        self->learn(path, false);
}

// The flag is set first so that tasks still waiting drop their answers. The stop runs detached
// with its own copies of the controller and the starting number, as the section may be destroyed
// before it ends.
void MidiControllersSection::close()
{
    m_closed = true;
    if (m_learning && m_usb && !m_usb->closed && !m_usb->failed)
        runDetached(_stopOnClose(m_usb, *m_learning, m_learnStart));
}

// The stop path of _learnTask() without a dialog: a learned number that others use is replaced by
// the starting one and not offered. It takes no pointer to the section, and without a starting
// number it just turns the switch off.
QCoro::Task<> MidiControllersSection::_stopOnClose(QPointer<QuintavellorUsbService> usb, QString controller,
                                                   std::optional<LearnStart> start)
{
    try {
        if (!usb)
            co_return;
        co_await usb->setControllerValue(controller + QStringLiteral("\\lrn"), json::toStd(kOff));
        // The service can go away during the write, so it is checked again before the next call.
        if (!start || !usb)
            co_return;
        const CcAssignment read = co_await usb->prepareCcAssignment(controller);
        if (usb && read.preset == start->preset && !read.owners().isEmpty() && read.edited().address() != start->number)
            co_await usb->restoreLearnAddress(read, start->number);
    } catch (...) {
        // Nobody is left to tell: the panel has closed.
    }
}
