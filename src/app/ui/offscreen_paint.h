#pragma once

#include <QRectF>
#include <QString>
#include <functional>

class QPainter;

// Painting through offscreen images: blurred shapes (QPainter has no blur) and pictures kept from
// one paint to the next.

// Paints what `draw` draws under the painter's current transform, blurred by a Gaussian of `sigma`
// in the painter's units: the normal blur filter of soft shadows and glows. `bounds` holds
// everything `draw` paints. With a cache key the blurred picture is kept and reused while the key
// and the transform stay the same: give one to shapes that do not change between paints.
void drawBlurred(QPainter &painter, const QRectF &bounds, double sigma, const std::function<void(QPainter &)> &draw,
                 const QString &cacheKey = {});

// Paints what `draw` draws, kept as pixels for the next paint with the same key and transform.
// The key must name everything the drawing depends on; `bounds` holds everything it paints.
// Devices other than raster images and widgets (a printer, a recording) get the drawing itself.
void drawCached(QPainter &painter, const QRectF &bounds, const QString &cacheKey,
                const std::function<void(QPainter &)> &draw);
