#pragma once

#include <QAbstractButton>
#include <QPushButton>
#include <QWidget>

class AppState;
class BlockPresetsButton;
class FlowLayout;
class QComboBox;
class QLabel;
class QMenu;

// The pill that switches the selected block on and off: a red lamp and "ON", or a dark lamp and
// "BYPASS". Without an action it does not react.
class BypassSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit BypassSwitch(QWidget *parent = nullptr);

    void setState(bool on, std::function<void()> onChanged);
    bool on() const { return isChecked(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override { }

private:
    std::function<void()> m_onChanged;
};

// The selected block's routing: "Series" or "Path B of 3" on its face, and the menu of moves:
// before another segment or to the end, to another path, onto a path of its own, back in series,
// or in parallel with another block.
class RoutingButton : public QPushButton
{
    Q_OBJECT
public:
    explicit RoutingButton(QWidget *parent = nullptr);

    // The face for the state's selected block.
    void refresh(const AppState &state);
    // The menu as it would open now.
    QMenu *menu() const { return m_menu; }
    void fillMenu();

private:
    void toggleMenu();
    void run(const std::function<std::optional<QString>(AppState &)> &change);

    QMenu *m_menu;
};

// The header of the block editor: the block's name and description, then its controls: type,
// routing, saved settings, bypass, the on/off switch's menu, replace and remove. Compact under
// 760 px of window.
class EditorHeader : public QWidget
{
    Q_OBJECT
public:
    explicit EditorHeader(QWidget *parent = nullptr);

    static constexpr double compactBelow = 760;
    // The title group's and the type menu's widths.
    static int titleWidth(bool compact) { return compact ? 260 : 340; }
    static int typeWidth(bool compact) { return compact ? 180 : 220; }

    void refresh(const AppState &state);

private:
    void build(const AppState &state);
    void chooseReplacement(const QString &id);

    QString m_built;
    QWidget *m_title;
    QLabel *m_name;
    QLabel *m_description;
    QWidget *m_lock;
    QWidget *m_controls;
    FlowLayout *m_controlRow;
    QComboBox *m_type = nullptr;
    RoutingButton *m_routing = nullptr;
    BypassSwitch *m_bypass = nullptr;
    BlockPresetsButton *m_presets = nullptr;
};
