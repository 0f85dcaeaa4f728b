#include "pedal_sim/pty_front.h"
#include "pedal_sim_support.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace pedalsim;
using namespace simtest;

namespace {

// The application's side of the serial port: the terminal opened raw and non-blocking.
class SerialPeer
{
public:
    explicit SerialPeer(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        termios mode{};
        if (m_fd >= 0 && ::tcgetattr(m_fd, &mode) == 0) {
            ::cfmakeraw(&mode);
            ::tcsetattr(m_fd, TCSANOW, &mode);
        }
    }
    ~SerialPeer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }

    bool send(const QByteArray &bytes)
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Reads until `frames` zero bytes have arrived; false when nothing more comes in time or the
    // terminal hangs up.
    bool waitForFrames(int frames, int timeoutMs = 5000)
    {
        return QTest::qWaitFor(
                   [&]() {
                       char buffer[65536];
                       const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
                       if (count > 0)
                           received.append(buffer, count);
                       else if (count == 0 || errno != EAGAIN)
                           hungUp = true;
                       return hungUp || received.count('\0') >= frames;
                   },
                   timeoutMs)
               && !hungUp;
    }

    QByteArray received;
    bool hungUp = false;

private:
    int m_fd;
};

} // namespace

class TestPtyFront : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answersFramesOnTheTerminal()
    {
        auto pedal = realisticPedal();
        PtyFront front(pedal.get());
        QVERIFY2(front.open(), qPrintable(front.errorString()));
        QVERIFY(front.devicePath().startsWith(QLatin1String("/dev/pts/")));
        SerialPeer peer(front.devicePath());
        QVERIFY(peer.isOpen());
        // Bytes pass untouched both ways: no echo, no line-end translation.
        QVERIFY(peer.send(QByteArray("browse root\\app\\eq\\b1") + '\0' + "browse root\\sys\\_ver" + '\0'));
        QVERIFY(peer.waitForFrames(2));
        const QList<QByteArray> frames = peer.received.split('\0');
        QCOMPARE(frames[0], pedal->tree().text(pedal->tree().subtree(QStringLiteral("root\\app\\eq\\b1"))));
        QVERIFY(frames[1].startsWith("root\\sys\\_ver:"));
        QCOMPARE(pedal->commands(), QStringList({"browse root\\app\\eq\\b1", "browse root\\sys\\_ver"}));
    }

    void aLargeReplyArrivesWhole()
    {
        auto pedal = realisticPedal();
        PtyFront front(pedal.get());
        QVERIFY(front.open());
        SerialPeer peer(front.devicePath());
        QVERIFY(peer.send(QByteArray("browse root") + '\0'));
        QVERIFY(peer.waitForFrames(1));
        QCOMPARE(peer.received.chopped(1), pedal->tree().text(pedal->tree().paths()));
    }

    void thePortCanBeOpenedAgain()
    {
        auto pedal = realisticPedal();
        PtyFront front(pedal.get());
        QVERIFY(front.open());
        {
            SerialPeer first(front.devicePath());
            QVERIFY(first.send(QByteArray("browse root\\sys\\_name") + '\0'));
            QVERIFY(first.waitForFrames(1));
        }
        SerialPeer second(front.devicePath());
        QVERIFY(second.send(QByteArray("browse root\\sys\\_ver") + '\0'));
        QVERIFY(second.waitForFrames(1));
        QVERIFY(second.received.startsWith("root\\sys\\_ver:"));
    }

    void theLinkPointsAtTheTerminalAndGoesAway()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("COM7"));
        auto pedal = realisticPedal();
        {
            PtyFront front(pedal.get());
            QVERIFY(front.open(link));
            QCOMPARE(QFileInfo(link).symLinkTarget(), front.devicePath());
            SerialPeer peer(link);
            QVERIFY(peer.send(QByteArray("browse root\\sys\\_name") + '\0'));
            QVERIFY(peer.waitForFrames(1));
        }
        QVERIFY(!QFileInfo(link).isSymLink());
    }

    void anExistingLinkIsReplacedButNoOtherFile()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("pedal"));
        QVERIFY(QFile::link(QStringLiteral("/nonexistent"), link));
        auto pedal = realisticPedal();
        PtyFront front(pedal.get());
        QVERIFY(front.open(link));
        QCOMPARE(QFileInfo(link).symLinkTarget(), front.devicePath());

        const QString file = dir.filePath(QStringLiteral("file"));
        QFile(file).open(QIODevice::WriteOnly);
        PtyFront other(pedal.get());
        QVERIFY(!other.open(file));
        QVERIFY(other.errorString().contains(QLatin1String("not a symbolic link")));
        QVERIFY(QFileInfo(file).isFile());
    }

    void closeHangsUpAndThePedalComesBackOnANewTerminal()
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("pedal"));
        auto pedal = realisticPedal();
        PtyFront front(pedal.get());
        QVERIFY(front.open(link));
        QSignalSpy moved(&front, &PtyFront::devicePathChanged);
        SerialPeer peer(link);
        pedal->addFault(Fault::parse(QStringLiteral("close")));
        QVERIFY(peer.send(QByteArray("browse root\\sys\\_name") + '\0'));
        QVERIFY(!peer.waitForFrames(1));
        QVERIFY(peer.hungUp);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(QFileInfo(link).symLinkTarget(), front.devicePath());
        SerialPeer again(link);
        QVERIFY(again.send(QByteArray("browse root\\sys\\_ver") + '\0'));
        QVERIFY(again.waitForFrames(1));
        QVERIFY(again.received.startsWith("root\\sys\\_ver:"));
    }
};

QTEST_GUILESS_MAIN(TestPtyFront)
#include "tst_pty_front.moc"
