#pragma once

// The main window's placement in 96-DPI units and its scaling to a monitor's DPI. Free of Qt and
// of any platform, so the Windows layer and its tests share it.
namespace window_metrics {

struct Point
{
    int x = 0;
    int y = 0;
    friend bool operator==(const Point &, const Point &) = default;
};

struct Size
{
    int width = 0;
    int height = 0;
    friend bool operator==(const Size &, const Size &) = default;
};

inline constexpr int baseDpi = 96;
inline constexpr Point origin{10, 10};
inline constexpr Size initialSize{1280, 800};
inline constexpr Size minimumSize{900, 600};

// `length` × `dpi` ÷ 96, truncated towards zero (a DPI of 144 is 150 %).
int scaled(int length, int dpi);
Point scaled(Point point, int dpi);
Size scaled(Size size, int dpi);

} // namespace window_metrics
