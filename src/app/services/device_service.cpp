#include "services/device_service.h"

#include "l10n/l10n.h"

#include <algorithm>

DeviceInfo DeviceInfo::copyWith(const std::optional<QString> &newFirmware) const
{
    DeviceInfo copy = *this;
    if (newFirmware)
        copy.firmware = *newFirmware;
    return copy;
}

bool DeviceInfo::updateAvailable() const
{
    return latestFirmware && *latestFirmware != firmware;
}

bool DeviceInfo::usesSequentialPresets() const
{
    return isStandardQuintavellorModel(model);
}

QString DeviceInfo::presetSlotLabel(qint64 index) const
{
    const auto twoDigits = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (usesSequentialPresets())
        return twoDigits(index + 1);
    static const QString letters = QStringLiteral("ABC");
    return twoDigits(index / 3 + 1) + letters.at(index % 3);
}

QString DeviceInfo::displayModel() const
{
    return isStandardQuintavellorModel(model) ? QStringLiteral("Quintavellor") : model;
}

QString DeviceInfo::displayName() const
{
    return name.trimmed() == model.trimmed() ? displayModel() : name;
}

bool DeviceInfo::supportsLiteralWifiCredentials() const
{
    static const QStringList literalFirmware = {QStringLiteral("2.4.4"), QStringLiteral("2.5.3"),
                                                QStringLiteral("2.5.4")};
    return model.trimmed().toLower() == QLatin1String("quintavellor pro")
           && literalFirmware.contains(firmware.trimmed());
}

bool isStandardQuintavellorModel(const QString &model)
{
    static const QStringList standard = {QStringLiteral("QUINTAVELLOR"), QStringLiteral("FALLOW MERE"),
                                         QStringLiteral("FALLOWMERE")};
    return standard.contains(model.trimmed().toUpper());
}

double Levels::fraction(double db) const
{
    if (floor >= 0)
        return db >= 0 ? 1.0 : 0.0;
    return (std::clamp(db, floor, 0.0) - floor) / -floor;
}

qint64 LinkQuality::bars() const
{
    if (transport == Transport::usb)
        return 4;
    const qint64 dbm = rssi.value_or(-100);
    qint64 count = dbm >= -60 ? 4 : dbm >= -70 ? 3 : dbm >= -78 ? 2 : dbm >= -86 ? 1 : 0;
    if (loss > 0.2)
        count = std::max<qint64>(0, count - 1);
    return count;
}

bool LinkQuality::weak() const
{
    return transport != Transport::usb && bars() <= 1;
}

bool WifiStatus::connected() const
{
    return state == WifiState::connected && !ssid.isEmpty();
}

DeviceEventPtr LinkTrouble::instance()
{
    static const DeviceEventPtr event = std::make_shared<const LinkTrouble>();
    return event;
}

DeviceEventPtr LinkLost::instance()
{
    static const DeviceEventPtr event = std::make_shared<const LinkLost>();
    return event;
}

namespace {

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0x1F || c.unicode() == 0x7F; });
}

bool literalDevice(const DeviceInfo *device)
{
    return device && device->supportsLiteralWifiCredentials();
}

QString braceMessage()
{
    return l10n::tr("This pedal firmware cannot save the character } in Wi-Fi settings. Use a network "
                    "name and password without it.");
}

// Firmware that stores credentials literally gets them between double quotes, unescaped: a quote
// inside would end the text early and let the rest be read as more of the command.
QString quoteMessage()
{
    return l10n::tr("Remove special characters, they can break the connection");
}

} // namespace

std::optional<QString> wifiNameError(const QString &ssid, const DeviceInfo *device)
{
    if (ssid.trimmed().isEmpty())
        return l10n::tr("Enter the network name");
    if (ssid.toUtf8().size() > 32)
        return l10n::tr("Network names are at most 32 characters");
    if (hasControlCharacter(ssid))
        return l10n::tr("Network names cannot contain line breaks or control characters");
    if (ssid.contains(QLatin1Char('}')) && literalDevice(device))
        return braceMessage();
    if (ssid.contains(QLatin1Char('"')) && literalDevice(device))
        return quoteMessage();
    if (ssid.contains(QLatin1Char('\'')) && !literalDevice(device))
        return l10n::tr("The pedal can’t join networks whose name contains '");
    return std::nullopt;
}

std::optional<QString> wifiPasswordError(const QString &password, bool secure, const DeviceInfo *device)
{
    if (!secure && password.isEmpty())
        return std::nullopt;
    if (password.size() < 8)
        return l10n::tr("Wi-Fi passwords are at least 8 characters");
    if (password.size() > 63)
        return l10n::tr("Wi-Fi passwords are at most 63 characters");
    if (hasControlCharacter(password))
        return l10n::tr("Wi-Fi passwords cannot contain line breaks or control characters");
    if (password.contains(QLatin1Char('}')) && literalDevice(device))
        return braceMessage();
    if (password.contains(QLatin1Char('"')) && literalDevice(device))
        return quoteMessage();
    if (password.contains(QLatin1Char('\'')) && !literalDevice(device))
        return l10n::tr("The pedal can’t use a password that contains '");
    return std::nullopt;
}
