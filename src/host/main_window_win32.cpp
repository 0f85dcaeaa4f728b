#include "main_window.h"

#include "running_window.h"
#include "win32_window.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVariant>
#include <QWidget>

struct MainWindow::Private
{
    win32::Win32Window frame;
    QPointer<QWidget> content;

    // Makes a native Qt widget and hands its window to the frame as the child content.
    bool attachContent()
    {
        auto *widget = new QWidget;
        widget->setWindowFlags(Qt::FramelessWindowHint);
        // Tells Qt that this widget's window lives inside a native window it does not manage.
        widget->setProperty("_q_embedded_native_parent_handle", QVariant::fromValue(WId(frame.handle())));
        frame.setContent(reinterpret_cast<HWND>(widget->winId()));
        widget->show();
        content = widget;
        return true;
    }

    void destroyContent()
    {
        delete content;
        QCoreApplication::quit();
    }
};

MainWindow::MainWindow() : d(std::make_unique<Private>())
{
    d->frame.afterCreate = [this] { return d->attachContent(); };
    d->frame.beforeDestroy = [this] { d->destroyContent(); };
}

MainWindow::~MainWindow()
{
    d->frame.beforeDestroy = {};
    delete d->content;
    d->frame.destroy();
}

bool MainWindow::create()
{
    if (!d->frame.create(win32::windowTitle, window_metrics::origin, window_metrics::initialSize))
        return false;
    d->frame.setQuitOnClose(true);
    return true;
}

QWidget *MainWindow::content() const
{
    return d->content;
}

void MainWindow::showWithFirstFrame()
{
    // Render the app's first frame into the content's backing store, then show the window so it
    // appears with that frame rather than an empty client area.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    d->content->repaint();
    d->frame.showNormal();
}

void MainWindow::raise()
{
    win32::raiseWindow(d->frame.handle());
}
