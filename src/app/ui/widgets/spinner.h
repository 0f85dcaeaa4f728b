#pragma once

#include "ui/widgets/themed_icon.h"

#include <QPushButton>
#include <QWidget>

class QVariantAnimation;

// Draws one frame of a spinner: a three-quarter arc in `box`, turned clockwise by `angle` degrees.
void paintSpinner(QPainter &painter, const QRectF &box, double angle, const QColor &colour);

// A small running progress circle: an arc turning while the spinner is shown (standing still
// under reduced motion), `diameter` across, its stroke in a colour of the theme.
class Spinner : public QWidget
{
    Q_OBJECT
public:
    static constexpr int turnMs = 1000;

    explicit Spinner(int diameter = 16, ThemeColor colour = roleColor(&ColorScheme::primary),
                     QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    ThemeColor m_colour;
    QVariantAnimation *m_turn;
    double m_angle = 0;
};

// A button whose icon turns into a spinner while it is busy: the icon's place is kept and the
// spinner drawn in it, in the colour of the button's text.
class SpinnerButton : public QPushButton
{
    Q_OBJECT
public:
    SpinnerButton(const QString &text, const QString &icon, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    bool m_busy = false;
    QVariantAnimation *m_turn;
    double m_angle = 0;
};
