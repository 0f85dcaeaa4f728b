#pragma once

#include "models.h"
#include "services/json.h"
#include "ui/play/block_editor_plan.h"

#include <QWidget>
#include <functional>

class ArcKnob;
class FitLabel;
class ParamMenuButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QuintavellorUsbService;

// The controls the block editor places for single nodes: the knob of a number, the drop-down of a
// choice, the reading of a value that cannot be changed, and the number field of an EQ band.
// Each control takes newer plans of its node in place (take), so that a rebuild after a poll of
// the pedal changes only values and never interrupts a drag, a typed text or an open drop-down.

// What the controls ask of the editor that holds them.
class BlockEditorActions
{
public:
    virtual ~BlockEditorActions() = default;
    virtual QuintavellorUsbService *service() const = 0;
    // The node at `path` in the tree shown now.
    virtual const ZarvoNode *node(const QString &path) const = 0;
    // Writes `value` to the pedal as it is (menus, switches) and shows the editor anew.
    virtual void set(const QString &path, const Json &value) = 0;
    // A knob turned to the shown value `shown`.
    virtual void turnKnob(const QString &path, const QString &caption, double shown) = 0;
    // A shown value written without conversion (EQ bands, cuts and number fields).
    virtual void setShown(const QString &path, double shown) = 0;
    // A value chosen in the node's parameter menu.
    virtual void applyDefault(const QString &path, const Json &value) = 0;
    virtual void openMenu(const QString &path) = 0;
    virtual void setSectionOpen(const QString &path, bool open) = 0;
    virtual void toggleCollapsed(const QString &path) = 0;
};

// The arc knob of a number node, with the node's parameter-menu button beside it when it has one
// (small and without separator below 60 px); a right click on the knob opens the menu too.
class BlockKnob : public QWidget
{
    Q_OBJECT
public:
    BlockKnob(const block_editor::KnobPlan &plan, BlockEditorActions &actions, QWidget *parent = nullptr);

    // False when the plan needs another knob (its size changed).
    bool take(const block_editor::KnobPlan &plan);
    ArcKnob *knob() const { return m_knob; }
    ParamMenuButton *menuButton() const { return m_menu; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    block_editor::KnobPlan m_plan;
    BlockEditorActions &m_actions;
    ArcKnob *m_knob;
    ParamMenuButton *m_menu = nullptr;
};

// A captioned drop-down (190 px, 300 px wide or as planned). Options that are empty show "—" and
// cannot be chosen; a value outside the options selects nothing; only a new, non-empty choice is
// written.
class BlockMenu : public QWidget
{
    Q_OBJECT
public:
    BlockMenu(const block_editor::MenuPlan &plan, BlockEditorActions &actions, QWidget *parent = nullptr);

    bool take(const block_editor::MenuPlan &plan);
    // As wide as planned; narrower where the place is narrower, down to the drop-down's own minimum.
    QSize sizeHint() const override;
    QComboBox *box() const { return m_box; }
    ParamMenuButton *menuButton() const { return m_menu; }

private:
    void _fill();
    void _chosen(int index);

    block_editor::MenuPlan m_plan;
    BlockEditorActions &m_actions;
    FitLabel *m_caption;
    ParamMenuButton *m_menu = nullptr;
    QComboBox *m_box;
};

// A value that cannot be changed: the node's name over its value, which can be selected and copied.
class BlockReading : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 300;

    explicit BlockReading(const block_editor::ReadingPlan &plan, QWidget *parent = nullptr);

    bool take(const block_editor::ReadingPlan &plan);
    QLabel *value() const { return m_value; }

private:
    QLabel *m_title;
    QLabel *m_value;
};

// A number typed for a parameter: Enter, or leaving the field with a changed text, submits it
// when it is a number within the parameter's range; otherwise the field is marked as wrong and
// nothing is submitted. The field shows a new value of its parameter only while it is not being
// typed into.
class NumberField : public QWidget
{
    Q_OBJECT
public:
    NumberField(const QString &label, const Param &param, std::function<void(double)> onSubmit,
                QWidget *parent = nullptr);

    void setParam(const Param &param);
    QLineEdit *field() const { return m_field; }
    // The field is marked as wrong.
    bool isWrong() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _apply();
    static QString _written(const Param &param);

    Param m_param;
    std::function<void(double)> m_onSubmit;
    QLineEdit *m_field;
    std::optional<QString> m_error;
};
