#include "pedal_sim_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace simtest;

namespace {

QString program()
{
    return qEnvironmentVariable("BREVADO_PEDAL_SIM");
}

// Waits until the program has printed a line matching `pattern` and gives its first capture.
QString waitForLine(QProcess &process, QByteArray &output, const QString &pattern)
{
    const QRegularExpression expression(pattern, QRegularExpression::MultilineOption);
    QRegularExpressionMatch match;
    (void)QTest::qWaitFor(
        [&]() {
            output += process.readAllStandardOutput();
            match = expression.match(QString::fromUtf8(output));
            return match.hasMatch() || process.state() == QProcess::NotRunning;
        },
        10000);
    return match.captured(1);
}

// Starts the program on a free TCP port with `arguments` and connects `socket` to it.
bool connectToProgram(QProcess &sim, const QStringList &arguments, QTcpSocket &socket)
{
    sim.start(program(), QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0")} + arguments);
    QByteArray output;
    const QString port = waitForLine(sim, output, QStringLiteral(R"(^pedal_sim: tcp 127\.0\.0\.1:(\d+)$)"));
    if (port.isEmpty()) {
        qWarning("%s", output.constData());
        return false;
    }
    socket.connectToHost(QHostAddress::LocalHost, quint16(port.toUInt()));
    return socket.waitForConnected(5000);
}

QByteArray askTcp(QTcpSocket &socket, const QByteArray &command)
{
    socket.write(command + '\0');
    QByteArray received;
    (void)QTest::qWaitFor(
        [&]() {
            received += socket.readAll();
            return received.contains('\0');
        },
        5000);
    return received.left(received.indexOf('\0'));
}

QByteArray askTerminal(const QString &path, const QByteArray &command)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return "(not opened)";
    termios mode{};
    ::tcgetattr(fd, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(fd, TCSANOW, &mode);
    const QByteArray frame = command + '\0';
    QByteArray received;
    if (::write(fd, frame.constData(), size_t(frame.size())) == frame.size()) {
        (void)QTest::qWaitFor(
            [&]() {
                char buffer[4096];
                const ssize_t count = ::read(fd, buffer, sizeof buffer);
                if (count > 0)
                    received.append(buffer, count);
                return received.contains('\0');
            },
            5000);
    }
    ::close(fd);
    return received.left(received.indexOf('\0'));
}

} // namespace

class TestPedalSimProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void runsAPedalOnTcpAndATerminal()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("COM9"));
        QProcess sim;
        sim.start(program(),
                  {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--pty"), link,
                   QStringLiteral("--tree"), fixturePath(), QStringLiteral("--log"), QStringLiteral("--fault"),
                   QStringLiteral("blank,count=0,prefix=browse root\\sys\\_ver")});
        QByteArray output;
        const QString port = waitForLine(sim, output, QStringLiteral(R"(^pedal_sim: tcp 127\.0\.0\.1:(\d+)$)"));
        QVERIFY2(!port.isEmpty(), output.constData());
        QCOMPARE(waitForLine(sim, output, QStringLiteral(R"(^pedal_sim: pty (\S+) -> /dev/pts/\d+$)")), link);
        QVERIFY(output.contains("tree " + fixturePath().toUtf8() + " (218 nodes)"));

        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port.toUInt()));
        QVERIFY(socket.waitForConnected(5000));
        QVERIFY(
            askTcp(socket, "browse root\\sys\\_name").startsWith("root\\sys\\_name:{\"value\":\"Quintavellor PRO\""));
        QCOMPARE(askTcp(socket, "browse root\\sys\\_ver"), QByteArray());
        QVERIFY(askTerminal(link, "browse root\\sys\\alias").startsWith("root\\sys\\alias:"));

        // The printed log masks secrets.
        askTcp(socket, "token hunter22");
        askTcp(socket, "write root\\sys\\wifi\\password:{\"value\":\"hunter22\"}");
        QVERIFY(!waitForLine(sim, output,
                             QStringLiteral(R"(^pedal_sim: \d+ ms: (write root\\sys\\wifi\\password:\*\*\*)$)"))
                     .isEmpty());
        QVERIFY(output.contains("ms: token ***\n"));
        QVERIFY(output.contains("ms: browse root\\sys\\alias\n"));
        QVERIFY(!output.contains("hunter22"));

        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
        QVERIFY(!QFileInfo(link).isSymLink());
    }

    void runsTheBuiltInPedalWithoutATreeFile()
    {
        QProcess sim;
        sim.start(program(), {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0")});
        QByteArray output;
        QVERIFY(!waitForLine(sim, output, QStringLiteral(R"(^pedal_sim: tcp 127\.0\.0\.1:(\d+)$)")).isEmpty());
        QVERIFY(output.contains("tree :/pedal/quintavellor_pro.json (218 nodes)"));
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
    }

    void runsAPedalInUpdateMode()
    {
        QProcess sim;
        sim.start(program(), {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--update"),
                              QStringLiteral("--update-piece"), QStringLiteral("2"),
                              QStringLiteral("--update-password"), QStringLiteral("s3cret"),
                              QStringLiteral("--update-refuse"), QStringLiteral("2"), QStringLiteral("--log")});
        QByteArray output;
        const QString port = waitForLine(sim, output, QStringLiteral(R"(^pedal_sim: tcp 127\.0\.0\.1:(\d+)$)"));
        QVERIFY2(!port.isEmpty(), output.constData());
        QVERIFY(output.contains("tree :/pedal/update_mode.txt (6 nodes)"));
        QVERIFY(output.contains("update mode, pieces of 2 bytes"));

        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port.toUInt()));
        QVERIFY(socket.waitForConnected(5000));
        QCOMPARE(askTcp(socket, "supd 4"), QByteArray());
        QCOMPARE(askTcp(socket, "token s3cret"), QByteArray("token y"));
        QCOMPARE(askTcp(socket, "supd 4"), QByteArray("2"));
        QCOMPARE(askTcp(socket, "upd 0102"), QByteArray("2"));
        QCOMPARE(askTcp(socket, "upd 0304"), QByteArray("2"));
        // Pieces show only their size in the printed log, and the password never.
        QVERIFY(!waitForLine(sim, output, QStringLiteral(R"(^pedal_sim: \d+ ms: (upd \(2 bytes\))$)")).isEmpty());
        QVERIFY(!output.contains("0102"));
        QVERIFY(!output.contains("s3cret"));
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
    }

    void networksGivenOnTheCommandLineCanBeJoined()
    {
        QProcess sim;
        QTcpSocket socket;
        QVERIFY(connectToProgram(sim, {QStringLiteral("--network"), QStringLiteral("Studio=secret99")}, socket));
        askTcp(socket, "write root\\sys\\wifi\\password:{\"value\":\"secret99\"}");
        askTcp(socket, "write root\\sys\\wifi\\ssid:{\"value\":\"Studio\"}");
        QByteArray state;
        for (int read = 0; read < 5; ++read)
            state = askTcp(socket, "browse root\\sys\\wifi\\state");
        QVERIFY2(state.startsWith("root\\sys\\wifi\\state:{\"value\":\"CONNECTED\""), state.constData());
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
    }

    void aPasswordLocksThePedalUntilItIsGiven()
    {
        QProcess sim;
        QTcpSocket socket;
        QVERIFY(connectToProgram(sim, {QStringLiteral("--password"), QStringLiteral("stage42")}, socket));
        const QByteArray write = "write root\\app\\amp\\gain:{\"value\":0.7}";
        QVERIFY(askTcp(socket, write).startsWith("root\\app\\amp\\gain:{\"value\":0.55"));
        QCOMPARE(askTcp(socket, "token stage24"), QByteArray("token n"));
        QVERIFY(askTcp(socket, write).startsWith("root\\app\\amp\\gain:{\"value\":0.55"));
        QCOMPARE(askTcp(socket, "token stage42"), QByteArray("token y"));
        QVERIFY(askTcp(socket, write).startsWith("root\\app\\amp\\gain:{\"value\":0.7"));
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
    }

    void refusesBadArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown fault") << QStringList{"--no-tcp", "--fault", "explode"}
                                       << "--fault: unknown fault \"explode\"";
        QTest::newRow("missing tree") << QStringList{"--no-tcp", "--tree", "/nonexistent.json"} << "/nonexistent.json:";
        QTest::newRow("bad address") << QStringList{"--tcp", "localhost"} << "--tcp needs ADDRESS:PORT";
        QTest::newRow("port out of range") << QStringList{"--tcp", "127.0.0.1:70000"} << "--tcp needs ADDRESS:PORT";
        QTest::newRow("piece size") << QStringList{"--no-tcp", "--update", "--update-piece", "0"}
                                    << "--update-piece needs a positive number";
        QTest::newRow("refused piece") << QStringList{"--no-tcp", "--update", "--update-refuse", "x"}
                                       << "--update-refuse needs a piece number from 1";
        QTest::newRow("baud rate") << QStringList{"--no-tcp", "--baud", "0"} << "--baud needs a positive number";
        QTest::newRow("password without a password node")
            << QStringList{"--no-tcp", "--update", "--password", "stage42"}
            << "--password: the tree has no root\\sys\\pwd";
    }
    void refusesBadArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QProcess sim;
        sim.start(program(), arguments);
        QVERIFY(sim.waitForFinished(10000));
        QCOMPARE(sim.exitCode(), 2);
        QVERIFY2(sim.readAllStandardError().contains(message.toUtf8()), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestPedalSimProgram)
#include "tst_pedal_sim_program.moc"
