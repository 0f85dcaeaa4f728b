#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <qcorotask.h>

class QLineEdit;

// The command palette: a searchable dialog of what the user can do from the main frame. It knows
// nothing of pedals: it lists the commands it is given, filters them by the typed text and hands
// the chosen one back; the command runs once the palette has gone.

struct PaletteCommand
{
    bool enabled = true; // a disabled command is listed greyed out and cannot be chosen
    QString label; // shown and searched, already translated
    std::function<void()> run;
    QString shortcut; // shown at the right of the row; "" for none
};

// One row of the palette: the label, and the shortcut at the right end.
class PaletteRow : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int height = 44;

    explicit PaletteRow(const PaletteCommand &command, QWidget *parent = nullptr);

    QString shortcut() const { return m_shortcut; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_shortcut;
};

// The palette's content: the search field and the list of commands under it, 520 × 400 (narrower
// when the window is).
class CommandPalette : public QWidget
{
    Q_OBJECT
public:
    static constexpr int contentWidth = 520;
    static constexpr int contentHeight = 400;

    explicit CommandPalette(QList<PaletteCommand> commands, QWidget *parent = nullptr);

    const QList<PaletteCommand> &commands() const { return m_commands; }
    QSize sizeHint() const override;
    QString query() const { return m_query; }
    // Whether the command shows for the query: its label contains it, ignoring case.
    static bool matches(const PaletteCommand &command, const QString &query);
    // The indexes of the commands shown now, in list order.
    QList<int> shown() const;

private:
    void _setQuery(const QString &query);
    // Enter in the search field: the first enabled command shown, if any.
    void _chooseFirst();
    void _choose(int index);

    QList<PaletteCommand> m_commands;
    QString m_query;
    QLineEdit *m_search;
    QList<PaletteRow *> m_rows;
};

// Shows the palette with `commands` on the modal layer over `context` and, once it has closed
// with a command while `context` is still there, runs that command.
QCoro::Task<> showCommandPalette(QWidget *context, QList<PaletteCommand> commands);
