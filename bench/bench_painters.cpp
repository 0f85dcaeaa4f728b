#include "data/sample_data.h"
#include "ui/hardware/hardware_views.h"
#include "ui/hardware/knob.h"
#include "ui/widgets/arc_knob.h"
#include "ui/widgets/eq_graph.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

// One frame of the amplifier picture with its five gold knobs, at 1x: the heaviest hardware view.
static void ampWithKnobsFrame(benchmark::State &state)
{
    QImage frame(320, 224, QImage::Format_ARGB32_Premultiplied);
    bool on = false;
    double percent = 0;
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        detail::AmpPainter(on).paint(painter, {320, 224});
        for (int i = 0; i < 5; ++i) {
            painter.save();
            painter.translate(18 + 57 * i + 2, 126);
            KnobPainter(percent, 13, KnobStyle::gold, std::nullopt).paint(painter, {42, 42});
            painter.restore();
        }
        painter.end();
        on = !on;
        percent = percent >= 100 ? 0 : percent + 1;
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(ampWithKnobsFrame)->Unit(benchmark::kMicrosecond);

// One frame of a four-knob pedal.
static void pedalWithKnobsFrame(benchmark::State &state)
{
    QImage frame(200, 322, QImage::Format_ARGB32_Premultiplied);
    Block block;
    block.face = 0xFFB23A2E;
    block.params.resize(4);
    double percent = 0;
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        detail::PedalPainter(block, true, 0).paint(painter, {200, 322});
        for (QPointF centre : {QPointF(58, 55), QPointF(142, 55), QPointF(58, 127), QPointF(142, 127)}) {
            painter.save();
            painter.translate(centre - QPointF(24, 24));
            KnobPainter(percent, 16, KnobStyle::aluminum, 0xFF4A4A47).paint(painter, {48, 48});
            painter.restore();
        }
        painter.end();
        percent = percent >= 100 ? 0 : percent + 1;
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(pedalWithKnobsFrame)->Unit(benchmark::kMicrosecond);

// One frame of an arc knob being dragged (the value and its glow change every frame).
static void arcKnobFrame(benchmark::State &state)
{
    const int size = int(state.range(0));
    QImage frame(size, size, QImage::Format_ARGB32_Premultiplied);
    double value = 0;
    for (auto _ : state) {
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        detail::ArcKnobPainter(value, false, true, 0xFF2B2D31).paint(painter, QSizeF(size, size));
        painter.end();
        value = value >= 1 ? 0 : value + 0.01;
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(arcKnobFrame)->Arg(56)->Arg(72)->Unit(benchmark::kMicrosecond);

// One frame of the whole amplifier view while a knob turns: the picture, its five knobs, the
// effect display and the logo, every part repainted.
static void ampViewFrame(benchmark::State &state)
{
    Block amp;
    for (const Block &block : buildBlocks())
        if (block.kind == BlockKind::amp)
            amp = block;
    while (amp.params.size() < 5)
        amp.params.append(amp.params.constFirst());
    HardwareView view(
        amp, [](int, double) {}, [] {});
    view.resize(320, 224);
    view.ensurePolished();
    QImage frame(320, 224, QImage::Format_ARGB32_Premultiplied);
    double value = amp.params[0].min;
    for (auto _ : state) {
        amp.params[0].value = value;
        view.setBlock(amp);
        frame.fill(Qt::transparent);
        view.render(&frame);
        value = value >= amp.params[0].max ? amp.params[0].min : value + (amp.params[0].max - amp.params[0].min) / 100;
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(ampViewFrame)->Unit(benchmark::kMicrosecond);

// One frame of the equaliser graph while a band is dragged (600 x 220, five bands and both cuts):
// the grid and its labels stay, the curve and the handles move.
static void eqGraphFrame(benchmark::State &state)
{
    const QList<double> centres{100, 400, 1000, 3000, 8000};
    QList<EqBand> bands;
    for (int i = 0; i < centres.size(); ++i)
        bands.append(EqBand{QStringLiteral("root\\app\\eq\\band%1").arg(i + 1), centres[i], 0, -12, 12});
    const EqCut low{QStringLiteral("root\\app\\eq\\lowcut"), 80, 20, 500, 12};
    const EqCut high{QStringLiteral("root\\app\\eq\\highcut"), 12000, 2000, 20000, 12};
    const detail::EqPainter::Colours colours{0xFF5A5E66, 0xFF9AA0A8, 0xFFFFC266};
    QImage frame(600, 220, QImage::Format_ARGB32_Premultiplied);
    double gain = -12;
    for (auto _ : state) {
        bands[2].gain = gain;
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        detail::EqPainter(bands, low, high, 12, bands[2].path, colours).paint(painter, QSizeF(600, 220));
        painter.end();
        gain = gain >= 12 ? -12 : gain + 0.1;
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(eqGraphFrame)->Unit(benchmark::kMicrosecond);
