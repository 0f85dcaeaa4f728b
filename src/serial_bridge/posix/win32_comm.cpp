#include "win32_comm.h"

#include "com_port_folder.h"
#include "utf16.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <limits>
#include <linux/serial.h>
#include <new>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

// What a handle points at: the open terminal and what termios cannot hold.
struct Port
{
    static constexpr std::uint32_t liveMark = 0x504f5254;

    std::uint32_t mark = liveMark;
    int fd = -1;
    bool exclusive = false;
    COMMTIMEOUTS timeouts{};
    // The last state set (or read at open): the fields termios has no place for come from here.
    DCB settings{};
    // The line error counters at the last ClearCommError, where the driver keeps them.
    std::optional<serial_icounter_struct> counters;
};

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t forever = std::numeric_limits<std::uint64_t>::max();

BOOL fail(DWORD error)
{
    lastError = error;
    return FALSE;
}

DWORD errorFromErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case ELOOP:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOTTY:
        return ERROR_INVALID_FUNCTION;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

BOOL failFromErrno()
{
    return fail(errorFromErrno(errno));
}

Port *portOf(HANDLE handle)
{
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return nullptr;
    auto *port = static_cast<Port *>(handle);
    return port->mark == Port::liveMark ? port : nullptr;
}

struct BaudRate
{
    DWORD rate;
    speed_t speed;
};

constexpr BaudRate baudRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

std::optional<speed_t> speedOf(DWORD rate)
{
    for (const BaudRate &b : baudRates)
        if (b.rate == rate)
            return b.speed;
    return std::nullopt;
}

std::optional<DWORD> rateOf(speed_t speed)
{
    for (const BaudRate &b : baudRates)
        if (b.speed == speed)
            return b.rate;
    return std::nullopt;
}

// The DCB of the terminal's state, over `base` for what termios does not hold.
DCB stateOf(const termios &t, DCB base)
{
    DCB dcb = base;
    dcb.DCBlength = sizeof(DCB);
    if (const auto rate = rateOf(cfgetospeed(&t)))
        dcb.BaudRate = *rate;
    switch (t.c_cflag & CSIZE) {
    case CS5:
        dcb.ByteSize = 5;
        break;
    case CS6:
        dcb.ByteSize = 6;
        break;
    case CS7:
        dcb.ByteSize = 7;
        break;
    default:
        dcb.ByteSize = 8;
        break;
    }
    if (!(t.c_cflag & PARENB))
        dcb.Parity = NOPARITY;
    else if (t.c_cflag & CMSPAR)
        dcb.Parity = (t.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    else
        dcb.Parity = (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    dcb.fParity = (t.c_cflag & PARENB) ? 1 : 0;
    if (!(t.c_cflag & CSTOPB))
        dcb.StopBits = ONESTOPBIT;
    else
        dcb.StopBits = dcb.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    const bool hardwareFlow = t.c_cflag & CRTSCTS;
    dcb.fOutxCtsFlow = hardwareFlow ? 1 : 0;
    if (hardwareFlow)
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    else if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = (t.c_iflag & IXON) ? 1 : 0;
    dcb.fInX = (t.c_iflag & IXOFF) ? 1 : 0;
    dcb.XonChar = char(t.c_cc[VSTART]);
    dcb.XoffChar = char(t.c_cc[VSTOP]);
    dcb.fBinary = 1;
    return dcb;
}

// Raises or drops a modem line. Pseudo-terminals have none, so failures are ignored.
void setLine(int fd, int line, bool on)
{
    ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

std::optional<serial_icounter_struct> lineCounters(int fd)
{
    serial_icounter_struct counters{};
    if (ioctl(fd, TIOCGICOUNT, &counters) != 0)
        return std::nullopt;
    return counters;
}

std::uint64_t elapsedMs(Clock::time_point since)
{
    return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Waits for `events` on the port for at most `ms` (forever: no limit). False with the error set
// when poll fails.
bool waitFor(int fd, short events, std::uint64_t ms)
{
    const Clock::time_point start = Clock::now();
    for (;;) {
        int timeout = -1;
        if (ms != forever) {
            const std::uint64_t spent = elapsedMs(start);
            timeout = spent >= ms ? 0 : int(std::min<std::uint64_t>(ms - spent, INT_MAX));
        }
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, timeout);
        if (n >= 0)
            return true;
        if (errno != EINTR) {
            failFromErrno();
            return false;
        }
    }
}

// Reads what has arrived, at most `size` bytes: the count (0 when nothing is waiting), or -1
// with the error set. A terminal whose other end has gone reads as end of file.
ssize_t readAvailable(int fd, char *buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n > 0)
            return n;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return 0;
        if (n < 0) {
            failFromErrno();
            return -1;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) {
            fail(ERROR_GEN_FAILURE);
            return -1;
        }
        return 0;
    }
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool onOff(const std::string &value, DWORD &flag)
{
    if (value == "on")
        flag = 1;
    else if (value == "off")
        flag = 0;
    else
        return false;
    return true;
}

// Applies one "key=value" entry of a mode text; false when it is not one.
bool applyModeEntry(const std::string &key, const std::string &value, DCB &dcb, bool &stopGiven)
{
    DWORD flag = 0;
    if (key == "baud") {
        if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
            return false;
        dcb.BaudRate = DWORD(std::stoul(value));
        return dcb.BaudRate > 0;
    }
    if (key == "parity") {
        static const std::pair<const char *, BYTE> parities[] = {
            {"n", NOPARITY}, {"o", ODDPARITY}, {"e", EVENPARITY}, {"m", MARKPARITY}, {"s", SPACEPARITY}};
        for (const auto &[name, parity] : parities)
            if (value == name) {
                dcb.Parity = parity;
                dcb.fParity = parity != NOPARITY;
                return true;
            }
        return false;
    }
    if (key == "data") {
        if (value.size() != 1 || value[0] < '5' || value[0] > '8')
            return false;
        dcb.ByteSize = BYTE(value[0] - '0');
        return true;
    }
    if (key == "stop") {
        stopGiven = true;
        if (value == "1")
            dcb.StopBits = ONESTOPBIT;
        else if (value == "1.5")
            dcb.StopBits = ONE5STOPBITS;
        else if (value == "2")
            dcb.StopBits = TWOSTOPBITS;
        else
            return false;
        return true;
    }
    if (key == "to")
        return onOff(value, flag);
    if (key == "xon") {
        if (!onOff(value, flag))
            return false;
        dcb.fOutX = dcb.fInX = flag;
        return true;
    }
    if (key == "odsr" || key == "octs" || key == "idsr") {
        if (!onOff(value, flag))
            return false;
        if (key == "odsr")
            dcb.fOutxDsrFlow = flag;
        else if (key == "octs")
            dcb.fOutxCtsFlow = flag;
        else
            dcb.fDsrSensitivity = flag;
        return true;
    }
    if (key == "dtr") {
        if (value == "hs")
            dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
        else if (onOff(value, flag))
            dcb.fDtrControl = flag ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        else
            return false;
        return true;
    }
    if (key == "rts") {
        if (value == "hs")
            dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
        else if (value == "tg")
            dcb.fRtsControl = RTS_CONTROL_TOGGLE;
        else if (onOff(value, flag))
            dcb.fRtsControl = flag ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
        else
            return false;
        return true;
    }
    return false;
}

// Strips a leading "COMn:" from a mode text.
std::string withoutPortPrefix(const std::string &mode)
{
    std::size_t i = 0;
    while (i < mode.size() && std::isspace(static_cast<unsigned char>(mode[i])))
        ++i;
    if (lower(mode.substr(i, 3)) != "com")
        return mode;
    std::size_t j = i + 3;
    while (j < mode.size() && std::isdigit(static_cast<unsigned char>(mode[j])))
        ++j;
    if (j == i + 3 || j >= mode.size() || mode[j] != ':')
        return mode;
    return mode.substr(j + 1);
}

bool appendText(std::u16string &list, const std::string &text)
{
    if (text.empty())
        return false;
    list += utf16::fromUtf8(text);
    list += u'\0';
    return true;
}

// The target of one port link: where it points, made absolute against the folder.
std::optional<std::string> linkTarget(const std::string &path)
{
    std::string target(PATH_MAX, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
        if (errno != EINVAL)
            return std::nullopt;
        return access(path.c_str(), F_OK) == 0 ? std::optional<std::string>(path) : std::nullopt;
    }
    target.resize(std::size_t(n));
    if (!target.empty() && target[0] != '/')
        target = com_port_folder::location() + "/" + target;
    return target;
}

} // namespace

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD error)
{
    lastError = error;
}

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES *,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE)
{
    if (!fileName || creationDisposition != OPEN_EXISTING || (flagsAndAttributes & FILE_FLAG_OVERLAPPED)) {
        fail(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string name = utf16::toUtf8(fileName);
    if (name.rfind("\\\\.\\", 0) == 0)
        name.erase(0, 4);
    const std::optional<std::string> path =
        name.find('\\') == std::string::npos ? com_port_folder::linkPath(name) : std::nullopt;
    if (!path) {
        fail(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    const bool reads = desiredAccess & GENERIC_READ;
    const bool writes = desiredAccess & GENERIC_WRITE;
    const int mode = reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    const int fd = open(path->c_str(), mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    auto refuse = [fd](DWORD error) {
        close(fd);
        fail(error);
        return INVALID_HANDLE_VALUE;
    };
    termios t{};
    if (!isatty(fd) || tcgetattr(fd, &t) != 0)
        return refuse(ERROR_FILE_NOT_FOUND);
    // The lock keeps out every other open made through this layer, by any user; TIOCEXCL also
    // keeps out other programs that do not run as root.
    if (flock(fd, (shareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
        return refuse(ERROR_ACCESS_DENIED);

    auto *port = new (std::nothrow) Port;
    if (!port)
        return refuse(ERROR_NOT_ENOUGH_MEMORY);
    port->fd = fd;
    port->exclusive = shareMode == 0;
    if (port->exclusive)
        ioctl(fd, TIOCEXCL);
    DCB base{};
    base.fDtrControl = DTR_CONTROL_ENABLE;
    base.fRtsControl = RTS_CONTROL_ENABLE;
    port->settings = stateOf(t, base);
    port->counters = lineCounters(fd);
    return port;
}

BOOL CloseHandle(HANDLE handle)
{
    Port *port = portOf(handle);
    if (!port)
        return fail(ERROR_INVALID_HANDLE);
    if (port->exclusive)
        ioctl(port->fd, TIOCNXCL);
    close(port->fd);
    port->mark = 0;
    delete port;
    return TRUE;
}

BOOL GetCommState(HANDLE handle, DCB *dcb)
{
    Port *port = portOf(handle);
    if (!port)
        return fail(ERROR_INVALID_HANDLE);
    if (!dcb)
        return fail(ERROR_INVALID_PARAMETER);
    // The state as last set: the terminal may not keep all of it (a pseudo-terminal always
    // reports 8 data bits without parity).
    termios t{};
    if (tcgetattr(port->fd, &t) != 0)
        return failFromErrno();
    *dcb = port->settings;
    dcb->DCBlength = sizeof(DCB);
    return TRUE;
}

BOOL SetCommState(HANDLE handle, DCB *dcb)
{
    Port *port = portOf(handle);
    if (!port)
        return fail(ERROR_INVALID_HANDLE);
    if (!dcb)
        return fail(ERROR_INVALID_PARAMETER);
    const std::optional<speed_t> speed = speedOf(dcb->BaudRate);
    const bool validStop = dcb->StopBits == ONESTOPBIT || dcb->StopBits == TWOSTOPBITS
                           || (dcb->StopBits == ONE5STOPBITS && dcb->ByteSize == 5);
    const bool softwareFlow = dcb->fOutX || dcb->fInX;
    if (!speed || dcb->ByteSize < 5 || dcb->ByteSize > 8 || dcb->Parity > SPACEPARITY || !validStop
        || (softwareFlow && dcb->XonChar == dcb->XoffChar))
        return fail(ERROR_INVALID_PARAMETER);

    termios t{};
    if (tcgetattr(port->fd, &t) != 0)
        return failFromErrno();
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[dcb->ByteSize - 5];
    if (dcb->Parity != NOPARITY) {
        t.c_cflag |= PARENB;
        t.c_iflag |= INPCK;
        if (dcb->Parity == ODDPARITY || dcb->Parity == MARKPARITY)
            t.c_cflag |= PARODD;
        if (dcb->Parity == MARKPARITY || dcb->Parity == SPACEPARITY)
            t.c_cflag |= CMSPAR;
    }
    if (dcb->StopBits != ONESTOPBIT)
        t.c_cflag |= CSTOPB;
    if (dcb->fOutxCtsFlow || dcb->fRtsControl == RTS_CONTROL_HANDSHAKE)
        t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (dcb->fOutX)
        t.c_iflag |= IXON;
    if (dcb->fInX)
        t.c_iflag |= IXOFF;
    if (softwareFlow) {
        t.c_cc[VSTART] = cc_t(dcb->XonChar);
        t.c_cc[VSTOP] = cc_t(dcb->XoffChar);
    }
    // One byte satisfies a read, so that a non-blocking read tells "nothing yet" (EAGAIN) from
    // "the other end is gone" (end of file). Waits are done with poll.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, *speed);
    cfsetospeed(&t, *speed);
    if (tcsetattr(port->fd, TCSANOW, &t) != 0)
        return failFromErrno();

    setLine(port->fd, TIOCM_DTR, dcb->fDtrControl != DTR_CONTROL_DISABLE);
    setLine(port->fd, TIOCM_RTS, dcb->fRtsControl != RTS_CONTROL_DISABLE);
    port->settings = *dcb;
    return TRUE;
}

BOOL BuildCommDCBW(LPCWSTR mode, DCB *dcb)
{
    if (!mode || !dcb)
        return fail(ERROR_INVALID_PARAMETER);
    const std::string text = utf16::toUtf8(mode);
    for (unsigned char c : text)
        if (c >= 0x80)
            return fail(ERROR_INVALID_PARAMETER);

    DCB result = *dcb;
    bool stopGiven = false;
    bool any = false;
    std::istringstream entries(withoutPortPrefix(text));
    std::string entry;
    while (entries >> entry) {
        const std::size_t eq = entry.find('=');
        if (eq == std::string::npos
            || !applyModeEntry(lower(entry.substr(0, eq)), lower(entry.substr(eq + 1)), result, stopGiven))
            return fail(ERROR_INVALID_PARAMETER);
        any = true;
    }
    if (!any)
        return fail(ERROR_INVALID_PARAMETER);
    if (result.BaudRate == 110 && !stopGiven)
        result.StopBits = TWOSTOPBITS;
    result.fBinary = 1;
    *dcb = result;
    return TRUE;
}

BOOL SetCommTimeouts(HANDLE handle, COMMTIMEOUTS *timeouts)
{
    Port *port = portOf(handle);
    if (!port)
        return fail(ERROR_INVALID_HANDLE);
    if (!timeouts
        || (timeouts->ReadIntervalTimeout == MAXDWORD && timeouts->ReadTotalTimeoutMultiplier == MAXDWORD
            && timeouts->ReadTotalTimeoutConstant == MAXDWORD))
        return fail(ERROR_INVALID_PARAMETER);
    port->timeouts = *timeouts;
    return TRUE;
}

BOOL SetupComm(HANDLE handle, DWORD, DWORD)
{
    // The terminal's queues have a fixed size here.
    return portOf(handle) ? TRUE : fail(ERROR_INVALID_HANDLE);
}

BOOL PurgeComm(HANDLE handle, DWORD flags)
{
    Port *port = portOf(handle);
    if (!port)
        return fail(ERROR_INVALID_HANDLE);
    if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        return fail(ERROR_INVALID_PARAMETER);
    // Reads and writes are synchronous here, so there is nothing to abort.
    const bool input = flags & PURGE_RXCLEAR;
    const bool output = flags & PURGE_TXCLEAR;
    if (!input && !output)
        return TRUE;
    const int queue = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    return tcflush(port->fd, queue) == 0 ? TRUE : failFromErrno();
}

BOOL ClearCommError(HANDLE handle, LPDWORD errors, COMSTAT *status)
{
    Port *port = portOf(handle);
    if (!port)
        return fail(ERROR_INVALID_HANDLE);
    int inQueue = 0;
    int outQueue = 0;
    if (ioctl(port->fd, FIONREAD, &inQueue) != 0 || ioctl(port->fd, TIOCOUTQ, &outQueue) != 0)
        return failFromErrno();
    DWORD flags = 0;
    if (const auto now = lineCounters(port->fd); now && port->counters) {
        const serial_icounter_struct &before = *port->counters;
        if (now->buf_overrun != before.buf_overrun)
            flags |= CE_RXOVER;
        if (now->overrun != before.overrun)
            flags |= CE_OVERRUN;
        if (now->parity != before.parity)
            flags |= CE_RXPARITY;
        if (now->frame != before.frame)
            flags |= CE_FRAME;
        if (now->brk != before.brk)
            flags |= CE_BREAK;
        port->counters = now;
    }
    if (errors)
        *errors = flags;
    if (status) {
        *status = COMSTAT{};
        status->cbInQue = DWORD(std::max(inQueue, 0));
        status->cbOutQue = DWORD(std::max(outQueue, 0));
    }
    return TRUE;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, OVERLAPPED *overlapped)
{
    Port *port = portOf(handle);
    if (!port)
        return fail(ERROR_INVALID_HANDLE);
    if (overlapped || !read || (toRead && !buffer))
        return fail(ERROR_INVALID_PARAMETER);
    *read = 0;
    if (toRead == 0)
        return TRUE;

    auto *bytes = static_cast<char *>(buffer);
    const COMMTIMEOUTS &t = port->timeouts;
    // Interval MAXDWORD with no totals: whatever has arrived, at once.
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0) {
        const ssize_t n = readAvailable(port->fd, bytes, toRead);
        if (n < 0)
            return FALSE;
        *read = DWORD(n);
        return TRUE;
    }
    // Interval and multiplier MAXDWORD: return as soon as anything has arrived, or after the
    // constant.
    const bool firstBytes = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD;
    const std::uint64_t total = firstBytes ? t.ReadTotalTimeoutConstant
                                : (t.ReadTotalTimeoutMultiplier || t.ReadTotalTimeoutConstant)
                                    ? std::uint64_t(t.ReadTotalTimeoutMultiplier) * toRead + t.ReadTotalTimeoutConstant
                                    : forever;
    const std::uint64_t interval = firstBytes || t.ReadIntervalTimeout == 0 ? forever : t.ReadIntervalTimeout;

    const Clock::time_point start = Clock::now();
    Clock::time_point lastByte = start;
    DWORD got = 0;
    while (got < toRead) {
        const ssize_t n = readAvailable(port->fd, bytes + got, toRead - got);
        if (n < 0) {
            *read = got;
            return FALSE;
        }
        if (n > 0) {
            got += DWORD(n);
            lastByte = Clock::now();
            if (firstBytes)
                break;
            continue;
        }
        std::uint64_t wait = forever;
        if (total != forever) {
            const std::uint64_t spent = elapsedMs(start);
            if (spent >= total)
                break;
            wait = total - spent;
        }
        if (got > 0 && interval != forever) {
            const std::uint64_t quiet = elapsedMs(lastByte);
            if (quiet >= interval)
                break;
            wait = std::min(wait, interval - quiet);
        }
        if (!waitFor(port->fd, POLLIN, wait)) {
            *read = got;
            return FALSE;
        }
    }
    *read = got;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, OVERLAPPED *overlapped)
{
    Port *port = portOf(handle);
    if (!port)
        return fail(ERROR_INVALID_HANDLE);
    if (overlapped || !written || (toWrite && !buffer))
        return fail(ERROR_INVALID_PARAMETER);
    *written = 0;
    const COMMTIMEOUTS &t = port->timeouts;
    const std::uint64_t total =
        t.WriteTotalTimeoutMultiplier || t.WriteTotalTimeoutConstant
            ? std::uint64_t(t.WriteTotalTimeoutMultiplier) * toWrite + t.WriteTotalTimeoutConstant
            : forever;
    const auto *bytes = static_cast<const char *>(buffer);
    const Clock::time_point start = Clock::now();
    DWORD done = 0;
    // A write that runs out of time succeeds with the count written so far.
    while (done < toWrite) {
        const ssize_t n = ::write(port->fd, bytes + done, toWrite - done);
        if (n > 0) {
            done += DWORD(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            *written = done;
            return failFromErrno();
        }
        std::uint64_t wait = forever;
        if (total != forever) {
            const std::uint64_t spent = elapsedMs(start);
            if (spent >= total)
                break;
            wait = total - spent;
        }
        if (!waitFor(port->fd, POLLOUT, wait)) {
            *written = done;
            return FALSE;
        }
    }
    *written = done;
    return TRUE;
}

DWORD QueryDosDeviceW(LPCWSTR deviceName, LPWSTR targetPath, DWORD max)
{
    if (!targetPath) {
        fail(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string list;
    if (!deviceName) {
        for (const std::string &name : com_port_folder::portNames())
            appendText(list, name);
    } else {
        const std::optional<std::string> path = com_port_folder::linkPath(utf16::toUtf8(deviceName));
        const std::optional<std::string> target = path ? linkTarget(*path) : std::nullopt;
        if (!target || !appendText(list, *target)) {
            fail(ERROR_FILE_NOT_FOUND);
            return 0;
        }
    }
    list += u'\0';
    if (list.size() > max) {
        fail(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(list.begin(), list.end(), targetPath);
    return DWORD(list.size());
}
