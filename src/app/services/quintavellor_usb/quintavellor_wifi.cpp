// Joining a Wi-Fi network from the real pedal's session: not offered by this version.

#include "services/quintavellor_usb/quintavellor_service.h"

QCoro::Task<WifiJoin> QuintavellorUsbService::joinWifi(QString, QString)
{
    co_return WifiJoin::unavailable;
}

QCoro::Task<std::optional<QString>> QuintavellorUsbService::savedWifiNetwork()
{
    co_return std::nullopt;
}

QCoro::Task<WifiJoin> QuintavellorUsbService::joinSavedWifi(QString)
{
    co_return WifiJoin::unavailable;
}
