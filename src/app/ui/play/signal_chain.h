#pragma once

#include "ui/play/signal_chain_layout.h"

#include <QPointer>
#include <QRgb>
#include <QSizeF>
#include <QWidget>
#include <optional>

class AppState;
class QPainter;
class QScrollArea;
class QTimer;
class QVariantAnimation;

namespace detail {

// The curves that fan one signal out into parallel lanes 88 units high (splitting) or gather them
// back into one (merging), with the junction on the stem side.
class Fork
{
public:
    Fork(bool splitting, int lanes) : m_splitting(splitting), m_lanes(lanes) { }

    static constexpr double laneHeight = 88;

    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const Fork &previous) const
    {
        return m_splitting != previous.m_splitting || m_lanes != previous.m_lanes;
    }

private:
    bool m_splitting;
    int m_lanes;
};

// The dashed rounded outline of a drop slot, optionally filled.
class DashedBox
{
public:
    DashedBox(QRgb stroke, std::optional<QRgb> fill) : m_stroke(stroke), m_fill(fill) { }

    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const DashedBox &previous) const
    {
        return m_stroke != previous.m_stroke || m_fill != previous.m_fill;
    }

private:
    QRgb m_stroke;
    std::optional<QRgb> m_fill;
};

} // namespace detail

namespace chain {

class BlockTile;
class ChainRow;
class DropTarget;

// Whether `target` takes the block `dragged` of `blocks`: a fixed block goes on no gap; a series
// gap must be enabled; a slot takes a block onto itself only from a section (a new lane for it),
// and a fixed block only beside one that is not fixed.
bool accepts(const Element &target, const QList<Block> &blocks, qint64 dragged);
// The element name of a drop target: "chain-gap-<index>", "chain-gap-<group>-<lane>-<index>",
// "chain-parallel-<block key>" or "chain-new-path-<group>".
QString targetKey(const Element &target, const QList<Block> &blocks);
// Drops `dragged` on `target`: dragging ends, then the block is moved there or put in parallel.
// The app state's message, if any.
std::optional<QString> drop(AppState &state, const Element &target, qint64 dragged);

} // namespace chain

// The current session's chain from the IN jack to the OUT jack, where blocks are selected,
// switched and rearranged by dragging. Fitted into its room when `fit` is set, else at full size
// with scroll bars. Every action is an operation of the app state; the view shows the chain anew
// when the state changes, but never under a drag: the tiles stay until the block is dropped.
class SignalChain : public QWidget
{
    Q_OBJECT
    // The chain panel sets it from the app state's chain-fit flag.
    Q_PROPERTY(bool fit READ fit WRITE setFit)
public:
    explicit SignalChain(bool fit, QWidget *parent = nullptr);
    ~SignalChain() override;

    void setFit(bool fit);
    bool fit() const { return m_fit; }
    // The index of the block being dragged, while a drag is under way.
    std::optional<qint64> draggedIndex() const;

    // The height the chain needs to show its whole row `width` px wide: the row fitted across the
    // width with its room above and below, or at full size over the horizontal scroll bar. 0
    // before the row is first built or without a session. The view asks for a new geometry
    // whenever this changes (blocks added or removed, sections, the fit flag, the drop slots).
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // A window narrower than this starts drags with a long press and shows no tile tooltips.
    static constexpr double wideWindow = 840;
    static constexpr int longPressMs = 500;
    // The room around the row at full size: above it, and below it down to the window's edge,
    // the horizontal scroll bar included.
    static constexpr int scrollTopRoom = 6;
    static constexpr int scrollBottomRoom = 16;
    static constexpr int scrollBarHeight = 7;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class chain::BlockTile;
    struct Drag;

    void refresh();
    // What the row shows, as text: the row is made anew only when it changes.
    QString signature() const;
    void rebuild();
    void place();
    void settleRowSize(QSizeF size);
    // Scrolls the selected block's tile into view when the selection has moved to another block
    // (a block just added, say) since it was last shown.
    void revealSelection();
    void animateSlots(bool open);

    // The drag of a tile: started, moved to a point of the screen, ended there.
    void beginDrag(chain::BlockTile *tile, QPoint grabbedAt);
    void moveDrag(QPointF globalPos);
    void endDrag(QPointF globalPos);
    chain::DropTarget *targetAt(QPointF globalPos) const;

    bool m_fit;
    AppState *m_state = nullptr;
    QScrollArea *m_scroll;
    QWidget *m_fitViewport;
    chain::ChainRow *m_row = nullptr;
    QSizeF m_rowSize; // unscaled, as last placed; empty without a row
    QVariantAnimation *m_slots;
    std::unique_ptr<Drag> m_drag;
    QString m_signature;
    QString m_revealed; // the key of the selected block last scrolled into view
    bool m_queued = false;
};
