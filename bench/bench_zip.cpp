#include "services/gunzip_io.h"
#include "services/zip_store.h"

#include <benchmark/benchmark.h>

namespace {

// A preset bundle: a manifest and `count` preset files of about 4 KB (2047 fill the 2048 entries).
ZipEntries bundle(int count)
{
    ZipEntries entries;
    entries.insert(QStringLiteral("manifest.json"), R"({"format":"bundle","version":1})");
    const QByteArray preset = QByteArray(R"({"gain":0.5,"level":-3.0},)").repeated(150);
    for (int i = 0; i < count; ++i)
        entries.insert(QStringLiteral("presets/Preset %1.json").arg(i), preset);
    return entries;
}

} // namespace

static void zipStoreBundle(benchmark::State &state)
{
    const ZipEntries entries = bundle(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(zipStore(entries));
}
BENCHMARK(zipStoreBundle)->Arg(100)->Arg(2047);

static void unzipCheckedBundle(benchmark::State &state)
{
    const QByteArray zip = zipStore(bundle(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(unzipStoreChecked(zip));
    state.SetBytesProcessed(int64_t(state.iterations()) * zip.size());
}
BENCHMARK(unzipCheckedBundle)->Arg(100)->Arg(2047);

// A deflated 64 MiB entry, the largest the checked reader takes.
static void inflateLargestEntry(benchmark::State &state)
{
    const QByteArray packed = gzipSlot(QByteArray(64 << 20, 'x'));
    // The raw deflate data sits between the 10-byte gzip header and the 8-byte trailer.
    const QByteArray deflated = packed.mid(10, packed.size() - 18);
    for (auto _ : state)
        benchmark::DoNotOptimize(inflateZipBytes(deflated, 64 << 20));
    state.SetBytesProcessed(int64_t(state.iterations()) * (64 << 20));
}
BENCHMARK(inflateLargestEntry)->Unit(benchmark::kMillisecond);
