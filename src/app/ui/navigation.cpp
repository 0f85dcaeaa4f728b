#include "ui/navigation.h"

#include "ui/app_frame.h"
#include "ui/theme_icons.h"
#include "ui/theme_text.h"

#include <QBoxLayout>
#include <QPainter>

namespace {

constexpr int kLabelGap = 4;
constexpr int kLabelHeight = 16;
constexpr int kRailPadding = 8;

TextStyle labelStyle(const Theme &theme, bool selected)
{
    return {theme.components.railLabelSize, selected ? theme.components.railSelectedLabelWeight : 400};
}

} // namespace

NavigationButton::NavigationButton(NavigationKind kind, const NavigationDestination &destination, QWidget *parent)
    : QAbstractButton(parent), m_kind(kind)
{
    setCheckable(true);
    setAutoExclusive(false);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    if (kind == NavigationKind::rail)
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    setDestination(destination);
}

void NavigationButton::setDestination(const NavigationDestination &destination)
{
    m_icon = destination.icon;
    setText(destination.label);
    setAccessibleName(destination.label);
    update();
}

bool NavigationButton::labelShown() const
{
    return m_kind == NavigationKind::rail || isChecked();
}

QSize NavigationButton::sizeHint() const
{
    const Theme &theme = themeOf(this);
    if (m_kind == NavigationKind::bar)
        return {barIndicatorWidth, int(theme.components.navigationBarHeight)};
    const int label = QFontMetrics(fontFor(this, labelStyle(theme, true))).horizontalAdvance(text());
    return {qMax(railIndicatorWidth, label) + 2 * kRailPadding, railItemHeight};
}

QSize NavigationButton::minimumSizeHint() const
{
    if (m_kind == NavigationKind::bar)
        return sizeHint();
    static_assert(railItemMinHeight >= indicatorHeight + kLabelGap + kLabelHeight);
    return {sizeHint().width(), railItemMinHeight};
}

void NavigationButton::paintEvent(QPaintEvent *)
{
    const Theme &theme = themeOf(this);
    const ComponentTheme &k = theme.components;
    const bool selected = isChecked();
    const bool rail = m_kind == NavigationKind::rail;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const int indicatorWidth = rail ? railIndicatorWidth : barIndicatorWidth;
    const int contentHeight = labelShown() ? indicatorHeight + kLabelGap + kLabelHeight : indicatorHeight;
    const QRectF indicator((width() - indicatorWidth) / 2.0, (height() - contentHeight) / 2.0, indicatorWidth,
                           indicatorHeight);
    if (selected || underMouse() || hasFocus()) {
        const QRgb fill = rail ? k.railIndicator : k.navigationBarIndicator;
        painter.setPen(Qt::NoPen);
        painter.setBrush(selected ? argb(fill) : argb(op(theme.colors.onSurface, 0.08)));
        painter.drawRoundedRect(indicator, k.navigationIndicatorRadius, k.navigationIndicatorRadius);
    }
    const QRgb iconColour =
        selected ? (rail ? k.railSelectedIcon : theme.colors.onSecondaryContainer) : theme.colors.onSurfaceVariant;
    const QRectF iconBox(indicator.center().x() - iconSize / 2.0, indicator.center().y() - iconSize / 2.0, iconSize,
                         iconSize);
    paintIcon(painter, iconBox, m_icon, argb(iconColour),
              selected ? icons::IconStyle::filled : icons::IconStyle::outlined);
    if (!labelShown())
        return;
    painter.setFont(fontFor(this, labelStyle(theme, selected)));
    painter.setPen(argb(selected ? (rail ? k.railSelectedLabel : theme.colors.onSurface)
                                 : (rail ? k.railUnselectedLabel : theme.colors.onSurfaceVariant)));
    const QRectF label(0, indicator.bottom() + kLabelGap, width(), kLabelHeight);
    painter.drawText(label, Qt::AlignHCenter | Qt::AlignVCenter, text());
}

Navigation::Navigation(NavigationKind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
    setObjectName(kind == NavigationKind::rail ? QStringLiteral("navigation-rail") : QStringLiteral("navigation-bar"));
    if (kind == NavigationKind::rail) {
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(0, kRailPadding, 0, kRailPadding);
        m_column->setSpacing(4);
        m_column->addStretch();
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    } else {
        m_column = new QHBoxLayout(this);
        m_column->setContentsMargins(8, 0, 8, 0);
        m_column->setSpacing(0);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
}

void Navigation::show(const QList<NavigationDestination> &destinations, int selected)
{
    while (m_buttons.size() > destinations.size())
        delete m_buttons.takeLast();
    for (qsizetype index = 0; index < destinations.size(); ++index) {
        if (index < m_buttons.size()) {
            m_buttons.at(index)->setDestination(destinations.at(index));
            continue;
        }
        auto *button = new NavigationButton(m_kind, destinations.at(index), this);
        button->setObjectName(QStringLiteral("destination-%1").arg(index));
        connect(button, &NavigationButton::clicked, this, [this, index] {
            // The selection follows the owner's choice, not the click.
            m_buttons.at(index)->setChecked(index == m_selected);
            Q_EMIT chosen(int(index));
        });
        if (m_kind == NavigationKind::rail)
            m_column->insertWidget(int(index), button);
        else
            m_column->addWidget(button, 1);
        m_buttons.append(button);
    }
    m_selected = selected;
    for (qsizetype index = 0; index < m_buttons.size(); ++index)
        m_buttons.at(index)->setChecked(index == selected);
    if (m_kind == NavigationKind::rail)
        setFixedWidth(sizeHint().width());
    else
        setFixedHeight(int(themeOf(this).components.navigationBarHeight));
    updateGeometry();
}

QSize Navigation::sizeHint() const
{
    if (m_kind == NavigationKind::bar)
        return {QWidget::sizeHint().width(), int(themeOf(this).components.navigationBarHeight)};
    int width = railMinWidth;
    for (const NavigationButton *button : m_buttons)
        width = qMax(width, button->sizeHint().width());
    return {width, QWidget::sizeHint().height()};
}

void Navigation::paintEvent(QPaintEvent *)
{
    const ComponentTheme &k = themeOf(this).components;
    QPainter(this).fillRect(rect(),
                            argb(m_kind == NavigationKind::rail ? k.railBackground : k.navigationBarBackground));
}
