/*
 * Works out in whole nanoseconds when bytes cross a serial line, remembering only when the line is
 * next free.
 */
#include "pedal_sim/wire_pace.h"

#include <algorithm>
#include <limits>

namespace pedalsim {

namespace {

constexpr qint64 nsPerSecond = 1'000'000'000;

} // namespace

qint64 WirePace::carry(qint64 now, qint64 bytes)
{
    const qint64 start = std::max(now, m_freeAt);
    m_freeAt = crossedAt(start, bytes);
    return start;
}

qint64 WirePace::crossedAt(qint64 start, qint64 count) const
{
    if (!paced())
        return start;
    // Rounds up, while `crossedBy()` rounds down, so the two agree: at 9600 baud one byte has
    // crossed at 1041667 ns, not at 1041666.
    return start + (count * bitsPerByte * nsPerSecond + m_baud - 1) / m_baud;
}

qint64 WirePace::crossedBy(qint64 start, qint64 now) const
{
    if (now < start)
        return 0;
    return paced() ? (now - start) * m_baud / (bitsPerByte * nsPerSecond) : std::numeric_limits<qint64>::max();
}

} // namespace pedalsim
