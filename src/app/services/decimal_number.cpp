#include "services/decimal_number.h"

#include <cmath>

namespace {

constexpr int kMaxDecimals = 15;
// Beyond this a double has no digits left after the point to round.
constexpr double kWholeOnly = 4503599627370496.0; // 2^52

} // namespace

double roundDecimal(double value, int decimals)
{
    if (!std::isfinite(value) || decimals < 0 || decimals > kMaxDecimals)
        return value;
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    if (std::abs(scaled) >= kWholeOnly)
        return value;
    // A whole number divided by a power of ten is the double nearest to the decimal it stands for.
    return std::round(scaled) / scale;
}

int decimalsFor(double step)
{
    if (!std::isfinite(step) || step <= 0)
        return 0;
    int decimals = 0;
    // The tolerance keeps 0.001 computed as 0.01 / 10 at 3 digits.
    while (decimals < kMaxDecimals && std::pow(10.0, -decimals) > step * (1 + 1e-9))
        ++decimals;
    return decimals;
}
