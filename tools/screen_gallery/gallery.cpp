/*
 * Drives one application window per picture: it is built on a fake clock, given a page, settled
 * through the event loop and grabbed as an image. The fake clock moves only when advanced, whereas
 * settling waits in real time, so connecting a mock pedal needs both. Screens come from a shared
 * list that entries fill as they are constructed.
 */
#include "gallery.h"

#include "app_state.h"
#include "fake_clock.h"
#include "services/mock_device.h"
#include "ui/app_frame.h"
#include "ui/brevado_app.h"
#include "ui/shell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLayout>
#include <algorithm>

namespace {

// A local static is created on first use, so it exists for an entry constructed before main,
// whichever source file is initialized first.
QList<GalleryScreen> &registry()
{
    static QList<GalleryScreen> screens;
    return screens;
}

// The shared pointers are copied into the coroutine, so it can still store its result after a
// caller has stopped waiting. `finished` is set after a failure too, which ends the wait early.
QCoro::Task<> awaitConnection(QCoro::Task<DeviceSessionPtr> connecting, std::shared_ptr<DeviceSessionPtr> connected,
                              std::shared_ptr<bool> finished)
{
    try {
        *connected = co_await connecting;
    } catch (...) {
        // The picture shows what the state holds.
    }
    *finished = true;
}

} // namespace

// The clock is declared before the root, so it exists when the manager and the root are built on
// it. `brightness` is only recorded here; the theme comes from the appearance set beforehand.
GalleryScene::GalleryScene(QSize size, Brightness brightness, const GalleryManager &manager)
    : m_size(size),
      m_brightness(brightness),
      m_clock(std::make_unique<FakeClock>()),
      m_root(new BrevadoApp(manager ? manager(m_clock.get()) : new MockDeviceManager(m_clock.get()), m_clock.get()))
{
    m_root->setWindowTitle(QStringLiteral("Brevado gallery"));
    // The picture has the window size asked for, even where the screen would like more room.
    m_root->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    m_root->setMinimumSize(0, 0);
    m_root->resize(size);
    m_root->show();
    settle();
}

GalleryScene::~GalleryScene()
{
    // The root goes while its clock still exists; settling then carries out the deletions it left
    // queued.
    delete m_root;
    settle();
}

AppState &GalleryScene::state() const
{
    return m_root->state();
}

const Theme &GalleryScene::theme() const
{
    return m_root->frame().theme();
}

void GalleryScene::show(QWidget *page)
{
    m_root->shell().hide();
    m_root->frame().layout()->addWidget(page);
    page->show();
    m_root->resize(m_size);
    settle();
}

std::shared_ptr<DeviceSession> GalleryScene::connect(const DeviceInfo &pedal)
{
    auto connected = std::make_shared<DeviceSessionPtr>();
    auto finished = std::make_shared<bool>(false);
    awaitConnection(state().connect(pedal), connected, finished);
    // Takes the fake clock past the mock's connection delay; the coroutine then finishes while the
    // event loop runs.
    m_clock->advance(MockDeviceManager::connectDelayMs + 100);
    settleUntil([finished] { return *finished; });
    return *connected;
}

void GalleryScene::settle(int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The body runs at least once, so `settle(0)` still handles what is queued.
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // `processEvents()` leaves deferred deletions alone, so they are sent explicitly.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (elapsed.elapsed() < ms);
}

bool GalleryScene::settleUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < ms)
        settle(10);
    // Asked once more, so a condition met during the last slice counts.
    return done();
}

QImage GalleryScene::grab() const
{
    return m_root->grab().toImage();
}

GalleryEntry::GalleryEntry(GalleryScreen screen)
{
    registry().append(std::move(screen));
}

QList<GalleryScreen> GalleryEntry::all()
{
    // A copy is sorted, because the order of registration across source files is not fixed.
    QList<GalleryScreen> screens = registry();
    std::sort(screens.begin(), screens.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
    return screens;
}
