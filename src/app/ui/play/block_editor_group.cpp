#include "ui/play/block_editor_group.h"

#include "l10n/l10n.h"
#include "ui/play/block_editor_cards.h"
#include "ui/play/block_editor_controls.h"
#include "ui/play/eq_editors.h"
#include "ui/theme_text.h"
#include "ui/widgets/flow_layout.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace block_editor;

namespace control_widgets {

// The widget that shows each kind of planned control (declared only, for its type).
BlockKnob *widgetOf(const KnobPlan &);
BlockMenu *widgetOf(const MenuPlan &);
BlockReading *widgetOf(const ReadingPlan &);
SectionCard *widgetOf(const SectionPlan &);
SwitchCard *widgetOf(const SwitchCardPlan &);
TimeCard *widgetOf(const TimePlan &);
GraphicEqCard *widgetOf(const GraphicEqPlan &);
ParametricEqCard *widgetOf(const ParametricEqPlan &);
BlockEditorGroup *widgetOf(const GroupPlan &);

} // namespace control_widgets

template<typename Plan>
using WidgetFor = std::remove_pointer_t<decltype(control_widgets::widgetOf(std::declval<const Plan &>()))>;

namespace {

constexpr int menuSpacing = 12;
constexpr int knobSpacing = 16;
constexpr int compactKnobSpacing = 8;

QWidget *flowOf(FlowLayout *&layout, int spacing, Qt::Alignment alignment = {})
{
    auto *row = new QWidget;
    layout = new FlowLayout(row, spacing);
    layout->setRowAlignment(alignment);
    return row;
}

} // namespace

QWidget *makeControl(const Control &control, BlockEditorActions &actions)
{
    return std::visit(
        [&actions](const auto &plan) -> QWidget * {
            using Widget = WidgetFor<std::decay_t<decltype(plan)>>;
            if constexpr (std::is_same_v<Widget, BlockReading>)
                return new BlockReading(plan);
            else
                return new Widget(plan, actions);
        },
        control.body);
}

bool takeControl(QWidget *widget, const Control &control)
{
    return std::visit(
        [widget](const auto &plan) {
            using Widget = WidgetFor<std::decay_t<decltype(plan)>>;
            auto *typed = qobject_cast<Widget *>(widget);
            return typed && typed->take(plan);
        },
        control.body);
}

void BlockEditorGroup::Controls::take(const QList<Control> &controls)
{
    QList<QPair<QString, QWidget *>> kept;
    for (const Control &control : controls) {
        const QString identity = control.identity();
        QWidget *widget = nullptr;
        for (qsizetype i = 0; i < m_widgets.size(); ++i) {
            if (m_widgets.at(i).first != identity)
                continue;
            widget = m_widgets.takeAt(i).second;
            if (!takeControl(widget, control)) {
                // Removed later, so that a control may rebuild the editor from its own signal.
                widget->hide();
                widget->deleteLater();
                widget = nullptr;
            }
            break;
        }
        kept.append({identity, widget ? widget : makeControl(control, *m_actions)});
    }
    for (const auto &gone : std::as_const(m_widgets)) {
        gone.second->hide();
        gone.second->deleteLater();
    }
    bool same = m_layout->count() == kept.size();
    for (qsizetype i = 0; same && i < kept.size(); ++i)
        same = m_layout->itemAt(int(i))->widget() == kept.at(i).second;
    if (!same) {
        while (QLayoutItem *item = m_layout->takeAt(0))
            delete item;
        for (const auto &entry : std::as_const(kept)) {
            m_layout->addWidget(entry.second);
            entry.second->show();
        }
    }
    m_widgets = kept;
}

BlockEditorGroup::BlockEditorGroup(const GroupPtr &group, BlockEditorActions &actions, QWidget *parent)
    : QWidget(parent),
      m_heading(new HeadingRow),
      m_profile(new QWidget),
      m_profileHeading(new HeadingRow),
      m_profileNotes(new QLabel),
      m_cardColumn(new QWidget),
      m_menus(nullptr, actions),
      m_profileControls(nullptr, actions),
      m_knobs(nullptr, actions),
      m_cards(nullptr, actions)
{
    FlowLayout *menus = nullptr;
    FlowLayout *profile = nullptr;
    FlowLayout *knobs = nullptr;
    m_menuRow = flowOf(menus, menuSpacing);
    m_profileRow = flowOf(profile, menuSpacing);
    m_knobRow = flowOf(knobs, group->compact ? compactKnobSpacing : knobSpacing, Qt::AlignHCenter);
    auto *cards = new QVBoxLayout(m_cardColumn);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(12);
    m_menus = Controls(menus, actions);
    m_profileControls = Controls(profile, actions);
    m_knobs = Controls(knobs, actions);
    m_cards = Controls(cards, actions);

    auto *profileColumn = new QVBoxLayout(m_profile);
    profileColumn->setContentsMargins(0, 0, 0, 0);
    profileColumn->setSpacing(8);
    profileColumn->addWidget(m_profileHeading);
    profileColumn->addWidget(m_profileRow);
    m_profileNotes->setWordWrap(true);
    applyTextStyle(m_profileNotes, TextStyles::bodySmall);
    setTextColor(m_profileNotes, TextColor::muted);
    profileColumn->addWidget(m_profileNotes);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(group->compact ? 8 : 12);
    for (QWidget *part : {static_cast<QWidget *>(m_heading), m_menuRow, m_profile, m_knobRow, m_cardColumn})
        column->addWidget(part);
    take(group);
}

bool BlockEditorGroup::take(const GroupPtr &group)
{
    if (m_group && group->compact != m_group->compact)
        return false;
    m_group = group;
    m_heading->setHeading(group->heading);
    m_menus.take(group->menus);
    showIf(m_menuRow, !group->menus.isEmpty());
    showIf(m_profile, group->profile.has_value());
    if (group->profile) {
        m_profileHeading->setHeading(Heading{l10n::tr("Profile controls"), group->profile->model});
        m_profileControls.take(group->profile->controls);
        showIf(m_profileRow, !group->profile->controls.isEmpty());
        m_profileNotes->setText(group->profile->notes.join(QLatin1Char('\n')));
        showIf(m_profileNotes, !group->profile->notes.isEmpty());
    } else {
        m_profileControls.take({});
    }
    m_knobs.take(group->knobs);
    showIf(m_knobRow, !group->knobs.isEmpty());
    m_cards.take(group->cards);
    showIf(m_cardColumn, !group->cards.isEmpty());
    // A group with nothing to show takes no room in its card.
    showIf(this, group->heading || !group->menus.isEmpty() || group->profile || !group->knobs.isEmpty()
                     || !group->cards.isEmpty());
    return true;
}
