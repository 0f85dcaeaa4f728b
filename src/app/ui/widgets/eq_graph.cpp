#include "ui/widgets/eq_graph.h"

#include "ui/app_frame.h"
#include "ui/offscreen_paint.h"
#include "ui/theme.h"
#include "ui/theme_text.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// The bell's width in octaves (standard deviation).
constexpr double bellWidth = 0.45;
// The curve is sampled every few pixels: a bell is about 25 pixels wide at the smallest graph.
constexpr double curveStepPixels = 4;
// The gain axis leaves this much room above +range and below -range.
constexpr double gainMargin = 12;

// A line `width` wide along `line` as one outline to fill: the raster engine fills a polygon many
// times faster than it strokes a wide antialiased polyline of hundreds of points. Each point is
// offset along the normal of the line through its neighbours; the ends are cut square.
QPolygonF ribbon(const QPolygonF &line, double width)
{
    const qsizetype count = line.size();
    QPolygonF outline(2 * count);
    for (qsizetype i = 0; i < count; ++i) {
        const QPointF along = line[std::min(i + 1, count - 1)] - line[std::max<qsizetype>(i - 1, 0)];
        const double length = std::hypot(along.x(), along.y());
        const QPointF normal =
            length > 0 ? QPointF(-along.y(), along.x()) * (width / 2 / length) : QPointF(0, width / 2);
        outline[i] = line[i] + normal;
        outline[2 * count - 1 - i] = line[i] - normal;
    }
    return outline;
}

// A circle of `radius` filled with `fill` and ringed by a line `ring` wide of `line` colour,
// filled as two discs rather than stroked.
void ringedDot(QPainter &painter, QPointF centre, double radius, double ring, const QColor &line, const QColor &fill)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(line);
    painter.drawEllipse(centre, radius + ring / 2, radius + ring / 2);
    painter.setBrush(fill);
    painter.drawEllipse(centre, radius - ring / 2, radius - ring / 2);
}

} // namespace

namespace eq {

double rangeOf(const QList<EqBand> &bands)
{
    if (bands.isEmpty())
        return 12;
    double range = 0;
    for (const EqBand &band : bands)
        range = std::max({range, std::abs(band.minGain), std::abs(band.maxGain)});
    return range;
}

double response(const QList<EqBand> &bands, const std::optional<EqCut> &low, const std::optional<EqCut> &high,
                double hz)
{
    double sum = 0;
    for (const EqBand &band : bands) {
        const double octaves = std::log2(hz / band.frequency) / bellWidth;
        sum += band.gain * std::exp(-0.5 * octaves * octaves);
    }
    if (low && low->slope > 0 && hz < low->frequency)
        sum -= low->slope * std::log2(low->frequency / hz);
    if (high && high->slope > 0 && hz > high->frequency)
        sum -= high->slope * std::log2(hz / high->frequency);
    return sum;
}

double xOf(double hz, double width)
{
    return std::log(hz / lowestHz) / std::log(highestHz / lowestHz) * width;
}

double hzAt(double x, double width)
{
    const double t = width > 0 ? std::clamp(x / width, 0.0, 1.0) : 0.0;
    return lowestHz * std::pow(highestHz / lowestHz, t);
}

double yOf(double gain, double range, double height)
{
    return height / 2 - gain / range * (height / 2 - gainMargin);
}

QList<double> gridGains(double range)
{
    const double step = range > 12 ? 6 : 3;
    QList<double> gains;
    for (double gain = -range; gain <= range + 0.01; gain += step)
        gains.append(gain);
    return gains;
}

QString gainLabel(double gain)
{
    return (gain > 0 ? QStringLiteral("+") : QString()) + QString::number(std::lround(gain));
}

QString frequencyLabel(double hz)
{
    if (hz < 1000)
        return QString::number(std::lround(hz));
    return QString::number(std::lround(hz / 1000)) + u'k';
}

} // namespace eq

namespace detail {

EqPainter::EqPainter(QList<EqBand> bands, std::optional<EqCut> low, std::optional<EqCut> high, double range,
                     std::optional<QString> dragged, Colours colours)
    : m_bands(std::move(bands)),
      m_low(std::move(low)),
      m_high(std::move(high)),
      m_range(range),
      m_dragged(std::move(dragged)),
      m_colours(colours)
{ }

bool EqPainter::shouldRepaint(const EqPainter &previous) const
{
    return m_bands != previous.m_bands || m_low != previous.m_low || m_high != previous.m_high
           || m_range != previous.m_range || m_dragged != previous.m_dragged || m_colours != previous.m_colours;
}

void EqPainter::paint(QPainter &painter, const QSizeF &size) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The grid and its labels stay while a handle is dragged: kept as pixels for this size, range
    // and theme.
    const QString grid = QStringLiteral("eq-grid %1 %2 %3 %4 %5")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(m_range)
                             .arg(m_colours.grid)
                             .arg(m_colours.label);
    drawCached(painter, QRectF(QPointF(0, 0), size), grid, [this, &size](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        paintGrid(p, size);
    });
    paintCurve(painter, size);
    paintBands(painter, size);
    paintCuts(painter, size);
    painter.restore();
}

void EqPainter::paintGrid(QPainter &painter, const QSizeF &size) const
{
    const double w = size.width();
    const double h = size.height();
    for (const double gain : eq::gridGains(m_range)) {
        const double y = eq::yOf(gain, m_range, h);
        painter.setPen(QPen(argb(op(m_colours.grid, gain == 0 ? 1.0 : 0.35)), 1));
        painter.drawLine(QPointF(0, y), QPointF(w, y));
        label(painter, eq::gainLabel(gain), QPointF(4, y - 12));
    }
    for (const double hz : gridFrequencies) {
        const double x = eq::xOf(hz, w);
        painter.setPen(QPen(argb(op(m_colours.grid, 0.25)), 1));
        painter.drawLine(QPointF(x, 0), QPointF(x, h));
        label(painter, eq::frequencyLabel(hz), QPointF(x, h - 13), std::nullopt, 10, true);
    }
}

void EqPainter::paintCurve(QPainter &painter, const QSizeF &size) const
{
    const double w = size.width();
    const double h = size.height();
    const double limit = 1.2 * m_range;
    const int steps = std::max(1, int(std::ceil(w / curveStepPixels)));
    QPolygonF curve;
    curve.reserve(steps + 3);
    for (int i = 0; i <= steps; ++i) {
        const double x = i * w / steps;
        const double gain = std::clamp(eq::response(m_bands, m_low, m_high, eq::hzAt(x, w)), -limit, limit);
        curve.append(QPointF(x, eq::yOf(gain, m_range, h)));
    }
    const double zero = eq::yOf(0, m_range, h);
    QPolygonF area = curve;
    area.prepend(QPointF(0, zero));
    area.append(QPointF(w, zero));
    // The fill's one slanted edge lies under the curve, whose edges are smooth: the fill needs no
    // antialiasing of its own.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(op(curveColour, 0.14)));
    painter.drawPolygon(area);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(argb(curveColour));
    painter.drawPolygon(ribbon(curve, 2.4), Qt::WindingFill);
}

void EqPainter::paintBands(QPainter &painter, const QSizeF &size) const
{
    for (const EqBand &band : m_bands) {
        const bool dragged = m_dragged == band.path;
        const QPointF centre(eq::xOf(band.frequency, size.width()), eq::yOf(band.gain, m_range, size.height()));
        const double radius = dragged ? 9 : 7;
        ringedDot(painter, centre, radius, 2, argb(curveColour), argb(dragged ? curveColour : pointColour));
        if (dragged) {
            const QString text = (band.gain > 0 ? QStringLiteral("+") : QString()) + QString::number(band.gain, 'f', 1)
                                 + QStringLiteral(" dB");
            label(painter, text, centre - QPointF(0, 26), m_colours.highlight, 11, true);
        }
    }
}

void EqPainter::paintCuts(QPainter &painter, const QSizeF &size) const
{
    for (const std::optional<EqCut> &cut : {m_low, m_high}) {
        if (!cut)
            continue;
        const bool dragged = m_dragged == cut->path;
        const QPointF centre(eq::xOf(cut->frequency, size.width()), size.height() - EqGraph::cutLine);
        const QPolygonF diamond{centre + QPointF(0, -7), centre + QPointF(7, 0), centre + QPointF(0, 7),
                                centre + QPointF(-7, 0)};
        painter.setPen(Qt::NoPen);
        painter.setBrush(argb(dragged || cut->slope > 0 ? curveColour : op(m_colours.label, 0.5)));
        painter.drawPolygon(diamond);
        if (dragged)
            label(painter, QString::number(std::lround(cut->frequency)) + QStringLiteral(" Hz"),
                  centre - QPointF(0, 24), m_colours.highlight, 11, true);
    }
}

void EqPainter::label(QPainter &painter, const QString &text, QPointF at, std::optional<QRgb> colour, double size,
                      bool centred) const
{
    const QFont font = fontFor(TextStyle{.size = size}, {}, painter.device()->logicalDpiY());
    const QFontMetricsF metrics(font, painter.device());
    const double width = metrics.horizontalAdvance(text);
    const QPointF topLeft = centred ? at - QPointF(width / 2, 0) : at;
    painter.setFont(font);
    painter.setPen(argb(colour.value_or(m_colours.label)));
    painter.drawText(topLeft + QPointF(0, metrics.ascent()), text);
}

} // namespace detail

EqGraph::EqGraph(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("eq-graph"));
    setFixedHeight(graphHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::OpenHandCursor);
}

void EqGraph::setCurve(QList<EqBand> bands, std::optional<EqCut> low, std::optional<EqCut> high)
{
    if (bands == m_bands && low == m_low && high == m_high)
        return;
    m_bands = std::move(bands);
    m_low = std::move(low);
    m_high = std::move(high);
    update();
}

QPointF EqGraph::bandPoint(const EqBand &band) const
{
    return {eq::xOf(band.frequency, width()), eq::yOf(band.gain, range(), height())};
}

QPointF EqGraph::cutPoint(const EqCut &cut) const
{
    return {eq::xOf(cut.frequency, width()), height() - cutLine};
}

void EqGraph::paintEvent(QPaintEvent *)
{
    const ColorScheme &colours = themeOf(this).colors;
    const detail::EqPainter painter(m_bands, m_low, m_high, range(), m_dragged,
                                    {colours.outlineVariant, colours.onSurfaceVariant, colours.primary});
    QPainter canvas(this);
    painter.paint(canvas, size());
}

void EqGraph::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_lastPosition = event->position();
    _start(event->position());
}

void EqGraph::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    const QPointF delta = event->position() - m_lastPosition;
    m_lastPosition = event->position();
    _move(delta, event->modifiers() & Qt::ShiftModifier);
}

void EqGraph::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    _end();
}

void EqGraph::_start(QPointF at)
{
    double best = grabRadius;
    std::optional<QString> chosen;
    const auto consider = [&](const QString &path, QPointF handle) {
        const double distance = QLineF(handle, at).length();
        if (distance < best) {
            best = distance;
            chosen = path;
        }
    };
    for (const EqBand &band : std::as_const(m_bands))
        consider(band.path, bandPoint(band));
    for (const std::optional<EqCut> &cut : {m_low, m_high})
        if (cut)
            consider(cut->path, cutPoint(*cut));
    if (!chosen && !m_bands.isEmpty()) {
        const double hz = eq::hzAt(at.x(), width());
        double nearest = std::numeric_limits<double>::infinity();
        for (const EqBand &band : std::as_const(m_bands)) {
            const double distance = std::abs(std::log(band.frequency / hz));
            if (distance < nearest) {
                nearest = distance;
                chosen = band.path;
            }
        }
    }
    if (!chosen)
        return;
    m_dragged = chosen;
    m_travel = 0;
    if (const EqBand *band = _band(*chosen))
        m_startValue = band->gain;
    else
        m_startValue = _cut(*chosen)->frequency;
    setCursor(Qt::ClosedHandCursor);
    update();
}

void EqGraph::_move(QPointF delta, bool fine)
{
    if (!m_dragged)
        return;
    const double factor = fine ? 0.1 : 1.0;
    if (const EqBand *band = _band(*m_dragged)) {
        m_travel -= delta.y() * factor;
        const double gain = std::clamp(m_startValue + m_travel * (2 * range() / (height() - 2 * gainMargin)),
                                       band->minGain, band->maxGain);
        const EqBand changed = *band;
        Q_EMIT bandChanged(changed, std::round(gain * 10) / 10);
    } else if (const EqCut *cut = _cut(*m_dragged)) {
        m_travel += delta.x() * factor;
        const double hz = std::clamp(eq::hzAt(eq::xOf(m_startValue, width()) + m_travel, width()), cut->minFrequency,
                                     cut->maxFrequency);
        const EqCut changed = *cut;
        Q_EMIT cutChanged(changed, std::round(hz));
    }
}

void EqGraph::_end()
{
    if (!m_dragged)
        return;
    m_dragged.reset();
    setCursor(Qt::OpenHandCursor);
    update();
}

const EqBand *EqGraph::_band(const QString &path) const
{
    for (const EqBand &band : m_bands)
        if (band.path == path)
            return &band;
    return nullptr;
}

const EqCut *EqGraph::_cut(const QString &path) const
{
    if (m_low && m_low->path == path)
        return &*m_low;
    if (m_high && m_high->path == path)
        return &*m_high;
    return nullptr;
}
