#pragma once

#include "models.h"

#include <QWidget>

// The small screen set into a piece of gear: the block's effect symbol and its name, in the
// symbol's colours, grey while the block is off. Sizes are in the picture's units.
class EffectDisplay : public QWidget
{
    Q_OBJECT

public:
    explicit EffectDisplay(Block block, QWidget *parent = nullptr);

    void setBlock(Block block);
    // The display's box in units and the picture's pixels per unit.
    void place(const QSizeF &unitSize, double scale);

    static constexpr QRgb offInk = 0xFFBCC7CB;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    Block m_block;
    QSizeF m_unitSize;
    double m_scale = 1;
};
