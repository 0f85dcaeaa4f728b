/*
 * Paints one block of the signal chain as a tile and builds the texts that go with it. All
 * painting works in fixed tile coordinates with the face's top left corner at the painter's
 * origin, so a caller translates and scales the painter first. The shadow goes down before the
 * face, which then covers its middle; the image of a dragged tile is put together in that order. A
 * separate small widget turns a left click into a call of the action it was given.
 */
#include "ui/play/chain_tile.h"

#include "l10n/l10n.h"
#include "ui/app_frame.h"
#include "ui/blur.h"
#include "ui/offscreen_paint.h"
#include "ui/theme.h"
#include "ui/theme_icons.h"
#include "ui/theme_text.h"
#include "ui/widgets/effect_symbol.h"
#include "ui/widgets/fit_label.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace chain {

namespace {

constexpr double kWidth = 88;
constexpr double kHeight = 80;
constexpr double kStrip = 18;
constexpr QRgb kOnInk = 0xFF140A04;

// The fill, the clip of the strip, the border and the shadows share this outline, so a change of
// size or radius here keeps them aligned.
QPainterPath facePath()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, kWidth, kHeight), 8, 8);
    return path;
}

// The largest size from `from` down to `to`, in half pixels, at which `text` fits.
QFont fittedFont(const QWidget *context, const QString &text, TextStyle style, double to, double width, int lines)
{
    for (double size = style.size; size > to; size -= 0.5) {
        const QFont font = fontFor(context, style.withSize(size));
        if (!layOutLines(text, font, width, lines).overflows)
            return font;
    }
    // The smallest size is returned without a test, so the text may still overflow at it. From 10
    // down to 7.5 the loop tries 10, 9.5, 9, 8.5 and 8, then 7.5 is taken as it is.
    return fontFor(context, style.withSize(to));
}

void drawLines(QPainter &painter, const QRectF &box, const QString &text, const QFont &font, int maxLines)
{
    const TextLines lines = layOutLines(text, font, box.width(), maxLines);
    const QFontMetricsF metrics(font);
    // Centres the lines as one group on the box: two lines of height 15 around a centre at 42
    // start at 27 and 42.
    double y = box.center().y() - metrics.height() * double(lines.lines.size()) / 2;
    painter.setFont(font);
    for (const QString &line : lines.lines) {
        painter.drawText(QRectF(box.left(), y, box.width(), metrics.height()), Qt::AlignCenter, line);
        y += metrics.height();
    }
}

} // namespace

void paintSoftShape(QPainter &painter, const QPainterPath &shape, const QColor &colour, double blur)
{
    const double sigma = blurSigma(blur);
    // The callback holds the shape by reference, so it is valid only while this call runs.
    drawBlurred(painter, shape.boundingRect(), sigma, [&shape, colour](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(shape);
    });
}

void paintTileShadow(QPainter &painter, const Theme &theme, bool lifted, bool selected)
{
    const bool dark = theme.brightness == Brightness::dark;
    // In the light theme a lifted tile keeps the same alpha, and only the larger offset and blur
    // set its shadow apart.
    const double alpha = dark ? (lifted ? 0.70 : 0.45) : 0.12;
    paintSoftShape(painter, facePath().translated(0, lifted ? 8 : 2), op(QColor(Qt::black), alpha), lifted ? 16 : 5);
    if (selected)
        paintSoftShape(painter, facePath(), argb(op(Theme::fixedAccent, 0.30)), 10);
}

void paintTileFace(QPainter &painter, const QWidget *context, const Block &block, TileLook look)
{
    const Theme &theme = themeOf(context);
    const ColorScheme &c = theme.colors;
    const bool dark = theme.brightness == Brightness::dark;
    // A lifted tile counts as selected, so it gets the primary border and the pencil even if only
    // `lifted` is set.
    const bool selected = look.selected || look.lifted;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath face = facePath();
    QLinearGradient fill(0, 0, 0, kHeight);
    if (dark) {
        fill.setColorAt(0, argb(block.on ? 0xFF302A20 : 0xFF202227));
        fill.setColorAt(1, argb(block.on ? 0xFF1D1F23 : 0xFF16181B));
    } else {
        fill.setColorAt(0, argb(block.on ? c.primaryContainer : c.surfaceContainerHigh));
        fill.setColorAt(1, argb(c.surfaceContainerLow));
    }
    painter.fillPath(face, fill);

    painter.save();
    // The strip's own corners have radius 4, the face's 8; the clip makes the strip follow the
    // face at the bottom. The restore after the strip's text drops the clip before the border is
    // stroked, else the outer half of the pen would be cut off.
    painter.setClipPath(face);
    const QRectF strip(0, kHeight - kStrip, kWidth, kStrip);
    QPainterPath stripPath;
    stripPath.addRoundedRect(strip, 4, 4);
    painter.fillPath(stripPath, argb(block.on ? Theme::fixedAccent : c.surfaceContainerHighest));
    const QColor stripInk = block.on ? argb(kOnInk) : argb(c.onSurfaceVariant);
    const QString state = block.on ? l10n::tr("Block active") : l10n::tr("Bypassed");
    const QFont stripFont = fittedFont(context, state, TextStyle{10, 600}, 7.5, kWidth - 26, 1);
    const double textWidth = QFontMetricsF(stripFont).horizontalAdvance(state);
    // Centres icon, gap and text as one group. A text 50 wide gives (88 - 65) / 2 = 11.5 for the
    // icon and 26.5 for the text; the widest text that fits, 62, still leaves 5.5 on either side.
    const double left = (kWidth - (12 + 3 + textWidth)) / 2;
    paintIcon(painter, QRectF(left, strip.top() + 3, 12, 12),
              block.on ? QStringLiteral("power_settings_new") : QStringLiteral("skip_next"), stripInk);
    painter.setPen(stripInk);
    painter.setFont(stripFont);
    painter.drawText(QRectF(left + 15, strip.top(), textWidth + 2, kStrip), Qt::AlignLeft | Qt::AlignVCenter, state);
    painter.restore();

    if (selected)
        painter.strokePath(face.translated(0, 0), QPen(argb(c.primary), 2));
    else
        painter.strokePath(face, QPen(argb(c.outline), 1));

    painter.save();
    painter.translate(6, 5);
    EffectIcon::paint(painter, symbolOf(block), 18, block.on, true);
    painter.restore();
    // The right edge for the next mark, moving left as marks are added. With the pencil at 68 to
    // 82 the lock stands at 54 to 66; without it the lock takes 70 to 82.
    double right = kWidth - 6;
    if (selected) {
        paintIcon(painter, QRectF(right - 14, 7, 14, 14), QStringLiteral("edit"), argb(c.primary));
        right -= 16;
    }
    if (block.fixed)
        paintIcon(painter, QRectF(right - 12, 8, 12, 12), QStringLiteral("lock"), argb(c.onSurfaceVariant));

    painter.setPen(argb(c.onSurface));
    // The box runs from 24 to 60, between the icon row and the strip, which starts at 62. The font
    // is fitted to its width and to two lines, not to its height.
    const QRectF nameBox(5, 24, kWidth - 10, kHeight - kStrip - 26);
    drawLines(painter, nameBox, block.name, fittedFont(context, block.name, TextStyle{12, 600}, 10, nameBox.width(), 2),
              2);
    painter.restore();
}

QPixmap liftedImage(const QWidget *context, const Block &block, double scale, QPoint *faceOffset)
{
    // The margin is wider than the lifted shadow's offset of 8 plus its blur radius of 16. It is
    // in tile units, so it grows with the scale.
    constexpr int margin = 32;
    const qreal ratio = context->devicePixelRatioF();
    // At scale 1.5 this gives 228 x 216 logical pixels, and 456 x 432 real ones at a device ratio
    // of 2. The ratio is set on the pixmap before the painter opens, so all painting and the
    // returned offset (here 48, 48) stay in logical pixels.
    const QSize size(qCeil((kWidth + 2 * margin) * scale), qCeil((kHeight + 2 * margin) * scale));
    QPixmap image(size * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setOpacity(0.9);
    painter.scale(scale, scale);
    painter.translate(margin, margin);
    paintTileShadow(painter, themeOf(context), true, true);
    paintTileFace(painter, context, block, {.selected = true, .lifted = true});
    painter.end();
    *faceOffset = QPoint(qRound(margin * scale), qRound(margin * scale));
    return image;
}

QString tileLabel(const Block &block)
{
    QString label = block.name + QStringLiteral(", ") + (block.on ? l10n::tr("Block active") : l10n::tr("Bypassed"));
    if (block.fixed)
        label += QStringLiteral(", ") + l10n::tr("Fixed block");
    // Group 0 gives no path part; the path is read only for a block in a group.
    if (block.group != 0)
        label += QStringLiteral(", ") + l10n::tr("Path {0}", pathName(block.path));
    return label;
}

QString tileToolTip(const Block &block, bool selected)
{
    QStringList lines{block.name + QStringLiteral(" · ")
                      + (block.on ? l10n::tr("Block active") : l10n::tr("Bypassed"))};
    if (selected)
        lines.append(l10n::tr("Selected for editing"));
    lines.append(block.fixed ? l10n::tr("{0}\nFixed block", block.description)
                             : l10n::tr("{0}\nDrag to move", block.description));
    return lines.join(QLatin1Char('\n'));
}

QString stripToolTip(const Block &block, bool selected, bool hasAction)
{
    // The selection is tested first, so an unselected tile asks to be selected even when an action
    // exists.
    if (!selected)
        return l10n::tr("Select this block first");
    if (hasAction)
        return block.on ? l10n::tr("Turn off") : l10n::tr("Turn on");
    return block.on ? l10n::tr("Block active") : l10n::tr("Bypassed");
}

QString blockKey(const Block &block)
{
    // Blocks without a tree path share a key if they share a name.
    return block.nodePath.isEmpty() ? block.name : block.nodePath;
}

StripTap::StripTap(std::function<void()> action, QWidget *parent) : QWidget(parent), m_action(std::move(action)) { }

void StripTap::mousePressEvent(QMouseEvent *event)
{
    // An accepted press makes this widget receive the release too; an ignored one would go on to
    // the parent, which would then get the release.
    event->accept();
}

void StripTap::mouseReleaseEvent(QMouseEvent *event)
{
    // Moving off the strip before letting go cancels the tap. The action may be empty, and calling
    // an empty std::function would throw.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_action)
        m_action();
}

} // namespace chain
