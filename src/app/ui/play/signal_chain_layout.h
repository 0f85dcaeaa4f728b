#pragma once

#include "app_state.h"

#include <QList>
#include <QRectF>
#include <functional>

// Where every element of the chain row goes, in unscaled pixels: the IN jack, a series gap before
// each segment and after the last, each series block as a tile over its "Parallel" slot, each
// parallel section as a split fork, one row per lane (badge, lane gaps around the tiles, a cable
// to the merge) and a merge fork over its new-path slot, and the OUT jack. Rows are 88 high and
// aligned at the top.
namespace chain {

inline constexpr double rowHeight = 88;
inline constexpr double tileWidth = 88;
inline constexpr double tileHeight = 80;
inline constexpr double gapWidth = 20;
inline constexpr double jackWidth = 64;
inline constexpr double forkWidth = 18;
inline constexpr double badgeSize = 16;
inline constexpr double parallelSlotWidth = 88;
inline constexpr double newPathSlotWidth = 120;
inline constexpr double slotIndent = 18;
inline constexpr double openSlotHeight = 40;

struct Element
{
    enum class Kind {
        inJack,
        outJack,
        seriesGap,
        laneGap,
        cable,
        tile,
        parallelSlot,
        newPathSlot,
        split,
        merge,
        badge
    };

    Kind kind = Kind::cable;
    QRectF rect;
    // tile: the block; gaps: the insertion index; slots: the target block.
    qint64 index = -1;
    qint64 group = 0;
    // lane gaps and badges: the lane's position; forks: the lane count.
    qint64 lane = 0;
    // series gaps: a drop target (else a plain cable).
    bool enabled = true;

    bool operator==(const Element &) const = default;
};

struct Layout
{
    QList<Element> elements;
    QSizeF size;
};

// The row for the chain cut into `segments`, with the slots `slotHeight` high (0 when closed);
// `canInsertInSeries` tells whether a series gap before an index takes drops.
Layout layOut(const QList<ChainSegment> &segments, qint64 blockCount,
              const std::function<bool(qint64)> &canInsertInSeries, double slotHeight);

// The scale of a row of `content` size fitted into `room` with 12 px left and right and 6 px
// above and below: never above 1.
double fitScale(const QSizeF &content, const QSizeF &room);

} // namespace chain
