#include "await_task.h"
#include "fake_clock.h"
#include "services/app_paths.h"
#include "services/link_log_io.h"
#include "services/zarvo_protocol.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("(missing)");
    return QString::fromUtf8(file.readAll());
}

void writeText(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// A log in a temporary folder, driven by a fake clock.
struct Log
{
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("Brevado/Diagnostica"));
    FakeClock clock;
    LinkLogWriter log{[this] { return std::optional<QString>(folder); }, &clock};

    QString file() const { return QDir(folder).filePath(QStringLiteral("diagnostica_collegamento.txt")); }
    // Lets the batch timer fire and waits for the file work it started.
    void flush()
    {
        clock.advance(1000);
        QVERIFY(awaitTask(log.written()).ok());
    }
};

// Restores an environment variable when it goes out of scope.
struct EnvironmentGuard
{
    QByteArray name;
    std::optional<QByteArray> saved;
    explicit EnvironmentGuard(const char *variable) : name(variable)
    {
        if (qEnvironmentVariableIsSet(variable))
            saved = qgetenv(variable);
    }
    ~EnvironmentGuard()
    {
        if (saved)
            qputenv(name.constData(), *saved);
        else
            qunsetenv(name.constData());
    }
};

} // namespace

class TestLinkLogIo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void stampsLinesWithTheSecondsSinceTheFirst()
    {
        Log t;
        QCOMPARE(t.log.path(), std::optional<QString>(QDir::toNativeSeparators(t.file())));
        t.log.add(QStringLiteral("connect COM3"));
        t.clock.advance(500);
        t.log.add(QStringLiteral("half a second"));
        t.flush();
        t.clock.advance(1000);
        t.log.add(QStringLiteral("two and a half"));
        t.clock.advance(9845);
        t.log.add(QStringLiteral("later"));
        t.flush();
        QCOMPARE(readText(t.file()), QStringLiteral("0.000s  connect COM3\n"
                                                    "0.500s  half a second\n"
                                                    "2.500s  two and a half\n"
                                                    "12.345s  later\n"));
    }

    void dropsLinesAfterFiveMinutes()
    {
        Log t;
        t.log.add(QStringLiteral("first"));
        t.clock.advance(300'000);
        t.log.add(QStringLiteral("at 300 s"));
        t.clock.advance(500);
        t.log.add(QStringLiteral("at 300.5 s"));
        t.clock.advance(10'000);
        t.log.add(QStringLiteral("later"));
        t.flush();
        QCOMPARE(readText(t.file()), QStringLiteral("0.000s  first\n300.000s  at 300 s\n"));
    }

    void keepsTheLineThatCrossesTheCharacterLimit()
    {
        Log t;
        // Each line is "0.000s  " (8) + 992 characters + its line end: 1,001 characters.
        const QString text(992, QLatin1Char('x'));
        for (int i = 0; i < 999; ++i)
            t.log.add(text);
        // 999,999 characters so far: the next line is logged and crosses the limit.
        t.log.add(QStringLiteral("crossing"));
        t.log.add(QStringLiteral("dropped"));
        t.flush();
        const QString written = readText(t.file());
        QCOMPARE(written.count(QLatin1Char('\n')), 1000);
        QVERIFY(written.endsWith(QStringLiteral("0.000s  crossing\n")));
        t.log.add(QStringLiteral("still dropped"));
        QVERIFY(!t.log.flushPending());
    }

    void writesOneBatchPerSecond()
    {
        Log t;
        writeText(t.file(), QStringLiteral("last run\n"));
        t.log.add(QStringLiteral("a"));
        t.clock.advance(600);
        t.log.add(QStringLiteral("b"));
        t.clock.advance(399);
        QVERIFY(awaitTask(t.log.written()).ok());
        QCOMPARE(readText(t.file()), QStringLiteral("last run\n")); // not yet
        t.clock.advance(1);
        QVERIFY(awaitTask(t.log.written()).ok());
        // The first write of the run replaces the file.
        QCOMPARE(readText(t.file()), QStringLiteral("0.000s  a\n0.600s  b\n"));
        QVERIFY(!t.log.flushPending());
        t.log.add(QStringLiteral("c"));
        QVERIFY(t.log.flushPending());
        t.flush();
        QCOMPARE(readText(t.file()), QStringLiteral("0.000s  a\n0.600s  b\n1.000s  c\n"));
    }

    void replacesOnTheFirstSuccessfulWrite()
    {
        QTemporaryDir dir;
        // A file where the log's folder should be makes the first flush fail.
        const QString blocked = dir.filePath(QStringLiteral("blocked"));
        writeText(blocked, QStringLiteral("not a folder"));
        const QString good = dir.filePath(QStringLiteral("good"));
        const QString file = QDir(good).filePath(QStringLiteral("diagnostica_collegamento.txt"));
        writeText(file, QStringLiteral("previous run\n"));
        QString folder = QDir(blocked).filePath(QStringLiteral("Diagnostica"));
        FakeClock clock;
        LinkLogWriter log([&folder] { return std::optional<QString>(folder); }, &clock);

        log.add(QStringLiteral("lost"));
        clock.advance(1000);
        QVERIFY(awaitTask(log.written()).ok());
        folder = good;
        log.add(QStringLiteral("kept"));
        clock.advance(1000);
        QVERIFY(awaitTask(log.written()).ok());
        QCOMPARE(readText(file), QStringLiteral("1.000s  kept\n"));
    }

    void masksSecretsInLines()
    {
        Log t;
        t.log.add(QStringLiteral("write root\\sys\\pwd = 1234: 12 ms"));
        t.log.add(QStringLiteral("token hunter2"));
        t.flush();
        QCOMPARE(readText(t.file()), QStringLiteral("0.000s  write root\\sys\\pwd = ***: 12 ms\n0.000s  token ***\n"));
    }

    void savesEachTreeDumpOnce()
    {
        Log t;
        t.log.saveTree(QStringLiteral("Quintavellor PRO_2.5.3"), QStringLiteral("root:{\"value\":1}"));
        t.log.saveTree(QStringLiteral("Quintavellor PRO_2.5.3"), QStringLiteral("second"));
        QVERIFY(awaitTask(t.log.written()).ok());
        const QString dump = QDir(t.folder).filePath(QStringLiteral("albero_Quintavellor_PRO_2.5.3.txt"));
        QCOMPARE(readText(dump), QStringLiteral("root:{\"value\":1}"));

        // A later run keeps it too; dumps ignore the five-minute window.
        FakeClock clock;
        LinkLogWriter later([&t] { return std::optional<QString>(t.folder); }, &clock);
        later.add(QStringLiteral("start"));
        clock.advance(400'000);
        later.saveTree(QStringLiteral("Quintavellor PRO_2.5.3"), QStringLiteral("third"));
        later.saveTree(QStringLiteral("other"), QStringLiteral("fresh"));
        QVERIFY(awaitTask(later.written()).ok());
        QCOMPARE(readText(dump), QStringLiteral("root:{\"value\":1}"));
        QCOMPARE(readText(QDir(t.folder).filePath(QStringLiteral("albero_other.txt"))), QStringLiteral("fresh"));
    }

    void namesDumpFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("model and firmware")
            << QStringLiteral("Quintavellor PRO_2.5.3") << QStringLiteral("albero_Quintavellor_PRO_2.5.3.txt");
        QTest::newRow("runs of others") << QStringLiteral("a/ \\b:-c") << QStringLiteral("albero_a_b_-c.txt");
        QTest::newRow("parent folder") << QStringLiteral("../x") << QStringLiteral("albero_.._x.txt");
        QTest::newRow("accents") << QStringLiteral("Qè") << QStringLiteral("albero_Q_.txt");
    }
    void namesDumpFiles()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QCOMPARE(LinkLogWriter::treeFileName(name), file);
    }

    void staysSilentWithoutAFolder()
    {
        QTemporaryDir dir;
        FakeClock clock;
        LinkLogWriter log([] { return std::optional<QString>(); }, &clock);
        QCOMPARE(log.path(), std::nullopt);
        log.add(QStringLiteral("nothing"));
        QVERIFY(!log.flushPending());
        log.saveTree(QStringLiteral("x"), QStringLiteral("y"));
        QVERIFY(awaitTask(log.written()).ok());
    }

    void theApplicationLogIsSilentInTests()
    {
        // CTest sets the test-mode variable; the documents folder points at an empty folder.
        QVERIFY(qEnvironmentVariableIsSet("BREVADO_TEST_MODE"));
        QTemporaryDir dir;
        app_paths::overrideDocumentsDir(dir.path());
        QCOMPARE(LinkLogWriter::applicationFolder(), std::nullopt);
        QCOMPARE(LinkLog::path(), std::nullopt);
        LinkLog::add(QStringLiteral("a line"));
        LinkLog::saveTree(QStringLiteral("tree"), QStringLiteral("text"));
        QTest::qWait(50);
        QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        app_paths::overrideDocumentsDir(QString());
    }

    void theApplicationFolderNeedsAHome()
    {
        EnvironmentGuard testMode("BREVADO_TEST_MODE");
        EnvironmentGuard home("HOME");
        EnvironmentGuard profile("USERPROFILE");
        QTemporaryDir dir;
        app_paths::overrideDocumentsDir(dir.path());
        qunsetenv("BREVADO_TEST_MODE");
        qputenv("HOME", dir.path().toUtf8());
        qunsetenv("USERPROFILE");
        QCOMPARE(LinkLogWriter::applicationFolder(),
                 std::optional<QString>(QDir(dir.path()).filePath(QStringLiteral("Brevado/Diagnostica"))));
        qunsetenv("HOME");
        QCOMPARE(LinkLogWriter::applicationFolder(), std::nullopt);
        qputenv("USERPROFILE", dir.path().toUtf8());
        QVERIFY(LinkLogWriter::applicationFolder().has_value());
        qputenv("BREVADO_TEST_MODE", "");
        QCOMPARE(LinkLogWriter::applicationFolder(), std::nullopt);
        app_paths::overrideDocumentsDir(QString());
    }

    void dumpsTreesWithSecretsMasked()
    {
        const ZarvoTree tree =
            ZarvoTree::parse(QStringLiteral("root\\sys\\pwd:{\"type\":\"text\",\"value\":\"1234\"}\n"
                                            "root\\sys\\wifi\\state:{\"value\":\"CONNECTED\",\"x\":1}\n"
                                            "root\\sys\\name:{\"value\":\"Q\"}\n"
                                            "broken line\n"
                                            "root\\bad:{\n"));
        QCOMPARE(treeDumpText(tree), QStringLiteral("root\\sys\\pwd:{\"type\":\"text\",\"value\":\"***\"}\n"
                                                    "root\\sys\\wifi\\state:{\"value\":\"***\",\"x\":1}\n"
                                                    "root\\sys\\name:{\"value\":\"Q\"}\n"
                                                    "(risposta senza percorso):(not valid JSON)\n"
                                                    "root\\bad:(not valid JSON)"));
        const ZarvoTree built(
            ZarvoNodeMap{ZarvoNode(QStringLiteral("root\\k\\token"), Json::object({{"type", "text"}}))}, {});
        QCOMPARE(treeDumpText(built), QStringLiteral("root\\k\\token:{\"type\":\"text\",\"value\":\"***\"}"));
    }

    void dumpsNoValueOfASecretNode()
    {
        const ZarvoTree tree = ZarvoTree::parse(QStringLiteral(
            "root\\sys\\pwd:{\"value\":\"abcd\",\"def\":\"abcd\",\"type\":\"text\",\"desc\":\"Password\"}\n"
            "root\\sys\\wifi\\ssid:{\"value\":\"Home\",\"type\":\"enum\",\"options\":[\"Home\",\"Cafe\"]}\n"
            "root\\app\\amp\\key:{\"value\":0.1,\"type\":\"pfloat\",\"style\":\"vname: Key; vdef: 7\"}"));
        QCOMPARE(treeDumpText(tree),
                 QStringLiteral(
                     "root\\sys\\pwd:{\"value\":\"***\",\"def\":\"***\",\"type\":\"text\",\"desc\":\"Password\"}\n"
                     "root\\sys\\wifi\\ssid:{\"value\":\"***\",\"type\":\"enum\",\"options\":\"***\"}\n"
                     "root\\app\\amp\\key:{\"value\":\"***\",\"type\":\"pfloat\",\"style\":\"***\"}"));
    }
};

QTEST_GUILESS_MAIN(TestLinkLogIo)
#include "tst_link_log_io.moc"
