#pragma once

#include <QSizeF>
#include <QWidget>

class ChainPanel;

namespace play_layout {

// How the play page arranges its areas for the space it is given.
enum class Mode {
    withPresets, // the preset pane, then the chain panel over the block editor
    column, // the chain panel over the block editor
    scrolling, // one scrolling list: the chain panel at full height, the editor at natural height
};

struct Plan
{
    Mode mode;
    int presetWidth; // 0 without the preset pane
    int chainHeight; // the greatest height of the chain area
};

inline constexpr int gap = 12;
inline constexpr int bottomSpace = 24;
inline constexpr int fullChainHeight = 404;

// The chain area's greatest height for a page `height` pixels high: height - 204 within 100..404.
int chainHeightFor(double height);
Plan planFor(QSizeF size);

} // namespace play_layout

// The editor screen: the preset list, the chain panel and the selected block's editor, arranged
// by the page's own size. The areas are made anew only when the arrangement changes; a new height
// only moves the chain panel's limit.
class PlayPage : public QWidget
{
    Q_OBJECT
public:
    explicit PlayPage(QWidget *parent = nullptr);

    play_layout::Plan plan() const { return m_plan; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange();
    ChainPanel *chainPanel(int chainHeight);

    play_layout::Plan m_plan{};
    bool m_arranged = false;
    QWidget *m_content = nullptr;
    ChainPanel *m_chainPanel = nullptr;
};
