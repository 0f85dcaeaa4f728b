#pragma once

#include "services/device_service.h"

#include <QPointer>
#include <QWidget>

// The top bar's small level meters: the two inputs and the two outputs of the current pedal.
// They listen to the service's levels only while on screen, so the pedal's meters are read only
// while someone can see them.

// The tooltip over the meters: the four levels lined up, then the input hint when there is one.
QString topMetersToolTip(const Levels &levels);

// One meter: the caption in a box, then the bar: the meters' fixed ramp with its unlit right part
// covered.
class MiniMeter : public QWidget
{
    Q_OBJECT
public:
    static constexpr int barHeight = 8;
    static constexpr int captionWidth = 52;

    explicit MiniMeter(const QString &caption, QWidget *parent = nullptr);

    void setReading(double fraction, bool clipping);
    double fraction() const { return m_fraction; }
    bool clipping() const { return m_clipping; }
    QString caption() const { return m_caption; }
    // The bar's rectangle in the widget.
    QRectF barRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_caption;
    double m_fraction = 0;
    bool m_clipping = false;
};

// A framed box holding one meter above the other.
class MeterPair : public QWidget
{
    Q_OBJECT
public:
    MeterPair(MiniMeter *upper, MiniMeter *lower, QWidget *parent = nullptr);

    MiniMeter *upper() const { return m_upper; }
    MiniMeter *lower() const { return m_lower; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MiniMeter *m_upper;
    MiniMeter *m_lower;
};

class TopMeters : public QWidget
{
    Q_OBJECT
public:
    static constexpr int width = 320;

    explicit TopMeters(QWidget *parent = nullptr);

    // The service whose levels are shown.
    void setService(DeviceService *service);
    MeterPair *inputs() const { return m_inputs; }
    MeterPair *outputs() const { return m_outputs; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void listen(bool on);
    void showLevels();

    QPointer<DeviceService> m_service;
    QMetaObject::Connection m_listening;
    MeterPair *m_inputs;
    MeterPair *m_outputs;
};
