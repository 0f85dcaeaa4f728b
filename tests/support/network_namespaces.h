#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <optional>

// Running peers on a network of their own: two network namespaces joined by a veth pair, made for
// one test and removed with it, and programs started inside them. Multicast sent inside them never
// reaches a real network. Making namespaces needs root.

class NamespacePair
{
public:
    NamespacePair();
    ~NamespacePair();
    NamespacePair(const NamespacePair &) = delete;
    NamespacePair &operator=(const NamespacePair &) = delete;

    // The link-local address of each side (0 or 1).
    static QString address(int side);
    const QString &name(int side) const { return m_names[side]; }
    // The network interface of each side's end of the link.
    const QString &link(int side) const { return m_links[side]; }
    const QString &ipProgram() const { return m_ip; }

    // Makes both namespaces and the link; the reason when this process (it needs root) or this
    // machine does not allow it.
    std::optional<QString> create();
    // The program line that runs `line` (program first) inside the namespace of `side`.
    QStringList inside(int side, const QStringList &line) const;

private:
    std::optional<QString> ip(const QStringList &arguments) const;

    QStringList m_names;
    QStringList m_links;
    QStringList m_created;
    QString m_ip;
};

// Moves the calling thread into a network namespace until it goes out of scope: sockets and
// interface lists made meanwhile belong to that namespace.
class InsideNamespace
{
public:
    explicit InsideNamespace(const QString &name);
    ~InsideNamespace();
    InsideNamespace(const InsideNamespace &) = delete;
    InsideNamespace &operator=(const InsideNamespace &) = delete;
    bool entered() const { return m_entered; }

private:
    int m_home;
    bool m_entered = false;
};

// A program running beside a test, its output and errors kept together; terminated (killed when
// it does not end) when it goes out of scope.
class BackgroundProgram
{
public:
    BackgroundProgram() { m_process.setProcessChannelMode(QProcess::MergedChannels); }
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram &) = delete;
    BackgroundProgram &operator=(const BackgroundProgram &) = delete;

    // Starts the program line (program first), with `environment` added to this process's own.
    void start(const QStringList &line, const QStringList &environment = {});
    // Waits until the output holds `text` or the program ends; true when it holds it.
    bool waitFor(const QByteArray &text, int timeoutMs);
    // The output so far.
    const QByteArray &output();
    bool running() const { return m_process.state() != QProcess::NotRunning; }

private:
    QProcess m_process;
    QByteArray m_output;
};

// Starts the simulated pedal program (BREVADO_PEDAL_SIM) inside side 1 of `pair` on port 8080,
// announcing itself by multicast DNS as `instance`; the reason when it does not start.
std::optional<QString> startAnnouncedPedal(BackgroundProgram &pedal, const NamespacePair &pair,
                                           const QString &instance);

// The program line of the python3-zeroconf peer (tests/fixtures/mdns/zeroconf_peer.py) with
// `arguments`, run by Debian's python3, which holds python3-zeroconf.
QStringList zeroconfPeer(const QStringList &arguments);
// The reason the peer cannot run here, if any.
std::optional<QString> zeroconfMissing();
