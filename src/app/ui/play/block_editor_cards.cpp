#include "ui/play/block_editor_cards.h"

#include "l10n/l10n.h"
#include "ui/app_frame.h"
#include "ui/motion.h"
#include "ui/play/block_editor_controls.h"
#include "ui/play/block_editor_group.h"
#include "ui/theme_text.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/param_menu_button.h"
#include "ui/widgets/plain_text.h"
#include "ui/widgets/switch_button.h"
#include "ui/widgets/themed_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace block_editor;

namespace {

constexpr int cardPadding = 12;

QRgb mix(QRgb from, QRgb to, double t)
{
    const auto channel = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return qRgba(channel(qRed(from), qRed(to)), channel(qGreen(from), qGreen(to)), channel(qBlue(from), qBlue(to)),
                 channel(qAlpha(from), qAlpha(to)));
}

QVBoxLayout *cardColumn(QWidget *card)
{
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(cardPadding, 4, cardPadding, cardPadding);
    column->setSpacing(0);
    return column;
}

QString chevronFor(bool open)
{
    return open ? QStringLiteral("expand_less") : QStringLiteral("expand_more");
}

void setChevron(QPushButton *button, bool open)
{
    setThemedIcon(button, chevronFor(open), roleColor(&ColorScheme::onSurfaceVariant), 24);
}

} // namespace

void showIf(QWidget *widget, bool shown)
{
    if (!shown)
        widget->hide();
    else if (widget->parentWidget() && widget->isHidden())
        widget->show();
}

// ---- heading ----

HeadingRow::HeadingRow(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_label = plainLabel(QString());
    applyTextStyle(m_label, TextStyles::labelSmall.withWeight(700));
    m_label->setStyleSheet(QStringLiteral("background: #FF9900; color: black; border-radius: 4px; padding: 2px 8px;"));
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    m_detail = new FitLabel(QString(), TextStyles::bodySmall, 2, TextStyles::bodySmall.size);
    m_detail->setFitting(false);
    m_detail->setTextColor(TextColor::muted);
    row->addWidget(m_detail, 1, Qt::AlignVCenter);
    row->addStretch(0);
    m_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setHeading(std::nullopt);
}

void HeadingRow::setHeading(const std::optional<Heading> &heading)
{
    showIf(this, heading.has_value());
    if (!heading)
        return;
    m_label->setText(heading->text.toUpper());
    m_detail->setText(heading->detail.value_or(QString()));
    showIf(m_detail, heading->detail.has_value());
}

QString HeadingRow::text() const
{
    return m_label->text();
}

QString HeadingRow::detail() const
{
    return m_detail->isVisible() ? m_detail->text() : QString();
}

// ---- card frame ----

CardFrame::CardFrame(QWidget *parent) : QWidget(parent) { }

void CardFrame::setLook(std::optional<QRgb> fill, std::optional<QRgb> border)
{
    m_fill = fill;
    m_border = border;
    update();
}

void CardFrame::setRaised(bool raised)
{
    m_raised = raised;
    update();
}

CardFrame::Look CardFrame::look() const
{
    const ColorScheme &colours = themeOf(this).colors;
    if (m_raised)
        return {colours.surfaceContainerHigh, m_border.value_or(colours.surfaceContainerHigh)};
    return {m_fill, m_border.value_or(colours.outlineVariant)};
}

void CardFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    const Look colours = look();
    if (colours.fill)
        painter.fillPath(shape, argb(*colours.fill));
    painter.setPen(QPen(argb(colours.border), 1));
    painter.drawPath(shape);
}

// ---- folding body ----

FoldingBody::FoldingBody(QWidget *parent) : QWidget(parent), m_fold(new QVariantAnimation(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    connect(m_fold, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &height) { setMaximumHeight(height.toInt()); });
    connect(m_fold, &QVariantAnimation::finished, this, [this] {
        setMaximumHeight(m_open ? QWIDGETSIZE_MAX : 0);
        showIf(this, m_open);
    });
}

void FoldingBody::setContent(QWidget *content)
{
    m_content = content;
    layout()->addWidget(content);
}

void FoldingBody::setOpen(bool open, bool animate)
{
    const bool changed = open != m_open;
    m_open = open;
    m_fold->stop();
    const int duration = animate && changed ? motion::duration(this, foldMs) : 0;
    if (duration == 0) {
        setMaximumHeight(open ? QWIDGETSIZE_MAX : 0);
        showIf(this, open);
        return;
    }
    showIf(this, true);
    const int full = m_content ? m_content->sizeHint().height() : 0;
    m_fold->setDuration(duration);
    m_fold->setStartValue(open ? 0 : height());
    m_fold->setEndValue(open ? full : 0);
    m_fold->start();
}

// ---- section ----

SectionCard::SectionCard(const SectionPlan &plan, BlockEditorActions &actions, QWidget *parent)
    : CardFrame(parent), m_plan(plan), m_actions(actions)
{
    setObjectName(QStringLiteral("section-") + plan.path);
    auto *column = cardColumn(this);
    m_titleRow = new QWidget;
    m_titleRow->setCursor(Qt::PointingHandCursor);
    auto *titleRow = new QHBoxLayout(m_titleRow);
    titleRow->setContentsMargins(4, 4, 0, 4);
    m_title = plainLabel(plan.title);
    m_title->setWordWrap(true);
    applyTextStyle(m_title, TextStyles::titleSmall);
    titleRow->addWidget(m_title, 1);
    m_chevron = iconButton(QStringLiteral("section-toggle-") + plan.path, chevronFor(plan.open), QString(), 24);
    connect(m_chevron, &QPushButton::clicked, this, &SectionCard::toggle);
    titleRow->addWidget(m_chevron);
    column->addWidget(m_titleRow);
    m_body = new FoldingBody;
    m_group = new BlockEditorGroup(plan.group, actions);
    m_body->setContent(m_group);
    column->addWidget(m_body);
    m_body->setOpen(plan.open, false);
}

bool SectionCard::take(const SectionPlan &plan)
{
    m_title->setText(plan.title);
    if (!m_group->take(plan.group))
        return false;
    if (plan.open != m_plan.open) {
        m_body->setOpen(plan.open, true);
        setChevron(m_chevron, plan.open);
    }
    m_plan = plan;
    return true;
}

bool SectionCard::isOpen() const
{
    return m_body->isOpen();
}

void SectionCard::toggle()
{
    m_actions.setSectionOpen(m_plan.path, !m_plan.open);
}

void SectionCard::mousePressEvent(QMouseEvent *event)
{
    if (m_titleRow->geometry().contains(event->position().toPoint()))
        toggle();
}

// ---- switch card ----

SwitchCard::SwitchCard(const SwitchCardPlan &plan, BlockEditorActions &actions, QWidget *parent)
    : CardFrame(parent), m_plan(plan), m_actions(actions), m_look(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("part-") + plan.path);
    auto *column = cardColumn(this);
    m_titleRow = new QWidget;
    auto *titleRow = new QHBoxLayout(m_titleRow);
    titleRow->setContentsMargins(4, 6, 0, 6);
    titleRow->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_title = plainLabel(plan.title);
    m_title->setWordWrap(true);
    applyTextStyle(m_title, TextStyles::titleSmall);
    m_state = plainLabel(QString());
    m_state->setWordWrap(true);
    applyTextStyle(m_state, TextStyles::bodySmall);
    setTextColor(m_state, TextColor::muted);
    texts->addWidget(m_title);
    texts->addWidget(m_state);
    titleRow->addLayout(texts, 1);
    m_switch = new SwitchButton;
    m_switch->setObjectName(QStringLiteral("switch-") + plan.path);
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) {
        m_actions.set(m_plan.switchNode.path(), json::toStd(on ? QStringLiteral("ON") : QStringLiteral("OFF")));
    });
    titleRow->addWidget(m_switch, 0, Qt::AlignVCenter);
    const QString switchPath = plan.switchNode.path();
    m_menu = new ParamMenuButton(
        actions.service(), switchPath, plan.switchNode,
        [this, switchPath](const Json &value) { m_actions.applyDefault(switchPath, value); }, true, false);
    titleRow->addWidget(m_menu, 0, Qt::AlignVCenter);
    m_expand = iconButton(QStringLiteral("expand-") + plan.path, chevronFor(plan.expanded), QString(), 24);
    connect(m_expand, &QPushButton::clicked, this, [this] { m_actions.toggleCollapsed(m_plan.path); });
    titleRow->addWidget(m_expand, 0, Qt::AlignVCenter);
    column->addWidget(m_titleRow);
    m_body = new FoldingBody;
    m_group = new BlockEditorGroup(plan.group, actions);
    m_body->setContent(m_group);
    column->addWidget(m_body);
    connect(m_look, &QVariantAnimation::valueChanged, this, [this](const QVariant &at) {
        m_lookAt = at.toDouble();
        update();
    });
    _show(false);
}

bool SwitchCard::take(const SwitchCardPlan &plan)
{
    if (!m_group->take(plan.group))
        return false;
    const bool lookChanged = plan.on != m_plan.on || plan.accentColor != m_plan.accentColor;
    m_plan = plan;
    m_menu->setNode(plan.switchNode);
    _show(lookChanged || m_body->isOpen() != plan.expanded);
    return true;
}

void SwitchCard::_show(bool animate)
{
    m_title->setText(m_plan.title);
    m_state->setText(m_plan.on ? l10n::tr("On") : l10n::tr("Off · switch on to use and edit it"));
    m_switch->setChecked(m_plan.on);
    setChevron(m_expand, m_plan.expanded);
    m_expand->setToolTip(m_plan.expanded ? l10n::tr("Hide controls") : l10n::tr("Show controls"));
    m_expand->setEnabled(m_plan.on);
    m_titleRow->setCursor(m_plan.on ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_body->setOpen(m_plan.expanded, animate);
    const int duration = animate ? motion::duration(this, lookMs) : 0;
    m_look->stop();
    if (duration == 0) {
        m_lookAt = m_plan.on ? 1.0 : 0.0;
        update();
        return;
    }
    m_look->setDuration(duration);
    m_look->setStartValue(m_lookAt);
    m_look->setEndValue(m_plan.on ? 1.0 : 0.0);
    m_look->start();
}

CardFrame::Look SwitchCard::look() const
{
    const ColorScheme &colours = themeOf(this).colors;
    return {op(colours.surfaceContainerHigh, m_lookAt), mix(colours.outline, op(m_plan.accentColor, 0.7), m_lookAt)};
}

void SwitchCard::mousePressEvent(QMouseEvent *event)
{
    if (m_plan.on && m_titleRow->geometry().contains(event->position().toPoint()))
        m_actions.toggleCollapsed(m_plan.path);
}

// ---- time card ----

TimeCard::TimeCard(const TimePlan &plan, BlockEditorActions &actions, QWidget *parent) : CardFrame(parent), m_plan(plan)
{
    setObjectName(QStringLiteral("time-") + plan.path);
    auto *row = new FlowLayout(this, 16);
    row->setRowAlignment(Qt::AlignVCenter);
    row->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    auto *name = plainLabel(plan.name);
    applyTextStyle(name, TextStyles::titleSmall.withWeight(700));
    row->addWidget(name);
    if (plan.time) {
        m_time = new BlockKnob(*plan.time, actions);
        row->addWidget(m_time);
    }
    if (plan.subdivision) {
        m_subdivision = new BlockMenu(*plan.subdivision, actions);
        row->addWidget(m_subdivision);
    }
    if (plan.lock) {
        m_lock = new BlockMenu(*plan.lock, actions);
        row->addWidget(m_lock);
    }
}

bool TimeCard::take(const TimePlan &plan)
{
    if (plan.time.has_value() != bool(m_time) || plan.subdivision.has_value() != bool(m_subdivision)
        || plan.lock.has_value() != bool(m_lock) || plan.name != m_plan.name)
        return false;
    m_plan = plan;
    return (!m_time || m_time->take(*plan.time)) && (!m_subdivision || m_subdivision->take(*plan.subdivision))
           && (!m_lock || m_lock->take(*plan.lock));
}
