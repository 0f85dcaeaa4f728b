// The real pedal's amp editor on screen while its gain knob is stepped 60 times a second, the
// session writing each step to the simulated pedal in-process over TCP on 127.0.0.1: how long
// the screen thread goes without turning its event loop, and how long each painted frame takes.

#include "app_state.h"
#include "bench_support.h"
#include "pedal_sim/pedal_engine.h"
#include "pedal_sim/tcp_front.h"
#include "services/net_transport_io.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_scope.h"
#include "ui/play/usb_block_editor.h"
#include "ui/widgets/arc_knob.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

using namespace bench;

const QString kAmpPath = QStringLiteral("root\\app\\amp");
const QString kGainPath = QStringLiteral("root\\app\\amp\\gain");
const QString kGainWrite = QStringLiteral("write root\\app\\amp\\gain:");

// Finds nothing by itself; connects the simulated pedal listening on `port`.
class SimulatedPedalFinder final : public DeviceManager
{
public:
    explicit SimulatedPedalFinder(quint16 port) : m_port(port) { }

    Observable<QList<DeviceInfo>> &found() override { return m_found; }
    Observable<bool> &scanning() override { return m_scanning; }
    Observable<std::optional<AppRelease>> &appUpdate() override { return m_appUpdate; }
    void startScan() override { }
    QCoro::Task<DeviceServicePtr> connect(DeviceInfo device, Transport transport) override
    {
        const std::shared_ptr<ZarvoTransport> link = co_await openTcp(QStringLiteral("127.0.0.1"), m_port);
        co_return makeServicePtr<DeviceService>(
            new QuintavellorUsbService(std::make_unique<ZarvoClient>(link, 35'000), std::move(device),
                                       QuintavellorUsbService::pollIntervalFor(transport), std::nullopt, transport));
    }
    void dispose() override { }

private:
    quint16 m_port;
    Observable<QList<DeviceInfo>> m_found;
    Observable<bool> m_scanning{false};
    Observable<std::optional<AppRelease>> m_appUpdate;
};

// The top-level window: times each frame it paints (the repaint of every dirty widget below it
// and the flush to the screen).
class FrameWindow final : public QWidget
{
public:
    QList<double> framesMs;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::UpdateRequest)
            return QWidget::event(event);
        QElapsedTimer painting;
        painting.start();
        const bool handled = QWidget::event(event);
        framesMs << double(painting.nsecsElapsed()) / 1e6;
        return handled;
    }
};

qint64 countAbove(const QList<double> &values, double limit)
{
    return std::count_if(values.cbegin(), values.cend(), [limit](double value) { return value > limit; });
}

} // namespace

// The gain knob of the amp's editor stepped 60 times a second for the given milliseconds, a step
// up or down by one notch, turning back every 50 steps. A 1 ms timer notes each gap between its
// runs: the longest time the event loop was held.
static void knobStepsKeepFramesShort(benchmark::State &state)
{
    const qint64 runMs = state.range(0);
    constexpr double stepsPerSecond = 60;
    constexpr double longFrameMs = 50;
    qputenv("BREVADO_TEST_MODE", "1");
    for (auto _ : state) {
        pedalsim::PedalEngine engine{pedalsim::PedalTree::fromFile(QStringLiteral(BREVADO_PEDAL_FIXTURE))};
        pedalsim::TcpFront front{&engine};
        if (!front.listen(QHostAddress::LocalHost, 0)) {
            state.SkipWithError("the simulated pedal did not listen");
            return;
        }
        AppState app(new SimulatedPedalFinder(front.port()));
        app.log = [](const QString &) {};
        DeviceInfo info;
        info.key = QStringLiteral("QVP-24-0042-7F3A");
        info.model = QStringLiteral("Quintavellor PRO");
        info.firmware = QStringLiteral("2.5.3");
        info.transports = {Transport::wifi};
        info.live = true;
        const std::optional<DeviceSessionPtr> session = wait(app.connect(info));
        if (!session || !*session || !(*session)->pedal()) {
            state.SkipWithError("the simulated pedal did not connect");
            return;
        }
        // The amp selected, so that the poll reads it every time, as when the user edits it.
        for (qsizetype i = 0; i < app.blocks().size(); ++i) {
            if (app.blocks().at(i).nodePath == kAmpPath)
                app.select(i);
        }

        {
            FrameWindow window;
            auto *scope = new AppScope(&app, &window);
            auto *layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(scope);
            auto *editor = new UsbBlockEditor((*session)->pedal(), kAmpPath, false);
            scope->layout()->addWidget(editor);
            window.resize(900, 1400);
            window.show();
            auto *gain = editor->findChild<ArcKnob *>(kGainPath);
            if (!gain || !runUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); })) {
                state.SkipWithError("the amp's editor did not show its gain knob");
                return;
            }
            runFor(500);

            qint64 writes = 0;
            QObject::connect(&engine, &pedalsim::PedalEngine::commandReceived, &window,
                             [&](const QString &command) { writes += command.startsWith(kGainWrite) ? 1 : 0; });
            window.framesMs.clear();
            QList<double> gapsMs;
            qint64 steps = 0;
            QElapsedTimer running;
            running.start();
            qint64 lastNs = 0;
            QTimer heartbeat;
            heartbeat.setTimerType(Qt::PreciseTimer);
            QObject::connect(&heartbeat, &QTimer::timeout, &window, [&] {
                const qint64 nowNs = running.nsecsElapsed();
                gapsMs << double(nowNs - lastNs) / 1e6;
                lastNs = nowNs;
                while (double(steps) < double(nowNs) / 1e9 * stepsPerSecond) {
                    gain->stepBy((steps / 50) % 2 ? -1 : 1);
                    ++steps;
                }
            });
            heartbeat.start(1);
            runUntil([&] { return running.elapsed() >= runMs; }, runMs + 5000);
            heartbeat.stop();

            state.counters["steps"] = double(steps);
            state.counters["gain_writes"] = double(writes);
            state.counters["gap_max_ms"] = percentile(gapsMs, 1.0);
            state.counters["gap_p99_ms"] = percentile(gapsMs, 0.99);
            state.counters["gaps_over_50ms"] = double(countAbove(gapsMs, longFrameMs));
            state.counters["frames"] = double(window.framesMs.size());
            state.counters["frame_max_ms"] = percentile(window.framesMs, 1.0);
            state.counters["frame_p99_ms"] = percentile(window.framesMs, 0.99);
            state.counters["frames_over_50ms"] = double(countAbove(window.framesMs, longFrameMs));
        }
        app.dispose();
        runFor(50);
    }
}
BENCHMARK(knobStepsKeepFramesShort)->Arg(10'000)->Iterations(1)->Unit(benchmark::kSecond);
