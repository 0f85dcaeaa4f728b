#pragma once

#include "services/usb_serial_windows.h"

// The USB serial link as the rest of the app calls it, with its defaults.

struct UsbPortOptions
{
    // DTR and RTS on while the port is open.
    bool controlLines = true;
    // How long an exchange waits for its reply.
    int replyTimeoutMs = 8000;
    // How long the port rests after it is configured, before its buffers are cleared.
    int settleMs = 300;
    Clock *clock = Clock::system();
};

// Opens a COM port ("COM3") as a pedal link.
QCoro::Task<std::shared_ptr<ZarvoTransport>> openUsbPort(QString port, UsbPortOptions options = {});
// The COM ports, by number.
QCoro::Task<QStringList> listUsbPorts();
// Each COM port with the target text that tells its driver, in the listing's order.
QCoro::Task<UsbPortTargets> listUsbPortTargets();
