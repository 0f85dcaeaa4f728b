#pragma once

#include "services/wifi_scanner.h"

#include <optional>
#include <stdexcept>

// A scanner that lists given networks, or fails with a given scan message, without asking the
// system. `scans` counts the scans asked for.
class FakeWifiScanner : public WifiScanner
{
public:
    explicit FakeWifiScanner(QList<WifiNetwork> networks = defaultNetworks()) : networks(std::move(networks)) { }

    QCoro::Task<QList<WifiNetwork>> scan() override
    {
        ++scans;
        if (problem)
            throw WifiScanException(*problem);
        if (brokenTool)
            throw std::runtime_error("the network tool ended unexpectedly");
        co_return networks;
    }

    // The demo pedal's networks and one out of its reach, strongest first.
    static QList<WifiNetwork> defaultNetworks()
    {
        return {{QStringLiteral("Studio"), 82, true},
                {QStringLiteral("Venue Guest"), 64, false},
                {QStringLiteral("Rehearsal 5G"), 48, true},
                {QStringLiteral("Far Away"), 21, true}};
    }

    QList<WifiNetwork> networks;
    std::optional<QString> problem; // a scan message
    bool brokenTool = false; // any other failure
    int scans = 0;
};
