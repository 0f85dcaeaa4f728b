#pragma once

#include <QLayout>
#include <QList>

// Lays its items out left to right and wraps them onto new rows when the width runs out (chips,
// tags, buttons of varying count). Rows are `spacing` apart vertically, items `spacing` apart on
// a row; each item keeps its size hint.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    int spacing() const { return m_spacing; }
    // Qt::AlignHCenter centres each row, Qt::AlignRight ends it at the right; Qt::AlignVCenter centres the items of a row on its
    // middle (default: rows start at the left, items at the row's top).
    void setRowAlignment(Qt::Alignment alignment) { m_alignment = alignment; }

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in `rect` (only measures when `apply` is false); gives the height used.
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
    Qt::Alignment m_alignment;
};
