#pragma once

#include "services/clock.h"

#include <QWidget>

class AppFrame;
class AppScope;
class AppState;
class DeviceManager;
class Shell;

// The root view of an app state: it makes the state for its pedal finder, carries it to every
// screen through an AppScope and shows the home screen (Shell) in the themed application frame, rebuilt whenever the theme
// mode, the language, the palette style or reduced motion changes. Changes of the state itself
// refresh only the screens that read it. Destroying the view disposes the state, its sessions
// and the finder.
class BrevadoApp : public QWidget
{
    Q_OBJECT
public:
    // Takes the finder over.
    explicit BrevadoApp(DeviceManager *manager, Clock *clock = Clock::system(), QWidget *parent = nullptr);
    ~BrevadoApp() override;

    DeviceManager *manager() const { return m_manager; }
    // Made once, with the view; never replaced.
    AppState &state() const { return *m_state; }
    AppFrame &frame() const { return *m_frame; }
    Shell &shell() const { return *m_shell; }

private:
    void rebuildFrame();

    DeviceManager *m_manager;
    AppState *m_state;
    AppScope *m_scope;
    AppFrame *m_frame;
    Shell *m_shell;
};
