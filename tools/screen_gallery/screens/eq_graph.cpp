// The EQ graph: a ten-band graphic equaliser with both cuts, idle; one band being dragged; a
// cut being dragged with the other cut off; and a graph without bands.

#include "gallery.h"
#include "ui/theme_text.h"
#include "ui/widgets/eq_graph.h"
#include "ui/widgets/pane.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QList<EqBand> tenBands()
{
    const QList<std::pair<double, double>> shape{{31, 3},   {62, 4.5},   {125, 2},  {250, -1.5}, {500, -3},
                                                 {1000, 0}, {2000, 2.5}, {4000, 4}, {8000, 1.5}, {16000, -2}};
    QList<EqBand> bands;
    for (const auto &[hz, gain] : shape)
        bands.append({QStringLiteral("root\\app\\geq\\b%1").arg(hz), hz, gain, -12, 12});
    return bands;
}

EqCut cut(const QString &name, double hz, double slope)
{
    return {QStringLiteral("root\\app\\geq\\") + name, hz, 20, 20000, slope};
}

// Presses on `at` and moves by `by`, as a drag under way.
void dragFrom(EqGraph *graph, QPointF at, QPointF by)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, graph->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(graph, &press);
    const QPointF to = at + by;
    QMouseEvent move(QEvent::MouseMove, to, graph->mapToGlobal(to), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(graph, &move);
}

// A graph that takes back every value it sends, as the block editor's card does.
EqGraph *liveGraph(QList<EqBand> bands, std::optional<EqCut> low, std::optional<EqCut> high)
{
    auto *graph = new EqGraph;
    graph->setCurve(bands, low, high);
    QObject::connect(graph, &EqGraph::bandChanged, graph, [graph](const EqBand &band, double gain) {
        QList<EqBand> bands = graph->bands();
        for (EqBand &own : bands)
            if (own.path == band.path)
                own.gain = gain;
        graph->setCurve(bands, std::nullopt, std::nullopt);
    });
    return graph;
}

QWidget *captioned(const QString &caption, QWidget *graph)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(16, 12, 16, 12);
    auto *title = new QLabel(caption);
    applyTextStyle(title, TextStyles::titleSmall);
    column->addWidget(title);
    column->addWidget(graph);
    return new Pane(box);
}

struct Graphs
{
    EqGraph *idle;
    EqGraph *bandDrag;
    EqGraph *cutDrag;
};

Graphs showGraphs(GalleryScene &scene)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    Graphs graphs{new EqGraph, liveGraph(tenBands(), std::nullopt, std::nullopt), new EqGraph};
    graphs.idle->setCurve(tenBands(), cut(QStringLiteral("lo_cut"), 60, 12), cut(QStringLiteral("hi_cut"), 12000, 24));
    graphs.cutDrag->setCurve(tenBands(), cut(QStringLiteral("lo_cut"), 120, 18),
                             cut(QStringLiteral("hi_cut"), 9000, 0));
    column->addWidget(captioned(QStringLiteral("Idle, both cuts on"), graphs.idle));
    column->addWidget(captioned(QStringLiteral("Dragging the 4 kHz band"), graphs.bandDrag));
    column->addWidget(captioned(QStringLiteral("Dragging the low cut; the high cut off"), graphs.cutDrag));
    auto *empty = new EqGraph;
    empty->setCurve({}, cut(QStringLiteral("lo_cut"), 80, 0), std::nullopt);
    column->addWidget(captioned(QStringLiteral("No bands"), empty));
    column->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    scene.show(scroll);
    return graphs;
}

const GalleryEntry eqGraph{{
    .name = QStringLiteral("eq-graph"),
    .sizes = {{1280, 1100}, {420, 1100}},
    .build =
        [](GalleryScene &scene) {
            const Graphs graphs = showGraphs(scene);
            const EqBand band = graphs.bandDrag->bands()[7];
            dragFrom(graphs.bandDrag, graphs.bandDrag->bandPoint(band), QPointF(0, -30));
            const EqCut low = cut(QStringLiteral("lo_cut"), 120, 18);
            dragFrom(graphs.cutDrag, graphs.cutDrag->cutPoint(low), QPointF(0, 0));
            GalleryScene::settle();
        },
}};

} // namespace
