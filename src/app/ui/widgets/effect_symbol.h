#pragma once

#include <QRgb>
#include <QString>
#include <QWidget>

class QPainter;
class QSizeF;
struct Block;

// The pictogram that tells a block's kind of effect at a glance.
enum class EffectSymbol {
    gate,
    polyPitch,
    classicPitch,
    expression,
    volume,
    compressor,
    dynamicComp,
    modulation,
    drive,
    amp,
    zramp,
    ir,
    graphicEq,
    parametricEq,
    crossover,
    delay,
    reverb,
    vintageFlanger,
    vintageChorus,
    detuneChorus,
    rotary,
    pickup,
    unknown,
};

// The symbol of a block from the last segment of its tree path, else from its name; `unknown`
// when neither is a known keyword.
EffectSymbol effectSymbolFor(const QString &path, const QString &name);
EffectSymbol symbolOf(const Block &block);

// Draws one pictogram in one colour, designed on a 32 x 32 grid and scaled to the shorter side.
class EffectSymbolPainter
{
public:
    EffectSymbolPainter(EffectSymbol symbol, QRgb colour) : m_symbol(symbol), m_colour(colour) { }

    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const EffectSymbolPainter &previous) const
    {
        return m_symbol != previous.m_symbol || m_colour != previous.m_colour;
    }

private:
    EffectSymbol m_symbol;
    QRgb m_colour;
};

// The tile colours of each symbol.
namespace EffectSymbolColors {
QRgb background(EffectSymbol symbol);
QRgb ink(EffectSymbol symbol);
} // namespace EffectSymbolColors

// A square with a symbol: on a coloured tile when framed, bare otherwise; grey when the block is
// off. Its owner carries the accessible label.
class EffectIcon : public QWidget
{
    Q_OBJECT

public:
    EffectIcon(EffectSymbol symbol, double size, bool on, bool framed, QWidget *parent = nullptr);

    void setSymbol(EffectSymbol symbol);
    void setOn(bool on);
    // Paints the icon at the painter's origin, `size` wide and high.
    static void paint(QPainter &painter, EffectSymbol symbol, double size, bool on, bool framed);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    EffectSymbol m_symbol;
    double m_size;
    bool m_on;
    bool m_framed;
};
