#include "ui/hardware/effect_display.h"

#include "ui/blur.h"
#include "ui/offscreen_paint.h"
#include "ui/theme.h"
#include "ui/widgets/effect_symbol.h"
#include "ui/widgets/fitted_text.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr TextStyle nameStyle{13, 600, 0.5, true};
constexpr double iconSize = 26;

// The colour `share` of the way from `from` to `to`.
QRgb mix(QRgb from, QRgb to, double share)
{
    const auto part = [share](int a, int b) { return int(std::lround(a + (b - a) * share)); };
    return qRgba(part(qRed(from), qRed(to)), part(qGreen(from), qGreen(to)), part(qBlue(from), qBlue(to)),
                 part(qAlpha(from), qAlpha(to)));
}

QPainterPath rounded(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

EffectDisplay::EffectDisplay(Block block, QWidget *parent) : QWidget(parent), m_block(std::move(block))
{
    setObjectName(QStringLiteral("effect-display"));
    refresh();
}

void EffectDisplay::setBlock(Block block)
{
    m_block = std::move(block);
    refresh();
}

void EffectDisplay::place(const QSizeF &unitSize, double scale)
{
    m_unitSize = unitSize;
    m_scale = scale;
    setFixedSize((unitSize * scale).toSize());
    update();
}

void EffectDisplay::refresh()
{
    setToolTip((m_block.caption.isEmpty() ? m_block.name : m_block.name + QStringLiteral(" · ") + m_block.caption)
                   .toHtmlEscaped());
    setAccessibleName(m_block.name);
    update();
}

void EffectDisplay::paintEvent(QPaintEvent *)
{
    const EffectSymbol symbol = symbolOf(m_block);
    const QRgb ink = m_block.on ? EffectSymbolColors::ink(symbol) : offInk;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(m_scale, m_scale);

    const QRectF frame(QPointF(0, 0), m_unitSize);
    // A small drop shadow: black at 60 %, 2 down, blurred 3.
    drawBlurred(
        painter, frame.translated(0, 2), blurSigma(3),
        [&](QPainter &p) { p.fillPath(rounded(frame.translated(0, 2), 7), argb(op(0xFF000000, 0.6))); },
        QStringLiteral("effect-display-shadow %1 %2").arg(m_unitSize.width()).arg(m_unitSize.height()));
    painter.setPen(QPen(argb(0xFF51585B), 1.5));
    painter.setBrush(argb(0xFF080B0E));
    painter.drawPath(rounded(frame.adjusted(0.75, 0.75, -0.75, -0.75), 6.25));

    // The screen inside the frame's border and its 4 of padding.
    const QRectF screen = frame.adjusted(5.5, 5.5, -5.5, -5.5);
    QLinearGradient glass(screen.topLeft(), screen.bottomRight());
    glass.setStops({{0, argb(mix(0xFF132122, EffectSymbolColors::background(symbol), 0.2))}, {1, argb(0xFF080F13)}});
    painter.setPen(QPen(argb(op(ink, 0.13)), 1));
    painter.setBrush(glass);
    painter.drawPath(rounded(screen.adjusted(0.5, 0.5, -0.5, -0.5), 2.5));

    const QRectF row = screen.adjusted(6, 2, -6, -2);
    painter.save();
    painter.translate(row.left(), row.center().y() - iconSize / 2);
    EffectIcon::paint(painter, symbol, iconSize, m_block.on, false);
    painter.restore();
    const FittedText name{m_block.name.toUpper(), nameStyle, 2, 9, Qt::AlignCenter};
    name.paint(painter, row.adjusted(iconSize + 8, 0, 0, 0), argb(ink), this);
}
