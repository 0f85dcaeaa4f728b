#pragma once

#include <QIcon>
#include <QString>

class QColor;
class QPainter;
class QRectF;

// The Material icons by the names the screens use ("search", "close", "usb"…), from the two icon
// fonts built into the application: filled and outlined.
//     button->setIcon(materialIcon("search", argb(theme.colors.onSurfaceVariant), 18));
//     paintIcon(painter, rect, "bluetooth", colour);
namespace icons {

enum class IconStyle { filled, outlined };

// The font's code point for `name`, or 0 for a name it does not have.
char32_t codePoint(const QString &name);
// The icon font at `pixelSize`.
QFont font(double pixelSize, IconStyle style = IconStyle::filled);

} // namespace icons

// Draws icon `name` in `colour`, as large as the smaller side of `box` and centred in it. An
// unknown name draws nothing.
void paintIcon(QPainter &painter, const QRectF &box, const QString &name, const QColor &colour,
               icons::IconStyle style = icons::IconStyle::filled);
// The icon as a QIcon for buttons and lists, drawn at `pixelSize` for the screens' pixel ratios.
QIcon materialIcon(const QString &name, const QColor &colour, int pixelSize = 24,
                   icons::IconStyle style = icons::IconStyle::filled);
