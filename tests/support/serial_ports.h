#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class PseudoTerminal;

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
    // A pseudo-terminal, kept as long as the folder, behind the port `name`.
    PseudoTerminal &plugTerminal(const QString &name);

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
    std::vector<std::unique_ptr<PseudoTerminal>> m_terminals;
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

    int fd() const { return m_master; }

private:
    int m_master = -1;
    QString m_device;
};

// A pedal played by the test on the event loop: each command frame that arrives on the terminal
// is answered with the pieces `answer` gives for it, written `gapMs` apart (so that each piece
// reaches the port in a read of its own).
class ScriptedSerialPedal : public QObject
{
    Q_OBJECT
public:
    using Answer = std::function<QList<QByteArray>(const QByteArray &command)>;

    ScriptedSerialPedal(PseudoTerminal &terminal, Answer answer, int gapMs = 40);

    // The commands received so far, without their zero bytes.
    const QList<QByteArray> &commands() const { return m_commands; }

private:
    void poll();
    void writeNext();

    PseudoTerminal &m_terminal;
    Answer m_answer;
    int m_gapMs;
    QByteArray m_received;
    QList<QByteArray> m_commands;
    QList<QByteArray> m_pieces;
    QTimer m_poll;
    QTimer m_writer;
};
