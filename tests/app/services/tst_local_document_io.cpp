#include "await_task.h"
#include "faulty_device.h"
#include "services/app_paths.h"
#include "services/local_document_io.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestLocalDocumentIo : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_support;

    QString documentPath(const QString &name) const { return QDir(m_support).filePath(name + QStringLiteral(".json")); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_root.isValid());
        // A folder that does not exist yet: the store creates it and its parents.
        m_support = QDir(m_root.path()).filePath(QStringLiteral("run%1/Brevado").arg(QTest::currentTestFunction()));
        app_paths::overrideSupportDir(m_support);
    }

    void cleanup()
    {
        local_document_io::overrideWriteDevice({});
        local_document_io::overrideSync({});
        app_paths::overrideSupportDir({});
    }

    void missingDocumentIsNothing()
    {
        const auto read = awaitTask(readLocalDocument(QStringLiteral("appearance")));
        QVERIFY(read.ok());
        QVERIFY(!read.value->has_value());
        QVERIFY(QDir(m_support).exists());
    }

    void writtenTextReadsBackAsUtf8()
    {
        const QString text = QStringLiteral("{\"name\":\"Crème brûlée ✓ 𝄞\"}");
        QVERIFY(awaitTask(writeLocalDocument(QStringLiteral("block-presets"), text)).ok());
        QCOMPARE(fileBytes(documentPath(QStringLiteral("block-presets"))), text.toUtf8());
        QVERIFY(!QFile::exists(documentPath(QStringLiteral("block-presets")) + QStringLiteral(".tmp")));
        const auto read = awaitTask(readLocalDocument(QStringLiteral("block-presets")));
        QVERIFY(read.ok());
        QCOMPARE(read.value->value(), text);
    }

    void writeReplacesTheWholeText()
    {
        QVERIFY(awaitTask(writeLocalDocument(QStringLiteral("appearance"), QString(500, QLatin1Char('x')))).ok());
        QVERIFY(awaitTask(writeLocalDocument(QStringLiteral("appearance"), QStringLiteral("{}"))).ok());
        QCOMPARE(fileBytes(documentPath(QStringLiteral("appearance"))), QByteArray("{}"));
    }

    void failedWriteLeavesPreviousDocument_data()
    {
        QTest::addColumn<qint64>("failAfter");
        QTest::addColumn<qint64>("chunk");
        QTest::newRow("nothing written") << qint64(0) << FaultyDevice::never;
        QTest::newRow("torn after one byte") << qint64(1) << FaultyDevice::never;
        QTest::newRow("torn in the middle") << qint64(40) << FaultyDevice::never;
        QTest::newRow("torn one byte short") << qint64(99) << FaultyDevice::never;
        QTest::newRow("short writes, then torn") << qint64(57) << qint64(7);
    }

    void failedWriteLeavesPreviousDocument()
    {
        QFETCH(qint64, failAfter);
        QFETCH(qint64, chunk);
        const QString old = QStringLiteral("[{\"old\":true}]");
        QVERIFY(awaitTask(writeLocalDocument(QStringLiteral("block-presets"), old)).ok());
        const QByteArray before = fileBytes(documentPath(QStringLiteral("block-presets")));

        local_document_io::overrideWriteDevice(
            [failAfter, chunk](QIODevice *file) { return std::make_unique<FaultyDevice>(file, failAfter, chunk); });
        const auto write =
            awaitTask(writeLocalDocument(QStringLiteral("block-presets"), QString(100, QLatin1Char('n'))));
        QVERIFY(write.failedWith<StateError>());
        QCOMPARE(write.errorText(), QStringLiteral("No space left on device"));
        QCOMPARE(fileBytes(documentPath(QStringLiteral("block-presets"))), before);
        QVERIFY(!QFile::exists(documentPath(QStringLiteral("block-presets")) + QStringLiteral(".tmp")));

        const auto read = awaitTask(readLocalDocument(QStringLiteral("block-presets")));
        QCOMPARE(read.value->value(), old);
    }

    void theNewBytesAreSyncedBeforeTheRename()
    {
        const QString path = documentPath(QStringLiteral("appearance"));
        QVERIFY(awaitTask(writeLocalDocument(QStringLiteral("appearance"), QStringLiteral("old"))).ok());
        QStringList seen;
        local_document_io::overrideSync([&seen, path](QFileDevice &file) {
            seen << file.fileName() << QString::fromUtf8(fileBytes(file.fileName()))
                 << QString::fromUtf8(fileBytes(path));
            return syncToDisk(file);
        });
        QVERIFY(awaitTask(writeLocalDocument(QStringLiteral("appearance"), QStringLiteral("new"))).ok());
        // Synced once: the temporary file, its bytes all flushed, while the document still held the old text.
        QCOMPARE(seen, (QStringList{path + QStringLiteral(".tmp"), QStringLiteral("new"), QStringLiteral("old")}));
        QCOMPARE(fileBytes(path), QByteArray("new"));
    }

    void aFailedSyncLeavesPreviousDocument()
    {
        const QString path = documentPath(QStringLiteral("appearance"));
        QVERIFY(awaitTask(writeLocalDocument(QStringLiteral("appearance"), QStringLiteral("old"))).ok());
        local_document_io::overrideSync([](QFileDevice &) {
            errno = EIO;
            return false;
        });
        const auto write = awaitTask(writeLocalDocument(QStringLiteral("appearance"), QStringLiteral("new")));
        QVERIFY(write.failedWith<StateError>());
        QCOMPARE(fileBytes(path), QByteArray("old"));
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
    }

    void shortWritesStillWriteEverything()
    {
        int writes = 0;
        local_document_io::overrideWriteDevice([&writes](QIODevice *file) {
            ++writes;
            return std::make_unique<FaultyDevice>(file, FaultyDevice::never, 3);
        });
        const QString text = QStringLiteral("{\"mode\":\"light\",\"style\":\"ivory\",\"reducedMotion\":true}");
        QVERIFY(awaitTask(writeLocalDocument(QStringLiteral("appearance"), text)).ok());
        QCOMPARE(writes, 1);
        QCOMPARE(fileBytes(documentPath(QStringLiteral("appearance"))), text.toUtf8());
    }

    void leftoverTemporaryFileIsIgnoredAndReplaced()
    {
        QVERIFY(awaitTask(writeLocalDocument(QStringLiteral("appearance"), QStringLiteral("{\"a\":1}"))).ok());
        const QString temporary = documentPath(QStringLiteral("appearance")) + QStringLiteral(".tmp");
        writeBytes(temporary, "{\"a\":2, torn");
        QCOMPARE(awaitTask(readLocalDocument(QStringLiteral("appearance"))).value->value(),
                 QStringLiteral("{\"a\":1}"));
        QVERIFY(awaitTask(writeLocalDocument(QStringLiteral("appearance"), QStringLiteral("{\"a\":3}"))).ok());
        QCOMPARE(fileBytes(documentPath(QStringLiteral("appearance"))), QByteArray("{\"a\":3}"));
        QVERIFY(!QFile::exists(temporary));
    }

    void malformedUtf8FailsToRead()
    {
        QVERIFY(QDir().mkpath(m_support));
        writeBytes(documentPath(QStringLiteral("appearance")), "{\"style\":\"\xC3\x28\"}");
        const auto read = awaitTask(readLocalDocument(QStringLiteral("appearance")));
        QVERIFY(read.failedWith<FormatError>());
    }

    void folderThatCannotBeMadeFails()
    {
        // The folder's parent is a plain file.
        const QString blocker = QDir(m_root.path()).filePath(QStringLiteral("blocker"));
        writeBytes(blocker, "x");
        app_paths::overrideSupportDir(QDir(blocker).filePath(QStringLiteral("Brevado")));
        QVERIFY(awaitTask(readLocalDocument(QStringLiteral("appearance"))).failedWith<StateError>());
        QVERIFY(
            awaitTask(writeLocalDocument(QStringLiteral("appearance"), QStringLiteral("{}"))).failedWith<StateError>());
    }

    void unreadableDocumentFails()
    {
        // A folder where the document's file should be cannot be read as text.
        QVERIFY(QDir().mkpath(documentPath(QStringLiteral("appearance"))));
        QVERIFY(awaitTask(readLocalDocument(QStringLiteral("appearance"))).failedWith<StateError>());
    }
};

QTEST_GUILESS_MAIN(TestLocalDocumentIo)
#include "tst_local_document_io.moc"
