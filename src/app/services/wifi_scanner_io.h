#pragma once

#include "services/clock.h"
#include "services/wifi_scanner.h"

#include <QStringList>

// The desktop scanner: runs the system's network tool by its absolute path and reads its output.
struct WifiScanCommand
{
    enum class Format { Netsh, Nmcli };

    QString program; // absolute path
    QStringList arguments;
    Format format = Format::Netsh;
};

// netsh from the Windows system folder; nmcli from /usr/bin elsewhere.
WifiScanCommand systemWifiScanCommand();

class IoWifiScanner final : public WifiScanner
{
public:
    static constexpr int timeLimitMs = 15000;

    explicit IoWifiScanner(WifiScanCommand command = systemWifiScanCommand(), Clock *clock = Clock::system());

    QCoro::Task<QList<WifiNetwork>> scan() override;

private:
    WifiScanCommand m_command;
    Clock *m_clock;
};
