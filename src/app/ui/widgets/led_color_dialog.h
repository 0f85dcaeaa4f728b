#pragma once

#include <QColor>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class ModalLayer;
class QLineEdit;
class ValueSlider;

// The "LED color" dialog: hue, saturation and brightness sliders, a hex code field and a preview.
//     const std::optional<QColor> chosen = co_await showLedColorPicker(this, current);
//     if (!self || !chosen) co_return;

// The colour's red, green and blue as six upper-case hexadecimal digits ("FF9900").
QString hexOf(const QColor &colour);

// Opens the dialog and gives the chosen colour (opaque), or nothing when it was cancelled or
// dismissed.
QCoro::Task<std::optional<QColor>> showLedColorPicker(QWidget *context, QColor current);
// Opens the same dialog; its layer closes with the chosen QColor, "cancel", or nothing.
ModalLayer *openLedColorDialog(QWidget *context, const QColor &current);

// The dialog's content, 360 px wide: the preview strip (44 px, radius 6), the three slider rows
// with 92 px labels, and the "Code (hex)" field with "#" before it. Moving a slider rewrites the
// field; six hexadecimal digits typed into the field set the colour (other texts change nothing).
class LedColorPanel : public QWidget
{
    Q_OBJECT
public:
    explicit LedColorPanel(const QColor &current, QWidget *parent = nullptr);

    // The colour of the hue, saturation and brightness now, opaque.
    QColor colour() const;
    double hue() const { return m_hue; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _setHsv(double hue, double saturation, double value);
    void _showSliders();

    double m_hue = 0; // 0..360
    double m_saturation = 0; // 0..1
    double m_value = 0; // 0..1
    QWidget *m_preview;
    ValueSlider *m_hueRow;
    ValueSlider *m_saturationRow;
    ValueSlider *m_valueRow;
    QLineEdit *m_hex;
};
