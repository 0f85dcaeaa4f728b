#include "ui/widgets/switch_button.h"

#include "ui/app_frame.h"

#include <QKeyEvent>
#include <QPainter>

SwitchButton::SwitchButton(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SwitchButton::paintEvent(QPaintEvent *)
{
    const Theme &theme = themeOf(this);
    const ColorScheme &c = theme.colors;
    const ComponentTheme &k = theme.components;
    const bool on = isChecked();
    const bool enabled = isEnabled();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(0, 0, 52, 32).translated((width() - 52) / 2.0, (height() - 32) / 2.0);

    if (hasFocus() || underMouse()) {
        // The state layer around the thumb.
        const QPointF centre(on ? track.right() - 16 : track.left() + 16, track.center().y());
        painter.setPen(Qt::NoPen);
        painter.setBrush(argb(op(on ? k.switchTrackOn : c.onSurface, hasFocus() ? 0.10 : 0.08)));
        painter.drawEllipse(centre, 20, 20);
    }

    if (on) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(enabled ? argb(k.switchTrackOn) : argb(op(c.onSurface, 0.12)));
        painter.drawRoundedRect(track, 16, 16);
        painter.setBrush(enabled ? argb(k.switchThumbOn) : argb(c.surface));
        painter.drawEllipse(QPointF(track.right() - 16, track.center().y()), 12, 12);
    } else {
        painter.setPen(QPen(enabled ? argb(c.outline) : argb(op(c.onSurface, 0.12)), 2));
        painter.setBrush(enabled ? argb(c.surfaceContainerHighest) : argb(op(c.surfaceContainerHighest, 0.12)));
        painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), 15, 15);
        painter.setPen(Qt::NoPen);
        painter.setBrush(enabled ? argb(c.outline) : argb(op(c.onSurface, 0.38)));
        painter.drawEllipse(QPointF(track.left() + 16, track.center().y()), 8, 8);
    }
}

void SwitchButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
