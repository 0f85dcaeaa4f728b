#include "ui/theme_icons.h"

#include "ui/theme_text.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>

namespace icons {
namespace {

// The name → code point list of the icon font's package, as its SCSS map: lines such as
//     "search": e8b6,
QHash<QString, char32_t> readCodePoints()
{
    QHash<QString, char32_t> points;
    QFile file(QStringLiteral(":/fonts/material-icons-codepoints.scss"));
    if (!file.open(QIODevice::ReadOnly))
        return points;
    static const QRegularExpression entry(QStringLiteral("\"([a-z0-9_]+)\"\\s*:\\s*([0-9a-fA-F]+)"));
    const QString text = QString::fromUtf8(file.readAll());
    for (auto it = entry.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        points.insert(match.captured(1), char32_t(match.captured(2).toUInt(nullptr, 16)));
    }
    return points;
}

} // namespace

char32_t codePoint(const QString &name)
{
    static const QHash<QString, char32_t> points = readCodePoints();
    return points.value(name, 0);
}

QFont font(double pixelSize, IconStyle style)
{
    loadAppFonts();
    QFont font(style == IconStyle::outlined ? QStringLiteral("Material Icons Outlined")
                                            : QStringLiteral("Material Icons"));
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace icons

void paintIcon(QPainter &painter, const QRectF &box, const QString &name, const QColor &colour, icons::IconStyle style)
{
    const char32_t point = icons::codePoint(name);
    if (point == 0)
        return;
    const double side = qMin(box.width(), box.height());
    painter.save();
    painter.setFont(icons::font(side, style));
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignCenter, QString::fromUcs4(&point, 1));
    painter.restore();
}

QIcon materialIcon(const QString &name, const QColor &colour, int pixelSize, icons::IconStyle style)
{
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paintIcon(painter, QRectF(0, 0, pixelSize, pixelSize), name, colour, style);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
