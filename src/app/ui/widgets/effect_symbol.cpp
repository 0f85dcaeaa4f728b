#include "ui/widgets/effect_symbol.h"

#include "models.h"
#include "ui/theme.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <array>
#include <optional>

namespace {

// Lower case without blanks, "_" and "-", and without a number at the end.
QString normalize(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[\\s_-]"));
    static const QRegularExpression trailingNumber(QStringLiteral("\\d+$"));
    QString result = text.toLower();
    result.remove(separators);
    const QRegularExpressionMatch number = trailingNumber.match(result);
    if (number.hasMatch())
        result.truncate(number.capturedStart());
    return result;
}

std::optional<EffectSymbol> identify(const QString &text)
{
    static const QHash<QString, EffectSymbol> keywords = [] {
        using enum EffectSymbol;
        // Each symbol with its keywords, separated by blanks.
        const std::pair<EffectSymbol, const char *> table[]{
            {gate, "gate noisegate"},
            {polyPitch, "pitch polypitch"},
            {classicPitch, "pitchtime classicpitch"},
            {expression, "exp expr expression"},
            {volume, "volume"},
            {compressor, "comp compressor"},
            {dynamicComp, "dynacomp dynamiccomp dynamiccompressor"},
            {modulation, "mod modpre modulation modengine"},
            {drive, "drive"},
            {amp, "amp amplifier"},
            {zramp, "zramp"},
            {ir, "ir cab cabinet stereoir"},
            {graphicEq, "eq graphiceq"},
            {parametricEq, "parametriceq"},
            {crossover, "crossover"},
            {delay, "delay delayengine"},
            {reverb, "reverb reverbengine"},
            {vintageFlanger, "flanger vintageflanger"},
            {vintageChorus, "chorus vintagechorus"},
            {detuneChorus, "dtchr detunechorus"},
            {rotary, "rotary"},
            {pickup, "pickup pickupsim pickupsimulator"},
        };
        QHash<QString, EffectSymbol> byKeyword;
        for (const auto &[symbol, words] : table)
            for (const QString &word : QString::fromLatin1(words).split(QLatin1Char(' ')))
                byKeyword.insert(word, symbol);
        return byKeyword;
    }();
    const auto found = keywords.constFind(normalize(text));
    if (found == keywords.constEnd())
        return std::nullopt;
    return *found;
}

// The two pens of a pictogram: lines 2 grid units wide with round ends, and plain fills.
class SymbolCanvas
{
public:
    SymbolCanvas(QPainter &painter, QRgb colour)
        : m_painter(painter), m_line(argb(colour), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin), m_fill(argb(colour))
    { }

    void line(QPointF from, QPointF to) { polyline({from, to}); }

    void polyline(std::initializer_list<QPointF> points)
    {
        stroke();
        m_painter.drawPolyline(points.begin(), int(points.size()));
    }

    void outlineRect(const QRectF &rect, double radius = 0)
    {
        stroke();
        m_painter.drawRoundedRect(rect, radius, radius);
    }

    void outlineCircle(QPointF centre, double radius)
    {
        stroke();
        m_painter.drawEllipse(centre, radius, radius);
    }

    void strokePath(const QPainterPath &path)
    {
        stroke();
        m_painter.drawPath(path);
    }

    void solid(std::initializer_list<QPointF> points)
    {
        fill();
        m_painter.drawPolygon(points.begin(), int(points.size()), Qt::WindingFill);
    }

    void solidPath(const QPainterPath &path)
    {
        fill();
        m_painter.drawPath(path);
    }

    void solidEllipse(const QRectF &box)
    {
        fill();
        m_painter.drawEllipse(box);
    }

    void disc(QPointF centre, double radius)
    {
        solidEllipse(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius));
    }

    void solidRect(const QRectF &rect, double radius)
    {
        fill();
        m_painter.drawRoundedRect(rect, radius, radius);
    }

private:
    void stroke()
    {
        m_painter.setPen(m_line);
        m_painter.setBrush(Qt::NoBrush);
    }

    void fill()
    {
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(m_fill);
    }

    QPainter &m_painter;
    QPen m_line;
    QBrush m_fill;
};

QRectF box(double left, double top, double right, double bottom)
{
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

void drawFigures(SymbolCanvas &c, EffectSymbol symbol)
{
    using enum EffectSymbol;
    switch (symbol) {
    case gate:
        c.outlineRect(box(6, 6, 26, 26));
        c.polyline({{2, 20}, {11, 20}, {22, 12}, {30, 12}});
        return;
    case polyPitch:
    case classicPitch:
        c.solidEllipse(box(5, 21, 14, 28));
        c.polyline({{13, 24}, {13, 5}, {18, 9}});
        c.solid({{24, 6}, {20, 14}, {28, 14}});
        c.solid({{24, 26}, {20, 18}, {28, 18}});
        return;
    case expression:
    case volume:
        c.solid({{4, 20}, {27, 11}, {28, 15}, {5, 24}});
        c.solid({{5, 25}, {11, 21}, {25, 21}, {28, 26}});
        c.line({4, 27}, {28, 27});
        return;
    case compressor:
    case dynamicComp:
        c.line({4, 28}, {26, 6});
        c.line({17, 15}, {25, 12});
        c.line({20, 8}, {22, 10});
        c.disc({27, 4}, 1.4);
        return;
    case modulation: {
        QPainterPath wave({3, 17});
        wave.cubicTo({7, -1}, {12, -1}, {16, 16});
        wave.cubicTo({20, 33}, {25, 33}, {29, 15});
        c.strokePath(wave);
        return;
    }
    case drive:
        c.polyline({{3, 15}, {6, 5}, {13, 5}, {18, 27}, {25, 27}, {28, 16}});
        return;
    case amp:
        c.outlineRect(box(3, 10, 29, 28), 1.5);
        c.polyline({{12, 10}, {12, 5}, {20, 5}, {20, 10}});
        c.line({4, 18}, {28, 18});
        for (double x : {9.0, 15.0, 21.0})
            c.disc({x, 14}, 1.2);
        c.line({21, 22}, {21, 25});
        return;
    case zramp:
        c.solid({{18, 2}, {22, 11}, {30, 15}, {22, 19}, {18, 28}, {14, 19}, {6, 15}, {14, 11}});
        c.solid({{6, 21}, {8, 25}, {12, 27}, {8, 29}, {6, 32}, {4, 29}, {1, 27}, {4, 25}});
        return;
    case ir:
        c.outlineCircle({16, 16}, 10);
        c.outlineCircle({16, 16}, 2);
        for (QPointF corner : {QPointF(3, 3), QPointF(29, 3), QPointF(3, 29), QPointF(29, 29)})
            c.disc(corner, 1.2);
        return;
    case graphicEq: {
        const std::array<std::pair<double, double>, 3> columns{{{7, 10}, {16, 18}, {25, 7}}};
        for (const auto &[x, top] : columns) {
            c.line({x, 3}, {x, 29});
            c.solidRect(QRectF(x - 2.5, top, 5, 5), 1);
        }
        return;
    }
    case parametricEq: {
        c.line({2, 17}, {30, 17});
        QPainterPath curve({2, 17});
        curve.cubicTo({6, 17}, {8, 9}, {13, 16});
        curve.cubicTo({18, 24}, {21, 24}, {26, 11});
        curve.lineTo(30, 17);
        curve.closeSubpath();
        c.solidPath(curve);
        return;
    }
    case crossover:
        c.polyline({{2, 7}, {17, 7}, {28, 27}});
        for (int k = 0; k < 4; ++k)
            c.line({15 + 2.5 * k, 12 + 4.0 * k}, {15.8 + 2.5 * k, 13.5 + 4.0 * k});
        return;
    case delay:
        for (int k = 0; k < 6; ++k) {
            const double half = (25 - 4 * k) / 2.0;
            c.line({3.5 + 5 * k, 16 - half}, {3.5 + 5 * k, 16 + half});
        }
        return;
    case reverb:
        c.outlineRect(box(4, 10, 23, 29));
        c.polyline({{4, 10}, {11, 3}, {30, 3}, {30, 22}, {23, 29}});
        c.line({23, 10}, {30, 3});
        return;
    case vintageFlanger:
        c.outlineCircle({16, 16}, 14);
        c.outlineCircle({16, 16}, 3);
        for (int quarter = 0; quarter < 4; ++quarter) {
            const QTransform turn = QTransform().translate(16, 16).rotate(90.0 * quarter);
            c.solid({turn.map(QPointF(-2, -4)), turn.map(QPointF(-3, -12)), turn.map(QPointF(3, -12)),
                     turn.map(QPointF(1, -4))});
        }
        return;
    case vintageChorus:
    case detuneChorus:
        for (double radius : {14.0, 10.5, 7.0, 3.5})
            c.outlineCircle({16, 16}, radius);
        return;
    case rotary:
        c.solid({{2, 12}, {8, 12}, {16, 15}, {24, 12}, {30, 12}, {30, 20}, {24, 20}, {16, 17}, {8, 20}, {2, 20}});
        c.disc({16, 16}, 3.5);
        return;
    case pickup: {
        QPainterPath body({5, 2});
        body.lineTo(10, 7);
        body.lineTo(7, 10);
        body.lineTo(2, 5);
        body.cubicTo({0, 11}, {5, 15}, {10, 13});
        body.lineTo(25, 28);
        body.lineTo(29, 24);
        body.lineTo(14, 9);
        body.cubicTo({16, 4}, {11, 0}, {5, 2});
        body.closeSubpath();
        c.solidPath(body);
        c.line({5, 27}, {26, 6});
        c.solid({{23, 6}, {27, 2}, {30, 5}, {26, 9}});
        c.line({3, 25}, {7, 29});
        return;
    }
    case unknown:
        c.outlineRect(box(5, 5, 27, 27), 4);
        c.line({1, 16}, {10, 16});
        c.line({22, 16}, {31, 16});
        c.outlineCircle({16, 16}, 3);
        return;
    }
}

constexpr QRgb offTileColour = 0xFF30363A;
constexpr QRgb offInkColour = 0xFFABB6BC;

} // namespace

EffectSymbol effectSymbolFor(const QString &path, const QString &name)
{
    static const QRegularExpression separator(QStringLiteral("[\\\\/]"));
    const QString segment = path.split(separator).constLast();
    if (const auto symbol = identify(segment))
        return *symbol;
    return identify(name).value_or(EffectSymbol::unknown);
}

EffectSymbol symbolOf(const Block &block)
{
    return effectSymbolFor(block.nodePath, block.name);
}

void EffectSymbolPainter::paint(QPainter &painter, const QSizeF &size) const
{
    const double s = std::min(size.width(), size.height()) / 32;
    if (!(s > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate((size.width() - 32 * s) / 2, (size.height() - 32 * s) / 2);
    painter.scale(s, s);
    SymbolCanvas canvas(painter, m_colour);
    drawFigures(canvas, m_symbol);
    painter.restore();
}

namespace EffectSymbolColors {

QRgb background(EffectSymbol symbol)
{
    using enum EffectSymbol;
    switch (symbol) {
    case gate:
        return 0xFF41482B;
    case polyPitch:
    case classicPitch:
        return 0xFF703249;
    case expression:
    case volume:
    case delay:
        return 0xFF2C5427;
    case compressor:
    case dynamicComp:
        return 0xFF595800;
    case modulation:
        return 0xFF24483F;
    case drive:
        return 0xFF59432B;
    case amp:
    case zramp:
    case detuneChorus:
        return 0xFF793D33;
    case ir:
        return 0xFF80451E;
    case graphicEq:
    case parametricEq:
    case crossover:
        return 0xFF735009;
    case reverb:
        return 0xFF673C66;
    case vintageFlanger:
    case vintageChorus:
    case rotary:
        return 0xFF006264;
    case pickup:
        return 0xFF006878;
    case unknown:
        break;
    }
    return 0xFF39434D;
}

QRgb ink(EffectSymbol symbol)
{
    using enum EffectSymbol;
    switch (symbol) {
    case gate:
        return 0xFFE0EBC8;
    case polyPitch:
    case classicPitch:
        return 0xFFFFD8E6;
    case expression:
    case volume:
    case delay:
        return 0xFFC9F2B5;
    case compressor:
    case dynamicComp:
        return 0xFFF3F4A9;
    case modulation:
        return 0xFFC1E5DA;
    case drive:
    case ir:
    case graphicEq:
    case parametricEq:
    case crossover:
        return 0xFFFFE6BE;
    case amp:
    case zramp:
    case detuneChorus:
        return 0xFFFFDACE;
    case reverb:
        return 0xFFF9D6F4;
    case vintageFlanger:
    case vintageChorus:
    case rotary:
    case pickup:
        return 0xFFB4F5F1;
    case unknown:
        break;
    }
    return 0xFFE0E9F1;
}

} // namespace EffectSymbolColors

EffectIcon::EffectIcon(EffectSymbol symbol, double size, bool on, bool framed, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_size(size), m_on(on), m_framed(framed)
{
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

void EffectIcon::setSymbol(EffectSymbol symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void EffectIcon::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    update();
}

void EffectIcon::paint(QPainter &painter, EffectSymbol symbol, double size, bool on, bool framed)
{
    const QRgb ink = EffectSymbolColors::ink(symbol);
    double margin = 0;
    if (framed) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPen border(argb(op(ink, on ? 0.55 : 0.2)), 0.8);
        painter.setPen(border);
        painter.setBrush(argb(on ? EffectSymbolColors::background(symbol) : offTileColour));
        // The border lies inside the tile.
        const double radius = 0.2 * size - 0.4;
        painter.drawRoundedRect(QRectF(0.4, 0.4, size - 0.8, size - 0.8), radius, radius);
        painter.restore();
        margin = 0.12 * size;
    }
    painter.save();
    painter.translate(margin, margin);
    EffectSymbolPainter(symbol, on ? ink : offInkColour).paint(painter, QSizeF(size - 2 * margin, size - 2 * margin));
    painter.restore();
}

void EffectIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, m_symbol, m_size, m_on, m_framed);
}
