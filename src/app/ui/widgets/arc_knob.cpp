#include "ui/widgets/arc_knob.h"

#include "l10n/l10n.h"
#include "ui/app_frame.h"
#include "ui/offscreen_paint.h"
#include "ui/theme.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/fitted_text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QTimer>

#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {

constexpr QRgb amber = Theme::fixedAccent;
constexpr double trackStart = 135;
constexpr double trackSweep = 270;

// The point at `radius` from `centre` in the direction `degrees`, clockwise from 3 o'clock.
QPointF polar(QPointF centre, double radius, double degrees)
{
    const double angle = qDegreesToRadians(degrees);
    return centre + radius * QPointF(std::cos(angle), std::sin(angle));
}

// An arc from `start` sweeping `sweep` degrees, both clockwise on screen.
QPainterPath arc(const QRectF &box, double start, double sweep)
{
    QPainterPath path;
    path.arcMoveTo(box, -start);
    path.arcTo(box, -start, -sweep);
    return path;
}

void strokeArc(QPainter &painter, const QPainterPath &path, const QBrush &brush, double width)
{
    painter.setPen(QPen(brush, width, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

void radialLine(QPainter &painter, QPointF centre, double degrees, double from, double to)
{
    painter.drawLine(polar(centre, from, degrees), polar(centre, to, degrees));
}

} // namespace

namespace detail {

void ArcKnobPainter::paint(QPainter &painter, const QSizeF &size) const
{
    const double width = size.width();
    const QPointF c(size.width() / 2, size.height() / 2);
    const double r = width / 2 - 3;
    const double knob = r - 9;
    const double cap = 0.74 * knob;
    if (!(knob > 0))
        return;
    const double v = std::isnan(m_value) ? 0.0 : std::clamp(m_value, 0.0, 1.0);
    const QRectF track(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // The track and the knob stay the same while the value changes: they are kept as pixels, and
    // the value arc and the pointer are drawn between and over them.
    const QRectF reach = QRectF(QPointF(0, 0), size).adjusted(-4, -4, 4, 4);
    const QString geometry = QStringLiteral("%1 %2").arg(size.width()).arg(size.height());

    drawCached(painter, reach, QStringLiteral("arc-knob-track %1 %2").arg(geometry).arg(m_trackColour),
               [&](QPainter &p) { strokeArc(p, arc(track, trackStart, trackSweep), argb(m_trackColour), 4); });

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double sweep = m_bipolar ? (v - 0.5) * trackSweep : v * trackSweep;
    const double start = m_bipolar ? 270 : trackStart;
    if (std::abs(qDegreesToRadians(sweep)) > 0.001) {
        const QPainterPath value = arc(track, start, sweep);
        const QColor glow = argb(op(amber, m_highlight ? 0.55 : 0.35));
        const QRectF glowReach = value.boundingRect().adjusted(-4, -4, 4, 4);
        drawBlurred(painter, glowReach, 5, [&](QPainter &p) { strokeArc(p, value, glow, 7); });
        // The gradient turns clockwise from the track's start: Qt's conical gradient turns the
        // other way, so its stops are mirrored.
        QConicalGradient sweepGradient(c, -trackStart);
        sweepGradient.setStops({{0, argb(0xFFFFD180)}, {0.4, argb(0xFFFF9900)}, {1, argb(0xFFB36B00)}});
        strokeArc(painter, value, sweepGradient, 4);
    }
    painter.restore();

    drawCached(painter, reach, QStringLiteral("arc-knob-body %1").arg(geometry),
               [&](QPainter &p) { drawKnob(p, c, r, knob, cap); });

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(argb(m_highlight ? 0xFFFFFFFF : 0xFFE6E6E6), 2.6, Qt::SolidLine, Qt::RoundCap));
    radialLine(painter, c, trackStart + v * trackSweep, 0.25 * cap, knob - 2);
    painter.restore();
}

void ArcKnobPainter::drawKnob(QPainter &painter, QPointF c, double r, double knob, double cap)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(argb(op(0xFFFFFFFF, 0.25)), 1.2, Qt::SolidLine, Qt::FlatCap));
    for (double tick : {135.0, 270.0, 45.0})
        radialLine(painter, c, tick, r + 3.5, r + 6);

    const QPointF shadowCentre = c + QPointF(0, 3);
    drawBlurred(painter, QRectF(shadowCentre.x() - knob, shadowCentre.y() - knob, 2 * knob, 2 * knob), 4,
                [&](QPainter &p) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(argb(op(0xFF000000, 0.6)));
                    p.drawEllipse(shadowCentre, knob, knob);
                });

    QLinearGradient body(c.x(), c.y() - knob, c.x(), c.y() + knob);
    body.setStops({{0, argb(0xFF3B3E44)}, {1, argb(0xFF15171A)}});
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawEllipse(c, knob, knob);

    painter.setPen(QPen(argb(op(0xFFFFFFFF, 0.07)), 1, Qt::SolidLine, Qt::FlatCap));
    for (int i = 0; i < 48; ++i)
        radialLine(painter, c, i * 360.0 / 48, knob - 3, knob);

    QRadialGradient capGradient(c + QPointF(-0.3 * cap, -0.45 * cap), 2 * cap);
    capGradient.setStops({{0, argb(0xFF55585E)}, {0.55, argb(0xFF2A2C31)}, {1, argb(0xFF1C1E22)}});
    painter.setPen(QPen(argb(op(0xFFFFFFFF, 0.12)), 0.8));
    painter.setBrush(capGradient);
    painter.drawEllipse(c, cap, cap);
}

bool ArcKnobPainter::shouldRepaint(const ArcKnobPainter &previous) const
{
    // A value that is not a number never equals the previous one.
    return !(m_value == previous.m_value) || m_highlight != previous.m_highlight || m_bipolar != previous.m_bipolar
           || m_trackColour != previous.m_trackColour;
}

} // namespace detail

namespace {

constexpr int labelHeight = 28;
constexpr int spacing = 6;
constexpr int valueHeight = 28;
constexpr TextStyle nameStyle{10.5, 600, 0.5};
const TextStyle valueStyle = TextStyles::monoValue.withSize(12).withWeight(600);
constexpr TextStyle unitStyle{10, 400, 0};

} // namespace

// The value under the knob; a click starts typing one.
class ArcKnob::Readout : public QWidget
{
public:
    explicit Readout(ArcKnob *knob) : QWidget(knob), m_knob(knob) { setObjectName(QStringLiteral("arc-knob-readout")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &theme = themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 3.5, -0.5, -3.5);
        painter.setPen(m_knob->m_face->isHovered() ? QPen(argb(theme.colors.outline), 1) : Qt::NoPen);
        painter.setBrush(m_knob->m_face->isDragging() ? QBrush(argb(op(Theme::fixedAccent, 0.18))) : Qt::NoBrush);
        painter.drawRoundedRect(box, 4, 4);
        const FittedText value{m_knob->m_param.display(), valueStyle, 1, 8, Qt::AlignCenter};
        value.paint(painter, box.adjusted(4, 0, -4, 0),
                    argb(m_knob->m_face->isDragging() ? theme.colors.primary : theme.colors.onSurface), this);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_knob->beginEdit();
    }

private:
    ArcKnob *m_knob;
};

// The text field of a typed value: Enter applies, Escape cancels, leaving it applies what is valid.
class ArcKnob::Field : public QLineEdit
{
public:
    explicit Field(ArcKnob *knob, QWidget *parent) : QLineEdit(parent), m_knob(knob)
    {
        setObjectName(QStringLiteral("arc-knob-field"));
        setFrame(false);
        setAlignment(Qt::AlignCenter);
        setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9+\\-.,]*")), this));
        setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
        connect(this, &QLineEdit::textEdited, knob, [knob] { knob->clearInvalid(); });
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            m_knob->commit(false);
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            m_knob->cancel();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        QLineEdit::focusOutEvent(event);
        if (m_knob->m_editing)
            m_knob->commit(true);
    }

private:
    ArcKnob *m_knob;
};

ArcKnob::ArcKnob(Param param, std::function<void(double)> onChanged, double size, QWidget *parent)
    : QWidget(parent), m_param(std::move(param)), m_onChanged(std::move(onChanged)), m_size(size)
{
    exposeSteppedControls();
    // The column is rounded down, so that a row of knobs sized for a width fits it exactly; the
    // face, rounded up, keeps within the column's 12-px sides.
    const int width = int(std::floor(size)) + 24;
    const int side = int(std::ceil(size));
    setFixedSize(width, labelHeight + spacing + side + spacing + valueHeight);

    m_name = new FitLabel(QString(), nameStyle, 2, 7, Qt::AlignCenter, {}, this);
    m_name->setObjectName(QStringLiteral("arc-knob-name"));
    m_name->setGeometry(0, 0, width, labelHeight);

    m_face = new KnobFace(this, this);
    m_face->setObjectName(QStringLiteral("arc-knob-face"));
    m_face->onStateChanged = [this] { refresh(); };
    m_face->onDoubleClick = [this] { handOver(m_param.defaultValue); };
    m_face->setGeometry(12, labelHeight + spacing, side, side);

    const QRect valueArea(0, labelHeight + spacing + side + spacing, width, valueHeight);
    m_readout = new Readout(this);
    m_readout->setGeometry(valueArea);

    m_fieldBox = new QWidget(this);
    m_fieldBox->setGeometry(valueArea);
    auto *row = new QHBoxLayout(m_fieldBox);
    row->setContentsMargins(4, 3, 4, 3);
    row->setSpacing(2);
    m_field = new Field(this, m_fieldBox);
    applyTextStyle(m_field, valueStyle);
    row->addWidget(m_field, 1);
    m_unit = new QLabel(m_fieldBox);
    m_unit->setTextFormat(Qt::PlainText);
    applyTextStyle(m_unit, unitStyle);
    setTextColor(m_unit, TextColor::muted);
    row->addWidget(m_unit);
    m_fieldBox->hide();
    m_fieldBox->installEventFilter(this);
    refresh();
}

ArcKnob::~ArcKnob() = default;

void ArcKnob::setParam(Param param)
{
    m_param = std::move(param);
    refresh();
}

bool ArcKnob::isActive() const
{
    return m_face->isDragging() || m_face->isHovered() || m_editing;
}

void ArcKnob::handOver(double value)
{
    m_param.value = m_param.clampValue(value);
    refresh();
    // The owner may replace the knob.
    const std::function<void(double)> onChanged = m_onChanged;
    onChanged(value);
}

void ArcKnob::beginEdit()
{
    m_editing = true;
    m_invalid = false;
    QString text = m_param.display();
    if (!m_param.unit.isEmpty())
        text.remove(QLatin1Char(' ') + m_param.unit);
    m_field->setText(text.trimmed());
    m_field->selectAll();
    refresh();
    QTimer::singleShot(0, m_field, [field = QPointer<Field>(m_field)] {
        if (field && field->isVisible())
            field->setFocus(Qt::OtherFocusReason);
    });
}

void ArcKnob::commit(bool cancelIfInvalid)
{
    const std::optional<double> parsed = m_param.parse(m_field->text());
    if (!parsed) {
        if (cancelIfInvalid) {
            cancel();
        } else {
            m_invalid = true;
            refresh();
        }
        return;
    }
    m_editing = false;
    refresh();
    handOver(m_param.heldValue(*parsed));
}

void ArcKnob::cancel()
{
    m_editing = false;
    m_invalid = false;
    refresh();
}

void ArcKnob::clearInvalid()
{
    if (!m_invalid)
        return;
    m_invalid = false;
    refresh();
}

void ArcKnob::refresh()
{
    m_name->setText(shortName(m_param.name).toUpper());
    m_name->setTextColor(isActive() ? TextColor::normal : TextColor::muted);
    const detail::ArcKnobPainter painter = currentPainter();
    if (painter.shouldRepaint(m_painter))
        update(m_face->geometry().adjusted(-12, -spacing, 12, spacing));
    m_painter = painter;

    m_readout->setVisible(!m_editing);
    m_readout->setToolTip(
        l10n::tr("Click to type a value ({0}) · Shift+drag for fine steps", m_param.rangeText()).toHtmlEscaped());
    // The other knobs of an editor take every new plan too: their readouts repaint only when
    // what they show changed.
    const ReadoutLook look{m_param.display(), m_face->isHovered(), m_face->isDragging()};
    if (look != m_readoutLook) {
        m_readoutLook = look;
        m_readout->update();
    }

    m_fieldBox->setVisible(m_editing);
    m_unit->setText(m_param.unit);
    m_unit->setVisible(!m_param.unit.isEmpty());
    m_field->setToolTip(m_invalid ? l10n::tr("Enter a number from {0}", m_param.rangeText()).toHtmlEscaped()
                                  : l10n::tr("Enter to apply · Esc to cancel").toHtmlEscaped());
    m_fieldBox->update();
}

detail::ArcKnobPainter ArcKnob::currentPainter() const
{
    const ColorScheme &colors = themeOf(this).colors;
    const QRgb track = colors.surfaceContainerHighest ? colors.surfaceContainerHighest : colors.surface;
    return {m_param.normalized(), m_param.isSigned, isActive(), track};
}

void ArcKnob::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.translate(m_face->geometry().topLeft());
    currentPainter().paint(painter, m_face->size());
}

void ArcKnob::changeEvent(QEvent *event)
{
    // Another theme, or a frame of another theme above it.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
        m_readoutLook.reset();
        refresh();
    }
    QWidget::changeEvent(event);
}

bool ArcKnob::eventFilter(QObject *watched, QEvent *event)
{
    // The field's outline: amber, or the error colour while the typed text is refused.
    if (watched == m_fieldBox && event->type() == QEvent::Paint) {
        QPainter painter(m_fieldBox);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(argb(m_invalid ? themeOf(this).colors.error : Theme::fixedAccent), 1.5));
        painter.drawRoundedRect(QRectF(m_fieldBox->rect()).adjusted(0.75, 2.75, -0.75, -2.75), 4, 4);
    }
    return QWidget::eventFilter(watched, event);
}
