// Library transfers over a line as fast as the pedal's USB serial cable: the simulated pedal
// program at 115,200 baud 8N1 (11,520 bytes a second), a 1 MiB file uploaded into a slot (written
// and read back) and downloaded again. Figures: wire utilisation (bytes on the wire a second over
// 11,520), payload throughput and protocol overhead (wire bytes per file byte). About ten minutes.

#include "bench_support.h"
#include "services/net_transport_io.h"
#include "services/quintavellor_usb/quintavellor_service.h"

#include <benchmark/benchmark.h>

namespace {

using namespace bench;

constexpr int kBaud = 115'200;
constexpr double kLineBytesPerSecond = kBaud / 10.0;
constexpr qsizetype kFileBytes = 1 << 20;
const QString kZramps = QStringLiteral("root\\zramp_list");

// The pedal_sim program at the cable's speed, and a session with it whose poll never runs.
class PacedPedal
{
public:
    ~PacedPedal()
    {
        if (session)
            session->dispose();
        runFor(50);
    }

    bool open()
    {
        qputenv("BREVADO_TEST_MODE", "1");
        const std::optional<quint16> port = m_program.start({QStringLiteral("--baud"), QString::number(kBaud)});
        if (!port)
            return false;
        const std::optional<std::shared_ptr<ZarvoTransport>> tcp = wait(openTcp(QStringLiteral("127.0.0.1"), *port));
        if (!tcp)
            return false;
        link = std::make_shared<CountingLink>(*tcp);
        DeviceInfo info;
        info.model = QStringLiteral("Quintavellor PRO");
        info.firmware = QStringLiteral("2.6.0");
        session =
            std::make_unique<QuintavellorUsbService>(std::make_unique<ZarvoClient>(link, 35'000), info,
                                                     std::numeric_limits<int>::max(), std::nullopt, Transport::usb);
        session->log = [](const QString &) {};
        return wait(session->fetchSnapshot(), 120'000).has_value();
    }

    std::shared_ptr<CountingLink> link;
    std::unique_ptr<QuintavellorUsbService> session;

private:
    SimProgram m_program;
};

// The figures of one transfer, named after it.
void report(benchmark::State &state, const std::string &transfer, qint64 wireBytes, double seconds)
{
    state.counters[transfer + "_seconds"] = seconds;
    state.counters[transfer + "_wire_utilisation"] = double(wireBytes) / seconds / kLineBytesPerSecond;
    state.counters[transfer + "_payload_KiB_per_s"] = double(kFileBytes) / 1024.0 / seconds;
    state.counters[transfer + "_wire_bytes_per_file_byte"] = double(wireBytes) / double(kFileBytes);
}

QByteArray benchFile()
{
    QByteArray file(kFileBytes, '\0');
    for (qsizetype i = 0; i < file.size(); ++i)
        file[i] = char((i * 131 + 7) % 251 + 1);
    file.replace(0, 6, "ZRAMP\x01");
    return file;
}

} // namespace

// The file goes into the first empty slot of the amp-model files (1 MiB slots), then comes back.
static void libraryTransferAt115200(benchmark::State &state)
{
    for (auto _ : state) {
        PacedPedal pedal;
        if (!pedal.open()) {
            state.SkipWithError("pedal_sim did not answer");
            return;
        }
        const QByteArray file = benchFile();
        qint64 before = pedal.link->bytes;
        QElapsedTimer took;
        took.start();
        if (!wait(pedal.session->upload(QStringLiteral("Bench.zramp"), LibraryKind::zramps, file, {}), 1'200'000)) {
            state.SkipWithError("the upload failed");
            return;
        }
        report(state, "upload", pedal.link->bytes - before, double(took.nsecsElapsed()) / 1e9);

        before = pedal.link->bytes;
        took.restart();
        const std::optional<PedalFile> back =
            wait(pedal.session->downloadByName(LibraryKind::zramps, QStringLiteral("Bench")), 1'200'000);
        if (!back || back->bytes != file) {
            state.SkipWithError("the download failed or differs");
            return;
        }
        report(state, "download", pedal.link->bytes - before, double(took.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(libraryTransferAt115200)->Iterations(1)->Unit(benchmark::kSecond);
