#include "ui/screen.h"

#include <algorithm>
#include <cmath>

TextScaler Screen::textScaler(const DisplaySettings &display)
{
    const double platform =
        std::round(std::clamp(display.textScaleFactor, minPlatformScale, maxPlatformScale) * 100) / 100;
    double window = 1;
    if (display.width >= 2200)
        window = 1.2;
    else if (display.width >= 1600)
        window = 1.1;
    return TextScaler{platform * window};
}
