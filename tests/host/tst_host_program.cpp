// Starts the real Brevado program, installed into a temporary folder with a stand-in app library
// (tests/host/test_app) that reports what the host hands it.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int waitMs = 30000;

enum class AppLibraryKind { standIn, missing, damaged };

// A folder laid out like an installation: Brevado and data/libapp.so beside it.
class Installation
{
public:
    explicit Installation(AppLibraryKind kind)
    {
        const QString program = m_folder.filePath(QStringLiteral("Brevado"));
        m_ok = QFile::copy(qEnvironmentVariable("BREVADO_HOST_PROGRAM"), program);
        QDir(m_folder.path()).mkdir(QStringLiteral("data"));
        const QString library = m_folder.filePath(QStringLiteral("data/libapp.so"));
        if (kind == AppLibraryKind::standIn) {
            m_ok = m_ok && QFile::copy(qEnvironmentVariable("BREVADO_TEST_APP"), library);
        } else if (kind == AppLibraryKind::damaged) {
            QFile file(library);
            m_ok = m_ok && file.open(QIODevice::WriteOnly)
                   && file.write("\x7F"
                                 "ELF but not a library")
                          > 0;
        }
    }

    bool isValid() const { return m_folder.isValid() && m_ok; }
    QString program() const { return m_folder.filePath(QStringLiteral("Brevado")); }

private:
    QTemporaryDir m_folder;
    bool m_ok = false;
};

// One running copy of the program, with its standard output read line by line. Without a runtime
// folder, the session has none.
class Copy
{
public:
    Copy(const Installation &installation, const QString &runtimeFolder, const QStringList &arguments = {},
         const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (runtimeFolder.isEmpty())
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
        environment.remove(QStringLiteral("QT_SCALE_FACTOR"));
        environment.remove(QStringLiteral("BREVADO_TEST_APP_FAIL"));
        for (const QString &key : extra.keys())
            environment.insert(key, extra.value(key));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(installation.program(), arguments);
    }

    ~Copy()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(waitMs);
        }
    }

    // The next line starting with `prefix`, skipping others; empty when the copy ends first.
    QByteArray waitForLine(const QByteArray &prefix)
    {
        QDeadlineTimer deadline(waitMs);
        while (!deadline.hasExpired()) {
            while (m_process.canReadLine()) {
                QByteArray line = m_process.readLine();
                if (line.endsWith('\n'))
                    line.chop(1);
                m_lines << line;
                if (line.startsWith(prefix))
                    return line;
            }
            if (m_process.state() == QProcess::NotRunning)
                return {};
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
        return {};
    }

    // The lines read so far and the rest of standard output.
    QByteArrayList lines()
    {
        waitForLine("\n");
        return m_lines;
    }

    void send(const QByteArray &command) { m_process.write(command + '\n'); }

    // The exit code, or -1 when the copy did not end normally in time.
    int waitForExit()
    {
        if (!m_process.waitForFinished(waitMs) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

    QByteArray errors() { return m_process.readAllStandardError(); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QByteArrayList m_lines;
};

QProcessEnvironment variables(std::initializer_list<std::pair<QString, QString>> values)
{
    QProcessEnvironment environment;
    for (const auto &[key, value] : values)
        environment.insert(key, value);
    return environment;
}

} // namespace

class TestHostProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid());
    }

    void argumentsReachTheAppInUtf8_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("none") << QStringList();
        QTest::newRow("blank and c with cedilla") << QStringList{QStringLiteral("a b"), QStringLiteral("ç")};
        QTest::newRow("empty argument") << QStringList{QString(), QStringLiteral("-x")};
    }

    void argumentsReachTheAppInUtf8()
    {
        QFETCH(QStringList, arguments);
        Installation installation(AppLibraryKind::standIn);
        QVERIFY(installation.isValid());
        Copy copy(installation, m_runtime->path(), arguments);
        QCOMPARE(copy.waitForLine("args "), "args " + QByteArray::number(arguments.size()));
        for (const QString &argument : arguments)
            QCOMPARE(copy.waitForLine("arg "), "arg " + argument.toUtf8().toHex());
        QVERIFY(!copy.waitForLine("shown").isEmpty());
        copy.send("close");
        QCOMPARE(copy.waitForExit(), 0);
    }

    void windowIsShownOnlyOnceTheAppHasBuiltItsView()
    {
        Installation installation(AppLibraryKind::standIn);
        QVERIFY(installation.isValid());
        Copy copy(installation, m_runtime->path());
        QCOMPARE(copy.waitForLine("started "), QByteArray("started title=Brevado visible=0"));
        QVERIFY(!copy.waitForLine("shown").isEmpty());
        copy.send("geometry");
        QCOMPARE(copy.waitForLine("geometry "), QByteArray("geometry 10,10 1280x800 minimum 900x600 ratio 1"));
        copy.send("close");
        QCOMPARE(copy.waitForExit(), 0);
    }

    void failedStartExitsWithOne_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("appFails");
        QTest::newRow("app library missing") << int(AppLibraryKind::missing) << false;
        QTest::newRow("app library damaged") << int(AppLibraryKind::damaged) << false;
        QTest::newRow("app cannot build its view") << int(AppLibraryKind::standIn) << true;
    }

    void failedStartExitsWithOne()
    {
        QFETCH(int, kind);
        QFETCH(bool, appFails);
        Installation installation(static_cast<AppLibraryKind>(kind));
        QVERIFY(installation.isValid());
        Copy copy(installation, m_runtime->path(), {},
                  appFails ? variables({{QStringLiteral("BREVADO_TEST_APP_FAIL"), QStringLiteral("1")}})
                           : QProcessEnvironment());
        QCOMPARE(copy.waitForExit(), 1);
        QVERIFY(!copy.lines().contains("shown"));
        QVERIFY(copy.errors().contains("Brevado: cannot start"));
    }

    void secondStartRaisesTheFirstAndExitsWithZero()
    {
        Installation installation(AppLibraryKind::standIn);
        QVERIFY(installation.isValid());
        Copy first(installation, m_runtime->path());
        QVERIFY(!first.waitForLine("shown").isEmpty());
        first.send("minimize");
        QCOMPARE(first.waitForLine("state "), QByteArray("state minimized"));

        Copy second(installation, m_runtime->path(), {QStringLiteral("second")});
        QCOMPARE(second.waitForExit(), 0);
        QVERIFY(!second.lines().contains("shown"));
        QVERIFY2(second.lines().isEmpty(), "the second copy must not load the app");
        QCOMPARE(second.errors(), QByteArray("Brevado is already running in this session; its window was brought to "
                                             "the front.\n"));

        QCOMPARE(first.waitForLine("state "), QByteArray("state normal"));
        first.send("close");
        QCOMPARE(first.waitForExit(), 0);
    }

    void copyThatDoesNotAnswerIsReported()
    {
        Installation installation(AppLibraryKind::standIn);
        QVERIFY(installation.isValid());
        // A live process holds the lock and never listens.
        QLockFile held(m_runtime->filePath(QStringLiteral("BrevadoApp.lock")));
        QVERIFY(held.tryLock(0));
        Copy later(installation, m_runtime->path());
        QCOMPARE(later.waitForExit(), 0);
        QVERIFY2(later.lines().isEmpty(), "the later copy must not load the app");
        const QByteArray errors = later.errors();
        QVERIFY2(errors.startsWith("Brevado: another copy holds ") && errors.contains("but did not answer"),
                 errors.constData());
    }

    // Without a runtime folder, the display tells the login sessions apart.
    void sessionsWithoutARuntimeFolderAreToldApartByDisplay_data()
    {
        QTest::addColumn<QString>("firstDisplay");
        QTest::addColumn<QString>("secondDisplay");
        QTest::addColumn<bool>("bothRun");
        QTest::newRow("same display") << QStringLiteral(":7") << QStringLiteral(":7") << false;
        QTest::newRow("two displays") << QStringLiteral(":7") << QStringLiteral(":8") << true;
    }

    void sessionsWithoutARuntimeFolderAreToldApartByDisplay()
    {
        QFETCH(QString, firstDisplay);
        QFETCH(QString, secondDisplay);
        QFETCH(bool, bothRun);
        Installation installation(AppLibraryKind::standIn);
        QVERIFY(installation.isValid());
        const auto session = [this](const QString &display) {
            return variables({{QStringLiteral("DISPLAY"), display}, {QStringLiteral("TMPDIR"), m_runtime->path()}});
        };
        Copy first(installation, QString(), {}, session(firstDisplay));
        QVERIFY(!first.waitForLine("shown").isEmpty());
        Copy second(installation, QString(), {}, session(secondDisplay));
        if (bothRun) {
            QVERIFY(!second.waitForLine("shown").isEmpty());
            second.send("close");
            QCOMPARE(second.waitForExit(), 0);
        } else {
            QCOMPARE(second.waitForExit(), 0);
            QVERIFY(second.lines().isEmpty());
            QVERIFY(second.errors().contains("already running"));
        }
        first.send("close");
        QCOMPARE(first.waitForExit(), 0);
    }

    void copyThatCrashedDoesNotBlockTheNextStart()
    {
        Installation installation(AppLibraryKind::standIn);
        QVERIFY(installation.isValid());
        {
            Copy crashed(installation, m_runtime->path());
            QVERIFY(!crashed.waitForLine("shown").isEmpty());
            crashed.process().kill();
            QCOMPARE(crashed.waitForExit(), -1);
        }
        QVERIFY(QFile::exists(m_runtime->filePath(QStringLiteral("BrevadoApp.lock"))));
        Copy next(installation, m_runtime->path());
        QVERIFY(!next.waitForLine("shown").isEmpty());
        next.send("close");
        QCOMPARE(next.waitForExit(), 0);
    }

    // On a real X server (Xvfb, no window manager) the window's pixels are the server's: the
    // device-independent placement times QT_SCALE_FACTOR.
    void physicalGeometryFollowsTheScaleFactor_data()
    {
        QTest::addColumn<QString>("factor");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QSize>("minimum");
        QTest::newRow("100 %") << QStringLiteral("1") << QRect(10, 10, 1280, 800) << QSize(900, 600);
        QTest::newRow("150 %") << QStringLiteral("1.5") << QRect(15, 15, 1920, 1200) << QSize(1350, 900);
        QTest::newRow("200 %") << QStringLiteral("2") << QRect(20, 20, 2560, 1600) << QSize(1800, 1200);
    }

    void physicalGeometryFollowsTheScaleFactor()
    {
        QFETCH(QString, factor);
        QFETCH(QRect, geometry);
        QFETCH(QSize, minimum);
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
        const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
        if (xvfb.isEmpty() || xwininfo.isEmpty() || xprop.isEmpty())
            QSKIP("Xvfb, xwininfo and xprop are needed (bash scripts/setup installs them)");

        QProcess server;
        server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("3840x2400x24"), QStringLiteral("-dpi"),
                            QStringLiteral("96"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(server.waitForReadyRead(waitMs));
        const QString display = QLatin1Char(':') + QString::fromLatin1(server.readLine().trimmed());
        auto stopServer = qScopeGuard([&] {
            server.terminate();
            server.waitForFinished(waitMs);
        });

        Installation installation(AppLibraryKind::standIn);
        QVERIFY(installation.isValid());
        Copy copy(installation, m_runtime->path(), {},
                  variables({{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                             {QStringLiteral("DISPLAY"), display},
                             {QStringLiteral("QT_SCALE_FACTOR"), factor}}));
        QVERIFY(!copy.waitForLine("shown").isEmpty());
        // Answered on a later turn of the event loop, after the window's requests reached the server.
        copy.send("geometry");
        QCOMPARE(copy.waitForLine("geometry "),
                 QByteArray("geometry 10,10 1280x800 minimum 900x600 ratio ") + factor.toLatin1());

        const QByteArray info = runTool(
            xwininfo, {QStringLiteral("-display"), display, QStringLiteral("-name"), QStringLiteral("Brevado")});
        const QRect physical(field(info, "Absolute upper-left X:"), field(info, "Absolute upper-left Y:"),
                             field(info, "Width:"), field(info, "Height:"));
        QCOMPARE(physical, geometry);
        const QByteArray hints = runTool(xprop, {QStringLiteral("-display"), display, QStringLiteral("-name"),
                                                 QStringLiteral("Brevado"), QStringLiteral("WM_NORMAL_HINTS")});
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("minimum size: (\\d+) by (\\d+)")).match(QString::fromLatin1(hints));
        QVERIFY2(match.hasMatch(), hints.constData());
        QCOMPARE(QSize(match.captured(1).toInt(), match.captured(2).toInt()), minimum);

        copy.send("close");
        QCOMPARE(copy.waitForExit(), 0);
    }

private:
    static QByteArray runTool(const QString &program, const QStringList &arguments)
    {
        QProcess tool;
        tool.start(program, arguments);
        tool.waitForFinished(waitMs);
        return tool.readAllStandardOutput();
    }

    // The number after `label` in xwininfo's report.
    static int field(const QByteArray &report, const QByteArray &label)
    {
        const qsizetype at = report.indexOf(label);
        if (at < 0)
            return -1;
        const qsizetype end = report.indexOf('\n', at);
        return report.mid(at + label.size(), end - at - label.size()).trimmed().toInt();
    }

    std::unique_ptr<QTemporaryDir> m_runtime;
};

QTEST_GUILESS_MAIN(TestHostProgram)
#include "tst_host_program.moc"
