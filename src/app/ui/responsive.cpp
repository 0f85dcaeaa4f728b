#include "ui/responsive.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// × 1.2 from 2200 wide, × 1.1 from 1600, else 1.
double wideFactor(double windowWidth)
{
    if (windowWidth >= Screen::widestWidth)
        return 1.2;
    if (windowWidth >= Screen::wideWidth)
        return 1.1;
    return 1;
}

} // namespace

double Screen::width(const QWidget *context)
{
    return context->window()->width();
}

double Screen::sizeAt(double windowWidth, double length)
{
    if (isPhoneWidth(windowWidth))
        return length * 0.8;
    return length * wideFactor(windowWidth);
}

TextScaler Screen::textScaler(const DisplaySettings &display)
{
    const double platform =
        std::round(std::clamp(display.textScaleFactor, minPlatformScale, maxPlatformScale) * 100) / 100;
    return TextScaler{platform * wideFactor(display.width)};
}
