#pragma once

#include <QString>
#include <memory>
#include <optional>

// The computer's audio devices as the USB audio check sees them: recording (input) and playback
// devices, each numbered from 0 in the system's order. Windows: the winmm wave devices; Linux:
// the ALSA hardware PCM devices. Blocking; used from a worker thread, one object per run.
class WaveDevices
{
public:
    virtual ~WaveDevices() = default;

    virtual int count(bool input) = 0;
    // The device's name, or none when its capabilities cannot be read.
    virtual std::optional<QString> name(bool input, int device) = 0;
    // Opens the device for 16-bit PCM at 48 kHz with `channels` channels and closes it again at
    // once: none when the open fails, else whether the close succeeded.
    virtual std::optional<bool> openAndClose(bool input, int device, int channels) = 0;
};

std::unique_ptr<WaveDevices> systemWaveDevices();
