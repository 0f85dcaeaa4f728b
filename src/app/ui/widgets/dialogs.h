#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <qcorotask.h>

class QDialog;

// The awaited dialogs of the screens. After every co_await, re-check a QPointer to the screen
// before touching it: it may have gone while the dialog was open.
//
// A dialog of the app is a DialogCard on the modal layer:
//     const QString chosen = co_await showDialog(this, {
//         .title = l10n::tr("Delete preset"),
//         .text = l10n::tr("…"),
//         .actions = {{QStringLiteral("cancel"), l10n::tr("Cancel")},
//                     {QStringLiteral("delete"), l10n::tr("Delete"), ButtonVariant::filled}}});
//     if (!self || chosen != QStringLiteral("delete")) co_return;
// or, for a yes/no question, co_await confirmDialog(this, title, text, confirmLabel).
//
// A dialog of Qt's own (QFileDialog, QColorDialog…) opens with open(), never exec():
//     const int code = co_await awaitDialog(dialog);   // QDialog::Accepted or Rejected

enum class ButtonVariant { filled, outlined, text };

struct DialogAction
{
    QString key; // the result of the dialog when chosen; names the button "<objectName>-<key>"
    QString label;
    ButtonVariant variant = ButtonVariant::text;
    bool enabled = true; // a disabled action is shown and cannot be chosen
};

struct DialogOptions
{
    QString title;
    QString text; // shown as plain text under the title, when given
    QWidget *body = nullptr; // shown under the text, when given (taken over)
    QList<DialogAction> actions;
    // Asked before an action closes the dialog; false keeps it open (a field that must be
    // mended first). Every action closes it when not given.
    std::function<bool(const QString &key)> accept;
    // The action that Enter in a text field of the body chooses, when it is enabled; none when empty.
    QString enterKey;
    bool dismissible = true; // Escape and a click outside close it with no result
    int width = 0; // the content's width; 0 follows the content
    QString objectName; // the card's element key
};

// A dialog card: the title, the text or body, and the actions in a row at the bottom right.
// Choosing an action closes the modal layer that holds it with the action's key.
class DialogCard : public QWidget
{
    Q_OBJECT
public:
    // Cards are 280 to 560 wide; texts wrap at 400 unless the options fix the width.
    static constexpr int minWidth = 280;
    static constexpr int preferredWidth = 400;

    explicit DialogCard(DialogOptions dialog, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void chosen(const QString &key);

private:
    bool m_fixedWidth = false;
};

// Opens the dialog on the modal layer over `context` and gives the key of the chosen action, or
// an empty text when it was dismissed.
QCoro::Task<QString> showDialog(QWidget *context, DialogOptions dialog);
// "Cancel" and `confirmLabel`: true when the latter was chosen.
QCoro::Task<bool> confirmDialog(QWidget *context, QString title, QString text, QString confirmLabel);
// Shows a dialog of Qt's with open() and gives the code it finished with (Rejected when it was
// destroyed first).
QCoro::Task<int> awaitDialog(QDialog *dialog);
