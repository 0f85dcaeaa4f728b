#pragma once

#include <QColor>
#include <QImage>

class QPainter;
class QPainterPath;

// Soft shadows and glows. QPainter has no blur: the shape goes into an offscreen image, which is
// blurred and drawn back. A blur radius has the meaning of CSS and Material shadows: a Gaussian of
// standard deviation radius × 0.57735 + 0.5.
//     paintBlurredShape(painter, dot, op(colour, 0.45), 4);   // a glow under an LED dot

double blurSigma(double blurRadius);
// `image` (ARGB32 premultiplied) blurred by a Gaussian of `sigma` pixels, the same size.
QImage blurred(const QImage &image, double sigma);
// Paints `shape` filled with `colour` and blurred by `blurRadius`, in the painter's coordinates.
void paintBlurredShape(QPainter &painter, const QPainterPath &shape, const QColor &colour, double blurRadius);
