#include "serial_ports.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

namespace {

const char *const folderVariable = "BREVADO_COM_PORTS_DIR";

} // namespace

TestPortFolder::TestPortFolder()
    : m_previous(qgetenv(folderVariable)), m_hadPrevious(qEnvironmentVariableIsSet(folderVariable))
{
    qputenv(folderVariable, m_dir.path().toLocal8Bit());
}

TestPortFolder::~TestPortFolder()
{
    if (m_hadPrevious)
        qputenv(folderVariable, m_previous);
    else
        qunsetenv(folderVariable);
}

void TestPortFolder::link(const QString &name, const QString &target)
{
    if (!QFile::link(target, QDir(path()).filePath(name)))
        throw std::runtime_error("cannot make the port link " + name.toStdString());
}

void TestPortFolder::unlink(const QString &name)
{
    QFile::remove(QDir(path()).filePath(name));
}

PseudoTerminal &TestPortFolder::plugTerminal(const QString &name)
{
    m_terminals.push_back(std::make_unique<PseudoTerminal>());
    link(name, m_terminals.back()->devicePath());
    return *m_terminals.back();
}

PseudoTerminal::PseudoTerminal()
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    char name[128] = {};
    if (ptsname_r(m_master, name, sizeof name) != 0)
        throw std::runtime_error("no pseudo-terminal name");
    m_device = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal()
{
    close();
}

void PseudoTerminal::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{m_master, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            throw std::runtime_error("pseudo-terminal write failed");
        }
    }
}

QByteArray PseudoTerminal::read(int count, int timeoutMs)
{
    QByteArray bytes;
    QElapsedTimer timer;
    timer.start();
    while (bytes.size() < count && timer.elapsed() < timeoutMs) {
        pollfd p{m_master, POLLIN, 0};
        if (poll(&p, 1, int(std::max<qint64>(1, timeoutMs - timer.elapsed()))) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(m_master, buffer, std::min<size_t>(sizeof buffer, size_t(count - bytes.size())));
        if (n > 0)
            bytes.append(buffer, n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return bytes;
}

QByteArray PseudoTerminal::drain(int quietMs)
{
    QByteArray bytes;
    for (;;) {
        pollfd p{m_master, POLLIN, 0};
        if (poll(&p, 1, quietMs) <= 0 || !(p.revents & POLLIN))
            return bytes;
        char buffer[4096];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            return bytes;
        bytes.append(buffer, n);
    }
}

void PseudoTerminal::close()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

ScriptedSerialPedal::ScriptedSerialPedal(PseudoTerminal &terminal, Answer answer, int gapMs)
    : m_terminal(terminal), m_answer(std::move(answer)), m_gapMs(gapMs)
{
    connect(&m_poll, &QTimer::timeout, this, &ScriptedSerialPedal::poll);
    m_poll.start(2);
    m_writer.setSingleShot(true);
    connect(&m_writer, &QTimer::timeout, this, &ScriptedSerialPedal::writeNext);
}

void ScriptedSerialPedal::poll()
{
    if (!m_terminal.isOpen())
        return;
    // The other side may be closed between commands: reading then fails, which is fine.
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_terminal.fd(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        m_received.append(buffer, n);
    }
    for (qsizetype zero = m_received.indexOf('\0'); zero >= 0; zero = m_received.indexOf('\0')) {
        const QByteArray command = m_received.left(zero);
        m_received.remove(0, zero + 1);
        m_commands.append(command);
        m_pieces.append(m_answer(command));
        if (!m_writer.isActive())
            m_writer.start(0);
    }
}

void ScriptedSerialPedal::writeNext()
{
    if (m_pieces.isEmpty() || !m_terminal.isOpen())
        return;
    m_terminal.write(m_pieces.takeFirst());
    if (!m_pieces.isEmpty())
        m_writer.start(m_gapMs);
}
