#pragma once

#include <QPointer>
#include <QWidget>

class Clock;
class QLabel;
class Timer;

// Transient messages: one line of news at the bottom centre of the app frame (or the window
// without one), above pages and modal layers. A new message replaces the one on screen; each
// goes away after 4 s. The text is shown as written (plain text; callers translate it).
//
//     showMessage(this, l10n::tr("Saved: {0}", path));
//
// Tests read MessageHost::of(widget).currentText() and may hand it a FakeClock.
class MessageHost : public QWidget
{
    Q_OBJECT
public:
    static constexpr int displayMs = 4000;
    static constexpr int minWidth = 240;
    static constexpr int maxWidth = 600;
    static constexpr int bottomMargin = 16;

    // The host of the frame (or window) that shows `context`, made on first use.
    static MessageHost &of(QWidget *context);

    // Hides the message on screen, if any, and shows `text` for 4 s.
    void showText(const QString &text);
    // The message on screen, or an empty text.
    QString currentText() const;
    // The clock that times the display (the system's by default).
    void setClock(Clock *clock);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit MessageHost(QWidget *root);
    void _place();

    QLabel *m_text;
    Timer *m_timer = nullptr;
};

// Shows `text` as the transient message of the window that shows `context`.
void showMessage(QWidget *context, const QString &text);
