#ifdef _WIN32

#include "services/wave_devices.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>

namespace {

static_assert(sizeof(WAVEINCAPSW) == 80 && sizeof(WAVEOUTCAPSW) == 84);

// The name field of a capability record: 32 UTF-16 units, up to the first zero.
QString capsName(const WCHAR (&name)[MAXPNAMELEN])
{
    qsizetype length = 0;
    while (length < MAXPNAMELEN && name[length] != 0)
        ++length;
    return QString::fromWCharArray(name, length);
}

WAVEFORMATEX pcm48k(int channels)
{
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = WORD(channels);
    format.nSamplesPerSec = 48000;
    format.wBitsPerSample = 16;
    format.nBlockAlign = WORD(channels * 2);
    format.nAvgBytesPerSec = 48000 * format.nBlockAlign;
    format.cbSize = 0;
    return format;
}

class WinmmWaveDevices final : public WaveDevices
{
public:
    int count(bool input) override { return int(input ? waveInGetNumDevs() : waveOutGetNumDevs()); }

    std::optional<QString> name(bool input, int device) override
    {
        if (input) {
            WAVEINCAPSW caps = {};
            if (waveInGetDevCapsW(UINT_PTR(device), &caps, sizeof caps) != MMSYSERR_NOERROR)
                return std::nullopt;
            return capsName(caps.szPname);
        }
        WAVEOUTCAPSW caps = {};
        if (waveOutGetDevCapsW(UINT_PTR(device), &caps, sizeof caps) != MMSYSERR_NOERROR)
            return std::nullopt;
        return capsName(caps.szPname);
    }

    std::optional<bool> openAndClose(bool input, int device, int channels) override
    {
        const WAVEFORMATEX format = pcm48k(channels);
        if (input) {
            HWAVEIN handle = nullptr;
            if (waveInOpen(&handle, UINT(device), &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
                return std::nullopt;
            return waveInClose(handle) == MMSYSERR_NOERROR;
        }
        HWAVEOUT handle = nullptr;
        if (waveOutOpen(&handle, UINT(device), &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR)
            return std::nullopt;
        return waveOutClose(handle) == MMSYSERR_NOERROR;
    }
};

} // namespace

std::unique_ptr<WaveDevices> systemWaveDevices()
{
    return std::make_unique<WinmmWaveDevices>();
}

#endif
