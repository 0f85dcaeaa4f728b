#pragma once

#include <QBrush>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QTransform>
#include <memory>

// One drawing call as a painter handed it to its paint engine, with the state it was made in.
struct PaintCall
{
    enum class Kind { points, lines, path, polygon, ellipse, rects, image, text };

    Kind kind = Kind::path;
    QTransform transform;
    QPen pen;
    QBrush brush;
    QList<QPointF> points; // points, polygon corners
    QList<QLineF> lines;
    QPainterPath path;
    QRectF rect; // ellipse box, image target, the bounds of rectangles
    QString text;
};

// A paint device that records what is drawn on it instead of drawing it, so tests can check the
// exact figures, positions and pens of a painter.
class RecordingPaintDevice : public QPaintDevice
{
public:
    explicit RecordingPaintDevice(QSize size = {400, 400});
    ~RecordingPaintDevice() override;

    QPaintEngine *paintEngine() const override;
    const QList<PaintCall> &calls() const;
    QList<PaintCall> callsOf(PaintCall::Kind kind) const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    QSize m_size;
    std::unique_ptr<Engine> m_engine;
};

// The calls of one paint of `painter` at `size`.
template<typename Painter>
QList<PaintCall> recordedPaint(const Painter &painter, QSizeF size)
{
    RecordingPaintDevice device;
    QPainter canvas(&device);
    painter.paint(canvas, size);
    canvas.end();
    return device.calls();
}
