#pragma once

#include <QImage>

// The blur under soft shadows and glows (drawn through drawBlurred). A blur radius has the meaning of CSS and Material shadows: a Gaussian of
// standard deviation radius × 0.57735 + 0.5.

double blurSigma(double blurRadius);
// `image` (ARGB32 premultiplied) blurred by a Gaussian of `sigma` pixels, the same size.
QImage blurred(const QImage &image, double sigma);
