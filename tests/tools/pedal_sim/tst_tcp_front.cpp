#include "pedal_sim/tcp_front.h"
#include "pedal_sim_support.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

using namespace pedalsim;
using namespace simtest;

namespace {

// A raw peer of the pedal: sends frames, collects what comes back.
struct RawPeer
{
    QTcpSocket socket;
    QByteArray received;

    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return QTest::qWaitFor([this]() { return socket.state() == QAbstractSocket::ConnectedState; }, 5000);
    }
    void send(const QByteArray &bytes) { socket.write(bytes); }
    // Waits until `frames` zero bytes have arrived in all.
    bool waitForFrames(int frames, int timeoutMs = 5000)
    {
        return QTest::qWaitFor(
            [&]() {
                received += socket.readAll();
                return received.count('\0') >= frames;
            },
            timeoutMs);
    }
    QByteArray ask(const QString &command)
    {
        received.clear();
        send(command.toUtf8() + '\0');
        waitForFrames(1);
        return received.left(received.indexOf('\0'));
    }
};

} // namespace

class TestTcpFront : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answersFramesOverTcp()
    {
        auto pedal = realisticPedal();
        TcpFront front(pedal.get());
        QVERIFY(front.listen(QHostAddress::LocalHost, 0));
        QVERIFY(front.port() != 0);
        RawPeer peer;
        QVERIFY(peer.connectTo(front.port()));
        QCOMPARE(peer.ask(QStringLiteral("browse root\\sys\\_name")),
                 pedal->tree().line(QStringLiteral("root\\sys\\_name")) + '\n');
        QVERIFY(peer.socket.socketOption(QAbstractSocket::LowDelayOption).isValid());
    }

    void aPacedLineTakesCommandsAndSendsRepliesAtItsSpeed()
    {
        auto pedal = realisticPedal();
        TcpFront front(pedal.get());
        front.setBaud(2400);
        QVERIFY(front.listen(QHostAddress::LocalHost, 0));
        RawPeer peer;
        QVERIFY(peer.connectTo(front.port()));
        const QByteArray command = "browse root\\sys\\_name";
        const QByteArray expected = pedal->tree().line(QStringLiteral("root\\sys\\_name")) + '\n';
        int pieces = 0;
        connect(&peer.socket, &QTcpSocket::readyRead, this, [&pieces] { ++pieces; });
        QElapsedTimer took;
        qint64 takenMs = -1;
        connect(pedal.get(), &PedalEngine::commandReceived, this, [&took, &takenMs] {
            if (takenMs < 0)
                takenMs = took.elapsed();
        });
        took.start();
        peer.send(command + '\0');
        QVERIFY(peer.waitForFrames(1, 10'000));
        // The command was taken only once its bytes had crossed the line.
        const qint64 commandMs = (command.size() + 1) * 10'000 / 2400;
        QVERIFY2(takenMs >= commandMs - 5, qPrintable(QString::number(takenMs)));
        QCOMPARE(peer.received.left(peer.received.indexOf('\0')), expected);
        const qint64 lineMs = (command.size() + 1 + expected.size() + 1) * 10'000 / 2400;
        QVERIFY2(took.elapsed() >= lineMs - 5, qPrintable(QString::number(took.elapsed())));
        // The reply leaves a few bytes at a time, as from a serial line.
        QVERIFY(pieces > 4);
    }

    void commandsSplitOrJoinedInSegmentsAreAnsweredInOrder()
    {
        auto pedal = realisticPedal();
        TcpFront front(pedal.get());
        QVERIFY(front.listen(QHostAddress::LocalHost, 0));
        RawPeer peer;
        QVERIFY(peer.connectTo(front.port()));
        peer.send("browse root\\sys\\");
        peer.socket.flush();
        QTest::qWait(20);
        peer.send(QByteArray("_ver") + '\0' + "browse root\\sys\\_name" + '\0' + "browse root\\nothing" + '\0');
        QVERIFY(peer.waitForFrames(3));
        const QList<QByteArray> frames = peer.received.split('\0');
        QVERIFY(frames[0].startsWith("root\\sys\\_ver:"));
        QVERIFY(frames[1].startsWith("root\\sys\\_name:"));
        QCOMPARE(frames[2], QByteArray());
        QCOMPARE(pedal->commands(),
                 QStringList({"browse root\\sys\\_ver", "browse root\\sys\\_name", "browse root\\nothing"}));
    }

    void faultsShapeWhatLeavesTheSocket()
    {
        auto pedal = realisticPedal();
        TcpFront front(pedal.get());
        QVERIFY(front.listen(QHostAddress::LocalHost, 0));
        RawPeer peer;
        QVERIFY(peer.connectTo(front.port()));

        // A delayed reply holds back the next one: the pedal answers in order.
        pedal->addFault(Fault::parse(QStringLiteral("delay,ms=100")));
        peer.send(QByteArray("browse root\\sys\\_name") + '\0' + "browse root\\sys\\_ver" + '\0');
        QVERIFY(peer.waitForFrames(2));
        QVERIFY(peer.received.split('\0')[0].startsWith("root\\sys\\_name:"));
        QVERIFY(peer.received.split('\0')[1].startsWith("root\\sys\\_ver:"));

        // A dropped reply: the next command is still answered.
        pedal->addFault(Fault::parse(QStringLiteral("drop")));
        peer.received.clear();
        peer.send(QByteArray("browse root\\sys\\_name") + '\0' + "browse root\\sys\\_ver" + '\0');
        QVERIFY(peer.waitForFrames(1));
        QVERIFY(peer.received.startsWith("root\\sys\\_ver:"));

        // A reply in one-byte pieces arrives whole.
        pedal->addFault(Fault::parse(QStringLiteral("split,bytes=7,ms=1")));
        QCOMPARE(peer.ask(QStringLiteral("browse root\\sys\\_name")),
                 pedal->tree().line(QStringLiteral("root\\sys\\_name")) + '\n');
    }

    void closeMidReplyEndsTheConnection()
    {
        auto pedal = realisticPedal();
        TcpFront front(pedal.get());
        QVERIFY(front.listen(QHostAddress::LocalHost, 0));
        QSignalSpy count(&front, &TcpFront::connectionCountChanged);
        RawPeer peer;
        QVERIFY(peer.connectTo(front.port()));
        QTRY_COMPARE(front.connectionCount(), 1);
        pedal->addFault(Fault::parse(QStringLiteral("close,bytes=10")));
        peer.send(QByteArray("browse root\\sys\\_name") + '\0' + "browse root\\sys\\_ver" + '\0');
        QTRY_COMPARE(peer.socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(peer.received + peer.socket.readAll(), QByteArray("root\\sys\\_"));
        QTRY_COMPARE(front.connectionCount(), 0);
        // The command after the close never reached the pedal.
        QCOMPARE(pedal->commands(), QStringList{"browse root\\sys\\_name"});
        // The pedal takes new connections.
        RawPeer again;
        QVERIFY(again.connectTo(front.port()));
        QVERIFY(again.ask(QStringLiteral("browse root\\sys\\_ver")).startsWith("root\\sys\\_ver:"));
    }

    void disconnectAllDropsEveryPeer()
    {
        auto pedal = realisticPedal();
        TcpFront front(pedal.get());
        QVERIFY(front.listen(QHostAddress::LocalHost, 0));
        RawPeer a, b;
        QVERIFY(a.connectTo(front.port()));
        QVERIFY(b.connectTo(front.port()));
        QTRY_COMPARE(front.connectionCount(), 2);
        front.disconnectAll();
        QTRY_COMPARE(a.socket.state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(b.socket.state(), QAbstractSocket::UnconnectedState);
    }

    void aTakenPortIsReported()
    {
        auto pedal = realisticPedal();
        TcpFront first(pedal.get());
        QVERIFY(first.listen(QHostAddress::LocalHost, 0));
        TcpFront second(pedal.get());
        QVERIFY(!second.listen(QHostAddress::LocalHost, first.port()));
        QVERIFY(!second.errorString().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTcpFront)
#include "tst_tcp_front.moc"
