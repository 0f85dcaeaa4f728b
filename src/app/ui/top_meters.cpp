#include "ui/top_meters.h"

#include "l10n/l10n.h"
#include "ui/app_frame.h"
#include "ui/theme_text.h"
#include "ui/widgets/level_meter.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

const TextStyle captionStyle = TextStyles::monoValue.withSize(10).withWeight(600);

QString levelText(double level, double floor)
{
    if (level > floor)
        return QString::number(level, 'f', 1) + QStringLiteral(" dB");
    return l10n::tr("−∞ dB");
}

} // namespace

QString topMetersToolTip(const Levels &levels)
{
    QString text = l10n::tr("IN 1   {0}\nIN 2   {1}\nOUT 1  {2}\nOUT 2  {3}", levelText(levels.in1, levels.floor),
                            levelText(levels.in2, levels.floor), levelText(levels.out1, levels.floor),
                            levelText(levels.out2, levels.floor));
    if (const QString hint = inputLevelHint(levels); !hint.isEmpty())
        text += u'\n' + hint;
    return text;
}

// ---- MiniMeter ----

MiniMeter::MiniMeter(const QString &caption, QWidget *parent) : QWidget(parent), m_caption(caption)
{
    applyTextStyle(this, captionStyle);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MiniMeter::setReading(double fraction, bool clipping)
{
    if (fraction == m_fraction && clipping == m_clipping)
        return;
    m_fraction = fraction;
    m_clipping = clipping;
    update();
}

QRectF MiniMeter::barRect() const
{
    const double caption = textScalerOf(this).scale(captionWidth);
    return {caption, (height() - barHeight) / 2.0, qMax(0.0, width() - caption), double(barHeight)};
}

QSize MiniMeter::sizeHint() const
{
    return {120, qMax(barHeight, fontMetrics().height())};
}

void MiniMeter::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = themeOf(this).colors;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(argb(m_clipping ? c.error : c.onSurface));
    const QRectF bar = barRect();
    painter.drawText(QRectF(0, 0, bar.left(), height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     m_caption);
    paintMeterBar(painter, bar, m_fraction, c.surfaceContainerHighest);
}

// ---- MeterPair ----

MeterPair::MeterPair(MiniMeter *upper, MiniMeter *lower, QWidget *parent)
    : QWidget(parent), m_upper(upper), m_lower(lower)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(3);
    column->addWidget(upper);
    column->addWidget(lower);
}

void MeterPair::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(argb(themeOf(this).colors.outlineVariant), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// ---- TopMeters ----

TopMeters::TopMeters(QWidget *parent)
    : QWidget(parent),
      m_inputs(new MeterPair(new MiniMeter(QStringLiteral("IN 1")), new MiniMeter(QStringLiteral("IN 2")))),
      m_outputs(new MeterPair(new MiniMeter(QStringLiteral("OUT 1")), new MiniMeter(QStringLiteral("OUT 2"))))
{
    setObjectName(QStringLiteral("top-meters"));
    m_inputs->setObjectName(QStringLiteral("top-input-meters"));
    m_outputs->setObjectName(QStringLiteral("top-output-meters"));
    setFixedWidth(width);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_inputs, 1);
    row->addWidget(m_outputs, 1);
}

void TopMeters::setService(DeviceService *service)
{
    if (service == m_service)
        return;
    listen(false);
    m_service = service;
    listen(isVisible());
}

void TopMeters::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    listen(true);
}

void TopMeters::hideEvent(QHideEvent *event)
{
    listen(false);
    QWidget::hideEvent(event);
}

void TopMeters::listen(bool on)
{
    if (!on || !m_service) {
        disconnect(m_listening);
        m_listening = {};
        return;
    }
    if (!m_listening)
        m_listening = connect(&m_service->levels(), &ObservableBase::changed, this, &TopMeters::showLevels);
    showLevels();
}

void TopMeters::showLevels()
{
    if (!m_service)
        return;
    const Levels levels = m_service->levels().value();
    m_inputs->upper()->setReading(levels.fraction(levels.in1), inputClips(levels.rawIn1, levels.in1));
    m_inputs->lower()->setReading(levels.fraction(levels.in2), inputClips(levels.rawIn2, levels.in2));
    m_outputs->upper()->setReading(levels.fraction(levels.out1), false);
    m_outputs->lower()->setReading(levels.fraction(levels.out2), false);
    // The tooltip in the monospace value style, its lines kept.
    const QFont mono = fontFor(this, TextStyles::monoValue.withSize(12));
    setToolTip(QStringLiteral("<div style=\"font-family:'%1'; font-size:%2px; white-space:pre\">%3</div>")
                   .arg(mono.family())
                   .arg(qRound(textScalerOf(this).scale(12)))
                   .arg(topMetersToolTip(levels).toHtmlEscaped()));
}
