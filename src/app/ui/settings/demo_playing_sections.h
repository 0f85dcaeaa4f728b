#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class ChoiceSegments;
class DeviceService;
class LevelMeter;
class QComboBox;
class SwitchRow;
class ValueSlider;

// The demo pedal's playing and sound settings: tuner, tempo and MIDI, footswitches and knobs,
// inputs and outputs. Each shows the current session's settings, follows every change of the app
// state in place and writes each change to the session at once.

// What a knob or a controller can turn on the demo pedal, in menu order (shown as they are).
const QStringList &demoTargets();

// A drop-down of `labels` filling no more than its texts need.
QComboBox *settingsMenu(const QString &key, const QStringList &labels);

class TunerSection : public QWidget
{
    Q_OBJECT
public:
    // The tuner references offered, in Hz.
    static QList<qint64> references();

    explicit TunerSection(QWidget *parent = nullptr);

private:
    void _refresh();

    SwitchRow *m_shown;
    QComboBox *m_reference;
    ChoiceSegments *m_hum;
};

class TempoMidiSection : public QWidget
{
    Q_OBJECT
public:
    explicit TempoMidiSection(QWidget *parent = nullptr);

private:
    void _refresh();

    ValueSlider *m_tempo;
    QComboBox *m_channel;
    SwitchRow *m_clock;
    SwitchRow *m_programChange;
};

class FootswitchesSection : public QWidget
{
    Q_OBJECT
public:
    explicit FootswitchesSection(QWidget *parent = nullptr);

private:
    void _refresh();

    QList<QComboBox *> m_knobs;
    SwitchRow *m_instant;
};

// Also follows the service's level readings.
class InputsOutputsSection : public QWidget
{
    Q_OBJECT
public:
    explicit InputsOutputsSection(QWidget *parent = nullptr);

private:
    void _refresh();
    void _showLevels();

    QPointer<DeviceService> m_service;
    LevelMeter *m_input;
    LevelMeter *m_left;
    LevelMeter *m_right;
    ValueSlider *m_gain1;
    ValueSlider *m_gain2;
    ValueSlider *m_volume;
    SwitchRow *m_groundLift;
    ChoiceSegments *m_headphones;
};
