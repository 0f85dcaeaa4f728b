#pragma once

#include "models.h"
#include "ui/widgets/themed_icon.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

class FitLabel;
class LedDot;
class PillSearch;
class PointerShield;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

// The searchable, reorderable list of the current session's presets:
//     auto *list = new PresetList(true, true, [this] { openPlayTab(); });
// A tap loads a preset; on the real pedal a tap on an empty slot creates one there. Rows are
// dragged to reorder: by their handle in wide windows, after a long press in narrow ones.

namespace preset_list {

// Windows narrower than this drag rows after a long press and show no handles.
inline constexpr double narrowWidth = 840;
inline constexpr int longPressMs = 500;

// Where preset `from` goes when its row is dropped at place `to`, counted while the row is still
// in the list; nothing when it stays where it was.
std::optional<qint64> moveTarget(qint64 from, qint64 to);
// The identity of each row: `pedalKey` (empty on the demo), "/", the name, "/" and how many
// presets before it have the same name, so that slots named alike stay apart.
QStringList rowKeys(const QString &pedalKey, const QList<Preset> &presets);
// The indexes of the presets whose name contains `search` in any case, in list order.
QList<qint64> matching(const QList<Preset> &presets, const QString &search);
// The place among rows of the given tops and heights that a row dropped at `y` takes.
qint64 dropPlace(const QList<QPair<int, int>> &rows, int y);

} // namespace preset_list

// One preset of the list: accent bar, slot code, LED dot, name, tempo, level, then the delete or
// create button and the drag handle when given.
class PresetRow : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Trailing { none, remove, create };
    enum class Handle { none, movable, fixed };

    struct Content
    {
        QString slotCode;
        QColor colour;
        QString name; // "Empty slot" for an empty slot
        QStringList sizingTexts; // every name of the list: all rows share one text size
        QString tempo;
        QString level;
        bool current = false;
        bool showLevel = false;
        bool bankLine = false; // a line along the top edge, above a new bank of three
        Trailing trailing = Trailing::none;
        Handle handle = Handle::none;
    };

    explicit PresetRow(qint64 index, QWidget *parent = nullptr);

    qint64 index() const { return m_index; }
    void setIndex(qint64 index);
    void setContent(const Content &content);
    const Content &content() const { return m_content; }
    // The drag handle (hidden without one) and the trailing buttons.
    QWidget *handle() const { return m_handle; }
    QPushButton *removeButton() const { return m_remove; }
    QPushButton *createButton() const { return m_create; }

Q_SIGNALS:
    void removeClicked();
    void createClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _name();

    qint64 m_index;
    Content m_content;
    QWidget *m_bar;
    QLabel *m_code;
    LedDot *m_dot;
    FitLabel *m_name;
    QLabel *m_tempo;
    QLabel *m_level;
    QPushButton *m_remove;
    QPushButton *m_create;
    // Holds the delete or create button, centred in the room the header leaves for it.
    QWidget *m_trailingBox;
    QWidget *m_gap;
    IconGlyph *m_handle;
    QWidget *m_handleBox;
    // 0 to 1: how far the current row's background has come in.
    QVariantAnimation *m_highlight;
    double m_shown = 0;
};

class PresetList : public QWidget
{
    Q_OBJECT
public:
    PresetList(bool showLevel, bool showHeader, std::function<void()> onCreated = {}, QWidget *parent = nullptr);

    QString search() const { return m_searchText; }
    // The rows shown now, top to bottom.
    QList<PresetRow *> rows() const;
    bool narrow() const { return m_narrow; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void _rebuild();
    void _alignHeader();
    PresetRow *_row(const QString &key);
    bool _movable(qint64 index) const;
    void _tap(qint64 index);
    void _delete(qint64 index);
    void _startDrag(PresetRow *row, QPoint globalPos);
    void _dragTo(QPoint globalPos);
    void _drop(QPoint globalPos);
    void _endDrag();
    static QCoro::Task<> _move(QPointer<PresetList> self, qint64 from, qint64 to);
    static QCoro::Task<> _createIn(QPointer<PresetList> self, qint64 slot);

    bool m_showLevel;
    bool m_showHeader;
    std::function<void()> m_onCreated;
    QString m_searchText;
    bool m_narrow = false;
    bool m_moving = false;
    PillSearch *m_search;
    QWidget *m_header;
    int m_headerEndGap = 0;
    QScrollArea *m_scroll;
    QWidget *m_rowsBox;
    QVBoxLayout *m_rowsLayout;
    QLabel *m_noMatch;
    QProgressBar *m_progress;
    QLabel *m_footer;
    // Over the rows while a preset move runs: they ignore the pointer.
    QPointer<PointerShield> m_shield;
    QHash<QString, PresetRow *> m_rows;
    QList<PresetRow *> m_shown;
    // A drag under way: the row taken, its picture following the pointer and the drop line.
    QPointer<PresetRow> m_dragged;
    QLabel *m_ghost = nullptr;
    QWidget *m_dropLine = nullptr;
    int m_grabOffset = 0;
    // A press that becomes a drag once held (narrow windows).
    QTimer m_longPress;
    QPointer<PresetRow> m_pressed;
    QPoint m_pressPos;
    bool m_stale = false;
    bool m_subscribed = false;
};
