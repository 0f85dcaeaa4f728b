#pragma once

#include <QLayout>
#include <QList>

// Lays its items out in columns of equal width that fill the row: all on one row when they fit at
// their minimum widths, otherwise over as few rows as needed with the items spread evenly (eight
// items that fit five to a row become two rows of four). Rows are as tall as their tallest item.
class EqualColumnsLayout : public QLayout
{
public:
    explicit EqualColumnsLayout(QWidget *parent = nullptr, int spacing = 6);
    ~EqualColumnsLayout() override;

    // The number of columns for `count` items at least `itemWidth` wide, `spacing` apart, in `width`.
    static int columnsFor(int count, int width, int itemWidth, int spacing);

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QLayoutItem *> shown() const;
    // Places the items in `rect` (only measures when `apply` is false); gives the height used.
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
};
