#pragma once

#include "ui/play/block_editor_plan.h"

#include <QList>
#include <QPair>
#include <QWidget>

class BlockEditorActions;
class FitLabel;
class HeadingRow;
class QLabel;
class QLayout;
class QVBoxLayout;

// The controls of one planned group, top to bottom: its heading, its menus and readings in a
// wrapping row, the profile controls of a parametric model, its knobs in a centred wrapping row,
// and its cards. A newer plan of the group is taken in place: controls of the same node and kind
// take their new plans, the others are made or removed.
class BlockEditorGroup : public QWidget
{
    Q_OBJECT
public:
    BlockEditorGroup(const block_editor::GroupPtr &group, BlockEditorActions &actions, QWidget *parent = nullptr);
    BlockEditorGroup(const block_editor::GroupPlan &plan, BlockEditorActions &actions)
        : BlockEditorGroup(plan.group, actions)
    { }

    bool take(const block_editor::GroupPtr &group);
    bool take(const block_editor::GroupPlan &plan) { return take(plan.group); }
    const block_editor::GroupPtr &group() const { return m_group; }

private:
    // The controls of one list, kept by identity in their layout.
    class Controls
    {
    public:
        Controls(QLayout *layout, BlockEditorActions &actions) : m_layout(layout), m_actions(&actions) { }
        void take(const QList<block_editor::Control> &controls);
        bool isEmpty() const { return m_widgets.isEmpty(); }

    private:
        QLayout *m_layout;
        BlockEditorActions *m_actions;
        QList<QPair<QString, QWidget *>> m_widgets;
    };

    block_editor::GroupPtr m_group;
    HeadingRow *m_heading;
    QWidget *m_menuRow;
    QWidget *m_profile;
    HeadingRow *m_profileHeading;
    QWidget *m_profileRow;
    QLabel *m_profileNotes;
    QWidget *m_knobRow;
    QWidget *m_cardColumn;
    Controls m_menus;
    Controls m_profileControls;
    Controls m_knobs;
    Controls m_cards;
};

// A control for a planned node, and a newer plan taken by a control made for an older one.
QWidget *makeControl(const block_editor::Control &control, BlockEditorActions &actions);
bool takeControl(QWidget *widget, const block_editor::Control &control);
