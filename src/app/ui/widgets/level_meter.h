#pragma once

#include "services/device_service.h"

#include <QLabel>
#include <QRgb>
#include <QWidget>

class QPainter;

// Level meters and the caption under the input meters.
//     auto *meter = new LevelMeter(l10n::tr("In 1"), levels.in1, levels.floor);
//     meter->setLevel(levels.in1, levels.floor);   // on every reading

// The bar's filled share: the level clamped into floor..0, as a fraction of the range.
double meterFraction(double level, double floor);
// The rounded level with " dB", or "-inf dB" at or below floor + 0.5; 0 dB above 0.
QString meterText(double level, double floor);
// Whether an input clips: its raw level, or its calculated one when the raw is missing, is at or
// above 0 dB.
bool inputClips(const std::optional<double> &raw, double calculated);
// The tooltip of the input meters; empty when both raw levels are missing.
QString inputLevelHint(const Levels &levels);
// Paints a meter's bar: the fixed ramp, green to 62 %, yellow to 84 %, red to the end, with the
// part right of `fraction` covered in `cover`.
void paintMeterBar(QPainter &painter, const QRectF &bar, double fraction, QRgb cover);

// One level row: the label (44 px), a bar 8 px high with corners of radius 4 over a fixed
// green-yellow-red ramp, the value text (60 px, right-aligned); padding 16 left and right, 4
// above and below.
class LevelMeter : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb green = 0xFF7BC46A;
    static constexpr QRgb yellow = 0xFFF2C14E;
    static constexpr QRgb red = 0xFFFF6E5E;

    LevelMeter(const QString &label, double level, double floor, QWidget *parent = nullptr);

    void setLevel(double level, double floor);
    QString valueText() const { return meterText(m_level, m_floor); }
    // Where the bar is drawn.
    QRectF barRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    double m_level;
    double m_floor;
};

// The line under the input meters: "Input clipping: reduce the source level." in the error colour
// when an input clips, else "Input after digital gain (calculated)" muted; size 11.5, padding 16
// left and right, 4 above and below; its tooltip is inputLevelHint. Empty, taking no room, when
// the pedal reports no raw levels.
class InputMeterCaption : public QLabel
{
    Q_OBJECT
public:
    explicit InputMeterCaption(const Levels &levels, QWidget *parent = nullptr);

    void setLevels(const Levels &levels);
    bool clipping() const { return m_clipping; }

private:
    bool m_clipping = false;
};
