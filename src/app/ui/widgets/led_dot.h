#pragma once

#include <QAbstractButton>
#include <QWidget>

// Colour elements: the LED dot and the colour swatch.
//     row->addWidget(new LedDot(argb(block.color), 10));
//     auto *swatch = new ColorSwatchButton(colour, colour == chosen);
//     connect(swatch, &QAbstractButton::clicked, this, [=] { choose(colour); });

// A round dot of `diameter` in the colour with a glow: the same colour at opacity 0.45 blurred by
// radius 4 around it (outside the dot's box, so leave it some room).
class LedDot : public QWidget
{
    Q_OBJECT
public:
    static constexpr double glowOpacity = 0.45;
    static constexpr double glowBlur = 4;

    LedDot(const QColor &colour, double diameter, QWidget *parent = nullptr);

    void setColour(const QColor &colour);
    QColor colour() const { return m_colour; }
    // The widget's size: the dot and room for its glow on every side.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_colour;
    double m_diameter;
};

// A 28 × 28 swatch button: a square of the colour (radius 3) inset by 3 px in a frame of radius 5
// whose 1.5 px border is onSurface when selected and transparent otherwise. Read aloud as a
// button labelled "Color", checked when selected.
class ColorSwatchButton : public QAbstractButton
{
    Q_OBJECT
public:
    ColorSwatchButton(const QColor &colour, bool selected, QWidget *parent = nullptr);

    QColor colour() const { return m_colour; }
    void setSelected(bool selected) { setChecked(selected); }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // The selection follows the owner's choice, not the click.
    void nextCheckState() override { }

private:
    QColor m_colour;
};
