#include "ui/settings/settings_blocks.h"

#include "ui/app_frame.h"
#include "ui/theme_text.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/segmented_button.h"
#include "ui/widgets/switch_button.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace {

constexpr int kRowPadH = 16;
constexpr int kRowPadV = 8;

QWidget *titleBlock(QLabel *title, QLabel *subtitle)
{
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(title);
    column->addWidget(subtitle);
    return block;
}

} // namespace

// ---- group ----

SettingsGroup::SettingsGroup(const QString &caption, QWidget *parent) : FilledCard(parent)
{
    column()->setContentsMargins(0, 4, 0, 8);
    if (!caption.isEmpty())
        column()->addWidget(new SectionLabel(caption, this));
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    column()->addLayout(m_rows);
}

void SettingsGroup::addRow(QWidget *row)
{
    m_rows->addWidget(row);
}

// ---- row ----

SettingsRow::SettingsRow(const QString &title, const QString &subtitle, QWidget *control, QWidget *parent)
    : QWidget(parent), m_title(new QLabel(title)), m_subtitle(new QLabel(subtitle)), m_control(control)
{
    m_title->setWordWrap(true);
    applyTextStyle(m_title, TextStyles::bodyLarge);
    m_subtitle->setWordWrap(true);
    applyTextStyle(m_subtitle, TextStyles::bodyMedium);
    setTextColor(m_subtitle, TextColor::muted);
    m_subtitle->setVisible(!subtitle.isEmpty());

    m_strip = new QScrollArea(this);
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setWidgetResizable(false);
    m_strip->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_strip->viewport()->setAutoFillBackground(false);
    m_strip->hide();

    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    m_layout->setContentsMargins(kRowPadH, kRowPadV, kRowPadH, kRowPadV);
    m_layout->setSpacing(16);
    m_layout->addWidget(titleBlock(m_title, m_subtitle), 1);
    m_layout->addWidget(m_control, 0, Qt::AlignVCenter);
}

void SettingsRow::setTitle(const QString &title)
{
    m_title->setText(title);
}

void SettingsRow::setSubtitle(const QString &subtitle)
{
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

QSize SettingsRow::minimumSizeHint() const
{
    return {0, QWidget::minimumSizeHint().height()};
}

void SettingsRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _arrange(sideBySide(width()));
}

void SettingsRow::_arrange(bool beside)
{
    if (beside == m_beside)
        return;
    m_beside = beside;
    if (beside) {
        m_strip->takeWidget();
        m_layout->removeWidget(m_strip);
        m_strip->hide();
        m_layout->setDirection(QBoxLayout::LeftToRight);
        m_layout->setSpacing(16);
        m_layout->addWidget(m_control, 0, Qt::AlignVCenter);
        m_control->show();
    } else {
        m_layout->removeWidget(m_control);
        m_layout->setDirection(QBoxLayout::TopToBottom);
        m_layout->setSpacing(8);
        m_control->adjustSize();
        m_strip->setWidget(m_control);
        m_strip->setFixedHeight(m_control->sizeHint().height() + m_strip->horizontalScrollBar()->sizeHint().height());
        m_layout->addWidget(m_strip);
        m_strip->show();
        m_control->show();
    }
}

// ---- switch row ----

SwitchRow::SwitchRow(const QString &key, const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent), m_switch(new SwitchButton(this))
{
    setObjectName(key);
    setCursor(Qt::PointingHandCursor);
    m_switch->setObjectName(key + QStringLiteral("-switch"));
    m_switch->setCheckable(true);
    auto *titleLabel = new QLabel(title);
    titleLabel->setWordWrap(true);
    applyTextStyle(titleLabel, TextStyles::bodyLarge);
    auto *subtitleLabel = new QLabel(subtitle);
    subtitleLabel->setWordWrap(true);
    applyTextStyle(subtitleLabel, TextStyles::bodyMedium);
    setTextColor(subtitleLabel, TextColor::muted);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kRowPadH, kRowPadV, kRowPadH, kRowPadV);
    row->setSpacing(16);
    row->addWidget(titleBlock(titleLabel, subtitleLabel), 1);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    connect(m_switch, &QAbstractButton::clicked, this, &SwitchRow::toggled);
}

bool SwitchRow::isChecked() const
{
    return m_switch->isChecked();
}

void SwitchRow::setChecked(bool on)
{
    const QSignalBlocker blocker(m_switch);
    m_switch->setChecked(on);
}

void SwitchRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_switch->click();
}

// ---- small blocks ----

QVBoxLayout *sectionColumn(QWidget *section)
{
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    return column;
}

QWidget *paddedRow(QWidget *child, int top, int bottom, Qt::Alignment alignment)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(kRowPadH, top, kRowPadH, bottom);
    row->addWidget(child, 0, alignment);
    return box;
}

QWidget *infoRow(const QString &title, const QString &text)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(kRowPadH, kRowPadV, kRowPadH, kRowPadV);
    auto *titleLabel = new QLabel(title, row);
    applyTextStyle(titleLabel, TextStyles::bodyLarge);
    auto *textLabel = new QLabel(text, row);
    applyTextStyle(textLabel, TextStyles::bodyMedium);
    setTextColor(textLabel, TextColor::muted);
    layout->addWidget(titleLabel, 1);
    layout->addWidget(textLabel);
    return row;
}

QLabel *settingsNote(const QString &text)
{
    QLabel *note = wrappedLabel(text, TextStyles::bodySmall, TextColor::muted);
    note->setContentsMargins(kRowPadH, 4, kRowPadH, 4);
    return note;
}

// ---- segments ----

ChoiceSegments::ChoiceSegments(const QString &key, const QList<std::pair<QVariant, QString>> &choices,
                               const QVariant &current, QWidget *parent)
    : QWidget(parent)
{
    QStringList labels;
    for (const auto &[value, label] : choices) {
        m_values.append(value);
        labels.append(label);
    }
    m_segments = new SegmentedButton(labels, this);
    m_segments->setObjectName(key);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_segments);
    setValue(current);
    connect(m_segments, &SegmentedButton::currentChanged, this,
            [this](int index) { Q_EMIT chosen(m_values.value(index)); });
}

QVariant ChoiceSegments::value() const
{
    return m_values.value(m_segments->current());
}

void ChoiceSegments::setValue(const QVariant &value)
{
    m_segments->setCurrent(int(m_values.indexOf(value)));
}
