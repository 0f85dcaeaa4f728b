#pragma once

#include "services/usb_audio_io.h"

#include <QWidget>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class UrlLauncher;

// The pedal's USB audio interface: its own USB audio settings (rows the page puts into rowsHost)
// and whether this computer sees the pedal's audio input and output, with a test that opens each
// at 48 kHz. The device search runs on a worker thread; the card follows the newest search.
class UsbAudioCard : public QWidget
{
    Q_OBJECT
public:
    explicit UsbAudioCard(QString model, WaveDevicesFactory devices = systemWaveDevices,
                          UrlLauncher *launcher = nullptr, QWidget *parent = nullptr);

    QWidget *rowsHost() const { return m_rows; }
    bool searching() const { return m_searching; }
    // The lines of the device area as shown.
    QStringList deviceLines() const;

    // Starts a new search, with the open test when `test` is set.
    void search(bool test);
    // Opens the system's sound settings.
    void openSoundSettings();

private:
    QCoro::Task<> _follow(bool test, int generation);
    void _showDevices(const std::optional<QList<UsbAudioDevice>> &devices);

    QString m_model;
    WaveDevicesFactory m_devices;
    UrlLauncher *m_launcher;
    QWidget *m_rows;
    QProgressBar *m_bar;
    QWidget *m_lines;
    QVBoxLayout *m_lineColumn;
    QPushButton *m_test;
    int m_generation = 0;
    bool m_searching = false;
};
