#include "ui/offscreen_paint.h"

#include "ui/blur.h"

#include <QCache>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <cmath>

namespace {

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

// What `draw` paints, sharp, on an image in the device's pixels (reduced for a wide blur), and
// the blur that image still needs.
struct SharpPicture
{
    OffscreenPicture picture;
    double reduction = 1;
    double sigma = 0; // in the image's pixels
};

SharpPicture renderSharp(const QTransform &toDevice, const QRectF &bounds, double sigma,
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
    SharpPicture sharp{.reduction = reduction, .sigma = deviceSigma / reduction};
    if (size.width() <= 0 || size.height() <= 0 || size.width() > 8192 || size.height() > 8192)
        return sharp;
    OffscreenPicture &picture = sharp.picture;
    picture.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    picture.image.fill(Qt::transparent);
    {
        QPainter offscreen(&picture.image);
        offscreen.setRenderHint(QPainter::Antialiasing);
        offscreen.setTransform(toDevice * QTransform::fromTranslate(-origin.x(), -origin.y())
                               * QTransform::fromScale(1 / reduction, 1 / reduction));
        draw(offscreen);
    }
    picture.origin = origin.toPoint();
    return sharp;
}

// The sharp picture blurred, and scaled back up once here so that each paint is a plain copy.
OffscreenPicture blur(SharpPicture sharp)
{
    OffscreenPicture &picture = sharp.picture;
    if (picture.image.isNull())
        return picture;
    const QSize size = picture.image.size();
    picture.image = blurred(picture.image, sharp.sigma);
    if (sharp.reduction > 1) {
        const QSize full(int(std::ceil(size.width() * sharp.reduction)),
                         int(std::ceil(size.height() * sharp.reduction)));
        picture.image = picture.image.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return picture;
}

OffscreenPicture render(const QTransform &toDevice, const QRectF &bounds, double sigma,
                        const std::function<void(QPainter &)> &draw)
{
    return blur(renderSharp(toDevice, bounds, sigma, draw));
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

// Blurring costs far more than drawing: a shape without a key of its own is drawn sharp each
// time and its blur is kept under the drawn pixels, so that a shadow or a glow that comes again
// (the same shape, size and colour anywhere) is blurred once.
void paintBlurredByPixels(QPainter &painter, const QRectF &bounds, double sigma,
                          const std::function<void(QPainter &)> &draw)
{
    SharpPicture sharp = renderSharp(toDevice(painter), bounds, sigma, draw);
    const QImage &image = sharp.picture.image;
    if (image.isNull())
        return;
    const QString key = QStringLiteral("pixels %1 %2x%3 %4 %5")
                            .arg(qHashBits(image.constBits(), std::size_t(image.sizeInBytes()), 0x5eed), 0, 16)
                            .arg(image.width())
                            .arg(image.height())
                            .arg(sharp.sigma)
                            .arg(sharp.reduction);
    const QPoint origin = sharp.picture.origin;
    auto &cache = pictureCache();
    if (OffscreenPicture *kept = cache.object(key)) {
        kept->origin = origin;
        paintPicture(painter, *kept);
        return;
    }
    auto *picture = new OffscreenPicture(blur(std::move(sharp)));
    paintPicture(painter, *picture);
    cache.insert(key, picture, std::max<qsizetype>(1, picture->image.sizeInBytes() / 1024));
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

void drawBlurred(QPainter &painter, const QRectF &bounds, double sigma, const std::function<void(QPainter &)> &draw,
                 const QString &cacheKey)
{
    if (cacheKey.isEmpty())
        paintBlurredByPixels(painter, bounds, sigma, draw);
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
