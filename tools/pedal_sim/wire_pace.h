#pragma once

#include <QtGlobal>

namespace pedalsim {

// One direction of a serial line at a fixed speed with 8N1 framing: each byte takes ten bit
// times. It tells when bytes handed to the line have crossed it; bytes handed over while earlier
// ones are still on the way queue behind them. Times are nanoseconds on the caller's clock.
class WirePace
{
public:
    static constexpr int bitsPerByte = 10;

    explicit WirePace(int baud = 0) : m_baud(baud) { }

    // A baud rate of 0 carries everything at once.
    bool paced() const { return m_baud > 0; }
    int baud() const { return m_baud; }

    // When the first of `bytes` bytes handed over at `now` starts to cross: once the line is
    // free. Occupies the line until they have all crossed.
    qint64 carry(qint64 now, qint64 bytes);
    // When the `count`-th byte (from 1) of bytes starting to cross at `start` has crossed.
    qint64 crossedAt(qint64 start, qint64 count) const;
    // How many bytes starting to cross at `start` have crossed by `now`.
    qint64 crossedBy(qint64 start, qint64 now) const;

private:
    int m_baud = 0;
    qint64 m_freeAt = 0;
};

} // namespace pedalsim
