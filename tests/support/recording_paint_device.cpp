#include "recording_paint_device.h"

#include <QTextItem>

class RecordingPaintDevice::Engine : public QPaintEngine
{
public:
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) { }

    QList<PaintCall> calls;

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & DirtyPen)
            m_pen = state.pen();
        if (state.state() & DirtyBrush)
            m_brush = state.brush();
        if (state.state() & DirtyTransform)
            m_transform = state.transform();
    }

    void drawPoints(const QPointF *points, int count) override
    {
        PaintCall &call = record(PaintCall::Kind::points);
        call.points = QList<QPointF>(points, points + count);
    }

    void drawLines(const QLineF *lines, int count) override
    {
        PaintCall &call = record(PaintCall::Kind::lines);
        call.lines = QList<QLineF>(lines, lines + count);
    }

    void drawPath(const QPainterPath &path) override { record(PaintCall::Kind::path).path = path; }

    void drawPolygon(const QPointF *points, int count, PolygonDrawMode) override
    {
        PaintCall &call = record(PaintCall::Kind::polygon);
        call.points = QList<QPointF>(points, points + count);
    }

    void drawEllipse(const QRectF &rect) override { record(PaintCall::Kind::ellipse).rect = rect; }

    void drawRects(const QRectF *rects, int count) override
    {
        QRectF bounds;
        for (int i = 0; i < count; ++i)
            bounds |= rects[i];
        record(PaintCall::Kind::rects).rect = bounds;
    }

    void drawImage(const QRectF &target, const QImage &, const QRectF &, Qt::ImageConversionFlags) override
    {
        record(PaintCall::Kind::image).rect = target;
    }

    void drawPixmap(const QRectF &target, const QPixmap &, const QRectF &) override
    {
        record(PaintCall::Kind::image).rect = target;
    }

    void drawTextItem(const QPointF &position, const QTextItem &item) override
    {
        PaintCall &call = record(PaintCall::Kind::text);
        call.text = item.text();
        call.points = {position};
    }

private:
    PaintCall &record(PaintCall::Kind kind)
    {
        calls.append({kind, m_transform, m_pen, m_brush, {}, {}, {}, {}, {}});
        return calls.last();
    }

    QPen m_pen;
    QBrush m_brush;
    QTransform m_transform;
};

RecordingPaintDevice::RecordingPaintDevice(QSize size) : m_size(size), m_engine(std::make_unique<Engine>()) { }

RecordingPaintDevice::~RecordingPaintDevice() = default;

QPaintEngine *RecordingPaintDevice::paintEngine() const
{
    return m_engine.get();
}

const QList<PaintCall> &RecordingPaintDevice::calls() const
{
    return m_engine->calls;
}

QList<PaintCall> RecordingPaintDevice::callsOf(PaintCall::Kind kind) const
{
    QList<PaintCall> matching;
    for (const PaintCall &call : m_engine->calls)
        if (call.kind == kind)
            matching.append(call);
    return matching;
}

int RecordingPaintDevice::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth:
        return m_size.width();
    case PdmHeight:
        return m_size.height();
    case PdmWidthMM:
        return m_size.width() * 254 / 960;
    case PdmHeightMM:
        return m_size.height() * 254 / 960;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return 96;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    }
    return 0;
}
