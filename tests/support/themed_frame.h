#pragma once

#include "ui/app_frame.h"
#include "ui/app_scope.h"

#include <QLayout>
#include <QTest>
#include <memory>

// Gives `frame` the dark graphite theme, without animations.
inline void applyTestTheme(AppFrame &frame)
{
    frame.rebuild({.light = buildTheme(Brightness::light, QStringLiteral("graphite")),
                   .dark = buildTheme(Brightness::dark, QStringLiteral("graphite")),
                   .reducedMotion = true});
}

// An app frame in the test theme shown at `size`: the root that screen element tests put their
// widgets in.
inline std::unique_ptr<AppFrame> shownFrame(QSize size = {800, 600})
{
    auto frame = std::make_unique<AppFrame>();
    applyTestTheme(*frame);
    frame->resize(size);
    frame->show();
    if (!QTest::qWaitForWindowExposed(frame.get()))
        qWarning("the frame was not shown");
    return frame;
}

// The app state's scope over such a frame, shown at `size`: the root of screen tests that read the
// app state. The frame is the scope's one AppFrame child.
inline std::unique_ptr<AppScope> shownScope(AppState &state, QSize size = {800, 600})
{
    auto scope = std::make_unique<AppScope>(&state);
    auto *frame = new AppFrame;
    scope->layout()->addWidget(frame);
    applyTestTheme(*frame);
    scope->resize(size);
    scope->show();
    if (!QTest::qWaitForWindowExposed(scope.get()))
        qWarning("the scope was not shown");
    return scope;
}
