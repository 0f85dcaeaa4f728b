#pragma once

#include "ui/theme_text.h"

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;
class QWidget;

// Text painted into a box in the painter's units, its font shrunk to fit as FitLabel does: at most
// `maxLines` lines, not below `minSize`, the last line cut with an ellipsis when it still overflows.
struct FittedText
{
    QString text;
    TextStyle style;
    int maxLines = 1;
    double minSize = 9;
    Qt::Alignment alignment = Qt::AlignCenter;

    // `context` gives the window's text scale.
    void paint(QPainter &painter, const QRectF &box, const QColor &colour, const QWidget *context) const;
};
