#pragma once

#include "app_state.h"
#include "themed_frame.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"

#include <QApplication>
#include <QLayout>
#include <QTest>
#include <memory>

// Screens under test: an app scope over a test's app state and a frame in the test theme, in a
// window of the given size, as the root view shows them.
class ScreenHost
{
public:
    explicit ScreenHost(AppState &state, QSize size = {1280, 800})
        : window(std::make_unique<QWidget>()), scope(new AppScope(&state, window.get())), frame(new AppFrame(scope))
    {
        scope->layout()->addWidget(frame);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(scope);
        applyTestTheme(*frame);
        window->resize(size);
    }

    // Puts `screen` into the frame and shows the window.
    template<typename W>
    W *show(W *screen)
    {
        frame->layout()->addWidget(screen);
        window->show();
        settle();
        return screen;
    }

    // The window at another size, laid out again.
    void resize(int width, int height = 800)
    {
        window->resize(width, height);
        settle();
    }

    // Lets queued updates and layouts run.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    template<typename T = QWidget>
    T *find(const QString &key) const
    {
        return window->findChild<T *>(key);
    }

    // Whether `key` names a widget the window shows.
    bool shown(const QString &key) const { return find(key) && find(key)->isVisibleTo(window.get()); }

    std::unique_ptr<QWidget> window;
    AppScope *scope;
    AppFrame *frame;
};
