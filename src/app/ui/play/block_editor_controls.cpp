#include "ui/play/block_editor_controls.h"

#include "l10n/l10n.h"
#include "ui/app_frame.h"
#include "ui/theme_text.h"
#include "ui/widgets/arc_knob.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/param_menu_button.h"
#include "ui/widgets/plain_text.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QVBoxLayout>

using namespace block_editor;

namespace {

constexpr int smallKnob = 60;
constexpr int minimumChoiceLength = 6;
const TextStyle captionStyle = TextStyles::bodySmall.withWeight(700);

} // namespace

// ---- knob ----

BlockKnob::BlockKnob(const KnobPlan &plan, BlockEditorActions &actions, QWidget *parent)
    : QWidget(parent), m_plan(plan), m_actions(actions)
{
    const bool small = plan.size < smallKnob;
    const QString path = plan.path;
    m_knob = new ArcKnob(
        plan.param, [this, path](double shown) { m_actions.turnKnob(path, m_plan.param.name, shown); }, plan.size,
        this);
    m_knob->setObjectName(path);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(small ? 0 : 2);
    row->addWidget(m_knob);
    if (plan.menuNode) {
        m_menu = new ParamMenuButton(
            actions.service(), path, plan.menuNode,
            [this, path](const Json &value) { m_actions.applyDefault(path, value); }, !small, small, this);
        row->addWidget(m_menu, 0, Qt::AlignVCenter);
    }
}

bool BlockKnob::take(const KnobPlan &plan)
{
    if (plan.size != m_plan.size || plan.menuNode.has_value() != m_plan.menuNode.has_value())
        return false;
    m_plan = plan;
    m_knob->setParam(plan.param);
    if (m_menu)
        m_menu->setNode(plan.menuNode);
    return true;
}

void BlockKnob::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_menu) {
        event->ignore();
        return;
    }
    m_actions.openMenu(m_plan.path);
}

// ---- menu ----

BlockMenu::BlockMenu(const MenuPlan &plan, BlockEditorActions &actions, QWidget *parent)
    : QWidget(parent), m_plan(plan), m_actions(actions)
{
    setMaximumWidth(plan.width);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *captionRow = new QHBoxLayout;
    captionRow->setSpacing(2);
    m_caption = new FitLabel(plan.caption, captionStyle, 2, captionStyle.size);
    m_caption->setFitting(false);
    m_caption->setTextColor(TextColor::muted);
    captionRow->addWidget(m_caption, 1, Qt::AlignVCenter);
    if (plan.menuNode) {
        const QString path = plan.path;
        m_menu = new ParamMenuButton(actions.service(), path, plan.menuNode,
                                     [this, path](const Json &value) { m_actions.applyDefault(path, value); });
        captionRow->addWidget(m_menu, 0, Qt::AlignVCenter);
    }
    column->addLayout(captionRow);
    m_box = new QComboBox;
    m_box->setObjectName(QStringLiteral("menu-") + plan.path);
    m_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Long choices are cut short in the box rather than widening it.
    m_box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_box->setMinimumContentsLength(minimumChoiceLength);
    column->addWidget(m_box);
    _fill();
    connect(m_box, &QComboBox::activated, this, &BlockMenu::_chosen);
}

bool BlockMenu::take(const MenuPlan &plan)
{
    if (plan.width != m_plan.width || plan.menuNode.has_value() != m_plan.menuNode.has_value())
        return false;
    // An open list keeps what it shows until it closes.
    if (m_box->view()->isVisible())
        return true;
    const bool refill = plan.choices != m_plan.choices || plan.current != m_plan.current;
    m_plan = plan;
    m_caption->setText(plan.caption);
    if (m_menu)
        m_menu->setNode(plan.menuNode);
    if (refill)
        _fill();
    return true;
}

QSize BlockMenu::sizeHint() const
{
    return {m_plan.width, QWidget::sizeHint().height()};
}

void BlockMenu::_fill()
{
    const QSignalBlocker quiet(m_box);
    m_box->clear();
    for (const QString &choice : m_plan.choices)
        m_box->addItem(choice.isEmpty() ? QStringLiteral("—") : choice, choice);
    auto *items = qobject_cast<QStandardItemModel *>(m_box->model());
    for (int i = 0; i < m_plan.choices.size(); ++i) {
        if (m_plan.choices.at(i).isEmpty())
            items->item(i)->setEnabled(false);
    }
    m_box->setCurrentIndex(int(m_plan.choices.indexOf(m_plan.current)));
}

void BlockMenu::_chosen(int index)
{
    const QString choice = index < 0 ? QString() : m_box->itemData(index).toString();
    if (choice.isEmpty() || choice == m_plan.current) {
        _fill();
        return;
    }
    if (!m_plan.writesSwitchValue) {
        m_actions.set(m_plan.path, json::toStd(choice));
        return;
    }
    const ZarvoNode *node = m_actions.node(m_plan.path);
    if (const std::optional<double> value = node ? node->switchValue(choice) : std::nullopt)
        m_actions.set(m_plan.path, *value);
}

// ---- reading ----

BlockReading::BlockReading(const ReadingPlan &plan, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("reading-") + plan.path);
    setMaximumWidth(maxWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 4, 16, 4);
    column->setSpacing(0);
    m_title = plainLabel(plan.title);
    applyTextStyle(m_title, TextStyles::bodyMedium);
    m_value = plainLabel(plan.text);
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_value->setWordWrap(true);
    applyTextStyle(m_value, TextStyles::bodySmall);
    setTextColor(m_value, TextColor::muted);
    column->addWidget(m_title);
    column->addWidget(m_value);
}

bool BlockReading::take(const ReadingPlan &plan)
{
    m_title->setText(plan.title);
    // A text being selected stays as it is.
    if (!m_value->hasSelectedText())
        m_value->setText(plan.text);
    return true;
}

// ---- number field ----

NumberField::NumberField(const QString &label, const Param &param, std::function<void(double)> onSubmit,
                         QWidget *parent)
    : QWidget(parent), m_param(param), m_onSubmit(std::move(onSubmit)), m_field(new QLineEdit(_written(param)))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_field->setAlignment(Qt::AlignCenter);
    m_field->installEventFilter(this);
    column->addWidget(m_field);
    auto *caption = plainLabel(label);
    caption->setAlignment(Qt::AlignHCenter);
    applyTextStyle(caption, TextStyles::bodySmall);
    setTextColor(caption, TextColor::muted);
    column->addWidget(caption);
    connect(m_field, &QLineEdit::returnPressed, this, &NumberField::_apply);
}

void NumberField::setParam(const Param &param)
{
    const bool changed = _written(param) != _written(m_param);
    m_param = param;
    if (changed && !m_field->hasFocus()) {
        m_field->setText(_written(param));
        m_error.reset();
        m_field->setProperty("error", false);
        m_field->style()->polish(m_field);
    }
}

bool NumberField::isWrong() const
{
    return m_error.has_value();
}

bool NumberField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::FocusOut && m_field->text() != _written(m_param))
        _apply();
    return QWidget::eventFilter(watched, event);
}

void NumberField::_apply()
{
    const std::optional<double> number = m_param.parse(m_field->text());
    if (number)
        m_error.reset();
    else
        m_error = QString();
    m_field->setProperty("error", !number.has_value());
    m_field->style()->polish(m_field);
    if (number)
        m_onSubmit(*number);
}

QString NumberField::_written(const Param &param)
{
    return QString::number(param.value, 'f', 1);
}
