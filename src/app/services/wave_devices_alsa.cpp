#ifndef _WIN32

#include "services/wave_devices.h"

#include <QList>
#include <alsa/asoundlib.h>

namespace {

constexpr unsigned int sampleRate = 48000;

struct PcmDevice
{
    QByteArray id; // "hw:<card>,<device>"
    QString name;
};

// Every hardware PCM device of every sound card that has the given direction, in card order.
QList<PcmDevice> listDevices(snd_pcm_stream_t stream)
{
    QList<PcmDevice> devices;
    snd_ctl_card_info_t *cardInfo = nullptr;
    snd_pcm_info_t *pcmInfo = nullptr;
    snd_ctl_card_info_malloc(&cardInfo);
    snd_pcm_info_malloc(&pcmInfo);
    int card = -1;
    while (cardInfo && pcmInfo && snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t *control = nullptr;
        if (snd_ctl_open(&control, QByteArray("hw:" + QByteArray::number(card)).constData(), 0) < 0)
            continue;
        if (snd_ctl_card_info(control, cardInfo) == 0) {
            const QString cardName = QString::fromUtf8(snd_ctl_card_info_get_name(cardInfo));
            int device = -1;
            while (snd_ctl_pcm_next_device(control, &device) == 0 && device >= 0) {
                snd_pcm_info_set_device(pcmInfo, unsigned(device));
                snd_pcm_info_set_subdevice(pcmInfo, 0);
                snd_pcm_info_set_stream(pcmInfo, stream);
                if (snd_ctl_pcm_info(control, pcmInfo) < 0)
                    continue;
                devices.append({"hw:" + QByteArray::number(card) + ',' + QByteArray::number(device),
                                cardName + QStringLiteral(": ") + QString::fromUtf8(snd_pcm_info_get_name(pcmInfo))});
            }
        }
        snd_ctl_close(control);
    }
    snd_pcm_info_free(pcmInfo);
    snd_ctl_card_info_free(cardInfo);
    return devices;
}

// Whether the opened device takes interleaved 16-bit PCM at exactly 48 kHz with `channels`.
bool acceptsFormat(snd_pcm_t *pcm, int channels)
{
    snd_pcm_hw_params_t *params = nullptr;
    if (snd_pcm_hw_params_malloc(&params) < 0)
        return false;
    const bool accepted =
        snd_pcm_hw_params_any(pcm, params) >= 0 && snd_pcm_hw_params_set_rate_resample(pcm, params, 0) >= 0
        && snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0
        && snd_pcm_hw_params_set_format(pcm, params, SND_PCM_FORMAT_S16_LE) >= 0
        && snd_pcm_hw_params_set_channels(pcm, params, unsigned(channels)) >= 0
        && snd_pcm_hw_params_set_rate(pcm, params, sampleRate, 0) >= 0 && snd_pcm_hw_params(pcm, params) >= 0;
    snd_pcm_hw_params_free(params);
    return accepted;
}

class AlsaWaveDevices final : public WaveDevices
{
public:
    AlsaWaveDevices() : m_inputs(listDevices(SND_PCM_STREAM_CAPTURE)), m_outputs(listDevices(SND_PCM_STREAM_PLAYBACK))
    { }

    int count(bool input) override { return int(devices(input).size()); }

    std::optional<QString> name(bool input, int device) override
    {
        if (device < 0 || device >= count(input))
            return std::nullopt;
        return devices(input).at(device).name;
    }

    std::optional<bool> openAndClose(bool input, int device, int channels) override
    {
        if (device < 0 || device >= count(input))
            return std::nullopt;
        snd_pcm_t *pcm = nullptr;
        // Non-blocking, so a device held by another program fails at once instead of waiting.
        if (snd_pcm_open(&pcm, devices(input).at(device).id.constData(),
                         input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK)
            < 0)
            return std::nullopt;
        const bool accepted = acceptsFormat(pcm, channels);
        const bool closed = snd_pcm_close(pcm) == 0;
        if (!accepted)
            return std::nullopt;
        return closed;
    }

private:
    const QList<PcmDevice> &devices(bool input) const { return input ? m_inputs : m_outputs; }

    QList<PcmDevice> m_inputs;
    QList<PcmDevice> m_outputs;
};

} // namespace

std::unique_ptr<WaveDevices> systemWaveDevices()
{
    return std::make_unique<AlsaWaveDevices>();
}

#endif
