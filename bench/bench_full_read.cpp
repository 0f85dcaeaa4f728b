// The live session's periodic full read of a large tree: the longest stretch during which the
// event loop does not turn while the session reads, merges and compares 5,000 nodes under
// root\app. The pedal is the pedal_sim program in its own process, so that building its replies
// costs the session's loop nothing. One run covers three full reads, 20 s apart: the first and
// the third merge into the session's copy, the second (the copy being 30 s old) reads it anew
// and compares old and new trees. About 65 s.

#include "bench_support.h"
#include "services/json.h"
#include "services/net_transport_io.h"
#include "services/quintavellor_usb/quintavellor_service.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <array>
#include <vector>

namespace {

using namespace bench;

constexpr qsizetype kAppNodes = 5000;
const QString kApp = QStringLiteral("root\\app");
const QString kFullRead = QStringLiteral("periodic full read");

bool isUnder(const std::string &path, const std::string &folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '\\';
}

// The parameters of one bank: the kinds an effect block offers, values spread by `n`.
std::vector<std::pair<std::string, Json>> bankParameters(int n)
{
    const double fraction = double(n % 97) / 97.0;
    return {
        {"gain",
         {{"value", fraction},
          {"def", 0.5},
          {"type", "pfloat"},
          {"min", 0.0},
          {"max", 1.0},
          {"style", "vname: Gain " + std::to_string(n) + "; vmin: -12; vmax: 12; vdef: 0"},
          {"unit", "dB"}}},
        {"time",
         {{"value", 20.0 + n % 1980},
          {"def", 400.0},
          {"type", "float"},
          {"desc", "Time"},
          {"unit", "ms"},
          {"min", 20.0},
          {"max", 2000.0},
          {"dec", 0}}},
        {"mode",
         {{"value", std::array{"Room", "Hall", "Plate", "Spring"}[n % 4]},
          {"def", "Hall"},
          {"type", "enum"},
          {"desc", "Mode"},
          {"options", {"Room", "Hall", "Plate", "Spring"}}}},
        {"on_off",
         {{"value", n % 2 ? "ON" : "OFF"},
          {"def", "OFF"},
          {"type", "enum"},
          {"desc", "On"},
          {"options", {"OFF", "ON"}}}},
        {"shape",
         {{"value", double(n % 3) / 2.0},
          {"def", 0.0},
          {"type", "pfloat"},
          {"min", 0.0},
          {"max", 1.0},
          {"style", R"(vname: Shape; vmin: 0; vmax: 2; vtype: ["Soft","Medium","Hard"])"}}},
        {"mix",
         {{"value", 1.0 - fraction},
          {"def", 0.5},
          {"type", "float"},
          {"desc", "Mix"},
          {"min", 0.0},
          {"max", 1.0},
          {"dec", 2},
          {"link", true}}},
        {"level",
         {{"value", -6.0 + n % 13},
          {"def", 0.0},
          {"type", "float"},
          {"desc", "Level"},
          {"unit", "dB"},
          {"min", -24.0},
          {"max", 12.0},
          {"dec", 1}}},
        {"_load",
         {{"value", n % 100}, {"type", "float"}, {"desc", "DSP load"}, {"min", 0}, {"max", 100}, {"readonly", true}}},
    };
}

// The realistic pedal with banks of parameters (a folder and eight parameters each) added after
// each effect block's own nodes until root\app holds `count` nodes.
Json largeFixture(qsizetype count)
{
    QFile file(QStringLiteral(BREVADO_PEDAL_FIXTURE));
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    Json fixture = json::parse(file.readAll());
    const Json &nodes = fixture["nodes"];
    const std::string app = json::toStd(kApp);
    std::vector<std::string> blocks;
    qsizetype appNodes = 0;
    for (const auto &[path, meta] : nodes.items()) {
        appNodes += path == app || isUnder(path, app) ? 1 : 0;
        if (isUnder(path, app) && meta.value("item_type", Json()) == Json("block"))
            blocks.push_back(path);
    }
    const qsizetype bankSize = 9;
    const qsizetype banksPerBlock =
        (count - appNodes + qsizetype(blocks.size()) * bankSize - 1) / (qsizetype(blocks.size()) * bankSize);
    qsizetype missing = count - appNodes;
    int n = 0;
    Json grown = Json::object();
    std::string openBlock;
    const auto addBanks = [&] {
        for (qsizetype bank = 0; bank < banksPerBlock && missing > 0; ++bank, ++n) {
            const std::string folder = openBlock + "\\bank" + std::to_string(bank);
            grown[folder] = {{"value", nullptr}, {"desc", "Bank " + std::to_string(bank + 1)}};
            --missing;
            for (auto &[name, meta] : bankParameters(n)) {
                if (missing-- <= 0)
                    break;
                grown[folder + "\\" + name] = std::move(meta);
            }
        }
        openBlock.clear();
    };
    for (const auto &[path, meta] : nodes.items()) {
        if (!openBlock.empty() && !isUnder(path, openBlock))
            addBanks();
        grown[path] = meta;
        if (std::find(blocks.begin(), blocks.end(), path) != blocks.end())
            openBlock = path;
    }
    if (!openBlock.empty())
        addBanks();
    fixture["nodes"] = std::move(grown);
    return fixture;
}

} // namespace

// Counters: the longest event-loop gap during each kind of full read, the longest of all, and
// how long a full read takes from its start to the end of its comparison.
static void fullReadOfLargeTree(benchmark::State &state)
{
    for (auto _ : state) {
        qputenv("BREVADO_TEST_MODE", "1");
        QTemporaryDir dir;
        const QString fixtureFile = dir.filePath(QStringLiteral("large_pedal.json"));
        QFile out(fixtureFile);
        const Json fixture = largeFixture(kAppNodes);
        if (fixture.is_null() || !out.open(QIODevice::WriteOnly)) {
            state.SkipWithError("the fixture could not be written");
            return;
        }
        out.write(QByteArray::fromStdString(fixture.dump()));
        out.close();

        SimProgram program;
        const std::optional<quint16> port = program.start({QStringLiteral("--tree"), fixtureFile});
        const std::optional<std::shared_ptr<ZarvoTransport>> tcp =
            port ? wait(openTcp(QStringLiteral("127.0.0.1"), *port)) : std::nullopt;
        if (!tcp) {
            state.SkipWithError("pedal_sim did not answer");
            return;
        }
        DeviceInfo info;
        info.model = QStringLiteral("Quintavellor PRO");
        info.firmware = QStringLiteral("2.5.3");
        QuintavellorUsbService session(std::make_unique<ZarvoClient>(*tcp, 35'000), info,
                                       QuintavellorUsbService::pollIntervalMs, std::nullopt, Transport::wifi);
        int reads = 0;
        bool reading = false;
        QElapsedTimer clock;
        clock.start();
        qint64 readStartedNs = 0;
        session.log = [&](const QString &line) {
            if (line != kFullRead)
                return;
            ++reads;
            reading = true;
            readStartedNs = clock.nsecsElapsed();
        };
        if (!wait(session.fetchSnapshot(), 60'000)) {
            state.SkipWithError("the first read failed");
            return;
        }
        const qsizetype treeNodes = session._tree.nodes().size();

        // A timer as fast as the loop can turn: the time between two of its ticks is a gap.
        std::array<double, 3> maxGapMs{};
        std::array<double, 3> readMs{};
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        qint64 lastNs = clock.nsecsElapsed();
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (reading && reads <= 3) {
                double &gap = maxGapMs[size_t(reads - 1)];
                gap = std::max(gap, double(now - lastNs) / 1e6);
                if (!session.busy) {
                    reading = false;
                    readMs[size_t(reads - 1)] = double(now - readStartedNs) / 1e6;
                }
            }
            lastNs = now;
        });
        heartbeat.start(1);
        if (!runUntil([&] { return reads >= 3 && !reading; }, 90'000) || session.failed) {
            state.SkipWithError("the full reads did not finish");
            return;
        }
        session.dispose();
        runFor(50);
        state.counters["app_nodes"] = double(treeNodes);
        state.counters["merge_max_gap_ms"] = std::max(maxGapMs[0], maxGapMs[2]);
        state.counters["reread_max_gap_ms"] = maxGapMs[1];
        state.counters["max_gap_ms"] = *std::max_element(maxGapMs.begin(), maxGapMs.end());
        state.counters["merge_read_ms"] = std::max(readMs[0], readMs[2]);
        state.counters["reread_ms"] = readMs[1];
    }
}
BENCHMARK(fullReadOfLargeTree)->Iterations(1)->Unit(benchmark::kSecond);
