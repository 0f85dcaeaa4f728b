#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>

class AppState;

// Carries the app state to every screen below it, and refreshes the screens that read it each
// time the state changes.
class AppScope : public QWidget
{
    Q_OBJECT
public:
    explicit AppScope(AppState *state, QWidget *parent = nullptr);
    ~AppScope() override;

    AppState &state() const { return *m_state; }

    // The state of the nearest scope at or above `screen`; `refresh` runs on every change of the
    // state from now on, until the screen is destroyed (a later call for the same screen replaces
    // it). StateError when no scope is above the screen.
    static AppState &of(QWidget *screen, std::function<void()> refresh);
    // The same, without refreshing the screen.
    static AppState &read(const QWidget *screen);

private:
    static AppScope &nearest(const QWidget *screen);
    void _refresh();

    AppState *m_state;
    QHash<QWidget *, std::function<void()>> m_screens;
};
