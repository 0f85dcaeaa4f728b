#include "ui/widgets/pane.h"

#include "ui/app_frame.h"
#include "ui/theme_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr TextStyle tagStyle{11, 500, 0.5};
constexpr TextStyle capsStyle{11, 600, 1.2};

QPainterPath rounded(const QRectF &box, double radius)
{
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

// The pane's border, drawn over its content so that the content's clipped corners get an
// anti-aliased edge.
class PaneOutline : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(argb(themeOf(this).colors.outlineVariant), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(rounded(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Pane::radius - 0.5));
    }
};

} // namespace

Pane::Pane(QWidget *content, std::optional<QMargins> padding, QWidget *parent)
    : QWidget(parent), m_content(content), m_clip(new QWidget(this)), m_outline(new PaneOutline(this))
{
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(1, 1, 1, 1);
    frame->addWidget(m_clip);
    auto *inner = new QVBoxLayout(m_clip);
    inner->setContentsMargins(padding.value_or(QMargins()));
    inner->addWidget(content);
    m_outline->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_outline->raise();
}

void Pane::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(themeOf(this).colors.surfaceContainerLow));
    painter.drawPath(rounded(rect(), radius));
}

void Pane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_outline->setGeometry(rect());
    m_outline->raise();
    // The content stays inside the rounded shape; the outline smooths the mask's steps.
    const QPainterPath inside = rounded(QRectF(QPointF(0, 0), QSizeF(m_clip->size())), radius - 1);
    m_clip->setMask(QRegion(inside.toFillPolygon().toPolygon()));
}

PaneHeader::PaneHeader(const QString &title, const QList<QWidget *> &actions, QWidget *parent)
    : QWidget(parent), m_title(new QLabel(this))
{
    m_title->setTextFormat(Qt::PlainText);
    m_title->setText(title);
    applyTextStyle(m_title, TextStyles::titleMedium);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 12, 8);
    row->setSpacing(8);
    row->addWidget(m_title, 1);
    for (QWidget *action : actions)
        row->addWidget(action);
}

SectionLabel::SectionLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setContentsMargins(16, 16, 16, 8);
    applyTextStyle(this, TextStyles::titleSmall);
    setTextColor(this, TextColor::muted);
}

CapsLabel::CapsLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text.toUpper());
    applyTextStyle(this, capsStyle);
    setTextColor(this, TextColor::muted);
}

Tag::Tag(const QString &text, std::optional<QRgb> background, std::optional<QRgb> foreground, QWidget *parent)
    : QWidget(parent), m_text(text), m_background(background), m_foreground(foreground)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    applyTextStyle(this, tagStyle);
}

void Tag::setHighlighted(bool highlighted)
{
    if (highlighted)
        setRoles(&ColorScheme::secondaryContainer, &ColorScheme::onSecondaryContainer);
    else
        setRoles(nullptr, nullptr);
}

QSize Tag::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return QSizeF(metrics.horizontalAdvance(m_text) + 16, metrics.height() + 4).toSize();
}

void Tag::setRoles(QRgb ColorScheme::*background, QRgb ColorScheme::*foreground)
{
    m_backgroundRole = background;
    m_foregroundRole = foreground;
    update();
}

void Tag::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = themeOf(this).colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(m_backgroundRole ? c.*m_backgroundRole : m_background.value_or(c.surfaceContainerHighest)));
    painter.drawRoundedRect(rect(), 8, 8);
    painter.setPen(argb(m_foregroundRole ? c.*m_foregroundRole : m_foreground.value_or(c.onSurfaceVariant)));
    painter.setFont(font());
    painter.drawText(rect().adjusted(8, 2, -8, -2), Qt::AlignCenter, m_text);
}
