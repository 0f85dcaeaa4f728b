#include "ui/widgets/flow_layout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, int spacing) : QLayout(parent), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One row of everything: the width it would like, the height of its tallest item.
    int width = 0;
    int height = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        width += (width > 0 ? m_spacing : 0) + item->sizeHint().width();
        height = qMax(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // Rows of items, each as wide as its size hint. An item wider than the whole row is narrowed
    // to the row (taller, when its height follows its width: a nested flow wraps in turn).
    struct Placed
    {
        QLayoutItem *item;
        QSize size;
    };
    struct Row
    {
        QList<Placed> items;
        int width = 0;
        int height = 0;
    };
    QList<Row> rows(1);
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        QSize size = item->sizeHint();
        if (size.width() > area.width()) {
            size.setWidth(qMax(area.width(), item->minimumSize().width()));
            if (item->hasHeightForWidth())
                size.setHeight(item->heightForWidth(size.width()));
        }
        if (!rows.last().items.isEmpty() && rows.last().width + m_spacing + size.width() > area.width())
            rows.append(Row());
        Row &row = rows.last();
        row.width += (row.items.isEmpty() ? 0 : m_spacing) + size.width();
        row.height = qMax(row.height, size.height());
        row.items.append({item, size});
    }
    int y = area.y();
    for (const Row &row : rows) {
        if (apply) {
            int x = area.x();
            if (m_alignment & Qt::AlignHCenter)
                x += qMax(0, (area.width() - row.width) / 2);
            else if (m_alignment & Qt::AlignRight)
                x += qMax(0, area.width() - row.width);
            for (const Placed &placed : row.items) {
                const int top = m_alignment & Qt::AlignVCenter ? y + (row.height - placed.size.height()) / 2 : y;
                placed.item->setGeometry(QRect(QPoint(x, top), placed.size));
                x += placed.size.width() + m_spacing;
            }
        }
        y += row.height + (&row == &rows.last() ? 0 : m_spacing);
    }
    const QMargins margins = contentsMargins();
    return y - rect.y() + margins.bottom();
}
