#pragma once

#include "ui/play/block_editor_cards.h"
#include "ui/play/block_editor_plan.h"

#include <QList>

class BlockEditorActions;
class BlockEditorGroup;
class BlockKnob;
class BlockMenu;
class EqGraph;
class NumberField;

// The EQ modules of a block: a graphic EQ on its response curve with a number field per band, and
// a parametric EQ as one small card per band. Every change is written at once as the value shown.

class GraphicEqCard : public CardFrame
{
    Q_OBJECT
public:
    GraphicEqCard(const block_editor::GraphicEqPlan &plan, BlockEditorActions &actions, QWidget *parent = nullptr);

    // False when the bands or the other controls are no longer the same nodes.
    bool take(const block_editor::GraphicEqPlan &plan);
    EqGraph *graph() const { return m_graph; }
    const QList<NumberField *> &fields() const { return m_fields; }

private:
    block_editor::GraphicEqPlan m_plan;
    EqGraph *m_graph;
    QList<NumberField *> m_fields;
    QList<BlockKnob *> m_others;
};

class ParametricEqCard : public CardFrame
{
    Q_OBJECT
public:
    static constexpr int bandWidth = 180;

    ParametricEqCard(const block_editor::ParametricEqPlan &plan, BlockEditorActions &actions,
                     QWidget *parent = nullptr);

    bool take(const block_editor::ParametricEqPlan &plan);

private:
    // What must stay the same for the card to take a newer plan: which controls each band has.
    static QString shapeOf(const block_editor::ParametricEqPlan &plan);

    block_editor::ParametricEqPlan m_plan;
    QList<BlockMenu *> m_menus;
    QList<BlockKnob *> m_knobs;
    BlockEditorGroup *m_rest;
};
