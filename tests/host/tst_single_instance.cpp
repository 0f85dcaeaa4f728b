#include "single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>
#include <unistd.h>

namespace {

// A running copy on a thread of its own, answering later starts as another process would.
class RunningCopy
{
public:
    explicit RunningCopy(const QString &name) : m_instance(new SingleInstance(name))
    {
        m_thread.start();
        m_instance->moveToThread(&m_thread);
        QObject::connect(m_instance, &SingleInstance::raiseRequested, m_instance, [this] { ++m_raised; });
        QMetaObject::invokeMethod(
            m_instance, [this] { m_claim = m_instance->claim(); }, Qt::BlockingQueuedConnection);
    }

    ~RunningCopy()
    {
        QMetaObject::invokeMethod(
            m_instance, [this] { delete m_instance; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    SingleInstance::Claim claim() const { return m_claim; }
    int raised() const { return m_raised.loadAcquire(); }
    void release()
    {
        QMetaObject::invokeMethod(
            m_instance, [this] { m_instance->release(); }, Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    SingleInstance *m_instance;
    SingleInstance::Claim m_claim = SingleInstance::Claim::first;
    QAtomicInt m_raised;
};

// Sets the session's variables and the temporary folder for one test and puts the old values back
// afterwards.
class SessionVariables
{
public:
    SessionVariables(const QString &temp, const QByteArray &runtime, const QByteArray &display,
                     const QByteArray &wayland)
    {
        set("TMPDIR", temp.toUtf8());
        set("XDG_RUNTIME_DIR", runtime);
        set("DISPLAY", display);
        set("WAYLAND_DISPLAY", wayland);
    }
    ~SessionVariables()
    {
        for (const auto &[name, value] : m_saved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

private:
    void set(const char *name, const QByteArray &value)
    {
        m_saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    std::vector<std::pair<const char *, QByteArray>> m_saved;
};

// "<temp>/<name>" with the user's id for "%1".
QString inTemp(const QString &name)
{
    return QStringLiteral("<temp>/") + name.arg(getuid());
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_name = m_folder->filePath(QStringLiteral("BrevadoApp"));
        m_temp = m_folder->filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkdir(m_temp));
    }

    void defaultNameIsInTheUsersRuntimeFolder()
    {
        qputenv("XDG_RUNTIME_DIR", m_folder->path().toUtf8());
        QCOMPARE(SingleInstance::defaultName(), m_name);
        qunsetenv("XDG_RUNTIME_DIR");
    }

    // One copy per login session: the session's runtime folder, or else the display in the name.
    void defaultNameBelongsToTheLoginSession_data()
    {
        QTest::addColumn<QByteArray>("runtime");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("wayland");
        // "<runtime>" and "<temp>" stand for the test's runtime and temporary folders.
        QTest::addColumn<QString>("name");
        QTest::newRow("runtime folder") << QByteArray("<runtime>") << QByteArray(":1") << QByteArray()
                                        << QStringLiteral("<runtime>/BrevadoApp");
        QTest::newRow("no runtime folder, X display")
            << QByteArray() << QByteArray(":1") << QByteArray() << inTemp(QStringLiteral("BrevadoApp-%1-:1"));
        QTest::newRow("no runtime folder, remote X display")
            << QByteArray() << QByteArray("host/unix:10.0") << QByteArray()
            << inTemp(QStringLiteral("BrevadoApp-%1-host_unix:10.0"));
        QTest::newRow("no runtime folder, Wayland") << QByteArray() << QByteArray() << QByteArray("wayland-0")
                                                    << inTemp(QStringLiteral("BrevadoApp-%1-wayland-0"));
        QTest::newRow("runtime folder missing") << QByteArray("/nonexistent/brevado-runtime") << QByteArray(":2")
                                                << QByteArray() << inTemp(QStringLiteral("BrevadoApp-%1-:2"));
        QTest::newRow("no runtime folder, no display")
            << QByteArray() << QByteArray() << QByteArray() << inTemp(QStringLiteral("BrevadoApp-%1"));
    }

    void defaultNameBelongsToTheLoginSession()
    {
        QFETCH(QByteArray, runtime);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, wayland);
        QFETCH(QString, name);
        const QByteArray folder = m_folder->path().toUtf8();
        SessionVariables session(m_temp, runtime.replace("<runtime>", folder), display, wayland);
        name.replace(QStringLiteral("<runtime>"), m_folder->path()).replace(QStringLiteral("<temp>"), m_temp);
        QCOMPARE(SingleInstance::defaultName(), name);
    }

    void copiesOnTwoDisplaysRunSideBySide()
    {
        QString first;
        QString second;
        {
            SessionVariables session(m_temp, QByteArray(), ":7", QByteArray());
            first = SingleInstance::defaultName();
        }
        {
            SessionVariables session(m_temp, QByteArray(), ":8", QByteArray());
            second = SingleInstance::defaultName();
        }
        RunningCopy onSeven(first);
        QCOMPARE(onSeven.claim(), SingleInstance::Claim::first);
        SingleInstance onEight(second);
        QCOMPARE(onEight.claim(), SingleInstance::Claim::first);
        QCOMPARE(onSeven.raised(), 0);
    }

    void laterStartAsksTheFirstToRaise()
    {
        RunningCopy first(m_name);
        QCOMPARE(first.claim(), SingleInstance::Claim::first);

        SingleInstance second(m_name);
        QTest::ignoreMessage(QtInfoMsg, "Brevado is already running in this session; its window was brought to "
                                        "the front.");
        QCOMPARE(second.claim(), SingleInstance::Claim::alreadyRunning);
        QCOMPARE(first.raised(), 1);
    }

    void releasedNameGoesToTheNextStart()
    {
        RunningCopy first(m_name);
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        first.release();

        RunningCopy next(m_name);
        QCOMPARE(next.claim(), SingleInstance::Claim::first);
        SingleInstance third(m_name);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("already running")));
        QCOMPARE(third.claim(), SingleInstance::Claim::alreadyRunning);
        QCOMPARE(next.raised(), 1);
        QCOMPARE(first.raised(), 0);
    }

    // A copy holds the name but cannot answer: it has no socket yet, or it hangs.
    void copyThatDoesNotAnswerIsReported_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::newRow("no socket") << false;
        QTest::newRow("socket that never answers") << true;
    }

    void copyThatDoesNotAnswerIsReported()
    {
        QFETCH(bool, listening);
        QLockFile held(m_name + QStringLiteral(".lock"));
        QVERIFY(held.tryLock(0));
        QLocalServer silent;
        if (listening)
            QVERIFY(silent.listen(m_name + QStringLiteral(".socket")));

        SingleInstance later(m_name);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Brevado: another copy holds .*"
                                                                              "BrevadoApp.lock but did not answer")));
        QCOMPARE(later.claim(), SingleInstance::Claim::notAnswering);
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
        QVERIFY(client.readAll().isEmpty());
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
    QString m_temp;
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
