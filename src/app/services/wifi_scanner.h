#pragma once

#include "services/errors.h"

#include <QList>
#include <QString>
#include <memory>
#include <qcorotask.h>

// The Wi-Fi networks this computer can see, offered when the user sets up the pedal's Wi-Fi so
// that a network name can be picked instead of typed. The scan never talks to the pedal.

struct WifiNetwork
{
    QString ssid;
    int signal = 0; // percent as the system prints it
    bool secured = true;
    bool inUse = false; // not known to the desktop scanner: always false

    bool operator==(const WifiNetwork &) const = default;
};

// A scan that failed; the message is shown to the user as it is.
class WifiScanException : public AppError
{
public:
    using AppError::AppError;
};

class WifiScanner
{
public:
    virtual ~WifiScanner() = default;
    // The visible networks, tidied, or a WifiScanException.
    virtual QCoro::Task<QList<WifiNetwork>> scan() = 0;
};

// The desktop scanner (asks the operating system's network tool).
std::unique_ptr<WifiScanner> createScanner();

// Drops blank names, keeps the strongest network per name, strongest first.
QList<WifiNetwork> tidyNetworks(const QList<WifiNetwork> &networks);

namespace wifi_text {
// The three messages a scan can fail with (not translated).
QString notOnThisComputer();
QString wifiOff();
QString locationOff();
} // namespace wifi_text

// Reads the output of "netsh wlan show networks mode=bssid" (any of the languages Windows prints
// it in) into tidied networks; a failed or empty listing becomes a WifiScanException.
QList<WifiNetwork> readNetshOutput(int exitCode, const QString &output, const QString &errors);

// Reads the terse output of "nmcli -t -e yes -f SSID,SIGNAL,SECURITY device wifi list" into
// tidied networks; a failed or empty listing becomes a WifiScanException.
QList<WifiNetwork> readNmcliOutput(int exitCode, const QString &output);
