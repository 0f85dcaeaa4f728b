#pragma once

#include "await_task.h"
#include "pedal_sim/update_commands.h"
#include "pedal_sim_support.h"
#include "services/quintavellor_usb/quintavellor_service.h"

#include <memory>

namespace simtest {

// The simulated pedal started in update mode (its own update-mode tree, firmware files ".qvupd"),
// listening on 127.0.0.1, and the app's service for it over a TCP link, taken as a USB link, that
// has recognised update mode.
struct UpdatePedal : NetworkPedal
{
    explicit UpdatePedal(pedalsim::UpdateSettings settings = {})
        : NetworkPedal(pedalsim::PedalTree::fromFile(fixturePath(QStringLiteral("update_mode.txt")))),
          record(pedalsim::addUpdateCommands(*engine, std::move(settings)))
    { }

    ~UpdatePedal()
    {
        if (service)
            service->dispose();
    }

    // Connects and checks for update mode; false (with a warning) when either fails.
    bool start()
    {
        DeviceInfo info;
        info.key = QStringLiteral("COM7");
        info.model = QStringLiteral("Quintavellor PRO");
        info.name = QStringLiteral("Stage left");
        info.firmware = QStringLiteral("2.5.3");
        info.transports = {Transport::usb};
        info.live = true;
        service = std::make_shared<QuintavellorUsbService>(std::make_unique<ZarvoClient>(openLink(), 35000), info,
                                                           QuintavellorUsbService::pollIntervalFor(Transport::usb),
                                                           std::nullopt, Transport::usb);
        const auto detected = awaitTask(service->detectUpdateMode());
        if (!detected.ok() || !*detected.value) {
            qWarning() << "update mode not recognised:" << detected.errorText();
            return false;
        }
        engine->clearLog();
        return true;
    }

    std::shared_ptr<pedalsim::UpdateRecord> record;
    std::shared_ptr<QuintavellorUsbService> service;
};

} // namespace simtest
