#pragma once

#include <QAbstractButton>

// The theme's switch: a checkable button drawn as a 52 × 32 track with a round thumb; amber with
// a dark thumb when on, outlined when off. Toggled by click, Space and Enter.
class SwitchButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SwitchButton(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {52, 32}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};
