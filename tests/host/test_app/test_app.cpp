// A stand-in for the app library in the host's tests. It reports on standard output what the host
// hands it and what happens to the window, and takes commands on standard input:
//   "minimize"  minimises the main window
//   "geometry"  reports the window's place, size and minimum size in device-independent pixels
//   "close"     closes the main window
// With BREVADO_TEST_APP_FAIL=1 its entry point fails.
#include "app_entry.h"

#include <QEvent>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <unistd.h>

namespace {

void report(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray stateName(Qt::WindowStates state)
{
    return state & Qt::WindowMinimized ? "minimized" : "normal";
}

// Watches the main window and carries out the commands from standard input.
class Probe : public QObject
{
public:
    explicit Probe(QWidget *window)
        : QObject(window), m_window(window), m_input(STDIN_FILENO, QSocketNotifier::Read, this)
    {
        window->installEventFilter(this);
        connect(&m_input, &QSocketNotifier::activated, this, &Probe::readCommand);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window) {
            if (event->type() == QEvent::Show)
                report("shown");
            else if (event->type() == QEvent::WindowStateChange)
                report("state " + stateName(m_window->windowState()));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void readCommand()
    {
        char buffer[256];
        const ssize_t size = ::read(STDIN_FILENO, buffer, sizeof(buffer));
        if (size <= 0) {
            m_input.setEnabled(false);
            return;
        }
        for (const QByteArray &command : QByteArray(buffer, size).split('\n')) {
            if (command == "minimize") {
                m_window->setWindowState(m_window->windowState() | Qt::WindowMinimized);
            } else if (command == "geometry") {
                const QRect frame = m_window->frameGeometry();
                report(QStringLiteral("geometry %1,%2 %3x%4 minimum %5x%6 ratio %7")
                           .arg(frame.x())
                           .arg(frame.y())
                           .arg(m_window->width())
                           .arg(m_window->height())
                           .arg(m_window->minimumWidth())
                           .arg(m_window->minimumHeight())
                           .arg(m_window->devicePixelRatioF())
                           .toUtf8());
            } else if (command == "close") {
                m_window->close();
            }
        }
    }

    QWidget *m_window;
    QSocketNotifier m_input;
};

} // namespace

bool brevado_app_start(QWidget *content, int argc, const char *const *argv)
{
    report("args " + QByteArray::number(argc));
    for (int i = 0; i < argc; ++i)
        report("arg " + QByteArray(argv[i]).toHex());
    QWidget *window = content->window();
    report("started title=" + window->windowTitle().toUtf8() + " visible=" + (window->isVisible() ? "1" : "0"));
    if (qgetenv("BREVADO_TEST_APP_FAIL") == "1")
        return false;
    new Probe(window);
    return true;
}
