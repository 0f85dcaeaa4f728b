#include "ui/blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

std::vector<float> kernel(double sigma)
{
    const int reach = std::max(1, int(std::ceil(sigma * 3)));
    std::vector<float> weights(2 * reach + 1);
    double sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        const double w = std::exp(-(i * i) / (2 * sigma * sigma));
        weights[i + reach] = float(w);
        sum += w;
    }
    for (float &w : weights)
        w = float(w / sum);
    return weights;
}

// One pass along rows (horizontal) or columns; pixels beyond the edges count as transparent.
QImage pass(const QImage &source, const std::vector<float> &weights, bool horizontal)
{
    const int reach = int(weights.size() / 2);
    const int w = source.width();
    const int h = source.height();
    const auto *pixels = reinterpret_cast<const QRgb *>(source.constBits());
    const qsizetype stride = source.bytesPerLine() / 4;
    // Neighbours along a row are one pixel apart, along a column one line.
    const qsizetype step = horizontal ? 1 : stride;
    const int length = horizontal ? w : h;
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto *out = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int at = horizontal ? x : y;
            const int first = std::max(-reach, -at);
            const int last = std::min(reach, length - 1 - at);
            const QRgb *centre = pixels + y * stride + x;
            float a = 0, r = 0, g = 0, b = 0;
            for (int k = first; k <= last; ++k) {
                const QRgb p = centre[k * step];
                const float weight = weights[k + reach];
                a += qAlpha(p) * weight;
                r += qRed(p) * weight;
                g += qGreen(p) * weight;
                b += qBlue(p) * weight;
            }
            const auto c = [](float v) { return std::clamp(int(v + 0.5f), 0, 255); };
            const int alpha = c(a);
            out[x] = qRgba(std::min(c(r), alpha), std::min(c(g), alpha), std::min(c(b), alpha), alpha);
        }
    }
    return result;
}

} // namespace

double blurSigma(double blurRadius)
{
    return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
}

QImage blurred(const QImage &image, double sigma)
{
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (sigma <= 0)
        return source;
    const std::vector<float> weights = kernel(sigma);
    return pass(pass(source, weights, true), weights, false);
}
