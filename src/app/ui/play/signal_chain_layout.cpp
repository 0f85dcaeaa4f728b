#include "ui/play/signal_chain_layout.h"

#include <algorithm>

namespace chain {

namespace {

using Kind = Element::Kind;

class RowBuilder
{
public:
    explicit RowBuilder(double slotHeight) : m_slotHeight(slotHeight) { }

    void add(Kind kind, QRectF rect, qint64 index = -1, qint64 group = 0, qint64 lane = 0, bool enabled = true)
    {
        m_layout.elements.append({kind, rect, index, group, lane, enabled});
        m_bottom = std::max(m_bottom, rect.bottom());
    }

    void seriesGap(qint64 insertion, bool enabled)
    {
        add(enabled ? Kind::seriesGap : Kind::cable, {m_x, 0, gapWidth, rowHeight}, insertion, 0, 0, enabled);
        m_x += gapWidth;
    }

    void single(qint64 block)
    {
        add(Kind::tile, {m_x, (rowHeight - tileHeight) / 2, tileWidth, tileHeight}, block);
        add(Kind::parallelSlot, {m_x, rowHeight, parallelSlotWidth, m_slotHeight}, block);
        m_x += tileWidth;
    }

    void section(const ChainSegment &segment)
    {
        const qint64 lanes = segment.lanes.size();
        const double left = m_x;
        const double column = left + forkWidth;
        double width = 0;
        for (const QList<qint64> &lane : segment.lanes)
            width = std::max(width, badgeSize + gapWidth + double(lane.size()) * (tileWidth + gapWidth));
        add(Kind::split, {left, 0, forkWidth, rowHeight * double(lanes)}, -1, segment.group, lanes);
        for (qint64 p = 0; p < lanes; ++p) {
            const QList<qint64> &lane = segment.lanes.at(p);
            const double top = rowHeight * double(p);
            double x = column;
            add(Kind::badge, {x, top + (rowHeight - badgeSize) / 2, badgeSize, badgeSize}, -1, segment.group, p);
            x += badgeSize;
            add(Kind::laneGap, {x, top, gapWidth, rowHeight}, lane.value(0, segment.start), segment.group, p);
            x += gapWidth;
            for (qint64 block : lane) {
                add(Kind::tile, {x, top + (rowHeight - tileHeight) / 2, tileWidth, tileHeight}, block, segment.group,
                    p);
                x += tileWidth;
                add(Kind::laneGap, {x, top, gapWidth, rowHeight}, block + 1, segment.group, p);
                x += gapWidth;
            }
            add(Kind::cable, {x, top, column + width - x, rowHeight}, -1, segment.group, p);
        }
        add(Kind::merge, {column + width, 0, forkWidth, rowHeight * double(lanes)}, -1, segment.group, lanes);
        add(Kind::newPathSlot, {left + slotIndent, rowHeight * double(lanes), newPathSlotWidth, m_slotHeight},
            segment.start, segment.group, lanes);
        m_x = left + std::max(2 * forkWidth + width, slotIndent + newPathSlotWidth);
    }

    void jack(Kind kind)
    {
        add(kind, {m_x, 0, jackWidth, rowHeight});
        m_x += jackWidth;
    }

    Layout finish()
    {
        m_layout.size = {m_x, m_bottom};
        return std::move(m_layout);
    }

private:
    double m_slotHeight;
    double m_x = 0;
    double m_bottom = 0;
    Layout m_layout;
};

} // namespace

Layout layOut(const QList<ChainSegment> &segments, qint64 blockCount,
              const std::function<bool(qint64)> &canInsertInSeries, double slotHeight)
{
    RowBuilder row(slotHeight);
    row.jack(Kind::inJack);
    for (const ChainSegment &segment : segments) {
        row.seriesGap(segment.start, canInsertInSeries(segment.start));
        if (segment.group != 0)
            row.section(segment);
        else
            row.single(segment.start);
    }
    row.seriesGap(blockCount, canInsertInSeries(blockCount));
    row.jack(Kind::outJack);
    return row.finish();
}

double fitScale(const QSizeF &content, const QSizeF &room)
{
    if (content.isEmpty())
        return 1;
    const double across = (room.width() - 24) / content.width();
    const double down = (room.height() - 12) / content.height();
    return std::clamp(std::min(across, down), 0.05, 1.0);
}

} // namespace chain
