#pragma once

#include <QImage>
#include <QPainter>
#include <QSizeF>
#include <optional>

// What a painter draws on a transparent image, for pixel probes; the painter is given the image's
// size unless another paint size is named.
template<typename Painter>
QImage paintedImage(const Painter &painter, QSize size, std::optional<QSizeF> paintSize = std::nullopt)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    painter.paint(canvas, paintSize.value_or(QSizeF(size)));
    canvas.end();
    return image;
}
