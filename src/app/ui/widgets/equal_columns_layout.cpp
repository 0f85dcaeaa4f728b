#include "ui/widgets/equal_columns_layout.h"

EqualColumnsLayout::EqualColumnsLayout(QWidget *parent, int spacing) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

EqualColumnsLayout::~EqualColumnsLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

int EqualColumnsLayout::columnsFor(int count, int width, int itemWidth, int spacing)
{
    if (count <= 0)
        return 0;
    const int fit = qMax(1, (width + spacing) / qMax(1, itemWidth + spacing));
    if (fit >= count)
        return count;
    const int rows = (count + fit - 1) / fit;
    return (count + rows - 1) / rows;
}

void EqualColumnsLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *EqualColumnsLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

QList<QLayoutItem *> EqualColumnsLayout::shown() const
{
    QList<QLayoutItem *> items;
    for (QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            items.append(item);
    }
    return items;
}

int EqualColumnsLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize EqualColumnsLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : shown())
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize EqualColumnsLayout::sizeHint() const
{
    // One row of columns as wide as the widest item would like.
    const QList<QLayoutItem *> items = shown();
    QSize widest;
    for (const QLayoutItem *item : items)
        widest = widest.expandedTo(item->sizeHint());
    const int count = int(items.size());
    const QMargins margins = contentsMargins();
    return QSize(count * widest.width() + qMax(0, count - 1) * m_spacing + margins.left() + margins.right(),
                 widest.height() + margins.top() + margins.bottom());
}

void EqualColumnsLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int EqualColumnsLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const QList<QLayoutItem *> items = shown();
    int widestMinimum = 0;
    for (const QLayoutItem *item : items)
        widestMinimum = qMax(widestMinimum, item->minimumSize().width());
    const int columns = columnsFor(int(items.size()), area.width(), widestMinimum, m_spacing);
    // Column edges spread the row's width over the columns to the last pixel.
    const int span = qMax(area.width(), columns * widestMinimum + (columns - 1) * m_spacing);
    const auto left = [&area, span, columns, this](int column) {
        return area.x() + column * (span + m_spacing) / columns;
    };
    const auto widthOf = [&left, this](int column) { return left(column + 1) - left(column) - m_spacing; };
    int y = area.y();
    for (qsizetype first = 0; first < items.size(); first += columns) {
        const QList<QLayoutItem *> row = items.mid(first, columns);
        int height = 0;
        for (int column = 0; column < row.size(); ++column) {
            const QLayoutItem *item = row.at(column);
            height = qMax(height, item->hasHeightForWidth() ? item->heightForWidth(widthOf(column))
                                                            : item->sizeHint().height());
        }
        for (int column = 0; apply && column < row.size(); ++column)
            row.at(column)->setGeometry(QRect(left(column), y, widthOf(column), height));
        y += height + (first + columns < items.size() ? m_spacing : 0);
    }
    const QMargins margins = contentsMargins();
    return y - rect.y() + margins.bottom();
}
