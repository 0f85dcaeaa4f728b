#pragma once

#include "app_state.h"

#include <QWidget>
#include <qcorotask.h>

class QBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class Tone3000Card;

// The library page: the current session's pedal library lists one kind at a time, with their
// renames, exports and deletes, and beside them "Get new sounds": the TONE3000 card, the upload of
// files the user has, and the transfers. Two panes side by side from 1000 px wide, else one
// scrolling column with "Get new sounds" on top. The selected kind starts at Amps.

namespace library_detail {

// The list pane: a chip per kind the library has, the summary and one row per file of the kind
// shown. Element keys "library-kind-<index>", "library-summary", "library-row-<i>" with the row's
// actions "library-row-<i>-rename", "-export", "-delete" (the demo's menu "-more", its
// "-put" button) and "-on-pedal".
class LibraryList : public QWidget
{
    Q_OBJECT
public:
    explicit LibraryList(std::function<void(LibraryKind)> select, QWidget *parent = nullptr);

    // Shows the session's lists with `selected` chosen (Amps when the session lacks it).
    void refresh(AppState &state, LibraryKind selected, bool wide);

private:
    QWidget *fileRow(AppState &state, LibraryKind kind, const LibraryItem &item, int index);
    QWidget *realActions(AppState &state, LibraryKind kind, const LibraryItem &item, const QString &key);
    QWidget *demoActions(LibraryKind kind, const LibraryItem &item, const QString &key);

    std::function<void(LibraryKind)> m_select;
    QWidget *m_chips;
    QLabel *m_summary;
    QLabel *m_usage;
    QProgressBar *m_usageBar;
    QVBoxLayout *m_rows;
    QWidget *m_end;
    // What the rows were drawn from, so that they are drawn again only when it changes.
    QString m_drawn;
};

// "Get new sounds": the TONE3000 card, the upload card and the transfers. Element keys
// "library-choose-files", "library-transfer-<i>" with "-status", "-note", "-bar", "-error".
class GetSounds : public QWidget
{
    Q_OBJECT
public:
    GetSounds(std::function<void(LibraryKind)> select, QWidget *parent = nullptr);

    void refresh(AppState &state, LibraryKind selected);

private:
    // Asks for files and puts each on the pedal in the chooser's order; on the real pedal a ZIP
    // goes through the preset-file flow instead, which shows its own failures, and the next file
    // follows. The first failure of an upload ends the run as a message.
    QCoro::Task<> _pickFiles();
    void renderTransfers(const QList<Transfer> &transfers);

    std::function<void(LibraryKind)> m_select;
    LibraryKind m_selected = LibraryKind::amps;
    bool m_picking = false;
    Tone3000Card *m_tone3000;
    QPushButton *m_choose;
    QWidget *m_transfers;
    QVBoxLayout *m_transferRows;
};

} // namespace library_detail

class LibraryPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int wideWidth = 1000;
    static constexpr int soundsWidth = 400;

    explicit LibraryPage(QWidget *parent = nullptr);

    // Shows the list of `kind`.
    void _select(LibraryKind kind);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    // Puts the panes side by side or in one column, as the width asks.
    void arrange();

    AppState *m_state = nullptr;
    LibraryKind m_selected = LibraryKind::amps;
    std::optional<bool> m_wide;
    library_detail::LibraryList *m_list;
    library_detail::GetSounds *m_sounds;
    QWidget *m_body = nullptr;
};
