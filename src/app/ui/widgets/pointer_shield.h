#pragma once

#include <QWidget>

// A transparent cover over its parent that takes every mouse, wheel and hover event, so the
// widgets under it stay visible but ignore the pointer. Keys still reach them. It follows the
// parent's size while it lives.
class PointerShield : public QWidget
{
    Q_OBJECT
public:
    explicit PointerShield(QWidget *parent);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};
