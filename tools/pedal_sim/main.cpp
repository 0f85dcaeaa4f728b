// pedal_sim: a simulated Quintavellor pedal on TCP and a pseudo-terminal, for running Brevado and
// its tests without a pedal.

#include "pedal_sim/mdns_front.h"
#include "pedal_sim/pedal_engine.h"
#include "pedal_sim/pty_front.h"
#include "pedal_sim/settings_lock.h"
#include "pedal_sim/tcp_front.h"
#include "pedal_sim/update_commands.h"
#include "pedal_sim/wifi_radio.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using namespace pedalsim;

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so that the fronts clean up (the terminal's link).
void quitOnSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

void say(const QString &line)
{
    std::fputs(qPrintable(QStringLiteral("pedal_sim: %1\n").arg(line)), stdout);
    std::fflush(stdout);
}

[[noreturn]] void fail(const QString &message, int code = 2)
{
    std::fputs(qPrintable(QStringLiteral("pedal_sim: %1\n").arg(message)), stderr);
    std::exit(code);
}

// Passwords, tokens and Wi-Fi credentials never reach the printed log; firmware pieces show
// their size only.
QString redacted(const QString &command)
{
    if (command.startsWith(QLatin1String("token ")))
        return QStringLiteral("token ***");
    if (command.startsWith(QLatin1String("upd ")))
        return QStringLiteral("upd (%1 bytes)").arg((command.size() - 4) / 2);
    static const QRegularExpression write(QStringLiteral(R"(^write ([^:]*):)"));
    const auto match = write.match(command);
    if (!match.hasMatch())
        return command;
    const QString path = match.captured(1).toLower();
    const QString last = path.section(QLatin1Char('\\'), -1);
    static const QStringList secret = {QStringLiteral("key"),   QStringLiteral("pwd"), QStringLiteral("password"),
                                       QStringLiteral("token"), QStringLiteral("_id"), QStringLiteral("ssid")};
    if (secret.contains(last) || path.contains(QLatin1String("\\wifi\\")))
        return match.captured(0) + QStringLiteral("***");
    return command;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pedal_sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A simulated Quintavellor pedal for Brevado."));
    parser.addHelpOption();
    const QCommandLineOption tcp(QStringLiteral("tcp"),
                                 QStringLiteral("Listen on ADDRESS:PORT (default 127.0.0.1:8080; port 0: any)."),
                                 QStringLiteral("address:port"), QStringLiteral("127.0.0.1:8080"));
    const QCommandLineOption noTcp(QStringLiteral("no-tcp"), QStringLiteral("No TCP front."));
    const QCommandLineOption pty(
        QStringLiteral("pty"),
        QStringLiteral("Open a pseudo-terminal and make LINK a symbolic link to it (\"-\": no link)."),
        QStringLiteral("link"));
    const QCommandLineOption tree(QStringLiteral("tree"),
                                  QStringLiteral("The pedal's tree: a fixture file (JSON) or tree text."),
                                  QStringLiteral("file"), QStringLiteral(":/pedal/quintavellor_pro.json"));
    const QCommandLineOption fault(
        QStringLiteral("fault"),
        QStringLiteral("A fault switch, repeatable: KIND[,count=N][,skip=N][,prefix=TEXT][,ms=N][,bytes=N]"
                       "[,offset=N][,find=TEXT][,replace=TEXT][,value=JSON]. Kinds: drop, delay, corrupt, "
                       "truncate, refuse, answer, close, blank, noise, split, duplicate, flood."),
        QStringLiteral("fault"));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Print every command received (secrets masked)."));
    const QCommandLineOption mdns(QStringLiteral("mdns"),
                                  QStringLiteral("Answer multicast DNS questions (port 5353) for the pedal's service "
                                                 "as INSTANCE (e.g. Zarvo-5A1D), announcing the TCP front's address."),
                                  QStringLiteral("instance"));
    const QCommandLineOption update(
        QStringLiteral("update"),
        QStringLiteral("Start in update mode: answer the firmware update commands (supd, upd, token). "
                       "The default tree is then the update-mode tree."));
    const QCommandLineOption updatePiece(QStringLiteral("update-piece"),
                                         QStringLiteral("Update mode: the piece size asked for (default 4492)."),
                                         QStringLiteral("bytes"), QStringLiteral("4492"));
    const QCommandLineOption updatePassword(
        QStringLiteral("update-password"),
        QStringLiteral("Update mode: the settings password; an update starts only after \"token PASSWORD\"."),
        QStringLiteral("password"));
    const QCommandLineOption updateRefuse(QStringLiteral("update-refuse"),
                                          QStringLiteral("Update mode: refuse piece N of each update (repeatable)."),
                                          QStringLiteral("n"));
    const QCommandLineOption updateFailWrite(
        QStringLiteral("update-fail-write"),
        QStringLiteral("Update mode: take every piece but fail to write the image (the last piece is answered 0)."));
    const QCommandLineOption password(
        QStringLiteral("password"),
        QStringLiteral("Start with the settings password set (root\\sys\\pwd): the pedal takes no write until "
                       "\"token PASSWORD\"."),
        QStringLiteral("password"));
    const QCommandLineOption network(
        QStringLiteral("network"),
        QStringLiteral("A Wi-Fi network in the pedal's reach, repeatable: NAME or NAME=PASSWORD (open without)."),
        QStringLiteral("network"));
    const QCommandLineOption baud(QStringLiteral("baud"),
                                  QStringLiteral("Send and take bytes at N baud, 8N1, on TCP and the pseudo-terminal, "
                                                 "as the pedal's USB serial line does (default: no pacing)."),
                                  QStringLiteral("n"));
    parser.addOptions({tcp, noTcp, pty, tree, fault, log, mdns, update, updatePiece, updatePassword, updateRefuse,
                       updateFailWrite, password, network, baud});
    parser.process(app);

    const bool updateMode = parser.isSet(update);
    const QString treeFile =
        parser.isSet(tree) || !updateMode ? parser.value(tree) : QStringLiteral(":/pedal/update_mode.txt");
    std::unique_ptr<PedalEngine> engine;
    try {
        engine = std::make_unique<PedalEngine>(PedalTree::fromFile(treeFile));
        for (const QString &form : parser.values(fault))
            engine->addFault(Fault::parse(form));
        for (const QString &form : parser.values(network)) {
            const qsizetype equals = form.indexOf(QLatin1Char('='));
            engine->wifi().networks.insert(form.left(equals), equals < 0 ? QString() : form.mid(equals + 1));
        }
        if (parser.isSet(password)
            && !engine->tree().setValue(SettingsLock::passwordPath, Json(parser.value(password).toStdString())))
            fail(QStringLiteral("--password: the tree has no %1").arg(SettingsLock::passwordPath));
    } catch (const FixtureError &error) {
        fail(error.message());
    } catch (const std::invalid_argument &error) {
        fail(QStringLiteral("--fault: %1").arg(QString::fromStdString(error.what())));
    }
    say(QStringLiteral("tree %1 (%2 nodes)").arg(treeFile, QString::number(engine->tree().paths().size())));

    if (updateMode) {
        UpdateSettings settings;
        bool ok = false;
        settings.pieceBytes = parser.value(updatePiece).toInt(&ok);
        if (!ok || settings.pieceBytes < 1)
            fail(QStringLiteral("--update-piece needs a positive number"));
        settings.password = parser.value(updatePassword);
        for (const QString &n : parser.values(updateRefuse)) {
            settings.refusedPieces.append(n.toInt(&ok));
            if (!ok || settings.refusedPieces.constLast() < 1)
                fail(QStringLiteral("--update-refuse needs a piece number from 1"));
        }
        settings.failWrite = parser.isSet(updateFailWrite);
        addUpdateCommands(*engine, settings);
        say(QStringLiteral("update mode, pieces of %1 bytes").arg(settings.pieceBytes));
    }

    int baudRate = 0;
    if (parser.isSet(baud)) {
        bool ok = false;
        baudRate = parser.value(baud).toInt(&ok);
        if (!ok || baudRate < 1)
            fail(QStringLiteral("--baud needs a positive number"));
        say(QStringLiteral("line at %1 baud, 8N1").arg(baudRate));
    }

    TcpFront tcpFront(engine.get());
    tcpFront.setBaud(baudRate);
    if (!parser.isSet(noTcp)) {
        const QString address = parser.value(tcp);
        const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
        bool portOk = false;
        const uint port = address.mid(colon + 1).toUInt(&portOk);
        const QHostAddress host(address.left(colon));
        if (colon < 0 || !portOk || port > 65535 || host.isNull())
            fail(QStringLiteral("--tcp needs ADDRESS:PORT, not \"%1\"").arg(address));
        if (!tcpFront.listen(host, quint16(port)))
            fail(QStringLiteral("tcp %1: %2").arg(address, tcpFront.errorString()), 1);
        say(QStringLiteral("tcp %1:%2").arg(tcpFront.address().toString(), QString::number(tcpFront.port())));
    }

    std::unique_ptr<MdnsFront> mdnsFront;
    if (parser.isSet(mdns)) {
        if (parser.isSet(noTcp) || tcpFront.address().isNull() || tcpFront.address() == QHostAddress::AnyIPv4)
            fail(QStringLiteral("--mdns announces the TCP front: give --tcp a specific IPv4 address"));
        MdnsFront::Service service;
        service.instance = parser.value(mdns);
        service.host =
            service.instance.toLower().replace(QRegularExpression(QStringLiteral("[^a-z0-9-]")), QStringLiteral("-"));
        service.address = tcpFront.address();
        service.port = tcpFront.port();
        const Json alias = engine->tree().value(QStringLiteral("root\\sys\\alias"));
        service.texts = {
            QStringLiteral("id=zarvo"),
            QStringLiteral("name=")
                + (alias.is_string() ? QString::fromStdString(alias.get<std::string>()) : service.instance)};
        mdnsFront = std::make_unique<MdnsFront>(service);
        if (!mdnsFront->listen(service.address))
            fail(QStringLiteral("mdns: %1").arg(mdnsFront->errorString()), 1);
        say(QStringLiteral("mdns %1 -> %2:%3")
                .arg(service.instance, service.address.toString(), QString::number(service.port)));
    }

    PtyFront ptyFront(engine.get());
    ptyFront.setBaud(baudRate);
    if (parser.isSet(pty)) {
        const QString link = parser.value(pty) == QLatin1String("-") ? QString() : parser.value(pty);
        if (!ptyFront.open(link))
            fail(ptyFront.errorString(), 1);
        auto announce = [&ptyFront]() {
            say(ptyFront.linkPath().isEmpty()
                    ? QStringLiteral("pty %1").arg(ptyFront.devicePath())
                    : QStringLiteral("pty %1 -> %2").arg(ptyFront.linkPath(), ptyFront.devicePath()));
        };
        announce();
        QObject::connect(&ptyFront, &PtyFront::devicePathChanged, &app, announce);
    }

    if (parser.isSet(log)) {
        QObject::connect(engine.get(), &PedalEngine::commandReceived, &app, [&engine](const QString &command) {
            say(QStringLiteral("%1 ms: %2").arg(engine->log().constLast().ms).arg(redacted(command)));
        });
    }
    quitOnSignals(app);
    return app.exec();
}
