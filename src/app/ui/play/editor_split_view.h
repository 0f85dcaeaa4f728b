#pragma once

#include "services/observable.h"

#include <QWidget>

// The block editor's body in two panes: the picture of the block on the left, its controls on
// the right, and a handle between them that sets the left pane's width by dragging, the arrow
// keys (16 px a step) or the accessibility actions; a double click or Home gives 180 px again.
// The width is the app state's, so every block and every visit of the editor shares it.
class EditorSplitView : public QWidget
{
    Q_OBJECT
public:
    static constexpr double minWidth = 120;
    static constexpr double defaultWidth = 180;
    static constexpr double step = 16;
    static constexpr int handleWidth = 24;

    EditorSplitView(Observable<double> &width, QWidget *left, QWidget *right, QWidget *parent = nullptr);

    // The widest left pane for `available` pixels: max(120, min(available - 384, 320)).
    static double maximumFor(double available);
    // The stored width as the pane shows it in `available` pixels.
    static double shownFor(double stored, double available);

    double shownWidth() const { return shownFor(m_width.value(), width()); }
    // The stored width moved by `delta` from the shown one, kept within the bounds.
    void nudge(double delta);
    void reset();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Handle;

    void place();

    Observable<double> &m_width;
    QWidget *m_left;
    Handle *m_handle;
    QWidget *m_right;
};
