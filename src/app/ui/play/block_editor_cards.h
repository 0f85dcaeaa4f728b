#pragma once

#include "ui/play/block_editor_plan.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class BlockEditorActions;
class BlockEditorGroup;
class BlockKnob;
class BlockMenu;
class FitLabel;
class ParamMenuButton;
class QLabel;
class QPushButton;
class QVariantAnimation;
class SwitchButton;

// The cards and headings with which the block editor groups its controls.

// Hides `widget`, or shows it again once it lies in a parent (a widget without one would open as a
// window of its own).
void showIf(QWidget *widget, bool shown);

// A heading: its text in upper case, small and bold, black on an orange label, and a detail (the
// chosen model) beside it in the muted colour, at most two lines.
class HeadingRow : public QWidget
{
    Q_OBJECT
public:
    explicit HeadingRow(QWidget *parent = nullptr);

    void setHeading(const std::optional<block_editor::Heading> &heading);
    QString text() const;
    QString detail() const;

private:
    QLabel *m_label;
    FitLabel *m_detail;
};

// A card's rounded frame: filled or not, with a 1 px border.
class CardFrame : public QWidget
{
    Q_OBJECT
public:
    static constexpr int radius = 12;

    explicit CardFrame(QWidget *parent = nullptr);

    // Outlined: no fill, the outline-variant border. Otherwise the colours given.
    void setLook(std::optional<QRgb> fill, std::optional<QRgb> border);
    // Filled with the theme's raised surface, without a border of its own colour.
    void setRaised(bool raised);

protected:
    struct Look
    {
        std::optional<QRgb> fill;
        QRgb border;
    };
    // The colours of the frame in the theme it is shown with now.
    virtual Look look() const;
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QRgb> m_fill;
    std::optional<QRgb> m_border;
    bool m_raised = false;
};

// The body of a card that opens and closes over 180 ms (at once without animations).
class FoldingBody : public QWidget
{
    Q_OBJECT
public:
    static constexpr int foldMs = 180;

    explicit FoldingBody(QWidget *parent = nullptr);

    void setContent(QWidget *content);
    void setOpen(bool open, bool animate);
    bool isOpen() const { return m_open; }

private:
    QWidget *m_content = nullptr;
    bool m_open = true;
    QVariantAnimation *m_fold;
};

// An outlined card with a title row that opens and closes its group; the state is kept by the
// editor for the node's path.
class SectionCard : public CardFrame
{
    Q_OBJECT
public:
    SectionCard(const block_editor::SectionPlan &plan, BlockEditorActions &actions, QWidget *parent = nullptr);

    bool take(const block_editor::SectionPlan &plan);
    bool isOpen() const;
    void toggle();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    block_editor::SectionPlan m_plan;
    BlockEditorActions &m_actions;
    QLabel *m_title;
    QPushButton *m_chevron;
    QWidget *m_titleRow;
    FoldingBody *m_body;
    BlockEditorGroup *m_group;
};

// A folder with its own on/off switch: on, it has a raised fill and a border in its accent colour
// and can be expanded; off, it shows only its title and a note.
class SwitchCard : public CardFrame
{
    Q_OBJECT
public:
    static constexpr int lookMs = 180;

    SwitchCard(const block_editor::SwitchCardPlan &plan, BlockEditorActions &actions, QWidget *parent = nullptr);

    bool take(const block_editor::SwitchCardPlan &plan);
    SwitchButton *switchButton() const { return m_switch; }
    QPushButton *expandButton() const { return m_expand; }
    bool isExpanded() const { return m_plan.expanded; }

protected:
    Look look() const override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void _show(bool animate);

    block_editor::SwitchCardPlan m_plan;
    BlockEditorActions &m_actions;
    QLabel *m_title;
    QLabel *m_state;
    SwitchButton *m_switch;
    ParamMenuButton *m_menu;
    QPushButton *m_expand;
    QWidget *m_titleRow;
    FoldingBody *m_body;
    BlockEditorGroup *m_group;
    QVariantAnimation *m_look;
    double m_lookAt = 0; // 0 off … 1 on
};

// The card of a tempo module: its name, its time knob and its subdivision and lock menus in a
// wrapping row.
class TimeCard : public CardFrame
{
    Q_OBJECT
public:
    TimeCard(const block_editor::TimePlan &plan, BlockEditorActions &actions, QWidget *parent = nullptr);

    bool take(const block_editor::TimePlan &plan);

private:
    block_editor::TimePlan m_plan;
    BlockKnob *m_time = nullptr;
    BlockMenu *m_subdivision = nullptr;
    BlockMenu *m_lock = nullptr;
};
