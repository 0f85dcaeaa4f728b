#include "ui/widgets/spinner.h"

#include "ui/app_frame.h"
#include "ui/motion.h"

#include <QPainter>
#include <QVariantAnimation>

void paintSpinner(QPainter &painter, const QRectF &box, double angle, const QColor &colour)
{
    const double stroke = qMax(1.5, box.width() / 8.0);
    const QRectF circle = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Qt counts angles counter-clockwise in sixteenths of a degree: the arc turns clockwise.
    painter.drawArc(circle, int((90 - angle) * 16), -270 * 16);
    painter.restore();
}

namespace {

QVariantAnimation *turning(QWidget *owner, double *angle)
{
    auto *turn = new QVariantAnimation(owner);
    turn->setStartValue(0.0);
    turn->setEndValue(360.0);
    turn->setLoopCount(-1);
    QObject::connect(turn, &QVariantAnimation::valueChanged, owner, [owner, angle](const QVariant &value) {
        *angle = value.toDouble();
        owner->update();
    });
    return turn;
}

// Runs `turn` unless the frame above `owner` shows no animations.
void startTurning(QVariantAnimation *turn, const QWidget *owner)
{
    const int duration = motion::duration(owner, Spinner::turnMs);
    if (duration > 0) {
        turn->setDuration(duration);
        turn->start();
    }
}

} // namespace

Spinner::Spinner(int diameter, ThemeColor colour, QWidget *parent)
    : QWidget(parent), m_colour(std::move(colour)), m_turn(turning(this, &m_angle))
{
    setFixedSize(diameter, diameter);
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startTurning(m_turn, this);
}

void Spinner::hideEvent(QHideEvent *event)
{
    m_turn->stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintSpinner(painter, rect(), m_angle, m_colour(themeOf(this)));
}

SpinnerButton::SpinnerButton(const QString &text, const QString &icon, QWidget *parent)
    : QPushButton(text, parent), m_icon(icon), m_turn(turning(this, &m_angle))
{
    setThemedIcon(this, m_icon, [](const Theme &theme) { return argb(theme.components.filledForeground); });
}

void SpinnerButton::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    // An icon name the font does not have keeps the icon's room empty.
    setThemedIcon(this, busy ? QString() : m_icon,
                  [](const Theme &theme) { return argb(theme.components.filledForeground); });
    if (busy)
        startTurning(m_turn, this);
    else
        m_turn->stop();
    update();
}

void SpinnerButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (!m_busy)
        return;
    // Where the style puts the icon: the icon, a 4 px gap and the text centred together.
    const QSize icon = iconSize();
    const int content = icon.width() + 4 + fontMetrics().horizontalAdvance(text());
    const QRectF box((width() - content) / 2.0, (height() - icon.height()) / 2.0, icon.width(), icon.height());
    QPainter painter(this);
    paintSpinner(painter, box.adjusted(1, 1, -1, -1), m_angle,
                 palette().color(QPalette::Disabled, QPalette::ButtonText));
}
