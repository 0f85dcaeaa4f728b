#include "services/backup_file_io.h"
#include "services/backup_format.h"
#include "services/preset_bundle.h"
#include "services/quintavellor_usb/preset_text.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// What reading the largest file each reader of the user's files accepts costs in memory: the
// resident set's high-water mark above where it stood, reset before each read (Linux).
namespace {

constexpr qint64 kMiB = 1024 * 1024;

qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Runs `read` once per iteration and reports its peak memory in MiB.
template<typename Read>
void measurePeak(benchmark::State &state, Read read)
{
    qint64 peak = 0;
    for (auto _ : state) {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        const qint64 before = statusKiB("VmRSS:");
        read();
        peak = std::max(peak, statusKiB("VmHWM:") - before);
    }
    state.counters["peak_MiB"] = double(peak) / 1024;
}

// `line` with "%1" numbered 0, 1, 2 …, repeated while another line fits in `bytes`.
QByteArray filled(const char *line, qint64 bytes)
{
    QByteArray text;
    for (int i = 0; text.size() + qint64(qstrlen(line)) + 8 < bytes; ++i)
        text += QByteArray(line).replace("%1", QByteArray::number(i));
    return text;
}

QByteArray settingsOf(const QByteArray &settings)
{
    return R"({"format":"brevado-backup","version":2,"settings":)" + settings + "}";
}

// A value of `bytes` JSON text that builds the most values per byte: empty lists.
QByteArray denseValue(qint64 bytes)
{
    return "[" + QByteArray("[],").repeated((bytes - 4) / 3) + "[]]";
}

// The largest backup restored: 64 MiB with the largest settings and the most preset text, the
// rest library files. `dense`: that text is what costs the most memory per byte; otherwise
// realistic settings and presets.
QByteArray largestBackup(bool dense)
{
    ZipEntries entries;
    const qint64 settingsBytes = pedal_content::maxBackupSettingsBytes - 256;
    entries.insert(pedal_content::kBackupSettings,
                   settingsOf(dense ? R"({"root\\settings\\x":)" + denseValue(settingsBytes) + "}"
                                    : "{" + filled(R"("root\\settings\\input\\gain_%1":3.0,)", settingsBytes)
                                          + R"("root\\settings\\end":0})"));
    const QByteArray preset =
        dense ? "root\\app\\x:{\"value\":" + denseValue(pedal_content::maxPresetFileBytes - 64) + "}\r\n"
              : filled("root\\app\\amp\\gain_%1:{\"value\":0.5}\r\n", 16 * 1024);
    qint64 presetBytes = 0;
    for (int slot = 1;
         slot <= pedal_content::maxBackupPresets && presetBytes + preset.size() <= pedal_content::maxBackupPresetBytes;
         ++slot) {
        entries.insert(QStringLiteral("presets/%1 - Preset.pst").arg(slot, 2, 10, QLatin1Char('0')), preset);
        presetBytes += preset.size();
    }
    qint64 total = entries.value(pedal_content::kBackupSettings).size() + presetBytes;
    for (int model = 0; total + 2 * kMiB < maxChosenFileBytes; ++model) {
        entries.insert(QStringLiteral("amps/Model %1.nam").arg(model), QByteArray(kMiB, 'w'));
        total += kMiB + 128;
    }
    return zipStore(entries);
}

// The largest preset ZIP loaded: loose presets of the largest size, as many as fit in 64 MiB.
QByteArray largestPresetZip()
{
    ZipEntries entries;
    const QByteArray preset =
        filled("root\\app\\amp\\gain_%1:{\"value\":0.5}\r\n", pedal_content::maxPresetFileBytes - 64);
    for (int i = 0; (i + 1) * (preset.size() + 128) < maxChosenFileBytes - kMiB; ++i)
        entries.insert(QStringLiteral("presets/p%1.pst").arg(i, 3, 10, QLatin1Char('0')), preset);
    return zipStore(entries);
}

} // namespace

static void peakReadChosenFile(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("largest.zip"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.resize(maxChosenFileBytes);
    file.close();
    measurePeak(state, [&path] { benchmark::DoNotOptimize(readChosenFile(path)); });
}
BENCHMARK(peakReadChosenFile)->Iterations(1)->Unit(benchmark::kMillisecond);

static void peakReadBackup(benchmark::State &state)
{
    const QByteArray backup = largestBackup(state.range(0) != 0);
    state.counters["file_MiB"] = double(backup.size()) / kMiB;
    measurePeak(state, [&backup] { benchmark::DoNotOptimize(pedal_content::readBackup(backup)); });
}
BENCHMARK(peakReadBackup)->ArgName("dense")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

static void peakReadBareSettings(benchmark::State &state)
{
    const QByteArray settings =
        settingsOf(R"({"root\\settings\\x":)" + denseValue(pedal_content::maxBackupSettingsBytes - 256) + "}");
    measurePeak(state, [&settings] { benchmark::DoNotOptimize(pedal_content::readBackup(settings)); });
}
BENCHMARK(peakReadBareSettings)->Iterations(1)->Unit(benchmark::kMillisecond);

static void peakReadPresetArchive(benchmark::State &state)
{
    const QByteArray zip = largestPresetZip();
    state.counters["file_MiB"] = double(zip.size()) / kMiB;
    measurePeak(state, [&zip] { benchmark::DoNotOptimize(pedal_content::readPresetArchive(zip)); });
}
BENCHMARK(peakReadPresetArchive)->Iterations(1)->Unit(benchmark::kMillisecond);
