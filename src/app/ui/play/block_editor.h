#pragma once

#include <QPointer>
#include <QWidget>

class AppState;
class ArcKnob;
class EditorHeader;
class HardwareView;
class QLabel;
class QScrollArea;
class QuintavellorUsbService;

namespace block_frame {

// The header, the picture and the controls side by side: a card at least 600 wide and 260 high,
// of bounded height.
bool splitLayout(int width, int height, bool bounded);

// The knob grid of `params` parameters in `width` pixels: parameters per row (at most half of
// them, rounded up, below 1000 px with more than 6) and the knob size, 58 to 104.
struct KnobGrid
{
    qsizetype perRow = 1;
    double size = 58;
};
KnobGrid knobGrid(double width, qsizetype params);

} // namespace block_frame

// The picture of the selected block as a piece of gear on a dark backdrop; its knobs and switch
// change the block.
class GearView : public QWidget
{
    Q_OBJECT
public:
    explicit GearView(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void place();

    AppState *m_state = nullptr;
    QString m_shown;
    HardwareView *m_view = nullptr;
};

// The selected block's parameters: the tuner while it is on, the real pedal's block editor, or a
// grid of knobs with the hint below.
class ControlPanel : public QWidget
{
    Q_OBJECT
public:
    explicit ControlPanel(bool scroll, QWidget *parent = nullptr);

    // The knob size the grid uses now; 0 without a grid.
    double knobSize() const { return m_knobSize; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void showKnobs(bool remake);

    bool m_scroll;
    AppState *m_state = nullptr;
    QString m_shown;
    QPointer<QuintavellorUsbService> m_shownPedal; // the real pedal the content belongs to
    QWidget *m_content = nullptr;
    QList<ArcKnob *> m_knobs;
    double m_knobSize = 0;
};

// The lower area of the play page: the selected block's card (header, picture and controls), the
// input/output editor while a port is selected, or "Add a block" for an empty chain.
class BlockEditor : public QWidget
{
    Q_OBJECT
public:
    explicit BlockEditor(bool scroll, QWidget *parent = nullptr);

    bool scroll() const { return m_scroll; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    bool m_scroll;
    AppState *m_state = nullptr;
    QString m_shown;
    QWidget *m_content = nullptr;
    EditorHeader *m_header = nullptr;
};
