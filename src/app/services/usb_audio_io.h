#pragma once

#include "services/wave_devices.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <qcorotask.h>

// Which of the computer's audio devices belong to the connected pedal, and whether each opens
// for 48 kHz 16-bit audio.

struct UsbAudioDevice
{
    bool input = false; // recording device; false for playback
    QString name;
    std::optional<bool> ready; // none when no open test was asked

    bool operator==(const UsbAudioDevice &) const = default;
};

using WaveDevicesFactory = std::function<std::unique_ptr<WaveDevices>()>;

// The inputs and then the outputs whose names match `model`, each in the system's order; with
// `test` each is opened and closed once. Runs on a worker thread of its own.
QCoro::Task<QList<UsbAudioDevice>> pedalAudioDevices(QString model, bool test = false,
                                                     WaveDevicesFactory devices = systemWaveDevices);

// The same listing, blocking, over the given devices.
QList<UsbAudioDevice> listPedalAudioDevices(WaveDevices &devices, const QString &model, bool test);

// The texts a device name must contain to belong to `model` ("Quintavellor PRO" gives
// "quintavellorpro" and "quintapro"); empty when the model name has no letter or digit.
QStringList audioMatchKeys(const QString &model);
// Lower-case a to z and 0 to 9 of `text`, everything else dropped.
QString audioMatchText(const QString &text);
