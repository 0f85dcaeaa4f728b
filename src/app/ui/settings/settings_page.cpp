#include "ui/settings/settings_page.h"

#include "l10n/l10n.h"
#include "ui/app_frame.h"
#include "ui/settings/demo_controllers_section.h"
#include "ui/settings/demo_pedal_sections.h"
#include "ui/settings/demo_playing_sections.h"
#include "ui/theme_icons.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/pane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kRowHeight = 64;
constexpr int kRowRadius = 12;

// The content of a section, as its own screen.
QWidget *sectionContent(SettingsSection section, QWidget *parent)
{
    switch (section) {
    case SettingsSection::tuner:
        return new TunerSection(parent);
    case SettingsSection::tempo:
        return new TempoMidiSection(parent);
    case SettingsSection::footswitches:
        return new FootswitchesSection(parent);
    case SettingsSection::controllers:
        return new ControllersSection(parent);
    case SettingsSection::io:
        return new InputsOutputsSection(parent);
    case SettingsSection::device:
        return new AboutSection(parent);
    case SettingsSection::connection:
        return new ConnectionSection(parent);
    case SettingsSection::appearance:
        return new AppearanceSection(parent);
    case SettingsSection::backup:
        return new BackupSection(parent);
    }
    return new QWidget(parent);
}

// A scroll area without a frame whose column shows on the pane's own colour.
void plainScrollArea(QScrollArea *area)
{
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
}

} // namespace

SettingsSectionInfo sectionInfo(SettingsSection section)
{
    switch (section) {
    case SettingsSection::tuner:
        return {"Playing", "music_note", "Tuner", "Reference pitch, hum filter"};
    case SettingsSection::tempo:
        return {"Playing", "timer", "Tempo and MIDI", "Global tempo, MIDI address, clock"};
    case SettingsSection::footswitches:
        return {"Playing", "touch_app", "Footswitches and knobs", "What the pedal controls do"};
    case SettingsSection::controllers:
        return {"Playing", "tune", "Expression and MIDI control", "Pedals, CC, learn"};
    case SettingsSection::io:
        return {"Sound", "cable", "Inputs and outputs", "Levels, ground lift, headphones"};
    case SettingsSection::device:
        return {"Your pedal", "info", "About this pedal", "Name, firmware, lock"};
    case SettingsSection::connection:
        return {"Your pedal", "wifi", "Connection", "USB, Wi-Fi, Bluetooth"};
    case SettingsSection::appearance:
        return {"Your pedal", "palette", "Appearance", "Colors, meters, theme"};
    case SettingsSection::backup:
        return {"Your pedal", "backup", "Backup and reset", "Keep your sounds safe"};
    }
    return {"", "", "", ""};
}

QString sectionTitle(SettingsSection section)
{
    return l10n::tr(sectionInfo(section).title);
}

QString sectionKey(SettingsSection section)
{
    static const char *const names[] = {"tuner",  "tempo",      "footswitches", "controllers", "io",
                                        "device", "connection", "appearance",   "backup"};
    return QStringLiteral("settings-section-") + QLatin1String(names[int(section)]);
}

// ---- section row ----

SectionRow::SectionRow(SettingsSection section, bool chevron, QWidget *parent)
    : QAbstractButton(parent), m_section(section), m_chevron(chevron)
{
    setObjectName(sectionKey(section));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setText(sectionTitle(section));
    setAccessibleName(text());
    // Drawn again as the pointer comes and goes.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SectionRow::sizeHint() const
{
    return {240, kRowHeight};
}

void SectionRow::paintEvent(QPaintEvent *)
{
    const Theme &theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(8, 2, -8, -2);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(argb(theme.colors.secondaryContainer));
        painter.drawRoundedRect(box, kRowRadius, kRowRadius);
    } else if (underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(argb(op(theme.colors.onSurface, 0.06)));
        painter.drawRoundedRect(box, kRowRadius, kRowRadius);
    }
    const QColor ink = argb(isChecked() ? theme.colors.onSecondaryContainer : theme.colors.onSurface);
    const QColor muted = argb(isChecked() ? theme.colors.onSecondaryContainer : theme.colors.onSurfaceVariant);
    const SettingsSectionInfo info = sectionInfo(m_section);
    paintIcon(painter, QRectF(box.left() + 12, box.center().y() - 12, 24, 24), QString::fromLatin1(info.icon),
              argb(theme.colors.onSurfaceVariant), icons::IconStyle::outlined);
    double right = box.right() - 12;
    if (m_chevron) {
        paintIcon(painter, QRectF(right - 24, box.center().y() - 12, 24, 24), QStringLiteral("chevron_right"), muted);
        right -= 32;
    }
    const double left = box.left() + 52;
    const QFont titleFont = fontFor(this, TextStyles::bodyLarge);
    const QFont subtitleFont = fontFor(this, TextStyles::bodyMedium);
    const double titleHeight = QFontMetricsF(titleFont).height();
    const double subtitleHeight = QFontMetricsF(subtitleFont).height();
    const double top = box.center().y() - (titleHeight + subtitleHeight) / 2;
    painter.setFont(titleFont);
    painter.setPen(ink);
    painter.drawText(QRectF(left, top, right - left, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(titleFont).elidedText(text(), Qt::ElideRight, right - left));
    painter.setFont(subtitleFont);
    painter.setPen(muted);
    const QString subtitle = l10n::tr(info.subtitle);
    painter.drawText(QRectF(left, top + titleHeight, right - left, subtitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(subtitleFont).elidedText(subtitle, Qt::ElideRight, right - left));
}

// ---- section list ----

SectionList::SectionList(std::optional<SettingsSection> selected, QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("settings-section-list"));
    plainScrollArea(this);
    auto *column = new QWidget;
    column->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);
    QString group;
    for (const SettingsSection section : allSettingsSections) {
        const QString sectionGroup = l10n::tr(sectionInfo(section).group);
        if (sectionGroup != group) {
            group = sectionGroup;
            layout->addWidget(new SectionLabel(group, column));
        }
        auto *row = new SectionRow(section, !selected, column);
        connect(row, &QAbstractButton::clicked, this, [this, section] { Q_EMIT picked(section); });
        layout->addWidget(row);
        m_rows.append(row);
    }
    layout->addStretch();
    setWidget(column);
    if (selected)
        setSelected(*selected);
}

void SectionList::setSelected(SettingsSection section)
{
    for (SectionRow *row : m_rows)
        row->setChecked(row->section() == section);
}

// ---- detail ----

SettingsDetail::SettingsDetail(SettingsSection section, bool heading, QWidget *parent)
    : QScrollArea(parent), m_section(section)
{
    setObjectName(QStringLiteral("settings-detail"));
    plainScrollArea(this);
    // The sections find the app state above them when they are made.
    auto *column = new QWidget(this);
    column->setAutoFillBackground(false);
    m_content = sectionContent(section, column);
    m_content->setObjectName(sectionKey(section) + QStringLiteral("-content"));
    m_content->setMaximumWidth(maxContentWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    if (heading) {
        auto *title = new QLabel(sectionTitle(section), column);
        title->setObjectName(QStringLiteral("settings-heading"));
        applyTextStyle(title, TextStyles::headlineSmall);
        layout->addWidget(title);
    }
    auto *row = new QHBoxLayout;
    row->addWidget(m_content, 1);
    row->addStretch(0);
    layout->addLayout(row);
    layout->addStretch(1);
    setWidget(column);
}

// ---- page ----

SettingsPage::SettingsPage(SettingsSection selected, std::optional<SettingsSection> pushed, QWidget *parent)
    : QWidget(parent), m_selected(selected), m_stack(new QStackedWidget(this)), m_pushOnArrange(pushed)
{
    setObjectName(QStringLiteral("settings-page"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
}

void SettingsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _arrange();
}

void SettingsPage::_arrange()
{
    const bool two = twoPanes(width());
    if (m_twoPanes == two)
        return;
    m_twoPanes = two;
    delete m_layoutPage;
    m_layoutPage = new QWidget(m_stack);
    auto *row = new QHBoxLayout(m_layoutPage);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(paneGap);
    m_list = new SectionList(two ? std::optional(m_selected) : std::nullopt);
    connect(m_list, &SectionList::picked, this, &SettingsPage::pick);
    auto *listPane = new Pane(m_list, QMargins(0, 8, 0, 0));
    listPane->setObjectName(QStringLiteral("settings-list-pane"));
    row->addWidget(listPane, two ? 0 : 1);
    if (two) {
        listPane->setFixedWidth(listPaneWidth);
        auto *holder = new QWidget(m_layoutPage);
        auto *holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        m_detailPane = holder;
        row->addWidget(new Pane(holder), 1);
        _showDetail();
    } else {
        m_detailPane = nullptr;
    }
    m_stack->insertWidget(0, m_layoutPage);
    if (const std::optional<SettingsSection> pushed = std::exchange(m_pushOnArrange, std::nullopt); pushed && !two)
        _push(*pushed);
    if (!m_pushed)
        m_stack->setCurrentWidget(m_layoutPage);
}

void SettingsPage::_showDetail()
{
    delete m_detail;
    m_detail = new SettingsDetail(m_selected, true, m_detailPane);
    m_detailPane->layout()->addWidget(m_detail);
}

void SettingsPage::pick(SettingsSection section)
{
    if (!m_twoPanes.value_or(false)) {
        _push(section);
        return;
    }
    m_selected = section;
    m_list->setSelected(section);
    _showDetail();
}

void SettingsPage::_push(SettingsSection section)
{
    delete m_pushed;
    auto *page = new QWidget(m_stack);
    page->setObjectName(QStringLiteral("settings-pushed"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(0, 0, 16, 4);
    titleBar->setSpacing(8);
    QPushButton *backButton =
        iconButton(QStringLiteral("settings-back"), QStringLiteral("arrow_back"), l10n::tr("Back"), 24);
    connect(backButton, &QPushButton::clicked, this, &SettingsPage::back);
    titleBar->addWidget(backButton);
    auto *title = new QLabel(sectionTitle(section), page);
    title->setObjectName(QStringLiteral("settings-pushed-title"));
    applyTextStyle(title, TextStyles::titleLarge);
    titleBar->addWidget(title, 1);
    column->addLayout(titleBar);
    column->addWidget(new SettingsDetail(section, false, page), 1);
    m_pushed = page;
    m_pushedSection = section;
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
}

std::optional<SettingsSection> SettingsPage::pushedSection() const
{
    return m_pushed ? std::optional(m_pushedSection) : std::nullopt;
}

void SettingsPage::back()
{
    delete m_pushed;
    m_stack->setCurrentWidget(m_layoutPage);
}
