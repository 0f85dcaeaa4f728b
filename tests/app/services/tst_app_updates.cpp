#include "await_task.h"
#include "fake_clock.h"
#include "https_test_server.h"
#include "openssl_web_server.h"
#include "l10n/l10n.h"
#include "services/app_updates.h"

#include <QTest>

class TestAppUpdates : public QObject
{
    Q_OBJECT
private:
    HttpsTestServer m_server;

    QUrl manifestUrl() const
    {
        return QUrl(QStringLiteral("https://127.0.0.1:%1/app/latest.json").arg(m_server.port()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString reason;
        if (!m_server.start(&reason))
            QSKIP(qPrintable(reason));
    }

    void init() { Language::set(QStringLiteral("en")); }

    void isNewer_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("newer");
        QTest::newRow("next patch") << "5.0.38" << true;
        QTest::newRow("same") << "5.0.37" << false;
        QTest::newRow("fourth number ignored") << "5.0.37.9" << false;
        QTest::newRow("minor") << "5.1" << true;
        QTest::newRow("major") << "6" << true;
        QTest::newRow("older") << "5.0.36" << false;
        QTest::newRow("pre-release suffix cut") << "5.0.38-beta" << true;
        QTest::newRow("build suffix cut") << " 5.0.38+2 " << true;
        QTest::newRow("leading letter reads as zero") << "V6.0.0" << false;
        QTest::newRow("empty") << "" << false;
    }
    void isNewer()
    {
        QFETCH(QString, version);
        QFETCH(bool, newer);
        QCOMPARE(::isNewer(version), newer);
    }

    void parseVersion()
    {
        QCOMPARE(::parseVersion(QStringLiteral("5.0.38-beta")), (QList<qint64>{5, 0, 38}));
        QCOMPARE(::parseVersion(QStringLiteral("V6.x.1")), (QList<qint64>{0, 0, 1}));
    }

    void manifest_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("notes");
        const QByteArray it = "{\"version\":\"5.0.38\",\"downloads\":{\"windows\":\"https://x/"
                              "b.exe\"},\"notes\":{\"it\":\"Novità\",\"en\":\"News\"}}";
        QTest::newRow("offered") << it << "en"
                                 << "5.0.38"
                                 << "News";
        QTest::newRow("italian notes") << it << "it"
                                       << "5.0.38"
                                       << "Novità";
        QTest::newRow("english notes for french") << it << "fr"
                                                  << "5.0.38"
                                                  << "News";
        QTest::newRow("only german notes")
            << QByteArray("{\"version\":\"6\",\"downloads\":{\"windows\":\"https://x\"},\"notes\":{\"de\":\"Neu\"}}")
            << "it"
            << "6"
            << "Neu";
        QTest::newRow("plain notes") << QByteArray(
            "{\"version\":\"6\",\"downloads\":{\"windows\":\"https://x\"},\"notes\":\"Fixes\"}")
                                     << "en"
                                     << "6"
                                     << "Fixes";
        QTest::newRow("no notes") << QByteArray("{\"version\":\"6\",\"downloads\":{\"windows\":\"https://x\"}}") << "en"
                                  << "6"
                                  << "";
        QTest::newRow("version as number")
            << QByteArray("{\"version\":6,\"downloads\":{\"windows\":\"https://x\"}}") << "en"
            << "6"
            << "";
        QTest::newRow("http download") << QByteArray("{\"version\":\"6\",\"downloads\":{\"windows\":\"http://x\"}}")
                                       << "en"
                                       << ""
                                       << "";
        QTest::newRow("no windows download")
            << QByteArray("{\"version\":\"6\",\"downloads\":{\"macos\":\"https://x\"}}") << "en"
            << ""
            << "";
        QTest::newRow("not newer") << QByteArray("{\"version\":\"5.0.37\",\"downloads\":{\"windows\":\"https://x\"}}")
                                   << "en"
                                   << ""
                                   << "";
        QTest::newRow("null version") << QByteArray("{\"version\":null,\"downloads\":{\"windows\":\"https://x\"}}")
                                      << "en"
                                      << ""
                                      << "";
        QTest::newRow("not an object") << QByteArray("[\"6\"]") << "en"
                                       << ""
                                       << "";
        QTest::newRow("not json") << QByteArray("<html>") << "en"
                                  << ""
                                  << "";
        QTest::newRow("bad utf-8") << QByteArray("{\"version\":\"6\xff\"}") << "en"
                                   << ""
                                   << "";
    }
    void manifest()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, language);
        QFETCH(QString, version);
        QFETCH(QString, notes);
        Language::set(language);
        m_server.respond(200, body);
        const auto outcome = awaitTask(checkAppUpdate(manifestUrl()));
        QVERIFY(outcome.ok());
        if (version.isEmpty()) {
            QVERIFY(!outcome.value->has_value());
            return;
        }
        QVERIFY(outcome.value->has_value());
        QCOMPARE((*outcome.value)->version, version);
        QCOMPARE((*outcome.value)->notes, notes);
        QVERIFY((*outcome.value)->download.startsWith(QLatin1String("https://")));
    }

    void requestAsksForFreshCopy()
    {
        m_server.requests.clear();
        m_server.respond(200, "{\"version\":\"6\",\"downloads\":{\"windows\":\"https://x\"}}");
        QVERIFY(awaitTask(checkAppUpdate(manifestUrl())).ok());
        QCOMPARE(m_server.requests.size(), 1);
        QVERIFY(m_server.requests.first().startsWith("GET /app/latest.json HTTP/1.1"));
        QVERIFY(m_server.requests.first().toLower().contains("cache-control: no-cache"));
    }

    void statusOtherThan200GivesNothing()
    {
        m_server.respond(404, "{\"version\":\"6\",\"downloads\":{\"windows\":\"https://x\"}}");
        const auto outcome = awaitTask(checkAppUpdate(manifestUrl()));
        QVERIFY(outcome.ok());
        QVERIFY(!outcome.value->has_value());
    }

    void silentServerTimesOutAfterTenSeconds()
    {
        FakeClock clock;
        m_server.stayQuiet();
        auto task = checkAppUpdate(manifestUrl(), &clock);
        QTRY_COMPARE(m_server.requests.isEmpty(), false);
        clock.advance(9'999);
        clock.advance(1);
        const auto outcome = awaitTask(std::move(task), 5000);
        QVERIFY(outcome.ok());
        QVERIFY(!outcome.value->has_value());
    }

    void aManifestEndingWithTheConnectionArrives()
    {
        // The run's certificate, which initTestCase made trusted.
        QString reason;
        const std::optional<TestCertificate> certificate = testCertificate(&reason);
        OpensslWebServer server;
        if (!certificate
            || !server.start(
                {{"app/latest.json", "{\"version\":\"6.1\",\"downloads\":{\"windows\":\"https://x/b.exe\"}}"}},
                *certificate, &reason))
            QSKIP(qPrintable(reason));
        // The injected clock never fires the deadline: only the end of the body ends the wait.
        FakeClock clock;
        const auto outcome = awaitTask(
            checkAppUpdate(QUrl(QStringLiteral("https://127.0.0.1:%1/app/latest.json").arg(server.port())), &clock));
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QVERIFY(outcome.value->has_value());
        QCOMPARE((*outcome.value)->version, QStringLiteral("6.1"));
        QCOMPARE((*outcome.value)->download, QStringLiteral("https://x/b.exe"));
    }

    void defaultAddress()
    {
        QCOMPARE(appUpdateManifestUrl().scheme(), QStringLiteral("https"));
        QCOMPARE(appUpdateManifestUrl().path(), QStringLiteral("/app/latest.json"));
    }
};

QTEST_GUILESS_MAIN(TestAppUpdates)
#include "tst_app_updates.moc"
