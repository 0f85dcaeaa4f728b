#include "network_namespaces.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTest>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

NamespacePair::NamespacePair()
{
    const QString tag = QString::number(QCoreApplication::applicationPid() % 100000);
    m_names = {QStringLiteral("brvA") + tag, QStringLiteral("brvB") + tag};
    m_links = {QStringLiteral("bva") + tag, QStringLiteral("bvb") + tag};
    m_ip = QStandardPaths::findExecutable(QStringLiteral("ip"), {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}

NamespacePair::~NamespacePair()
{
    for (const QString &name : m_created)
        ip({"netns", "delete", name});
}

QString NamespacePair::address(int side)
{
    return side == 0 ? QStringLiteral("169.254.77.1") : QStringLiteral("169.254.77.2");
}

std::optional<QString> NamespacePair::create()
{
    if (::geteuid() != 0)
        return QStringLiteral("Needs root: the test makes two network namespaces (ip netns) joined by a veth pair.");
    const QString refused = QStringLiteral("This machine does not allow network namespaces: ");
    if (m_ip.isEmpty())
        return refused + QStringLiteral("the ip program is missing");
    for (const QString &name : m_names) {
        if (const auto error = ip({"netns", "add", name}))
            return refused + *error;
        m_created.append(name);
    }
    const QList<QStringList> steps = {
        {"link", "add", m_links[0], "netns", m_names[0], "type", "veth", "peer", "name", m_links[1], "netns",
         m_names[1]},
        {"-n", m_names[0], "addr", "add", address(0) + "/16", "dev", m_links[0]},
        {"-n", m_names[1], "addr", "add", address(1) + "/16", "dev", m_links[1]},
        {"-n", m_names[0], "link", "set", "lo", "up"},
        {"-n", m_names[1], "link", "set", "lo", "up"},
        {"-n", m_names[0], "link", "set", m_links[0], "up"},
        {"-n", m_names[1], "link", "set", m_links[1], "up"},
    };
    for (const QStringList &step : steps) {
        if (const auto error = ip(step))
            return refused + *error;
    }
    return std::nullopt;
}

QStringList NamespacePair::inside(int side, const QStringList &line) const
{
    return QStringList{m_ip, "netns", "exec", m_names[side]} + line;
}

std::optional<QString> NamespacePair::ip(const QStringList &arguments) const
{
    QProcess process;
    process.start(m_ip, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("ip %1: %2")
            .arg(arguments.join(' '), QString::fromUtf8(process.readAllStandardError()).trimmed());
    return std::nullopt;
}

InsideNamespace::InsideNamespace(const QString &name) : m_home(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
{
    const int target = ::open(QByteArray("/run/netns/" + name.toUtf8()).constData(), O_RDONLY | O_CLOEXEC);
    m_entered = m_home >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0)
        ::close(target);
}

InsideNamespace::~InsideNamespace()
{
    if (m_entered && ::setns(m_home, CLONE_NEWNET) != 0)
        qFatal("could not return to the test's own network namespace");
    if (m_home >= 0)
        ::close(m_home);
}

BackgroundProgram::~BackgroundProgram()
{
    if (!running())
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

void BackgroundProgram::start(const QStringList &line, const QStringList &environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &entry : environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    m_process.setProcessEnvironment(env);
    m_process.start(line.first(), line.mid(1));
}

bool BackgroundProgram::waitFor(const QByteArray &text, int timeoutMs)
{
    return QTest::qWaitFor([&] { return output().contains(text) || !running(); }, timeoutMs) && output().contains(text);
}

const QByteArray &BackgroundProgram::output()
{
    m_output += m_process.readAll();
    return m_output;
}

std::optional<QString> startAnnouncedPedal(BackgroundProgram &pedal, const NamespacePair &pair, const QString &instance)
{
    const QString simulator = qEnvironmentVariable("BREVADO_PEDAL_SIM");
    if (simulator.isEmpty())
        return QStringLiteral("BREVADO_PEDAL_SIM does not name the simulated pedal program.");
    pedal.start(pair.inside(1, {simulator, "--tcp", NamespacePair::address(1) + ":8080", "--mdns", instance}));
    if (!pedal.waitFor("mdns ", 10000))
        return QStringLiteral("the simulated pedal did not start: ") + QString::fromUtf8(pedal.output());
    return std::nullopt;
}

namespace {

const QString debianPython = QStringLiteral("/usr/bin/python3");

} // namespace

QStringList zeroconfPeer(const QStringList &arguments)
{
    return QStringList{debianPython, qEnvironmentVariable("BREVADO_FIXTURES") + "/mdns/zeroconf_peer.py"} + arguments;
}

std::optional<QString> zeroconfMissing()
{
    QProcess probe;
    probe.start(debianPython, {"-c", "import zeroconf"});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("python3-zeroconf is not installed (scripts/setup installs it).");
    return std::nullopt;
}
