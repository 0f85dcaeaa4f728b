#pragma once

#include <cstdint>

// A small pseudo-random generator (splitmix64) for drawings that must look random yet be the same
// on every run and every platform: the same seed always gives the same sequence.
class SeededRandom
{
public:
    explicit SeededRandom(std::uint64_t seed) : m_state(seed) { }

    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // A fraction from 0 (included) to 1 (excluded).
    double nextDouble() { return double(next() >> 11) * 0x1.0p-53; }

    // An integer from 0 to below `bound`.
    int nextInt(int bound) { return int(nextDouble() * bound); }

private:
    std::uint64_t m_state;
};
