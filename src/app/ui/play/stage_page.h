#pragma once

#include <QWidget>
#include <functional>

class AppState;
class FlowLayout;
class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QVBoxLayout;

namespace stage {

// The preset slots shown around `current` of `count`: the current one on a standard model, else
// its bank of three, cut at the end of the list.
QList<qint64> slotsShown(qint64 current, qint64 count, bool standard);
// Widths of the tiles for `width` pixels of page.
double slotTileWidth(double width, bool standard);
double blockTileWidth(double width);
// Windows narrower than this show the master volume row.
inline constexpr double volumeRowBelow = 520;

} // namespace stage

// The performance screen: commands (editor, undo and redo, commands, tuner, tap tempo), the
// current preset's name, its slot or its bank of slots, a switch for every block, and on narrow
// windows the master volume. With the tuner on it shows the tuner instead of presets and blocks.
class StagePage : public QWidget
{
    Q_OBJECT
public:
    StagePage(std::function<void()> onEditor, std::function<void()> onCommands, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void showSlots(bool canEdit);
    void showBlocks(bool canEdit);

    std::function<void()> m_onEditor;
    std::function<void()> m_onCommands;
    AppState *m_state = nullptr;
    QWidget *m_volumeRow;
    QSlider *m_volume;
    QLabel *m_volumeText;
    QScrollArea *m_scroll;
    QPushButton *m_tuner;
    QPushButton *m_tap;
    QWidget *m_tunerBox;
    QWidget *m_performance;
    QLabel *m_name;
    QWidget *m_stepRow;
    QPushButton *m_previous;
    QPushButton *m_next;
    QWidget *m_slotBox;
    QList<QAbstractButton *> m_slotTiles;
    QList<qint64> m_slotsShown;
    QWidget *m_blockBox;
    QList<QAbstractButton *> m_blockTiles;
};
