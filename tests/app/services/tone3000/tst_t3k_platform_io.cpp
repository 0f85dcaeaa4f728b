#include "await_task.h"
#include "browser_stand_in.h"
#include "fake_clock.h"
#include "faulty_device.h"
#include "services/local_document_io.h"
#include "services/tone3000/t3k_platform_io.h"

#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Params = QMap<QString, QString>;

const QString italianTimeout = QStringLiteral("Accesso TONE3000 non completato entro 10 minuti");

// A connection to the loopback server that writes raw bytes and collects what comes back.
struct RawClient
{
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    std::shared_ptr<QByteArray> answer = std::make_shared<QByteArray>();

    bool connectTo(const QHostAddress &address, quint16 port)
    {
        QObject::connect(socket.get(), &QIODevice::readyRead, socket.get(),
                         [socket = socket.get(), answer = answer] { *answer += socket->readAll(); });
        socket->connectToHost(address, port);
        return socket->waitForConnected(3000);
    }
    void send(const QByteArray &bytes)
    {
        socket->write(bytes);
        socket->flush();
    }
    bool waitClosed(int ms = 5000)
    {
        return QTest::qWaitFor([this] { return socket->state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    const QByteArray &received() const { return *answer; }
    QByteArray status() const { return answer->left(answer->indexOf("\r\n")); }
};

QByteArray get(const QByteArray &target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

bool refused(quint16 port, const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    return !socket.waitForConnected(3000);
}

} // namespace

class TestT3kPlatformIo : public QObject
{
    Q_OBJECT
private:
    FakeClock m_clock;
    BrowserStandIn m_browser;
    QString m_redirectUri;

    // Starts a sign-in wait whose browser only records the address.
    Running<T3kAuthorization> startWait()
    {
        m_browser.follows = false;
        auto running = startTask(t3kAuthorize(
            [this](const QString &redirectUri) {
                m_redirectUri = redirectUri;
                return QUrl(QStringLiteral("https://tone3000.invalid/oauth/authorize?redirect=") + redirectUri);
            },
            &m_browser, &m_clock));
        return running;
    }
    quint16 port() const { return QUrl(m_redirectUri).port(); }

    RawClient request(const QByteArray &bytes)
    {
        RawClient client;
        if (client.connectTo(QHostAddress(QHostAddress::LocalHost), port()))
            client.send(bytes);
        return client;
    }

    void completesWithCode(Running<T3kAuthorization> &running, const QByteArray &code)
    {
        RawClient browser = request(get("/callback?code=" + code));
        const Outcome<T3kAuthorization> outcome = running.wait();
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(outcome.value->params.value("code"), QString::fromLatin1(code));
    }

private Q_SLOTS:
    void init()
    {
        m_browser.opened.clear();
        m_browser.starts = true;
        m_redirectUri.clear();
    }

    void callbackEndsTheWait_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<Params>("params");
        QTest::newRow("code, state and tone") << QByteArray("/callback?code=abc&state=xyz&tone_id=7")
                                              << Params{{"code", "abc"}, {"state", "xyz"}, {"tone_id", "7"}};
        QTest::newRow("decoded like a form") << QByteArray("/callback?error=access%20denied+now&state=%C3%A8%2B")
                                             << Params{{"error", "access denied now"}, {"state", "\u00E8+"}};
        QTest::newRow("no query") << QByteArray("/callback") << Params{};
        QTest::newRow("fragment left out") << QByteArray("/callback?closed=true#x") << Params{{"closed", "true"}};
    }
    void callbackEndsTheWait()
    {
        QFETCH(QByteArray, target);
        QFETCH(Params, params);
        auto running = startWait();
        QVERIFY(m_redirectUri.startsWith(QStringLiteral("http://127.0.0.1:")));
        QVERIFY(m_redirectUri.endsWith(QStringLiteral("/callback")));
        QCOMPARE(m_browser.opened.size(), 1);
        QCOMPARE(m_browser.opened.first().query(QUrl::FullyDecoded), QStringLiteral("redirect=") + m_redirectUri);

        RawClient browser = request(get(target));
        const Outcome<T3kAuthorization> outcome = running.wait();
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(outcome.value->params, params);
        QCOMPARE(outcome.value->redirectUri, m_redirectUri);

        QVERIFY(browser.waitClosed());
        QCOMPARE(browser.status(), QByteArray("HTTP/1.1 200 OK"));
        QVERIFY(browser.received().contains("\r\nContent-Type: text/html; charset=utf-8\r\n"));
        const QString page = QString::fromUtf8(browser.received().mid(browser.received().indexOf("\r\n\r\n") + 4));
        QVERIFY(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
        QVERIFY(page.contains(QStringLiteral("<title>TONE3000</title>")));
        QVERIFY(page.contains(QStringLiteral("content=\"width=device-width\"")));
        QVERIFY(page.contains(QStringLiteral("font-family: sans-serif; padding: 32px")));
        QVERIFY(page.contains(QStringLiteral("Fatto. Puoi chiudere questa finestra e tornare all\u2019app Brevado.")));
        QVERIFY(refused(port()));
    }

    void otherRequestsGetNotFound_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("page icon") << get("/favicon.ico");
        QTest::newRow("below the callback") << get("/callback/x?code=a");
        QTest::newRow("longer name") << get("/callbacks?code=a");
        QTest::newRow("other case") << get("/Callback?code=a");
        QTest::newRow("encoded name") << get("/%63allback?code=a");
        QTest::newRow("root") << get("/");
        QTest::newRow("absolute form") << get("http://127.0.0.1/callback?code=a");
        QTest::newRow("not a request line") << QByteArray("HELLO\r\n\r\n");
        QTest::newRow("post elsewhere") << QByteArray("POST /token HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
    }
    void otherRequestsGetNotFound()
    {
        QFETCH(QByteArray, bytes);
        auto running = startWait();
        RawClient other = request(bytes);
        QVERIFY(other.waitClosed());
        QCOMPARE(other.status(), QByteArray("HTTP/1.1 404 Not Found"));
        QVERIFY(other.received().contains("\r\nContent-Length: 0\r\n"));
        QVERIFY(other.received().endsWith("\r\n\r\n"));
        QVERIFY(!running.done());

        // The wait goes on: a browser's callback still ends it.
        completesWithCode(running, "later");
    }

    void oversizedRequestIsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("endless head") << "GET /callback?code=big HTTP/1.1\r\nX-Filler: " + QByteArray(40 * 1024, 'a');
        QTest::newRow("callback with a huge query") << get("/callback?code=" + QByteArray(40 * 1024, 'b'));
    }
    void oversizedRequestIsRefused()
    {
        QFETCH(QByteArray, bytes);
        auto running = startWait();
        RawClient big = request(bytes);
        QVERIFY(big.waitClosed());
        QCOMPARE(big.status(), QByteArray("HTTP/1.1 431 Request Header Fields Too Large"));
        QVERIFY(!running.done());

        // The wait goes on: a browser's callback still ends it.
        completesWithCode(running, "small");
    }

    void slowRequestIsDropped()
    {
        auto running = startWait();
        const int timers = m_clock.timersMade();
        RawClient slow = request("GET /callback?code=slow HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        // The server has taken the connection once it holds the request's time limit.
        QTRY_COMPARE(m_clock.timersMade(), timers + 1);
        m_clock.advance(9'000);
        QCOMPARE(slow.socket->state(), QAbstractSocket::ConnectedState);
        m_clock.advance(1'000);
        QVERIFY(slow.waitClosed());
        QVERIFY(slow.received().isEmpty());
        // The rest of its request no longer counts.
        slow.send("\r\n");
        QVERIFY(!running.done());

        // The wait goes on: a browser's callback still ends it.
        completesWithCode(running, "fast");
    }

    void idleConnectionHoldsNothingUp()
    {
        auto running = startWait();
        RawClient idle = request({});
        RawClient browser = request(get("/callback?code=a"));
        const Outcome<T3kAuthorization> outcome = running.wait();
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        // Ending the wait drops the connections still open.
        QVERIFY(idle.waitClosed());
        QVERIFY(idle.received().isEmpty());
    }

    void secondCallbackFindsNoServer()
    {
        auto running = startWait();
        RawClient first = request(get("/callback?code=first"));
        RawClient second = request(get("/callback?code=second"));
        const Outcome<T3kAuthorization> outcome = running.wait();
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(outcome.value->params.value("code"), QStringLiteral("first"));
        QVERIFY(first.waitClosed());
        QVERIFY(second.waitClosed());
        QCOMPARE(first.status(), QByteArray("HTTP/1.1 200 OK"));
        QVERIFY(second.received().isEmpty());
        QVERIFY(refused(port()));
    }

    void listensOnLoopbackOnly()
    {
        auto running = startWait();
        QVERIFY(refused(port(), QHostAddress(QHostAddress::LocalHostIPv6)));
        for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
            if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol)
                QVERIFY2(refused(port(), address), qPrintable(address.toString()));
        }
        RawClient browser = request(get("/callback"));
        QVERIFY(running.wait().ok());
    }

    void waitEndsAfterTenMinutes()
    {
        auto running = startWait();
        m_clock.advance(599'000);
        QVERIFY(!running.done());
        m_clock.advance(1'000);
        const Outcome<T3kAuthorization> outcome = running.wait();
        QVERIFY(outcome.failedWith<TimeoutError>());
        QCOMPARE(outcome.errorText(), italianTimeout);
        QVERIFY(refused(port()));
    }

    void notFoundStartsTheWaitAgain()
    {
        auto running = startWait();
        m_clock.advance(599'000);
        RawClient icon = request(get("/favicon.ico"));
        QVERIFY(icon.waitClosed());
        m_clock.advance(599'000);
        QVERIFY(!running.done());
        m_clock.advance(1'000);
        const Outcome<T3kAuthorization> outcome = running.wait();
        QCOMPARE(outcome.errorText(), italianTimeout);
    }

    void browserThatCannotOpenFails()
    {
        m_browser.starts = false;
        auto running = startWait();
        const Outcome<T3kAuthorization> outcome = running.wait();
        QVERIFY(outcome.failedWith<StateError>());
        QCOMPARE(outcome.errorText(), QStringLiteral("Impossibile aprire il browser per TONE3000."));
        QVERIFY(refused(port()));
    }

    void savesBelowDocuments_data()
    {
        QTest::addColumn<bool>("userProfile");
        QTest::addColumn<bool>("home");
        QTest::addColumn<QString>("base");
        QTest::newRow("user profile first") << true << true << "profile";
        QTest::newRow("home without user profile") << false << true << "home";
        QTest::newRow("current folder without either") << false << false << ".";
    }
    void savesBelowDocuments()
    {
        QFETCH(bool, userProfile);
        QFETCH(bool, home);
        QFETCH(QString, base);
        QTemporaryDir dir;
        const QByteArray oldProfile = qgetenv("USERPROFILE");
        const QByteArray oldHome = qgetenv("HOME");
        const QString oldCurrent = QDir::currentPath();
        auto restore = qScopeGuard([&] {
            oldProfile.isNull() ? qunsetenv("USERPROFILE") : qputenv("USERPROFILE", oldProfile);
            qputenv("HOME", oldHome);
            QDir::setCurrent(oldCurrent);
        });
        QDir(dir.path()).mkpath(QStringLiteral("profile"));
        QDir(dir.path()).mkpath(QStringLiteral("home"));
        QDir::setCurrent(dir.path());
        userProfile ? qputenv("USERPROFILE", QFile::encodeName(dir.filePath("profile"))) : qunsetenv("USERPROFILE");
        home ? qputenv("HOME", QFile::encodeName(dir.filePath("home"))) : qunsetenv("HOME");

        const Outcome<QString> saved = awaitTask(t3kSaveFile(QStringLiteral("my-tone--clean-1.nam"), "model"));
        QVERIFY2(saved.ok(), qPrintable(saved.errorText()));
        const QString expected = (base == QLatin1String(".") ? QStringLiteral(".") : dir.filePath(base))
                                 + QStringLiteral("/Documents/Brevado/TONE3000/my-tone--clean-1.nam");
        QCOMPARE(*saved.value, QDir::toNativeSeparators(expected));
        QFile file(
            QDir(dir.path()).filePath(base + QStringLiteral("/Documents/Brevado/TONE3000/my-tone--clean-1.nam")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("model"));

        const Outcome<QString> again = awaitTask(t3kSaveFile(QStringLiteral("my-tone--clean-1.nam"), "newer"));
        QVERIFY(again.ok());
        QFile replaced(*again.value);
        QVERIFY(replaced.open(QIODevice::ReadOnly));
        QCOMPARE(replaced.readAll(), QByteArray("newer"));
    }

    void anInterruptedSaveKeepsTheEarlierFile_data()
    {
        QTest::addColumn<qint64>("failAfter");
        QTest::addColumn<qint64>("chunk");
        QTest::newRow("nothing written") << qint64(0) << FaultyDevice::never;
        QTest::newRow("torn in the middle") << qint64(2048) << FaultyDevice::never;
        QTest::newRow("torn one byte short") << qint64(4095) << FaultyDevice::never;
        QTest::newRow("short writes, then torn") << qint64(1000) << qint64(7);
    }
    void anInterruptedSaveKeepsTheEarlierFile()
    {
        QFETCH(qint64, failAfter);
        QFETCH(qint64, chunk);
        QTemporaryDir dir;
        const QByteArray oldProfile = qgetenv("USERPROFILE");
        auto restore = qScopeGuard([&] {
            oldProfile.isNull() ? qunsetenv("USERPROFILE") : qputenv("USERPROFILE", oldProfile);
            local_document_io::overrideWriteDevice({});
        });
        qputenv("USERPROFILE", QFile::encodeName(dir.path()));
        const QString name = QStringLiteral("my-tone--clean-1.nam");
        const Outcome<QString> earlier = awaitTask(t3kSaveFile(name, "the earlier model"));
        QVERIFY2(earlier.ok(), qPrintable(earlier.errorText()));
        const QString path = QDir::fromNativeSeparators(*earlier.value);

        local_document_io::overrideWriteDevice(
            [failAfter, chunk](QIODevice *file) { return std::make_unique<FaultyDevice>(file, failAfter, chunk); });
        const Outcome<QString> saved = awaitTask(t3kSaveFile(name, QByteArray(4096, 'n')));
        QVERIFY(saved.failedWith<StateError>());
        QCOMPARE(saved.errorText(), QStringLiteral("No space left on device"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("the earlier model"));
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    void refusesNamesThatLeaveTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << "../escape.nam";
        QTest::newRow("sub-folder") << "a/b.nam";
        QTest::newRow("backslash") << "a\\b.nam";
        QTest::newRow("drive") << "C:evil.nam";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("dot") << ".";
        QTest::newRow("empty") << "";
        QTest::newRow("control character") << "a\nb.nam";
    }
    void refusesNamesThatLeaveTheFolder()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QByteArray oldProfile = qgetenv("USERPROFILE");
        auto restore =
            qScopeGuard([&] { oldProfile.isNull() ? qunsetenv("USERPROFILE") : qputenv("USERPROFILE", oldProfile); });
        qputenv("USERPROFILE", QFile::encodeName(dir.path()));
        const Outcome<QString> saved = awaitTask(t3kSaveFile(name, "x"));
        QVERIFY(saved.failedWith<ArgumentError>());
        QVERIFY(QDir(dir.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestT3kPlatformIo)
#include "tst_t3k_platform_io.moc"
