#include "ui/widgets/level_meter.h"

#include "l10n/l10n.h"
#include "ui/app_frame.h"
#include "ui/theme_text.h"
#include "ui/widgets/plain_text.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

constexpr int labelWidth = 44;
constexpr int valueWidth = 60;
constexpr double barHeight = 8;
constexpr TextStyle captionStyle{11.5, 400, 0};

QString rawText(const std::optional<double> &raw, double floor)
{
    if (!raw)
        return QStringLiteral("—");
    if (*raw <= floor)
        return l10n::tr("−∞ dB");
    return QString::number(*raw, 'f', 1) + QStringLiteral(" dB");
}

bool anyClips(const Levels &levels)
{
    return inputClips(levels.rawIn1, levels.in1) || inputClips(levels.rawIn2, levels.in2);
}

} // namespace

double meterFraction(double level, double floor)
{
    if (floor >= 0)
        return level >= 0 ? 1 : 0;
    return (std::clamp(level, floor, 0.0) - floor) / -floor;
}

void paintMeterBar(QPainter &painter, const QRectF &bar, double fraction, QRgb cover)
{
    // The ramp stays put; the part above the level is covered.
    painter.fillRect(QRectF(bar.left(), bar.top(), bar.width() * 0.62, bar.height()), argb(LevelMeter::green));
    painter.fillRect(QRectF(bar.left() + bar.width() * 0.62, bar.top(), bar.width() * 0.22, bar.height()),
                     argb(LevelMeter::yellow));
    painter.fillRect(QRectF(bar.left() + bar.width() * 0.84, bar.top(), bar.width() * 0.16, bar.height()),
                     argb(LevelMeter::red));
    const double fill = qBound(0.0, fraction, 1.0);
    painter.fillRect(QRectF(bar.left() + bar.width() * fill, bar.top(), bar.width() * (1 - fill), bar.height()),
                     argb(cover));
}

QString meterText(double level, double floor)
{
    if (!(level > floor + 0.5))
        return QStringLiteral("-inf dB");
    return QString::number(std::lround(std::clamp(level, floor, 0.0))) + QStringLiteral(" dB");
}

bool inputClips(const std::optional<double> &raw, double calculated)
{
    return raw.value_or(calculated) >= 0;
}

QString inputLevelHint(const Levels &levels)
{
    if (!levels.rawIn1 && !levels.rawIn2)
        return {};
    QString hint =
        l10n::tr("Input after digital gain (calculated)") + QLatin1Char('\n')
        + l10n::tr("Raw input: {0} / {1}", rawText(levels.rawIn1, levels.floor), rawText(levels.rawIn2, levels.floor));
    if (anyClips(levels))
        hint += QLatin1Char('\n') + l10n::tr("Input clipping: reduce the source level.");
    return hint;
}

LevelMeter::LevelMeter(const QString &label, double level, double floor, QWidget *parent)
    : QWidget(parent), m_label(label), m_level(level), m_floor(floor)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyTextStyle(this, TextStyles::bodySmall);
}

void LevelMeter::setLevel(double level, double floor)
{
    if (level == m_level && floor == m_floor)
        return;
    m_level = level;
    m_floor = floor;
    update();
}

QRectF LevelMeter::barRect() const
{
    const double left = 16 + labelWidth + 8;
    const double right = width() - 16 - valueWidth - 8;
    return {left, (height() - barHeight) / 2, std::max(0.0, right - left), barHeight};
}

QSize LevelMeter::sizeHint() const
{
    const double line = QFontMetricsF(font()).height();
    return QSizeF(16 + labelWidth + 8 + 120 + 8 + valueWidth + 16, std::max(line, barHeight) + 8).toSize();
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = themeOf(this).colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    painter.setPen(argb(c.onSurface));
    painter.drawText(QRectF(16, 4, labelWidth, height() - 8), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     m_label);
    painter.drawText(QRectF(width() - 16 - valueWidth, 4, valueWidth, height() - 8),
                     Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, valueText());

    const QRectF bar = barRect();
    QPainterPath shape;
    shape.addRoundedRect(bar, 4, 4);
    painter.setClipPath(shape);
    paintMeterBar(painter, bar, meterFraction(m_level, m_floor), c.surfaceContainerHighest);
}

InputMeterCaption::InputMeterCaption(const Levels &levels, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    applyTextStyle(this, captionStyle);
    setLevels(levels);
}

void InputMeterCaption::setLevels(const Levels &levels)
{
    // Without raw levels the caption is empty and takes no room (it stays in its layout).
    const bool shown = levels.rawIn1 || levels.rawIn2;
    setMaximumHeight(shown ? QWIDGETSIZE_MAX : 0);
    setContentsMargins(shown ? QMargins(16, 4, 16, 4) : QMargins());
    m_clipping = shown && anyClips(levels);
    if (!shown) {
        clear();
        setToolTip(QString());
        return;
    }
    setText(m_clipping ? l10n::tr("Input clipping: reduce the source level.")
                       : l10n::tr("Input after digital gain (calculated)"));
    setTextColor(this, m_clipping ? TextColor::error : TextColor::muted);
    setPlainToolTip(this, inputLevelHint(levels));
}
