#pragma once

#include <QList>
#include <QPointF>
#include <QRgb>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <optional>

class QPainter;

// The frequency response of a graphic equaliser with a low and a high cut, shaped by dragging:
// a band's point up or down sets its gain, a cut's diamond sideways sets its frequency.
//     auto *graph = new EqGraph;
//     graph->setCurve(bands, lowCut, highCut);
//     connect(graph, &EqGraph::bandChanged, this, &Card::setBandGain);
// The graph keeps no values of its own between drags: its owner sets the curve again after every
// change. A drag measures from the value its handle had when the drag began, so the values that
// come back meanwhile never make the handle drift.

// One band: its parameter's path (the band's identity), centre frequency in Hz, gain and the
// gain's limits in dB.
struct EqBand
{
    QString path;
    double frequency = 1000;
    double gain = 0;
    double minGain = -12;
    double maxGain = 12;

    bool operator==(const EqBand &) const = default;
};

// One cut: its parameter's path, frequency and limits in Hz, slope in dB per octave (0: off).
struct EqCut
{
    QString path;
    double frequency = 20;
    double minFrequency = 20;
    double maxFrequency = 20000;
    double slope = 0;

    bool operator==(const EqCut &) const = default;
};

// The graph's scales: 20 Hz to 20 kHz logarithmic across the width, 0 dB on the middle line.
namespace eq {

inline constexpr double lowestHz = 20;
inline constexpr double highestHz = 20000;

// The largest gain limit of the bands, by magnitude; 12 without bands.
double rangeOf(const QList<EqBand> &bands);
// The response in dB at `hz`: a bell 0.45 octave wide per band, less the slopes of the cuts.
double response(const QList<EqBand> &bands, const std::optional<EqCut> &low, const std::optional<EqCut> &high,
                double hz);
double xOf(double hz, double width);
// The frequency at `x`, held within 20 Hz..20 kHz.
double hzAt(double x, double width);
double yOf(double gain, double range, double height);
// The gains of the grid lines: from -range in steps of 6 dB above a range of 12, else 3 dB.
QList<double> gridGains(double range);
// "+6", "0", "-6".
QString gainLabel(double gain);
// "50", "500", "1k", "10k".
QString frequencyLabel(double hz);

} // namespace eq

namespace detail {

// Draws the grid, the response curve, the band points and the cut diamonds; the dragged handle
// larger, with its value above it.
class EqPainter
{
public:
    struct Colours
    {
        QRgb grid;
        QRgb label;
        QRgb highlight;
        bool operator==(const Colours &) const = default;
    };

    static constexpr QRgb curveColour = 0xFFFF9900;
    static constexpr QRgb pointColour = 0xFFF2F0EA;
    static inline const QList<double> gridFrequencies{50, 100, 200, 500, 1000, 2000, 5000, 10000};

    EqPainter(QList<EqBand> bands, std::optional<EqCut> low, std::optional<EqCut> high, double range,
              std::optional<QString> dragged, Colours colours);

    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const EqPainter &previous) const;

private:
    void paintGrid(QPainter &painter, const QSizeF &size) const;
    void paintCurve(QPainter &painter, const QSizeF &size) const;
    void paintBands(QPainter &painter, const QSizeF &size) const;
    void paintCuts(QPainter &painter, const QSizeF &size) const;
    // Text with its top left at `at`, or centred on `at.x()`.
    void label(QPainter &painter, const QString &text, QPointF at, std::optional<QRgb> colour = std::nullopt,
               double size = 10, bool centred = false) const;

    QList<EqBand> m_bands;
    std::optional<EqCut> m_low;
    std::optional<EqCut> m_high;
    double m_range;
    std::optional<QString> m_dragged;
    Colours m_colours;
};

} // namespace detail

class EqGraph : public QWidget
{
    Q_OBJECT
public:
    static constexpr int graphHeight = 220;
    // A press at most this far from a handle takes it.
    static constexpr double grabRadius = 28;
    // The distance of the cut diamonds' line from the bottom.
    static constexpr double cutLine = 14;

    explicit EqGraph(QWidget *parent = nullptr);

    // The bands in the pedal's order and the cuts to draw; a drag under way goes on.
    void setCurve(QList<EqBand> bands, std::optional<EqCut> low, std::optional<EqCut> high);
    const QList<EqBand> &bands() const { return m_bands; }
    double range() const { return eq::rangeOf(m_bands); }
    // The path of the handle being dragged; nothing while idle.
    std::optional<QString> dragged() const { return m_dragged; }
    // Where a band's point or a cut's diamond is drawn now.
    QPointF bandPoint(const EqBand &band) const;
    QPointF cutPoint(const EqCut &cut) const;

    QSize sizeHint() const override { return {480, graphHeight}; }
    QSize minimumSizeHint() const override { return {120, graphHeight}; }

Q_SIGNALS:
    // A drag moved a band to `gain` (within its limits, to the nearest tenth of a dB).
    void bandChanged(const EqBand &band, double gain);
    // A drag moved a cut to `frequency` (within its limits, to the nearest hertz).
    void cutChanged(const EqCut &cut, double frequency);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Takes the handle nearest to `at` (within the grab radius), else the band nearest in
    // frequency.
    void _start(QPointF at);
    void _move(QPointF delta, bool fine);
    void _end();
    const EqBand *_band(const QString &path) const;
    const EqCut *_cut(const QString &path) const;

    QList<EqBand> m_bands;
    std::optional<EqCut> m_low;
    std::optional<EqCut> m_high;
    std::optional<QString> m_dragged;
    double m_travel = 0; // accumulated drag distance in pixels
    double m_startValue = 0; // the dragged handle's value when the drag began
    QPointF m_lastPosition;
};
