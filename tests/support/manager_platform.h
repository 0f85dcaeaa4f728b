#pragma once

#include "pedal_sim/tcp_front.h"
#include "services/net_discovery_io.h"
#include "services/quintavellor_usb/quintavellor_manager.h"
#include "services/usb_serial_io.h"

#include <QHash>
#include <QPointer>
#include <qcorotask.h>

// Pieces of the pedal manager's platform for tests that find simulated pedals.

// The port folder's listing, each port with the driver `drivers` gives it, else with `otherwise`
// (the driver the listing found when `otherwise` is empty).
QCoro::Task<UsbPortTargets> listPortsWithDrivers(QHash<QString, QString> drivers, QString otherwise = QString());

// A network search that finds, on the next turn of the event loop, each of `pedals` still
// listening, at 127.0.0.1 under the name "Rehearsal".
QCoro::Task<QList<DiscoveredPedal>> findOnNetwork(QList<QPointer<pedalsim::TcpFront>> pedals);

// The real pedals' finder with no USB ports, no Bluetooth, no network search and no update check,
// on `clock`: it finds only the addresses typed in (addHost) and reaches them over TCP.
QuintavellorUsbManager::Platform typedAddressesOnly(Clock *clock);
