#include "window_metrics.h"

namespace window_metrics {

int scaled(int length, int dpi)
{
    // In 64 bits so that no DPI a monitor can report overflows the product.
    return int(static_cast<long long>(length) * dpi / baseDpi);
}

Point scaled(Point point, int dpi)
{
    return {scaled(point.x, dpi), scaled(point.y, dpi)};
}

Size scaled(Size size, int dpi)
{
    return {scaled(size.width, dpi), scaled(size.height, dpi)};
}

} // namespace window_metrics
