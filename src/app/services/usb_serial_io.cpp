#include "services/usb_serial_io.h"

QCoro::Task<std::shared_ptr<ZarvoTransport>> openUsbPort(QString port, UsbPortOptions options)
{
    return usb_serial::openWindowsSerial(std::move(port), options.controlLines, options.replyTimeoutMs,
                                         options.settleMs, options.clock);
}

QCoro::Task<QStringList> listUsbPorts()
{
    return usb_serial::listPorts();
}

QCoro::Task<UsbPortTargets> listUsbPortTargets()
{
    return usb_serial::listPortTargets();
}
