#include "await_task.h"
#include "faulty_device.h"
#include "services/app_appearance.h"
#include "services/app_paths.h"
#include "services/local_document_io.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(ThemeMode)

namespace {

// Passes writes to the file and, when the write is over, adds the bytes to a log (or fails
// like a full disk when asked to).
class RecordingDevice : public FaultyDevice
{
public:
    RecordingDevice(QIODevice *file, QList<QByteArray> *log, bool fail)
        : FaultyDevice(file, fail ? 0 : never), m_log(log)
    { }
    ~RecordingDevice() override { m_log->append(passed()); }

private:
    QList<QByteArray> *m_log;
};

} // namespace

class TestAppAppearance : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QList<QByteArray> m_writes;
    QStringList m_writtenFiles;
    int m_failingWrites = 0;

    QString documentPath() const { return QDir(app_paths::supportDir()).filePath(QStringLiteral("appearance.json")); }

    void writeDocument(const QByteArray &bytes)
    {
        QVERIFY(QDir().mkpath(app_paths::supportDir()));
        QFile file(documentPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray documentBytes() const
    {
        QFile file(documentPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private Q_SLOTS:
    void init()
    {
        // Each test starts like a fresh run: defaults, nobody saving, an empty folder.
        for (ObservableBase *value : std::initializer_list<ObservableBase *>{
                 &AppAppearance::mode(), &AppAppearance::style(), &AppAppearance::reducedMotion()})
            QObject::disconnect(value, &ObservableBase::changed, nullptr, nullptr);
        AppAppearance::mode().set(ThemeMode::dark);
        AppAppearance::style().set(QStringLiteral("graphite"));
        AppAppearance::reducedMotion().set(false);
        app_paths::overrideSupportDir(
            QDir(m_root.path())
                .filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1String(QTest::currentDataTag())));
        m_writes.clear();
        m_writtenFiles.clear();
        m_failingWrites = 0;
        local_document_io::overrideWriteDevice([this](QIODevice *file) {
            m_writtenFiles.append(qobject_cast<QFile *>(file)->fileName());
            const bool fail = m_failingWrites > 0;
            m_failingWrites -= fail ? 1 : 0;
            return std::make_unique<RecordingDevice>(file, &m_writes, fail);
        });
    }

    void cleanup()
    {
        local_document_io::overrideWriteDevice({});
        app_paths::overrideSupportDir({});
    }

    void noDocumentKeepsDefaultsAndWritesNothingUntilAChange()
    {
        QVERIFY(awaitTask(AppAppearance::load()).ok());
        QCOMPARE(AppAppearance::mode().value(), ThemeMode::dark);
        QCOMPARE(AppAppearance::style().value(), QStringLiteral("graphite"));
        QCOMPARE(AppAppearance::reducedMotion().value(), false);
        QTest::qWait(20);
        QVERIFY(m_writes.isEmpty());
        QVERIFY(!QFile::exists(documentPath()));

        AppAppearance::mode().set(ThemeMode::light);
        QTRY_COMPARE(m_writes.size(), 1);
        QCOMPARE(documentBytes(), QByteArray(R"({"mode":"light","style":"graphite","reducedMotion":false})"));
        // Written through "appearance.json.tmp", which is gone once renamed over the document.
        QCOMPARE(m_writtenFiles, QStringList{documentPath() + QStringLiteral(".tmp")});
        QVERIFY(!QFile::exists(documentPath() + QStringLiteral(".tmp")));
    }

    void loadsDocument_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<ThemeMode>("mode");
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("reducedMotion");
        QTest::newRow("all set") << QByteArray(R"({"mode":"light","style":"ivory","reducedMotion":true})")
                                 << ThemeMode::light << "ivory" << true;
        QTest::newRow("system, other order") << QByteArray(R"({"reducedMotion":true,"style":"green","mode":"system"})")
                                             << ThemeMode::system << "green" << true;
        QTest::newRow("unknown names") << QByteArray(R"({"mode":"blue","style":"purple","reducedMotion":"yes"})")
                                       << ThemeMode::dark << "graphite" << false;
        QTest::newRow("other types") << QByteArray(R"({"mode":1,"style":null,"reducedMotion":1})") << ThemeMode::dark
                                     << "graphite" << false;
        QTest::newRow("empty object") << QByteArray("{}") << ThemeMode::dark << "graphite" << false;
        QTest::newRow("list") << QByteArray(R"([{"mode":"light"}])") << ThemeMode::dark << "graphite" << false;
        QTest::newRow("not JSON") << QByteArray(R"({"mode":"light")") << ThemeMode::dark << "graphite" << false;
        QTest::newRow("not UTF-8") << QByteArray("{\"mode\":\"light\",\"style\":\"\xFF\"}") << ThemeMode::dark
                                   << "graphite" << false;
    }

    void loadsDocument()
    {
        QFETCH(QByteArray, document);
        QFETCH(ThemeMode, mode);
        QFETCH(QString, style);
        QFETCH(bool, reducedMotion);
        writeDocument(document);
        QVERIFY(awaitTask(AppAppearance::load()).ok());
        QCOMPARE(AppAppearance::mode().value(), mode);
        QCOMPARE(AppAppearance::style().value(), style);
        QCOMPARE(AppAppearance::reducedMotion().value(), reducedMotion);
        // Loading never writes, even when it changed the values.
        QTest::qWait(20);
        QVERIFY(m_writes.isEmpty());
        QCOMPARE(documentBytes(), document);
    }

    void quickChangesAreWrittenInOrder()
    {
        QVERIFY(awaitTask(AppAppearance::load()).ok());
        AppAppearance::mode().set(ThemeMode::system);
        AppAppearance::style().set(QStringLiteral("green"));
        AppAppearance::reducedMotion().set(true);
        QTRY_COMPARE(m_writes.size(), 3);
        QCOMPARE(m_writes, (QList<QByteArray>{
                               R"({"mode":"system","style":"graphite","reducedMotion":false})",
                               R"({"mode":"system","style":"green","reducedMotion":false})",
                               R"({"mode":"system","style":"green","reducedMotion":true})",
                           }));
        QCOMPARE(documentBytes(), m_writes.last());
    }

    void failedSaveDoesNotStopLaterSaves()
    {
        writeDocument(R"({"mode":"light","style":"ivory","reducedMotion":false})");
        QVERIFY(awaitTask(AppAppearance::load()).ok());
        m_failingWrites = 1;
        AppAppearance::style().set(QStringLiteral("green"));
        AppAppearance::reducedMotion().set(true);
        QTRY_COMPARE(m_writes.size(), 2);
        QCOMPARE(documentBytes(), QByteArray(R"({"mode":"light","style":"green","reducedMotion":true})"));
    }
};

QTEST_GUILESS_MAIN(TestAppAppearance)
#include "tst_app_appearance.moc"
