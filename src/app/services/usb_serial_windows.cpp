#include "services/usb_serial_windows.h"

#include "port_drivers.h"
#include "services/errors.h"
#include "services/serial_bridge_binding.h"
#include "services/zarvo_framing.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <vector>

namespace usb_serial {
namespace {

const QRegularExpression &portPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^COM[0-9]+$"));
    return pattern;
}

bool isPortName(const QString &name)
{
    return portPattern().match(name).hasMatch();
}

QString disconnectedText()
{
    return QStringLiteral("USB disconnessa: riconnetti il pedale.");
}

HANDLE toHandle(qintptr handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// A text for the bridge: UTF-16 in a zero-filled buffer of its own.
std::vector<WCHAR> nativeText(const QString &text)
{
    std::vector<WCHAR> buffer(std::size_t(text.size()) + 1, 0);
    std::copy_n(text.utf16(), text.size(), reinterpret_cast<char16_t *>(buffer.data()));
    return buffer;
}

// The NUL-separated texts of a device listing.
QStringList dosTexts(const std::vector<WCHAR> &buffer, DWORD count)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.data()), qsizetype(count))
        .split(QChar(0), Qt::SkipEmptyParts);
}

// Orders COM port names by their number, however long it is.
bool byPortNumber(const QString &a, const QString &b)
{
    auto number = [](const QString &name) {
        QStringView digits = QStringView(name).sliced(3);
        while (digits.size() > 1 && digits.front() == u'0')
            digits = digits.sliced(1);
        return digits;
    };
    const QStringView x = number(a);
    const QStringView y = number(b);
    return x.size() != y.size() ? x.size() < y.size() : x < y;
}

QSet<QString> &openingPorts()
{
    static QSet<QString> ports;
    return ports;
}

// The outcome of one open, decided on the event loop: the worker's handle or error, or the
// time-out, whichever comes first.
struct PendingOpen
{
    Completion<qintptr> handle;
    bool settled = false;
    bool timedOut = false;
};

// Runs `_open` on a worker thread and hands its result over, unless the open has timed out:
// then a late handle is closed. The port stops being "in progress" only once all that is done.
QCoro::Task<> runOpen(QString port, bool controlLines, int settleMs, std::shared_ptr<PendingOpen> pending)
{
    try {
        // g++ 12 destroys a capturing lambda twice when it is made inside a co_await expression:
        // tasks are made first, then awaited.
        QCoro::Task<qintptr> opening =
            runOnWorker([port, controlLines, settleMs] { return _open(port, controlLines, settleMs); });
        const qintptr handle = co_await opening;
        if (pending->timedOut) {
            QCoro::Task<> closing = runOnWorker([handle] { CloseHandle(toHandle(handle)); });
            co_await closing;
        } else {
            pending->settled = true;
            pending->handle.complete(handle);
        }
    } catch (...) {
        if (!pending->timedOut) {
            pending->settled = true;
            pending->handle.fail(std::current_exception());
        }
    }
    openingPorts().remove(port);
}

QCoro::Task<> nothing()
{
    co_return;
}

} // namespace

WindowsSerial::WindowsSerial(qintptr handle, int replyTimeoutMs)
    : m_handle(handle), m_replyTimeoutMs(replyTimeoutMs) { }

WindowsSerial::~WindowsSerial()
{
    // A link dropped without close must not keep the port from everyone else.
    _closeHandle();
}

QCoro::Task<QString> WindowsSerial::request(QString command)
{
    encodeZarvoCommand(command);
    std::shared_ptr<WindowsSerial> self = shared_from_this();
    QCoro::Task<QString> reply = m_queue.run([self, command] { return _job(self, command); });
    co_return co_await reply;
}

QCoro::Task<QString> WindowsSerial::_job(std::shared_ptr<WindowsSerial> self, QString command)
{
    if (self->m_closed || self->m_handle == -1)
        throw StateError(disconnectedText());
    const qintptr handle = self->m_handle;
    const int replyTimeoutMs = self->m_replyTimeoutMs;
    QCoro::Task<QString> exchange =
        runOnWorker([handle, command, replyTimeoutMs] { return _exchange(handle, command, replyTimeoutMs); });
    try {
        co_return co_await exchange;
    } catch (...) {
        self->_closeHandle();
        throw;
    }
}

QCoro::Task<> WindowsSerial::close()
{
    std::shared_ptr<WindowsSerial> self = shared_from_this();
    m_closed = true;
    co_await m_queue.run(&nothing);
    self->_closeHandle();
}

void WindowsSerial::_closeHandle()
{
    if (m_handle == -1)
        return;
    CloseHandle(toHandle(m_handle));
    m_handle = -1;
}

QCoro::Task<std::shared_ptr<ZarvoTransport>> openWindowsSerial(QString port, bool controlLines, int replyTimeoutMs,
                                                               int settleMs, Clock *clock)
{
    if (!isPortName(port))
        throw ArgumentError(QStringLiteral("Porta non valida"));
    if (openingPorts().contains(port))
        throw StateError(QStringLiteral("Apertura di %1 in corso.").arg(port));
    openingPorts().insert(port);

    auto pending = std::make_shared<PendingOpen>();
    runOpen(port, controlLines, settleMs, pending);
    Timer *timer = clock->createTimer();
    timer->setSingleShot(true);
    QObject::connect(timer, &Timer::timeout, timer, [pending, port] {
        if (pending->settled)
            return;
        pending->timedOut = true;
        pending->handle.fail(TimeoutError(QStringLiteral("Apertura di %1 scaduta.").arg(port)));
    });
    timer->start(settleMs + 4000);
    struct DeleteLater
    {
        Timer *timer;
        ~DeleteLater() { timer->deleteLater(); }
    } cleanup{timer};

    const qintptr handle = co_await pending->handle;
    co_return std::make_shared<WindowsSerial>(handle, replyTimeoutMs);
}

QCoro::Task<QStringList> listPorts()
{
    co_return co_await runOnWorker([] { return _ports(); });
}

QCoro::Task<UsbPortTargets> listPortTargets()
{
    co_return co_await runOnWorker([] {
        const QMap<QString, PortTarget> drivers = _serialDrivers();
        UsbPortTargets targets;
        for (const QString &port : _ports()) {
            const PortTarget driver = drivers.value(port);
#if defined(_WIN32)
            targets.append({port, windowsSerialTarget(_target(port), driver.enumerator, driver.service)});
#else
            targets.append({port, linuxSerialTarget(_target(port), driver.enumerator, driver.service)});
#endif
        }
        return targets;
    });
}

qintptr _open(const QString &port, bool controlLines, int settleMs)
{
    DWORD error = 0;
    const std::vector<WCHAR> path = nativeText(QStringLiteral("\\\\.\\") + port);
    const HANDLE handle = serial_bridge::openSerial(path.data(), &error);
    if (handle == INVALID_HANDLE_VALUE) {
        if (error == 5)
            throw StateError(
                QStringLiteral("%1 occupata o non accessibile. Chiudi Zarvo-Control e Brevado Update.").arg(port));
        throw StateError(
            QStringLiteral("Impossibile aprire %1 (errore Windows %2).").arg(port, QString::number(error)));
    }
    try {
        DCB dcb{};
        dcb.DCBlength = 28;
        const QString lines = controlLines ? QStringLiteral("on") : QStringLiteral("off");
        const std::vector<WCHAR> mode = nativeText(
            QStringLiteral("baud=115200 parity=n data=8 stop=1 dtr=%1 rts=%1 xon=off octs=off odsr=off").arg(lines));
        if (!serial_bridge::configureSerial(handle, &dcb, mode.data(), &error))
            throw StateError(QStringLiteral("Configurazione USB fallita (%1)").arg(error));
        SetupComm(handle, 262144, 16384);
        // Reads return at once with whatever has arrived; a write gives up after 2 s.
        COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 2000};
        if (!serial_bridge::setTimeouts(handle, &timeouts, &error))
            throw StateError(QStringLiteral("Timeout USB non configurabile (%1)").arg(error));
        QThread::msleep(ulong(std::max(settleMs, 0)));
        if (!serial_bridge::purge(handle, PURGE_TXCLEAR | PURGE_RXCLEAR, &error))
            throw StateError(QStringLiteral("Inizializzazione USB fallita (%1)").arg(error));
    } catch (...) {
        CloseHandle(handle);
        throw;
    }
    return reinterpret_cast<qintptr>(handle);
}

QString _exchange(qintptr handleValue, const QString &command, int replyTimeoutMs)
{
    const HANDLE handle = toHandle(handleValue);
    const QByteArray frame = encodeZarvoCommand(command);
    QThread::msleep(15);
    PurgeComm(handle, PURGE_RXCLEAR);

    std::vector<char> buffer(serial_bridge::readBytes, 0);
    std::copy(frame.begin(), frame.end(), buffer.begin());
    DWORD error = 0;
    DWORD written = 0;
    if (!serial_bridge::write(handle, buffer.data(), DWORD(frame.size()), &written, &error))
        throw StateError(QStringLiteral("Invio USB fallito (%1). Riconnetti il pedale.").arg(error));
    if (written != DWORD(frame.size()))
        throw StateError(QStringLiteral("Invio USB incompleto. Riconnetti il pedale."));

    // A write takes its first frame even when blank; other commands skip blank frames and give
    // up on them once the line has been quiet for 400 ms after the last one.
    const bool isWrite = command.startsWith(QLatin1String("write "));
    QElapsedTimer stopwatch;
    stopwatch.start();
    QByteArray accumulated;
    int blankFrames = 0;
    // When the last blank frame ended (stopwatch time), or -1 when bytes have come since.
    qint64 lastBlankAt = -1;
    for (;;) {
        if (stopwatch.elapsed() >= replyTimeoutMs)
            throw TimeoutError(
                QStringLiteral("Il pedale non ha risposto in %1 s (righe vuote ignorate: %2). Riconnetti USB.")
                    .arg(replyTimeoutMs / 1000)
                    .arg(blankFrames));
        DWORD count = 0;
        if (!serial_bridge::read(handle, buffer.data(), &count, &error))
            throw StateError(QStringLiteral("Lettura USB fallita (%1). Riconnetti il pedale.").arg(error));
        DWORD errors = 0;
        if (!ClearCommError(handle, &errors, nullptr))
            throw StateError(QStringLiteral("Verifica ricezione USB fallita. Riconnetti il pedale."));
        if (errors & (CE_RXOVER | CE_OVERRUN | CE_RXPARITY | CE_FRAME))
            throw StateError(QStringLiteral("Errore di ricezione USB (%1). Riconnetti il pedale.").arg(errors));

        if (count == 0) {
            if (lastBlankAt >= 0 && stopwatch.elapsed() - lastBlankAt > 400)
                return QString();
            QThread::msleep(1);
            continue;
        }
        const QByteArrayView bytes(buffer.data(), qsizetype(count));
        qsizetype start = 0;
        for (qsizetype zero = bytes.indexOf('\0'); zero >= 0; zero = bytes.indexOf('\0', start)) {
            if (accumulated.size() + (zero - start) > kZarvoMaxReplyBytes)
                throw FormatError(QStringLiteral("Risposta Zarvo troppo grande"));
            accumulated.append(bytes.sliced(start, zero - start));
            const QString text = decodeZarvoFrame(accumulated);
            accumulated.clear();
            start = zero + 1;
            if (!text.trimmed().isEmpty() || isWrite)
                return text;
            ++blankFrames;
            lastBlankAt = stopwatch.elapsed();
        }
        if (start < bytes.size()) {
            accumulated.append(bytes.sliced(start));
            lastBlankAt = -1;
            if (accumulated.size() > kZarvoMaxReplyBytes)
                throw FormatError(QStringLiteral("Risposta Zarvo troppo grande"));
        }
    }
}

QStringList _ports()
{
    std::vector<WCHAR> buffer(serial_bridge::queryCapacity, 0);
    DWORD error = 0;
    const DWORD count = serial_bridge::queryDevices(nullptr, buffer.data(), &error);
    if (count == 0)
        throw StateError(QStringLiteral("Elenco porte USB: errore %1").arg(error));
    QStringList ports = dosTexts(buffer, count).filter(portPattern());
    std::stable_sort(ports.begin(), ports.end(), byPortNumber);
    return ports;
}

QString _target(const QString &port)
{
    std::vector<WCHAR> buffer(1024, 0);
    const std::vector<WCHAR> name = nativeText(port);
    const DWORD count = QueryDosDeviceW(name.data(), buffer.data(), DWORD(buffer.size()));
    return count == 0 ? QString() : dosTexts(buffer, count).value(0);
}

QMap<QString, PortTarget> _serialDrivers()
{
    QMap<QString, PortTarget> drivers;
    for (const auto &[port, driver] : portDrivers())
        drivers.insert(QString::fromStdU16String(port), PortTarget{QString::fromStdU16String(driver.enumerator),
                                                                   QString::fromStdU16String(driver.service)});
    return drivers;
}

QString windowsSerialTarget(const QString &target, const QString &enumerator, const QString &service)
{
    static const QRegularExpression serialDevice(QStringLiteral("^\\\\Device\\\\Serial[0-9]+$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const QString bus = enumerator.toUpper();
    const QString driver = service.toUpper();
    const bool converterDriver = driver.startsWith(QLatin1String("CH34")) || driver.startsWith(QLatin1String("WCHUSB"))
                                 || driver.startsWith(QLatin1String("SILABSER"))
                                 || driver.startsWith(QLatin1String("FTSER"));
    if (serialDevice.match(target).hasMatch() && (bus == QLatin1String("USB") || bus == QLatin1String("FTDIBUS"))
        && converterDriver)
        return QStringLiteral("USB-SERIAL");
    return target;
}

QString linuxSerialTarget(const QString &target, const QString &enumerator, const QString &service)
{
    if (enumerator == QLatin1String("USB-SERIAL"))
        return QStringLiteral("USB-SERIAL");
    if (enumerator == QLatin1String("USB") && service == QLatin1String("cdc_acm"))
        return QStringLiteral("CDC-ACM");
    // A terminal off USB (a pseudo-terminal, a built-in port) is in the folder only because
    // somebody linked it there by hand to reach a pedal: probed as a native port.
    if (enumerator.isEmpty() && QFileInfo::exists(target))
        return QStringLiteral("CDC-ACM");
    return target;
}

} // namespace usb_serial
