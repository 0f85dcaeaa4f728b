#pragma once

#include "services/async.h"
#include "services/clock.h"
#include "services/zarvo_protocol.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>

// The USB link to a pedal: a COM port at 115200 baud carrying framed commands and replies, the
// listing of the COM ports and the driver behind each. The port calls block, so every open,
// exchange and listing runs on a worker thread of its own; the decisions stay on the event loop.
// The link's messages are Italian and are not translated.

// Port name -> target text, in the listing's order.
using UsbPortTargets = QList<std::pair<QString, QString>>;

namespace usb_serial {

// An open port as a pedal link. Requests run one after the other; the first failed exchange
// closes the port for good.
class WindowsSerial final : public ZarvoTransport, public std::enable_shared_from_this<WindowsSerial>
{
public:
    WindowsSerial(qintptr handle, int replyTimeoutMs);
    ~WindowsSerial() override;

    QCoro::Task<QString> request(QString command) override;
    QCoro::Task<> close() override;

private:
    static QCoro::Task<QString> _job(std::shared_ptr<WindowsSerial> self, QString command);
    void _closeHandle();

    qintptr m_handle;
    int m_replyTimeoutMs;
    SerialChain m_queue;
    bool m_closed = false;
};

// Opens `port` ("COM" and digits) and gives its link. The open may take `settleMs` plus 4 s.
QCoro::Task<std::shared_ptr<ZarvoTransport>> openWindowsSerial(QString port, bool controlLines, int replyTimeoutMs,
                                                               int settleMs, Clock *clock);
// The COM ports, by number.
QCoro::Task<QStringList> listPorts();
// Each COM port with the text that tells its driver (see serialTarget).
QCoro::Task<UsbPortTargets> listPortTargets();

// The blocking steps, run on worker threads.
qintptr _open(const QString &port, bool controlLines, int settleMs);
QString _exchange(qintptr handle, const QString &command, int replyTimeoutMs);
QStringList _ports();
QString _target(const QString &port);

struct PortTarget
{
    QString enumerator;
    QString service;
};
QMap<QString, PortTarget> _serialDrivers();

// "USB-SERIAL" for a serial port of a USB converter chip that Windows names \Device\SerialN
// (CH34x, WCH, Silicon Labs, FTDI drivers on the USB or FTDIBUS bus); otherwise the target.
QString windowsSerialTarget(const QString &target, const QString &enumerator, const QString &service);
// The same test on Linux: "USB-SERIAL" for a port of a USB converter chip (the usb-serial
// bus), "CDC-ACM" for a USB modem-class port and for a device off USB (linked into the port
// folder by hand, which declares it a pedal's port); otherwise (another USB driver, a device
// that is gone) the target (the device path).
QString linuxSerialTarget(const QString &target, const QString &enumerator, const QString &service);

} // namespace usb_serial
