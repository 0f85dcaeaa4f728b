#pragma once

#include <QWidget>

class AppState;
class QPushButton;

// Undo and redo of the current pedal: two icon buttons, each enabled only while the app state
// can take that step. The keyboard shortcuts belong to the frame; the tooltips name them.
class HistoryButtons : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryButtons(QWidget *parent = nullptr);

    QPushButton *undoButton() const { return m_undo; }
    QPushButton *redoButton() const { return m_redo; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    AppState *m_state = nullptr;
    QPushButton *m_undo;
    QPushButton *m_redo;
};
