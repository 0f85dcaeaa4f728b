#pragma once

// How the window and the platform ask the screens to be shown, and the text size that follows.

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

    Screen() = delete;

    // The platform's text scale clamped to 0.85..1.2 and rounded to two decimals, times 1.2 in a
    // window at least 2200 wide, 1.1 at least 1600 wide.
    static TextScaler textScaler(const DisplaySettings &display);
};
