#include "ui/offscreen_paint.h"

#include <QCache>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Widths of three box blurs whose succession approximates a Gaussian of sigma.
std::array<int, 3> boxWidths(double sigma)
{
    constexpr int passes = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double lowerCount =
        (12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes) / (-4.0 * lower - 4);
    const int m = int(std::lround(lowerCount));
    std::array<int, 3> widths{};
    for (int i = 0; i < passes; ++i)
        widths[size_t(i)] = i < m ? lower : upper;
    return widths;
}

// One box blur of radius r along `count` lines of `length` pixels; pixels beyond the ends are
// transparent.
void boxPass(quint32 *pixels, int count, int length, qsizetype lineStep, qsizetype pixelStep, int r,
             std::vector<quint32> &line)
{
    const int scale = (1 << 16) / (2 * r + 1);
    // The line with r transparent pixels on either side, so the running sum needs no bounds checks.
    line.assign(size_t(length + 2 * r + 1), 0);
    for (int l = 0; l < count; ++l) {
        quint32 *start = pixels + l * lineStep;
        for (int i = 0; i < length; ++i)
            line[size_t(r + i)] = start[i * pixelStep];
        int a = 0, red = 0, green = 0, blue = 0;
        for (int i = 0; i < 2 * r; ++i) {
            const quint32 p = line[size_t(i)];
            a += int(p >> 24);
            red += int((p >> 16) & 0xFF);
            green += int((p >> 8) & 0xFF);
            blue += int(p & 0xFF);
        }
        for (int i = 0; i < length; ++i) {
            const quint32 entering = line[size_t(i + 2 * r)];
            a += int(entering >> 24);
            red += int((entering >> 16) & 0xFF);
            green += int((entering >> 8) & 0xFF);
            blue += int(entering & 0xFF);
            const auto part = [scale](int sum) { return quint32((sum * scale + (1 << 15)) >> 16); };
            start[i * pixelStep] = (part(a) << 24) | (part(red) << 16) | (part(green) << 8) | part(blue);
            const quint32 leaving = line[size_t(i)];
            a -= int(leaving >> 24);
            red -= int((leaving >> 16) & 0xFF);
            green -= int((leaving >> 8) & 0xFF);
            blue -= int(leaving & 0xFF);
        }
    }
}

struct OffscreenPicture
{
    QImage image;
    QPoint origin; // in device pixels
};

// Kept pictures, bounded by their size in KiB.
QCache<QString, OffscreenPicture> &pictureCache()
{
    static QCache<QString, OffscreenPicture> cache(48 * 1024);
    return cache;
}

double pixelRatio(const QPainter &painter)
{
    return painter.device() ? painter.device()->devicePixelRatio() : 1.0;
}

// From the painter's units to the device's pixels.
QTransform toDevice(const QPainter &painter)
{
    const double ratio = pixelRatio(painter);
    return painter.combinedTransform() * QTransform::fromScale(ratio, ratio);
}

OffscreenPicture render(const QTransform &toDevice, const QRectF &bounds, double sigma,
                        const std::function<void(QPainter &)> &draw)
{
    const double deviceSigma = sigma * std::sqrt(std::abs(toDevice.determinant()));
    const double margin = 3 * sigma;
    const QRectF device = toDevice.mapRect(bounds.adjusted(-margin, -margin, margin, margin));
    // A wide blur is computed on a smaller image and scaled back up: the result is smooth anyway.
    const double reduction = std::max(1.0, deviceSigma / 2);
    const QPointF origin(std::floor(device.left()), std::floor(device.top()));
    const QSize size(int(std::ceil((device.right() - origin.x()) / reduction)) + 1,
                     int(std::ceil((device.bottom() - origin.y()) / reduction)) + 1);
    OffscreenPicture picture;
    if (size.width() <= 0 || size.height() <= 0 || size.width() > 8192 || size.height() > 8192)
        return picture;
    picture.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    picture.image.fill(Qt::transparent);
    {
        QPainter offscreen(&picture.image);
        offscreen.setRenderHint(QPainter::Antialiasing);
        offscreen.setTransform(toDevice * QTransform::fromTranslate(-origin.x(), -origin.y())
                               * QTransform::fromScale(1 / reduction, 1 / reduction));
        draw(offscreen);
    }
    blurImage(picture.image, deviceSigma / reduction);
    if (reduction > 1) {
        // Scaled back up once here, so that each paint is a plain copy of pixels.
        const QSize full(int(std::ceil(size.width() * reduction)), int(std::ceil(size.height() * reduction)));
        picture.image = picture.image.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    picture.origin = origin.toPoint();
    return picture;
}

void paintPicture(QPainter &painter, const OffscreenPicture &picture)
{
    if (picture.image.isNull())
        return;
    const double ratio = pixelRatio(painter);
    painter.save();
    painter.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    painter.drawImage(picture.origin, picture.image);
    painter.restore();
}

void paintKept(QPainter &painter, const QRectF &bounds, double sigma, const QString &cacheKey,
               const std::function<void(QPainter &)> &draw)
{
    const QTransform transform = toDevice(painter);
    const QString key = QStringLiteral("%1|%2|%3 %4 %5 %6 %7 %8")
                            .arg(cacheKey)
                            .arg(sigma)
                            .arg(transform.m11())
                            .arg(transform.m12())
                            .arg(transform.m21())
                            .arg(transform.m22())
                            .arg(transform.dx())
                            .arg(transform.dy());
    auto &cache = pictureCache();
    if (const OffscreenPicture *kept = cache.object(key)) {
        paintPicture(painter, *kept);
        return;
    }
    auto *picture = new OffscreenPicture(render(transform, bounds, sigma, draw));
    paintPicture(painter, *picture);
    cache.insert(key, picture, std::max<qsizetype>(1, picture->image.sizeInBytes() / 1024));
}

} // namespace

void blurImage(QImage &image, double sigma)
{
    if (sigma <= 0 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    auto *pixels = reinterpret_cast<quint32 *>(image.bits());
    const qsizetype stride = image.bytesPerLine() / 4;
    std::vector<quint32> line;
    for (int width : boxWidths(sigma)) {
        const int r = (width - 1) / 2;
        if (r <= 0)
            continue;
        boxPass(pixels, image.height(), image.width(), stride, 1, r, line);
        boxPass(pixels, image.width(), image.height(), 1, stride, r, line);
    }
}

void drawBlurred(QPainter &painter, const QRectF &bounds, double sigma, const std::function<void(QPainter &)> &draw,
                 const QString &cacheKey)
{
    if (cacheKey.isEmpty())
        paintPicture(painter, render(toDevice(painter), bounds, sigma, draw));
    else
        paintKept(painter, bounds, sigma, cacheKey, draw);
}

void drawCached(QPainter &painter, const QRectF &bounds, const QString &cacheKey,
                const std::function<void(QPainter &)> &draw)
{
    if (!painter.paintEngine() || painter.paintEngine()->type() != QPaintEngine::Raster) {
        draw(painter);
        return;
    }
    paintKept(painter, bounds, 0, cacheKey, draw);
}
