#pragma once

#include "models.h"

#include <QWidget>
#include <functional>

class QPainter;
class QPainterPath;
struct Theme;

// The face of a block in the chain: 88 x 80 with corners of radius 8, a gradient by the block's
// state, the effect icon with the pencil and lock marks, the name in at most two lines shrunk
// down to 10 px, and the state strip at the bottom.
namespace chain {

struct TileLook
{
    bool selected = false;
    bool lifted = false;
};

void paintTileFace(QPainter &painter, const QWidget *context, const Block &block, TileLook look);
// `shape` filled with `colour` and blurred by a radius of `blur` (a glow, a soft shadow).
void paintSoftShape(QPainter &painter, const QPainterPath &shape, const QColor &colour, double blur);
// The soft shadow under a face at the painter's origin, and the accent glow of a selected one.
void paintTileShadow(QPainter &painter, const Theme &theme, bool lifted, bool selected);
// The face lifted under the pointer, at `scale`, with room for its shadow: 90 % opaque; the
// face's top left corner sits at `faceOffset` in the image.
QPixmap liftedImage(const QWidget *context, const Block &block, double scale, QPoint *faceOffset);

// "Name, Block active, Fixed block, Path B": what a reader announces for the tile.
QString tileLabel(const Block &block);
// The tile's lines when hovered: name and state, the selection, the description with the hint.
QString tileToolTip(const Block &block, bool selected);
// The strip's tooltip: the action it offers on the selected tile, else what it shows.
QString stripToolTip(const Block &block, bool selected, bool hasAction);

// The key of a block in element names: its tree path, or its name on the demo pedal.
QString blockKey(const Block &block);

// The state strip's tap area; runs its action when released over it.
class StripTap : public QWidget
{
    Q_OBJECT
public:
    explicit StripTap(std::function<void()> action, QWidget *parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_action;
};

} // namespace chain
