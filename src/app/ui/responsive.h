#pragma once

class QWidget;

// How the window and the platform ask the screens to be shown: size classes of the window, and
// the text size that follows.

// What a page is shown with: the platform's text size setting, the window's width and whether
// animations are off.
struct DisplaySettings
{
    double textScaleFactor = 1;
    double width = 0; // logical pixels
    bool disableAnimations = false;

    bool operator==(const DisplaySettings &) const = default;
};

// Multiplies the screens' font sizes (pixels).
struct TextScaler
{
    double factor = 1;

    double scale(double pixelSize) const { return pixelSize * factor; }
    bool operator==(const TextScaler &) const = default;
};

class Screen
{
public:
    static constexpr double minPlatformScale = 0.85;
    static constexpr double maxPlatformScale = 1.2;
    static constexpr double phoneWidth = 600;
    static constexpr double wideWidth = 1600;
    static constexpr double widestWidth = 2200;

    Screen() = delete;

    // The logical width of the window that shows `context` (not the room the element is given).
    static double width(const QWidget *context);
    // Narrower than 600.
    static bool isPhone(const QWidget *context) { return isPhoneWidth(width(context)); }
    static bool isPhoneWidth(double windowWidth) { return windowWidth < phoneWidth; }
    // `length` scaled for the window: × 0.8 below 600, × 1.1 from 1600, × 1.2 from 2200.
    static double size(const QWidget *context, double length) { return sizeAt(width(context), length); }
    static double sizeAt(double windowWidth, double length);

    // The platform's text scale clamped to 0.85..1.2 and rounded to two decimals, times 1.2 in a
    // window at least 2200 wide, 1.1 at least 1600 wide.
    static TextScaler textScaler(const DisplaySettings &display);
};
