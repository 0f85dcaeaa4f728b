#pragma once

#include <QSlider>
#include <QWidget>

class FitLabel;
class QLabel;

// A labelled slider row: the label (96 px, up to two lines, cut with an ellipsis, muted), a
// continuous slider over minimum..maximum and the value text (64 px, right-aligned, weight 600).
// The value text is also what assistive technology reads as the slider's value.
//     auto *row = new ValueSlider(l10n::tr("Gain"), gain, 0, 10, formatted(gain));
//     connect(row, &ValueSlider::changed, this, &Page::setGain);   // while dragged
class ValueSlider : public QWidget
{
    Q_OBJECT
public:
    static constexpr int steps = 10000;
    static constexpr int labelWidth = 96;
    static constexpr int valueWidth = 64;

    ValueSlider(const QString &label, double value, double minimum, double maximum, const QString &valueText,
                QWidget *parent = nullptr);

    // Shows a new value (clamped into the range) and text without emitting changed.
    void setValue(double value, const QString &valueText);
    double value() const;
    QSlider *slider() const { return m_slider; }
    // The label's width (96 by default); a value text of width 0 is not shown.
    void setColumnWidths(int label, int valueText);

Q_SIGNALS:
    // The user moved the slider.
    void changed(double value);

private:
    double m_minimum;
    double m_maximum;
    FitLabel *m_label;
    QSlider *m_slider;
    QLabel *m_valueText;
};
