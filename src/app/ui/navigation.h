#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

class QBoxLayout;

// The navigation between the pages of the main frame: a rail at the left of wide frames, a bar at
// the bottom of narrow ones. Both show the same destinations, highlight the selected one and tell
// which one the user chose.

struct NavigationDestination
{
    QString icon; // a Material icon name; unselected destinations show its outlined form
    QString label;

    bool operator==(const NavigationDestination &) const = default;
};

enum class NavigationKind { rail, bar };

// One destination: its icon in an indicator (filled when selected) and its label under it (in a
// bar only while selected). In a rail, items give up their spare height before the rail scrolls.
class NavigationButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int iconSize = 24;
    static constexpr int indicatorHeight = 32;
    static constexpr int railIndicatorWidth = 56;
    static constexpr int barIndicatorWidth = 64;
    static constexpr int railItemHeight = 64;
    // A rail item squeezed by a short window: just its indicator and label.
    static constexpr int railItemMinHeight = 52;

    NavigationButton(NavigationKind kind, const NavigationDestination &destination, QWidget *parent = nullptr);

    void setDestination(const NavigationDestination &destination);
    QString icon() const { return m_icon; }
    bool labelShown() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NavigationKind m_kind;
    QString m_icon;
};

class Navigation : public QWidget
{
    Q_OBJECT
public:
    static constexpr int railMinWidth = 72;

    Navigation(NavigationKind kind, QWidget *parent = nullptr);

    NavigationKind kind() const { return m_kind; }
    // Shows `destinations` with `selected` highlighted, keeping the buttons already there.
    void show(const QList<NavigationDestination> &destinations, int selected);
    int selected() const { return m_selected; }
    NavigationButton *button(int index) const { return m_buttons.value(index); }
    QSize sizeHint() const override;

Q_SIGNALS:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NavigationKind m_kind;
    int m_selected = -1;
    QBoxLayout *m_column;
    QList<NavigationButton *> m_buttons;
};
