#include "await_task.h"
#include "fake_clock.h"
#include "https_test_server.h"
#include "openssl_web_server.h"
#include "services/https_get.h"

#include <QTest>

// The application's HTTPS GET against a local HTTPS server: what it sends, redirects, bounds.
class TestHttpsGet : public QObject
{
    Q_OBJECT
private:
    HttpsTestServer m_server;
    FakeClock m_clock;

    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.port()).arg(path));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString reason;
        if (!m_server.start(&reason))
            QSKIP(qPrintable(reason));
    }

    void sendsOneRequestWithItsHeaders()
    {
        m_server.requests.clear();
        m_server.respond(200, "{}");
        const auto got = awaitTask(
            httpsGet(url(QStringLiteral("/a%20b?q=1")), 10'000, 100, &m_clock, {{"Cache-Control", "no-cache"}}));
        QVERIFY(got.ok() && got.value->has_value());
        QCOMPARE((*got.value)->status, 200);
        QCOMPARE((*got.value)->body, QByteArray("{}"));
        QCOMPARE(m_server.received.last().method, QByteArray("GET"));
        QCOMPARE(m_server.received.last().target, QByteArray("/a%20b?q=1"));
        QCOMPARE(m_server.received.last().header("Host"),
                 QByteArray("127.0.0.1:") + QByteArray::number(m_server.port()));
        QCOMPARE(m_server.received.last().header("Cache-Control"), QByteArray("no-cache"));
    }

    void followsRedirectsThatStayOnHttps_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<bool>("arrives");
        QTest::addColumn<int>("requests");
        QTest::newRow("relative") << QByteArray("/final") << true << 2;
        QTest::newRow("absolute https") << QByteArray("https://127.0.0.1:%1/final") << true << 2;
        QTest::newRow("to http") << QByteArray("http://127.0.0.1:%1/final") << false << 1;
        // The first request and ten redirects.
        QTest::newRow("round in circles") << QByteArray("/start") << false << 11;
    }
    void followsRedirectsThatStayOnHttps()
    {
        QFETCH(QByteArray, location);
        QFETCH(bool, arrives);
        QFETCH(int, requests);
        location.replace("%1", QByteArray::number(m_server.port()));
        m_server.received.clear();
        m_server.handle([location](const HttpsTestServer::Request &request) {
            HttpsTestServer::Response response;
            if (request.path() == "/final") {
                response.body = "here";
            } else {
                response.status = 302;
                response.headers = {{"Location", location}};
            }
            return std::optional(response);
        });
        const auto got = awaitTask(httpsGet(url(QStringLiteral("/start")), 10'000, 100, &m_clock));
        QVERIFY(got.ok());
        QCOMPARE(got.value->has_value(), arrives);
        if (arrives)
            QCOMPARE((*got.value)->body, QByteArray("here"));
        QCOMPARE(m_server.received.size(), requests);
        m_server.handle({});
    }

    void readsABodyThatEndsWithTheConnectionFromATrustedServer_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("trusted certificate") << true;
        QTest::newRow("certificate trusted by nobody") << false;
    }
    void readsABodyThatEndsWithTheConnectionFromATrustedServer()
    {
        QFETCH(bool, trusted);
        QString reason;
        const std::optional<TestCertificate> certificate =
            trusted ? testCertificate(&reason) : makeTestCertificate(&reason);
        OpensslWebServer server;
        const QByteArray body(5000, 'b');
        if (!certificate || !server.start({{"files/body.txt", body}}, *certificate, &reason))
            QSKIP(qPrintable(reason));
        const auto got = awaitTask(httpsGet(
            QUrl(QStringLiteral("https://127.0.0.1:%1/files/body.txt").arg(server.port())), 10'000, 5000, &m_clock));
        QVERIFY(got.ok());
        QCOMPARE(got.value->has_value(), trusted);
        if (trusted) {
            QCOMPARE((*got.value)->status, 200);
            QCOMPARE((*got.value)->body, body);
        }
    }

    void refusesABodyOverItsBound_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("arrives");
        QTest::newRow("at the bound") << 100 << true;
        QTest::newRow("one byte over") << 101 << false;
    }
    void refusesABodyOverItsBound()
    {
        QFETCH(int, bytes);
        QFETCH(bool, arrives);
        m_server.respond(200, QByteArray(bytes, 'x'));
        const auto got = awaitTask(httpsGet(url(QStringLiteral("/big")), 10'000, 100, &m_clock));
        QVERIFY(got.ok());
        QCOMPARE(got.value->has_value(), arrives);
    }
};

QTEST_GUILESS_MAIN(TestHttpsGet)
#include "tst_https_get.moc"
