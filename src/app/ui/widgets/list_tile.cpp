#include "ui/widgets/list_tile.h"

#include "ui/app_frame.h"
#include "ui/theme.h"
#include "ui/theme_text.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/themed_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

ListTile::ListTile(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent)
    : QAbstractButton(parent),
      m_leading(new IconGlyph(icon, roleColor(&ColorScheme::onSurfaceVariant), 24)),
      m_title(new FitLabel(title, TextStyles::bodyLarge, 1)),
      m_subtitle(wrappedLabel(subtitle, TextStyles::bodySmall, TextColor::muted)),
      m_trailing(new IconGlyph(QString(), roleColor(&ColorScheme::onSurfaceVariant), 20))
{
    m_title->setFitting(false);
    m_subtitle->setWordWrap(false);
    setCursor(Qt::PointingHandCursor);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(16, 8, 16, 8);
    m_row->setSpacing(16);
    m_row->addWidget(m_leading);
    m_row->addLayout(texts, 1);
    m_row->addWidget(m_trailing);
    for (QWidget *part : {static_cast<QWidget *>(m_leading), static_cast<QWidget *>(m_title),
                          static_cast<QWidget *>(m_subtitle), static_cast<QWidget *>(m_trailing)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ListTile::setContent(const QString &icon, const QString &title, const QString &subtitle, const QString &trailing,
                          bool trailingPrimary)
{
    m_leading->setIcon(icon);
    m_title->setText(title);
    m_subtitle->setText(subtitle);
    m_trailing->setIcon(trailing);
    m_trailing->setColor(roleColor(trailingPrimary ? &ColorScheme::primary : &ColorScheme::onSurfaceVariant));
}

void ListTile::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QString ListTile::title() const
{
    return m_title->text();
}

void ListTile::setSubtitle(const QString &subtitle)
{
    m_subtitle->setText(subtitle);
}

void ListTile::setLeading(QWidget *widget)
{
    delete m_leadingWidget;
    m_leadingWidget = widget;
    m_leading->setVisible(!widget);
    if (widget) {
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_row->insertWidget(1, widget);
    }
}

void ListTile::setTrailing(QWidget *widget)
{
    delete m_trailingWidget;
    m_trailingWidget = widget;
    m_trailing->setVisible(!widget);
    if (widget)
        m_row->addWidget(widget);
}

void ListTile::setSubtitleColor(ThemeColor colour)
{
    setThemedColor(m_subtitle, m_subtitle->foregroundRole(), std::move(colour));
}

void ListTile::setDense(bool dense)
{
    const int vertical = dense ? 4 : 8;
    m_row->setContentsMargins(16, vertical, 16, vertical);
}

QString ListTile::subtitle() const
{
    return m_subtitle->text();
}

QString ListTile::trailingIcon() const
{
    return m_trailing->name();
}

void ListTile::paintEvent(QPaintEvent *)
{
    const Theme &theme = themeOf(this);
    QColor fill = Qt::transparent;
    if (m_selected)
        fill = argb(theme.colors.secondaryContainer);
    else if (isEnabled() && isDown())
        fill = argb(op(theme.colors.onSurface, 0.10));
    else if (isEnabled() && underMouse())
        fill = argb(op(theme.colors.onSurface, 0.08));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect(), theme.components.listTileRadius, theme.components.listTileRadius);
    if (!isEnabled())
        painter.fillRect(rect(), argb(op(theme.colors.surfaceContainerLow, 0.5)));
}
