#include "main_window.h"

#include "window_metrics.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace {

QPoint toQPoint(window_metrics::Point point)
{
    return {point.x, point.y};
}

QSize toQSize(window_metrics::Size size)
{
    return {size.width, size.height};
}

// The screen at `point`, or the one whose area is nearest to it.
QScreen *screenNearest(QPoint point)
{
    if (QScreen *screen = QGuiApplication::screenAt(point))
        return screen;
    QScreen *nearest = QGuiApplication::primaryScreen();
    qint64 best = -1;
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        const qint64 dx = point.x() < area.left() ? area.left() - point.x() : qMax(0, point.x() - area.right());
        const qint64 dy = point.y() < area.top() ? area.top() - point.y() : qMax(0, point.y() - area.bottom());
        if (best < 0 || dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = screen;
        }
    }
    return nearest;
}

} // namespace

struct MainWindow::Private
{
    std::unique_ptr<QWidget> window;
    QWidget *content = nullptr;
};

MainWindow::MainWindow() : d(std::make_unique<Private>()) { }

MainWindow::~MainWindow() = default;

bool MainWindow::create()
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Brevado"));
    // Qt works in device-independent pixels and scales them by the screen's factor, as the
    // Windows host scales by DPI / 96. The origin is the frame's; the size is the client area's,
    // because the window manager's frame is not known before the window is shown.
    if (QScreen *screen = screenNearest(toQPoint(window_metrics::origin)))
        window->setScreen(screen);
    window->move(toQPoint(window_metrics::origin));
    window->resize(toQSize(window_metrics::initialSize));
    window->setMinimumSize(toQSize(window_metrics::minimumSize));

    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    d->content = new QWidget(window.get());
    d->content->setObjectName(QStringLiteral("appContent"));
    layout->addWidget(d->content);
    d->window = std::move(window);
    return true;
}

QWidget *MainWindow::content() const
{
    return d->content;
}

void MainWindow::showWithFirstFrame()
{
    // Settle the app's layouts first: Qt then paints the whole window on its first exposure.
    d->window->ensurePolished();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    d->window->show();
}

void MainWindow::raise()
{
    QWidget *window = d->window.get();
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}
