#pragma once

#include "app_state.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class ChainActionsButton;
class FitLabel;
class HistoryButtons;
class Pane;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVariantAnimation;
class QuintavellorUsbService;

// The play page's framed strip of the signal chain: a header of chain controls (undo and redo,
// show or hide the chain, the chain's summary, the zoom between large blocks and the whole chain,
// on the real pedal the MIDI panel and its chain commands, adding a block) over the chain view.
// It reads the app state at every change; the only thing it keeps is whether the chain is shown.
//
// The header has one row of 40 px from a width of 520, else two rows in 72 px: the caption and
// the header line, then the controls.
class ChainPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int narrowWidth = 520; // below: two header rows
    static constexpr int wideWidth = 760; // from here: the labelled MIDI button and the drag hint
    static constexpr int oneRowHeight = 40;
    static constexpr int twoRowHeight = 72;
    static constexpr int captionRowHeight = 28;
    static constexpr int showHideMs = 160;

    // `maxChainHeight`: the most the chain area may take, set by the play page.
    explicit ChainPanel(double maxChainHeight, QWidget *parent = nullptr);

    // The chain view under the header (taken over). It is told the chain-fit flag through its
    // "fit" property. The chain area takes the height the view needs across the panel's width
    // (its heightForWidth, else its size hint) up to the maximum, and follows it whenever the
    // view asks for a new geometry; the page gives the rest to what stands below the panel.
    void setChainView(QWidget *view);
    QWidget *chainView() const { return m_chainView; }
    void setMaxChainHeight(double height);

    bool chainShown() const { return m_shown; }
    // "{0} blocks", then " · " and the parallel sections with their path counts, if any.
    static QString summary(qsizetype blocks, const QList<ChainSegment> &segments);
    // What the header line says: the drop hint while a block is dragged, the summary alone
    // while the chain is hidden or the panel is narrower than 760, else the summary and the
    // drag hint.
    static QString headerLine(const QString &summary, bool dragging, bool shown, double width);
    FitLabel *headerLineLabel() const { return m_line; }

Q_SIGNALS:
    // The MIDI button of the real pedal was pressed: the play page opens the pedal's MIDI panel.
    void midiPanelRequested(QuintavellorUsbService *service);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void _toggleShown();
    // The session's real pedal; none for the demo pedal or without a session.
    QuintavellorUsbService *_pedal() const;
    void _addBlock();
    // The header rows for the panel's width.
    void _layOut();
    void _animateChainArea();
    // The chain area's height once no animation runs: what the chain needs, up to the maximum,
    // while shown.
    void _settleChainArea();
    int _chainAreaHeight() const;

    AppState *m_state = nullptr;
    double m_maxChainHeight;
    bool m_shown = true;
    bool m_twoRows = false;
    Pane *m_pane;
    QWidget *m_header;
    QWidget *m_captionRow;
    QHBoxLayout *m_captionRowLayout;
    QWidget *m_title; // the caption and the header line
    QHBoxLayout *m_titleLayout;
    QHBoxLayout *m_controls;
    QLabel *m_caption;
    FitLabel *m_line;
    HistoryButtons *m_history;
    QPushButton *m_showHide;
    QPushButton *m_zoom;
    QPushButton *m_midi; // icon only, in narrow panels
    QPushButton *m_midiLabelled;
    QPointer<ChainActionsButton> m_actions;
    QPushButton *m_add;
    QFrame *m_divider;
    QWidget *m_chainArea;
    QWidget *m_chainView = nullptr;
    QVariantAnimation *m_areaAnimation;
};
