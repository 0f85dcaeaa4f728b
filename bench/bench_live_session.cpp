// The live session against the simulated pedal over TCP on 127.0.0.1, with the poll running:
// how soon a knob change reaches the pedal, how many writes a fast-turned knob costs, what the
// link carries while nothing is edited, and how well a full backup fills a serial line.

#include "bench_support.h"
#include "pedal_sim/pedal_engine.h"
#include "pedal_sim/tcp_front.h"
#include "services/net_transport_io.h"
#include "services/quintavellor_usb/library_transfer.h"
#include "services/quintavellor_usb/quintavellor_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

using namespace bench;

constexpr qint64 kAmp = 3; // block index of the amp in the simulated pedal's chain
const QString kGainWrite = QStringLiteral("write root\\app\\amp\\gain:");
const QString kGainPath = QStringLiteral("root\\app\\amp\\gain");

// The simulated pedal on a free port and a live session with it, first read done, poll running.
class LivePedal
{
public:
    LivePedal()
    {
        // The diagnostics log stays silent: nothing goes to the user's documents.
        qputenv("BREVADO_TEST_MODE", "1");
    }

    ~LivePedal()
    {
        if (session)
            session->dispose();
        runFor(50);
    }

    // `baud` paces the simulated pedal's line (8N1); 0 leaves it unpaced.
    bool open(int baud = 0)
    {
        front.setBaud(baud);
        if (!front.listen(QHostAddress::LocalHost, 0))
            return false;
        const std::optional<std::shared_ptr<ZarvoTransport>> tcp =
            wait(openTcp(QStringLiteral("127.0.0.1"), front.port()));
        if (!tcp)
            return false;
        link = std::make_shared<CountingLink>(*tcp);
        DeviceInfo info;
        info.model = QStringLiteral("Quintavellor PRO");
        info.firmware = QStringLiteral("2.5.3");
        session = std::make_unique<QuintavellorUsbService>(std::make_unique<ZarvoClient>(link, 35'000), info,
                                                           QuintavellorUsbService::pollIntervalMs, std::nullopt,
                                                           Transport::wifi);
        session->log = [](const QString &) {};
        QObject::connect(session.get(), &DeviceService::events, &context, [this](DeviceEventPtr event) {
            if (dynamic_cast<const LiveSnapshot *>(event.get()))
                ++snapshots;
        });
        return wait(session->fetchSnapshot()).has_value();
    }

    // No write waits or runs.
    bool writesDone() const { return session->pendingWrites.empty() && !session->writeTimer && !session->busy; }

    pedalsim::PedalEngine engine{pedalsim::PedalTree::fromFile(QStringLiteral(BREVADO_PEDAL_FIXTURE))};
    pedalsim::TcpFront front{&engine};
    std::shared_ptr<CountingLink> link;
    std::unique_ptr<QuintavellorUsbService> session;
    QObject context;
    qint64 snapshots = 0;
};

} // namespace

// (a) From setParam to the write's arrival at the pedal, 500 single changes at random moments of
// the poll's cycle. The 40 ms gathering delay is the floor.
static void liveSetParamToPedal(benchmark::State &state)
{
    for (auto _ : state) {
        LivePedal pedal;
        if (!pedal.open()) {
            state.SkipWithError("the simulated pedal did not answer");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        qint64 arrivedNs = -1;
        QObject::connect(&pedal.engine, &pedalsim::PedalEngine::commandReceived, &pedal.context,
                         [&](const QString &command) {
                             if (command.startsWith(kGainWrite))
                                 arrivedNs = clock.nsecsElapsed();
                         });
        QList<double> latencies;
        for (int i = 0; i < 500; ++i) {
            runFor(QRandomGenerator::global()->bounded(120));
            arrivedNs = -1;
            const qint64 snapshots = pedal.snapshots;
            const qint64 sentNs = clock.nsecsElapsed();
            pedal.session->setParam(kAmp, 0, i % 2 ? 3.0 : 7.0);
            if (!runUntil([&] { return arrivedNs >= 0 && pedal.snapshots > snapshots; })) {
                state.SkipWithError("a write did not arrive");
                return;
            }
            latencies << double(arrivedNs - sentNs) / 1e6;
        }
        state.counters["p50_ms"] = percentile(latencies, 0.50);
        state.counters["p95_ms"] = percentile(latencies, 0.95);
        state.counters["max_ms"] = percentile(latencies, 1.0);
    }
}
BENCHMARK(liveSetParamToPedal)->Iterations(1)->Unit(benchmark::kSecond);

// (b) One knob turned through 1,000 values within one second: writes on the wire, and whether the
// pedal and the session end on the last value.
static void liveKnobTurnedQuickly(benchmark::State &state)
{
    for (auto _ : state) {
        LivePedal pedal;
        if (!pedal.open()) {
            state.SkipWithError("the simulated pedal did not answer");
            return;
        }
        qint64 writes = 0;
        QObject::connect(&pedal.engine, &pedalsim::PedalEngine::commandReceived, &pedal.context,
                         [&](const QString &command) { writes += command.startsWith(kGainWrite) ? 1 : 0; });
        QElapsedTimer turning;
        turning.start();
        for (int i = 0; i < 1000; ++i) {
            while (turning.elapsed() < i)
                QCoreApplication::processEvents();
            pedal.session->setParam(kAmp, 0, (i + 1) / 100.0);
        }
        const double turnedMs = double(turning.nsecsElapsed()) / 1e6;
        runUntil([&] { return pedal.writesDone(); });
        const Json last(1.0);
        const ZarvoNode *shown = pedal.session->_tree.node(kGainPath);
        const bool confirmed = json::sameText(pedal.engine.tree().value(kGainPath), last) && shown
                               && json::sameText(shown->value().value_or(Json()), last);
        state.counters["changes"] = 1000;
        state.counters["turned_ms"] = turnedMs;
        state.counters["writes"] = double(writes);
        state.counters["last_confirmed"] = confirmed ? 1 : 0;
    }
}
BENCHMARK(liveKnobTurnedQuickly)->Iterations(1)->Unit(benchmark::kSecond);

// (c) What the link carries per second while nothing is edited, over 20 s (one periodic full
// read), with a screen watching the meters and without.
static void liveIdleTraffic(benchmark::State &state)
{
    const bool meters = state.range(0) != 0;
    for (auto _ : state) {
        LivePedal pedal;
        if (!pedal.open()) {
            state.SkipWithError("the simulated pedal did not answer");
            return;
        }
        QObject watcher;
        if (meters)
            QObject::connect(&pedal.session->levels(), &ObservableBase::changed, &watcher, [] {});
        runFor(1000);
        const qint64 bytes = pedal.link->bytes;
        const qint64 commands = pedal.link->commands;
        const qint64 windowMs = 20'000;
        runFor(windowMs);
        state.counters["bytes_per_s"] = double(pedal.link->bytes - bytes) * 1000 / double(windowMs);
        state.counters["commands_per_s"] = double(pedal.link->commands - commands) * 1000 / double(windowMs);
    }
}
BENCHMARK(liveIdleTraffic)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

// (d) A full backup of the simulated pedal on a 115,200 baud line: the share of the run during
// which the line carries bytes, and from it the time a pedal with every slot full would take.
static void liveFullBackupOnSerialLine(benchmark::State &state)
{
    constexpr int baud = 115'200;
    constexpr double bitsPerByte = 10; // 8N1
    for (auto _ : state) {
        LivePedal pedal;
        if (!pedal.open(baud)) {
            state.SkipWithError("the simulated pedal did not answer");
            return;
        }
        runUntil([&] { return pedal.writesDone(); });
        const qint64 bytes = pedal.link->bytes;
        QElapsedTimer running;
        running.start();
        const std::optional<BackupResult> backup = wait(pedal.session->fullBackup({}), 600'000);
        const double seconds = double(running.nsecsElapsed()) / 1e9;
        if (!backup || !backup->failed.isEmpty()) {
            state.SkipWithError("the backup did not finish");
            return;
        }
        const double wireBytes = double(pedal.link->bytes - bytes);
        const double utilisation = wireBytes * bitsPerByte / baud / seconds;

        // Every slot of every list read in full, each round trip costing what the measured ones
        // cost per file byte plus their fixed part.
        const double perRoundTrip =
            double(pedal.link->chunkReadBytes - 2 * pedal.link->chunkPayloadBytes) / double(pedal.link->chunkReads);
        double fullWireBytes = wireBytes - double(pedal.link->chunkReadBytes);
        for (const ZarvoNode &list : pedal.session->listNodes) {
            const qint64 size = pedal_content::integerMember(list.meta(), "size").value_or(0);
            const qint64 chunk = pedal_content::integerMember(list.meta(), "chunk").value_or(size);
            const qint64 slotCount = pedal.session->lists.value(list.path() + QStringLiteral("#slots")).size();
            if (size > 0 && chunk > 0)
                fullWireBytes +=
                    double(slotCount) * double((size + chunk - 1) / chunk) * (2.0 * double(chunk) + perRoundTrip);
        }
        state.counters["backup_s"] = seconds;
        state.counters["wire_bytes"] = wireBytes;
        state.counters["utilisation"] = utilisation;
        state.counters["full_pedal_min"] = fullWireBytes * bitsPerByte / baud / utilisation / 60;
    }
}
BENCHMARK(liveFullBackupOnSerialLine)->Iterations(1)->Unit(benchmark::kSecond);
