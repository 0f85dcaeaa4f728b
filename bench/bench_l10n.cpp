#include "l10n/l10n.h"
#include "l10n/translation_table.h"

#include <QFile>
#include <benchmark/benchmark.h>

// A text found in the current language, filled with two arguments (the usual screen-build case).
static void trTranslated(benchmark::State &state)
{
    Language::choice().set(QStringLiteral("it"));
    for (auto _ : state)
        benchmark::DoNotOptimize(l10n::tr("Preset {0} of {1}: {2}", 12, 40, QStringLiteral("Clean")));
    Language::choice().set(std::nullopt);
}
BENCHMARK(trTranslated);

// A long key: the look-up hashes the whole text.
static void trLongKey(benchmark::State &state)
{
    Language::choice().set(QStringLiteral("de"));
    const QString key = l10n::TranslationTable::shipped().keys().at(852);
    for (auto _ : state)
        benchmark::DoNotOptimize(l10n::tr(key));
    Language::choice().set(std::nullopt);
}
BENCHMARK(trLongKey);

// A text without an entry comes back in English.
static void trMissing(benchmark::State &state)
{
    Language::choice().set(QStringLiteral("fr"));
    for (auto _ : state)
        benchmark::DoNotOptimize(l10n::tr("Not in the table {0}", 3));
    Language::choice().set(std::nullopt);
}
BENCHMARK(trMissing);

// Reading the whole table, done once at the first look-up.
static void parseTable(benchmark::State &state)
{
    l10n::TranslationTable::shipped();
    QFile file(QStringLiteral(":/l10n/translations.tsv"));
    file.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(file.readAll());
    for (auto _ : state)
        benchmark::DoNotOptimize(l10n::TranslationTable::parse(text));
}
BENCHMARK(parseTable)->Unit(benchmark::kMillisecond);
