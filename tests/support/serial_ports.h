#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Serial ports for tests: a port folder of their own (the COMn links) and pseudo-terminals
// standing in for the devices behind them.

// A temporary port folder, made the current one (BREVADO_COM_PORTS_DIR) for its lifetime.
class TestPortFolder
{
public:
    TestPortFolder();
    ~TestPortFolder();
    TestPortFolder(const TestPortFolder &) = delete;
    TestPortFolder &operator=(const TestPortFolder &) = delete;

    QString path() const { return m_dir.path(); }
    // Adds the link `name` -> `target`.
    void link(const QString &name, const QString &target);
    void unlink(const QString &name);

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};

// The controlling side of a pseudo-terminal: what it writes, the port reads, and the reverse.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isOpen() const { return m_master >= 0; }
    // The device path of the terminal (/dev/pts/N).
    QString devicePath() const { return m_device; }

    void write(const QByteArray &bytes);
    // What the port has written, waiting until `count` bytes have come or `timeoutMs` passed.
    QByteArray read(int count, int timeoutMs = 5000);
    // Everything that arrives until nothing more comes for `quietMs`.
    QByteArray drain(int quietMs = 50);
    // Ends the terminal: the port's side sees its device go away.
    void close();

private:
    int m_master = -1;
    QString m_device;
};
