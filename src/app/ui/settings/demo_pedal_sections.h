#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "models.h"

#include <QRgb>

class ChoiceSegments;
class ColorSwatchButton;
class DeviceSession;
class LabeledField;
class QLabel;
class QProgressBar;
class QPushButton;
class SettingsRow;
class SwitchRow;
class Timer;

// The demo pedal's own sections: about this pedal, connection, appearance, backup and reset.
// Setting a password, the backup, the restore and the factory reset are simulated: they show
// progress or a message and change nothing else.

// Names the pedal accepts: ASCII letters, digits and spaces (or nothing).
bool validPedalName(const QString &name);

// The colours the pedal's screen can take, the first being the default.
const QList<QRgb> &pedalScreenColors();

class AboutSection : public QWidget
{
    Q_OBJECT
public:
    explicit AboutSection(QWidget *parent = nullptr);

private:
    void _refresh();
    LabeledField *_nameField(const QString &key, const QString &label, QString DeviceSettings::*field);
    void _setPassword();

    SettingsRow *m_firmware;
    QPushButton *m_update;
    QLabel *m_serial;
    SwitchRow *m_lock;
    QWidget *m_passwordRow;
    LabeledField *m_password;
};

class ConnectionSection : public QWidget
{
    Q_OBJECT
public:
    explicit ConnectionSection(QWidget *parent = nullptr);

private:
    void _refresh();
    void _chooseWifi();

    QWidget *m_transportBox;
    ChoiceSegments *m_transports = nullptr;
    QList<Transport> m_shownTransports;
    SettingsRow *m_usbMode;
    ChoiceSegments *m_usbAudio;
    QWidget *m_wifiText;
    const DeviceSession *m_wifiSession = nullptr;
};

class AppearanceSection : public QWidget
{
    Q_OBJECT
public:
    explicit AppearanceSection(QWidget *parent = nullptr);

private:
    void _refresh();
    void _showThemeMode();

    QList<ColorSwatchButton *> m_swatches;
    ChoiceSegments *m_meters;
    ChoiceSegments *m_encoder;
    ChoiceSegments *m_theme;
};

class BackupSection : public QWidget
{
    Q_OBJECT
public:
    static constexpr int steps = 10;
    static constexpr int stepMs = 120;

    explicit BackupSection(QWidget *parent = nullptr);
    // 0..1 while a backup runs.
    std::optional<double> progress() const { return m_progress; }

private:
    void _backup();
    void _step();
    void _reset();
    void _show();

    std::optional<double> m_progress;
    int m_step = 0;
    QString m_lastBackup;
    Timer *m_timer;
    SettingsRow *m_backupRow;
    QPushButton *m_backupButton;
    QProgressBar *m_bar;
    LabeledField *m_confirm;
};
