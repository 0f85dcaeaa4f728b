#include "ui/widgets/fitted_text.h"

#include "ui/app_frame.h"
#include "ui/widgets/fit_label.h"

#include <QFontMetricsF>
#include <QPainter>

void FittedText::paint(QPainter &painter, const QRectF &box, const QColor &colour, const QWidget *context) const
{
    FitRequest request;
    request.text = text;
    request.style = style;
    request.maxLines = maxLines;
    request.minSize = minSize;
    request.width = box.width();
    request.height = box.height();
    request.scaler = textScalerOf(context);
    const QFont font = fontFor(style.withSize(fitFontSize(request)), request.scaler);
    const TextLines lines = layOutLines(text, font, box.width(), maxLines);
    const QFontMetricsF metrics(font);
    double y = box.top();
    if (alignment & Qt::AlignVCenter)
        y += (box.height() - lines.height) / 2;
    else if (alignment & Qt::AlignBottom)
        y += box.height() - lines.height;
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    for (const QString &line : lines.lines) {
        painter.drawText(QRectF(box.left(), y, box.width(), metrics.height()),
                         int(alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += metrics.height();
    }
    painter.restore();
}
