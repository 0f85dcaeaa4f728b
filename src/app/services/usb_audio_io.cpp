#include "services/usb_audio_io.h"

#include "services/async.h"

namespace {

constexpr int stereo = 2;
constexpr int mono = 1;

bool belongsToPedal(const QString &deviceName, const QStringList &keys)
{
    const QString text = audioMatchText(deviceName);
    return std::any_of(keys.begin(), keys.end(), [&](const QString &key) { return text.contains(key); });
}

std::optional<bool> openTest(WaveDevices &devices, bool input, int device)
{
    for (const int channels : {stereo, mono}) {
        if (const std::optional<bool> closed = devices.openAndClose(input, device, channels))
            return *closed;
    }
    return false;
}

} // namespace

QString audioMatchText(const QString &text)
{
    QString kept;
    for (const QChar c : text.toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            kept.append(c);
    }
    return kept;
}

QStringList audioMatchKeys(const QString &model)
{
    const QString key = audioMatchText(model);
    if (key.isEmpty())
        return {};
    QString shortKey = key;
    if (const qsizetype at = shortKey.indexOf(QLatin1String("quintavellor")); at >= 0)
        shortKey.replace(at, qsizetype(sizeof("quintavellor") - 1), QStringLiteral("quinta"));
    return shortKey == key ? QStringList{key} : QStringList{key, shortKey};
}

QList<UsbAudioDevice> listPedalAudioDevices(WaveDevices &devices, const QString &model, bool test)
{
    const QStringList keys = audioMatchKeys(model);
    QList<UsbAudioDevice> found;
    if (keys.isEmpty())
        return found;
    for (const bool input : {true, false}) {
        const int count = devices.count(input);
        for (int device = 0; device < count; ++device) {
            const std::optional<QString> name = devices.name(input, device);
            if (!name || !belongsToPedal(*name, keys))
                continue;
            found.append({input, *name, test ? openTest(devices, input, device) : std::nullopt});
        }
    }
    return found;
}

QCoro::Task<QList<UsbAudioDevice>> pedalAudioDevices(QString model, bool test, WaveDevicesFactory devices)
{
    return runOnWorker([model = std::move(model), test, devices = std::move(devices)]() {
        const std::unique_ptr<WaveDevices> system = devices();
        return listPedalAudioDevices(*system, model, test);
    });
}
