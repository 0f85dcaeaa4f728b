#pragma once

#include <QRgb>
#include <QSizeF>
#include <optional>

class QPainter;

namespace detail {

// The curves that fan one signal out into parallel lanes 88 units high (splitting) or gather them
// back into one (merging), with the junction on the stem side.
class Fork
{
public:
    Fork(bool splitting, int lanes) : m_splitting(splitting), m_lanes(lanes) { }

    static constexpr double laneHeight = 88;

    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const Fork &previous) const
    {
        return m_splitting != previous.m_splitting || m_lanes != previous.m_lanes;
    }

private:
    bool m_splitting;
    int m_lanes;
};

// The dashed rounded outline of a drop slot, optionally filled.
class DashedBox
{
public:
    DashedBox(QRgb stroke, std::optional<QRgb> fill) : m_stroke(stroke), m_fill(fill) { }

    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const DashedBox &previous) const
    {
        return m_stroke != previous.m_stroke || m_fill != previous.m_fill;
    }

private:
    QRgb m_stroke;
    std::optional<QRgb> m_fill;
};

} // namespace detail
