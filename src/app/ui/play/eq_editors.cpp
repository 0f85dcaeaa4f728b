/*
 * Builds the cards of a graphic and a parametric EQ from a plan, and later moves newer plans into
 * the same widgets. The constructors append each control to a member list in building order, and
 * take() walks the new plan in that order, so the two must change together. A plan with other
 * controls is refused with false, as the card cannot add or remove widgets afterwards. Changes by
 * the user go the other way, through the actions object, which is held by reference and must
 * outlive the card.
 */
#include "ui/play/eq_editors.h"

#include "l10n/l10n.h"
#include "ui/play/block_editor_controls.h"
#include "ui/play/block_editor_group.h"
#include "ui/theme_text.h"
#include "ui/widgets/eq_graph.h"
#include "ui/widgets/equal_columns_layout.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/plain_text.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace block_editor;

namespace {

constexpr int padding = 12;

QLabel *boldTitle(const QString &text)
{
    QLabel *title = plainLabel(text);
    applyTextStyle(title, TextStyles::titleSmall.withWeight(700));
    return title;
}

// A centred wrapping row of knobs.
QWidget *knobRow(const QList<KnobPlan> &plans, BlockEditorActions &actions, QList<BlockKnob *> &knobs, int spacing)
{
    // The row has no parent until the caller puts it into a layout. Its knobs are appended to the
    // caller's list, so several rows can share one list, one row after another.
    auto *row = new QWidget;
    auto *flow = new FlowLayout(row, spacing);
    flow->setRowAlignment(Qt::AlignHCenter);
    for (const KnobPlan &plan : plans) {
        auto *knob = new BlockKnob(plan, actions);
        flow->addWidget(knob);
        knobs.append(knob);
    }
    return row;
}

QStringList pathsOf(const QList<KnobPlan> &knobs)
{
    QStringList paths;
    // The size is part of the key, so a knob that keeps its path but changes its size counts as
    // another control: path "gain" with size 40 gives "gain/40".
    for (const KnobPlan &knob : knobs)
        paths << knob.path + QLatin1Char('/') + QString::number(knob.size);
    return paths;
}

} // namespace

// ---- graphic EQ ----

GraphicEqCard::GraphicEqCard(const GraphicEqPlan &plan, BlockEditorActions &actions, QWidget *parent)
    : CardFrame(parent), m_plan(plan), m_graph(new EqGraph)
{
    setObjectName(QStringLiteral("graphic-eq-") + plan.path);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(8);
    column->addWidget(boldTitle(plan.name));
    auto *hint = new QLabel(l10n::tr("Drag a point up or down · drag ◆ to move the cuts · Shift for fine steps"));
    hint->setWordWrap(true);
    applyTextStyle(hint, TextStyles::bodySmall);
    setTextColor(hint, TextColor::muted);
    column->addWidget(hint);
    m_graph->setCurve(plan.bands, plan.lowCut, plan.highCut);
    // Points and cuts are written under the path that comes with the signal, so these connections
    // stay right when take() gives the graph a new curve.
    connect(m_graph, &EqGraph::bandChanged, this,
            [&actions](const EqBand &band, double gain) { actions.setShown(band.path, gain); });
    connect(m_graph, &EqGraph::cutChanged, this,
            [&actions](const EqCut &cut, double frequency) { actions.setShown(cut.path, frequency); });
    column->addWidget(m_graph);
    auto *fields = new EqualColumnsLayout(nullptr, 6);
    // Names and parameters are matched to the bands by index, so both lists need an entry for each
    // band.
    for (qsizetype i = 0; i < plan.bands.size(); ++i) {
        // A copy for the callback, which runs long after the constructor's plan may be gone.
        const QString path = plan.bands.at(i).path;
        auto *field = new NumberField(plan.bandNames.at(i), plan.bandParams.at(i),
                                      [&actions, path](double value) { actions.setShown(path, value); });
        field->setObjectName(QStringLiteral("eq-field-") + path);
        fields->addWidget(field);
        m_fields.append(field);
    }
    column->addLayout(fields);
    if (!plan.others.isEmpty())
        column->addWidget(knobRow(plan.others, actions, m_others, 16));
}

bool GraphicEqCard::take(const GraphicEqPlan &plan)
{
    QStringList before;
    QStringList after;
    for (const EqBand &band : m_plan.bands)
        before << band.path;
    for (const EqBand &band : plan.bands)
        after << band.path;
    // Compared in order, so the same bands in another order are refused as well. The test comes
    // before any change: on false the card still shows the old plan. The cuts are not compared,
    // since the graph simply takes them anew.
    if (before != after || pathsOf(plan.others) != pathsOf(m_plan.others) || plan.name != m_plan.name)
        return false;
    m_plan = plan;
    m_graph->setCurve(plan.bands, plan.lowCut, plan.highCut);
    // Equal paths mean equal counts, so each index is valid in the new plan.
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        m_fields.at(i)->setParam(plan.bandParams.at(i));
    for (qsizetype i = 0; i < m_others.size(); ++i)
        m_others.at(i)->take(plan.others.at(i));
    return true;
}

// ---- parametric EQ ----

ParametricEqCard::ParametricEqCard(const ParametricEqPlan &plan, BlockEditorActions &actions, QWidget *parent)
    : CardFrame(parent), m_plan(plan), m_rest(new BlockEditorGroup(plan.rest, actions))
{
    setObjectName(QStringLiteral("parametric-eq-") + plan.path);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(10);
    column->addWidget(boldTitle(plan.title));
    auto *bands = new QWidget;
    auto *bandRow = new FlowLayout(bands, 10);
    bandRow->setRowAlignment(Qt::AlignHCenter);
    for (const EqBandCardPlan &band : plan.bands) {
        auto *card = new CardFrame;
        // The index in the object name counts from 0, the title below it from 1: index 0 is shown
        // as band 1.
        card->setObjectName(QStringLiteral("eq-band-%1-%2").arg(plan.path).arg(band.index));
        card->setRaised(true);
        card->setFixedWidth(bandWidth);
        auto *inner = new QVBoxLayout(card);
        inner->setContentsMargins(10, 8, 10, 10);
        inner->setSpacing(6);
        auto *title = new QLabel(l10n::tr("Band {0}", band.index + 1));
        applyTextStyle(title, TextStyles::labelLarge);
        inner->addWidget(title);
        // The type comes before the slope, and a menu the band lacks leaves no gap in the list. A
        // first band with both and a second with only a type give type, slope, type; take() counts
        // in the same way.
        for (const std::optional<MenuPlan> &menu : {band.type, band.slope}) {
            if (!menu)
                continue;
            auto *shown = new BlockMenu(*menu, actions);
            inner->addWidget(shown, 0, Qt::AlignHCenter);
            m_menus.append(shown);
        }
        inner->addWidget(knobRow(band.knobs, actions, m_knobs, 4));
        bandRow->addWidget(card);
    }
    column->addWidget(bands);
    // These knobs follow those of all bands in the same list: after two bands with three knobs
    // each, they start at index 6.
    if (!plan.others.isEmpty())
        column->addWidget(knobRow(plan.others, actions, m_knobs, 16));
    column->addWidget(m_rest);
}

bool ParametricEqCard::take(const ParametricEqPlan &plan)
{
    // The shapes are compared first, so a plan of another shape does not touch the group below the
    // bands. The equal shape is also what keeps the counters further down within their lists.
    if (shapeOf(plan) != shapeOf(m_plan) || !m_rest->take(plan.rest))
        return false;
    m_plan = plan;
    qsizetype menu = 0;
    qsizetype knob = 0;
    bool taken = true;
    for (const EqBandCardPlan &band : plan.bands) {
        for (const std::optional<MenuPlan> &shown : {band.type, band.slope}) {
            // take() stands left of the &&, so it runs for each control and the counter advances
            // even after an earlier refusal. A false from here on therefore comes with the other
            // controls already on the new plan.
            if (shown)
                taken = m_menus.at(menu++)->take(*shown) && taken;
        }
        for (const KnobPlan &shown : band.knobs)
            taken = m_knobs.at(knob++)->take(shown) && taken;
    }
    for (const KnobPlan &shown : plan.others)
        taken = m_knobs.at(knob++)->take(shown) && taken;
    return taken;
}

QString ParametricEqCard::shapeOf(const ParametricEqPlan &plan)
{
    QStringList parts{plan.title};
    for (const EqBandCardPlan &band : plan.bands) {
        // Records only whether a band has each menu; whether a menu can take its new plan is for
        // the menu to answer. Title "EQ" and band 0 with a type menu, no slope and a knob "f" of
        // size 40 give "EQ|0:t-|f/40".
        parts << QStringLiteral("%1:%2%3").arg(band.index).arg(band.type ? 't' : '-').arg(band.slope ? 's' : '-');
        parts << pathsOf(band.knobs);
    }
    parts << pathsOf(plan.others);
    return parts.join(QLatin1Char('|'));
}
