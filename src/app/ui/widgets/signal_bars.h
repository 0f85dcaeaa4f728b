#pragma once

#include "services/device_service.h"

#include <QWidget>

// The signal strength of a pedal link as four bars with a tooltip.
//     auto *bars = new SignalBars(session->linkQuality().value(), 16);
//     bars->setQuality(quality);   // on every change

// Nothing is shown for a network or Bluetooth link of unknown strength.
bool signalBarsShown(const LinkQuality &quality);
// The colour of the lit bars for `lit` bars: green for 3 or 4, amber for 2, red for 1 or 0.
QRgb signalBarsColour(qint64 lit);
// "USB · wired", or "<Wi-Fi|Bluetooth> · <n> dBm".
QString signalBarsToolTip(const LinkQuality &quality);

// Four bars in a box 1.1 s wide and s high, bar i 0.2 s wide and (0.3 + 0.233 i) s high on a
// common base line, corners of radius 1; lit bars in one colour, the others onSurfaceVariant at
// opacity 0.25.
class SignalBars : public QWidget
{
    Q_OBJECT
public:
    SignalBars(const LinkQuality &quality, double size, QWidget *parent = nullptr);

    void setQuality(const LinkQuality &quality);
    // Bar i's rectangle in the widget.
    QRectF barRect(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LinkQuality m_quality;
    double m_size;
};
