#pragma once

#include <QButtonGroup>
#include <QStringList>
#include <QWidget>

// The theme's segmented button: a row of joined choices with one chosen (outlined, radius 6 at
// the ends, the chosen one filled). Segment i is a QPushButton named "<objectName>-<i>".
class SegmentedButton : public QWidget
{
    Q_OBJECT
public:
    explicit SegmentedButton(const QStringList &labels, QWidget *parent = nullptr);

    int current() const { return m_group.checkedId(); }
    // Chooses segment `index` without emitting currentChanged.
    void setCurrent(int index);
    QAbstractButton *segment(int index) const { return m_group.button(index); }

Q_SIGNALS:
    // The user chose another segment.
    void currentChanged(int index);

private:
    QButtonGroup m_group;
};
