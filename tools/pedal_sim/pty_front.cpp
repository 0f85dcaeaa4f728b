/*
 * Serves a simulated pedal over a pseudo-terminal pair, which openTerminal creates together with a
 * PedalConnection and two socket notifiers. Input goes from the read notifier through readInput
 * into PedalConnection::receive; replies come back by its send signal into m_output, which
 * flushOutput drains as fast as the terminal takes it. A hangUp from the connection replaces the
 * whole set, so no code here may hold on to a descriptor or device path across it.
 */
#include "pedal_sim/pty_front.h"

#include "pedal_sim/pedal_connection.h"
#include "pedal_sim/pedal_engine.h"

#include <QFileInfo>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace pedalsim {

PtyFront::PtyFront(PedalEngine *engine, QObject *parent) : QObject(parent), m_engine(engine) { }

PtyFront::~PtyFront()
{
    closeTerminal();
    // closeTerminal leaves m_devicePath set, and removeLink needs it to recognise its own link.
    removeLink();
}

bool PtyFront::open(const QString &linkPath)
{
    m_linkPath = linkPath;
    if (!openTerminal())
        return false;
    // A link that cannot be made fails the whole open, so the terminal goes too.
    if (!m_linkPath.isEmpty() && !pointLink()) {
        closeTerminal();
        return false;
    }
    return true;
}

bool PtyFront::openTerminal()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        m_error = QStringLiteral("pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (master >= 0)
            ::close(master);
        return false;
    }
    char name[256] = {};
    ::ptsname_r(master, name, sizeof name);
    // Holding this slave handle keeps the master usable while no application has the device open;
    // on Linux, reading a master whose last slave handle has been closed fails with EIO.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (slave < 0 || ::tcgetattr(slave, &mode) != 0) {
        // The message is built before the closes, which may change errno.
        m_error =
            QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(name), QString::fromLocal8Bit(std::strerror(errno)));
        ::close(master);
        if (slave >= 0)
            ::close(slave);
        return false;
    }
    // Raw bytes both ways: no echo, no line editing, no translation of line ends.
    ::cfmakeraw(&mode);
    ::cfsetspeed(&mode, B115200);
    ::tcsetattr(slave, TCSANOW, &mode);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    m_master = master;
    m_slave = slave;
    m_devicePath = QString::fromLocal8Bit(name);
    m_connection = new PedalConnection(m_engine, this);
    m_connection->setBaud(m_baud);
    connect(m_connection, &PedalConnection::send, this, &PtyFront::write);
    connect(m_connection, &PedalConnection::hangUp, this, &PtyFront::hangUp);
    m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &PtyFront::readInput);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    // Enabled only while output waits; an idle terminal is writable and would fire again and
    // again.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &PtyFront::flushOutput);
    return true;
}

void PtyFront::setBaud(int baud)
{
    m_baud = baud;
    if (m_connection)
        m_connection->setBaud(baud);
}

// The notifiers go before the descriptors they watch are closed. The connection is deleted later
// because its own hangUp signal can be what led here.
void PtyFront::closeTerminal()
{
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_connection)
        m_connection->deleteLater();
    m_output.clear();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
}

bool PtyFront::pointLink()
{
    const QByteArray link = QFile::encodeName(m_linkPath);
    const QFileInfo existing(m_linkPath);
    // exists() follows the link, so a link whose target is gone is noticed only through
    // isSymLink().
    if (existing.exists() || existing.isSymLink()) {
        if (!existing.isSymLink()) {
            m_error = QStringLiteral("%1 exists and is not a symbolic link").arg(m_linkPath);
            return false;
        }
        ::unlink(link.constData());
    }
    if (::symlink(QFile::encodeName(m_devicePath).constData(), link.constData()) != 0) {
        m_error = QStringLiteral("%1: %2").arg(m_linkPath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

// Leaves a link alone that has since been pointed at another device.
void PtyFront::removeLink()
{
    if (m_linkPath.isEmpty())
        return;
    const QFileInfo link(m_linkPath);
    if (link.isSymLink() && link.symLinkTarget() == m_devicePath)
        ::unlink(QFile::encodeName(m_linkPath).constData());
}

// The master is non-blocking, so the loop ends with a failed read once the input is used up
// instead of stalling the event loop.
void PtyFront::readInput()
{
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(m_master, buffer, sizeof buffer);
        if (count <= 0)
            return;
        if (m_connection)
            m_connection->receive(QByteArray(buffer, count));
    }
}

void PtyFront::write(const QByteArray &bytes)
{
    m_output += bytes;
    flushOutput();
}

// The terminal may take only part: of 5000 bytes with 4096 taken, 904 stay queued and the write
// notifier calls back for them.
void PtyFront::flushOutput()
{
    while (!m_output.isEmpty() && m_master >= 0) {
        const ssize_t count = ::write(m_master, m_output.constData(), size_t(m_output.size()));
        if (count <= 0)
            break;
        m_output.remove(0, count);
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(!m_output.isEmpty());
}

void PtyFront::hangUp()
{
    // The last replies go out first, as far as the terminal takes them now; closeTerminal drops
    // the rest.
    flushOutput();
    closeTerminal();
    if (!openTerminal())
        return;
    if (!m_linkPath.isEmpty())
        pointLink();
    Q_EMIT devicePathChanged(m_devicePath);
}

} // namespace pedalsim
