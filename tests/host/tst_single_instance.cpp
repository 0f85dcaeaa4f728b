#include "single_instance.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_name = m_folder->filePath(QStringLiteral("BrevadoApp"));
    }

    void defaultNameIsInTheUsersRuntimeFolder()
    {
        qputenv("XDG_RUNTIME_DIR", m_folder->path().toUtf8());
        QCOMPARE(SingleInstance::defaultName(), m_name);
        qunsetenv("XDG_RUNTIME_DIR");
    }

    void laterStartAsksTheFirstToRaise()
    {
        SingleInstance first(m_name);
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);

        SingleInstance second(m_name);
        QCOMPARE(second.claim(), SingleInstance::Claim::alreadyRunning);
        QVERIFY(raised.wait());
        QCOMPARE(raised.count(), 1);
    }

    void releasedNameGoesToTheNextStart()
    {
        SingleInstance first(m_name);
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        first.release();

        SingleInstance next(m_name);
        QCOMPARE(next.claim(), SingleInstance::Claim::first);
        QSignalSpy raised(&next, &SingleInstance::raiseRequested);
        SingleInstance third(m_name);
        QCOMPARE(third.claim(), SingleInstance::Claim::alreadyRunning);
        QVERIFY(raised.wait());
    }

    void otherRequestsAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("unknown line") << QByteArray("hello\n");
        QTest::newRow("without newline") << QByteArray("raiseX");
        QTest::newRow("nothing, then silence") << QByteArray();
    }

    void otherRequestsAreIgnored()
    {
        QFETCH(QByteArray, request);
        SingleInstance first(m_name);
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);

        QLocalSocket client;
        client.connectToServer(m_name + QStringLiteral(".socket"));
        QVERIFY(client.waitForConnected(5000));
        QSignalSpy closed(&client, &QLocalSocket::disconnected);
        client.write(request);
        // The copy hangs up after one request, or after a while when none comes.
        QVERIFY(closed.wait(10000));
        QCOMPARE(raised.count(), 0);
    }

    void unusableFolderRunsWithoutTheGuard()
    {
        QTemporaryFile notAFolder;
        QVERIFY(notAFolder.open());
        const QString name = notAFolder.fileName() + QStringLiteral("/BrevadoApp");
        SingleInstance first(name);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("single-instance guard")));
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        SingleInstance second(name);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("single-instance guard")));
        QCOMPARE(second.claim(), SingleInstance::Claim::first);
    }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_name;
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
