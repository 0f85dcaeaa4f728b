#include "await_task.h"
#include "fake_file_dialogs.h"
#include "faulty_device.h"
#include "services/backup_file.h"
#include "services/backup_file_io.h"
#include "services/local_document_io.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestBackupFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

    static QByteArray contentOf(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    static void write(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private Q_SLOTS:
    void cleanup() { local_document_io::overrideWriteDevice({}); }

    void pickGivesTheWholeFile()
    {
        FakeFileDialogs dialogs;
        const QByteArray content = QByteArray("PK\x03\x04 bundle", 14).repeated(1000);
        write(path(QStringLiteral("bundle.zip")), content);
        dialogs.answer(path(QStringLiteral("bundle.zip")));
        const auto picked = awaitTask(pickBackupFile());
        QVERIFY(picked.ok());
        QCOMPARE(picked.value->value(), content);
        QCOMPARE(dialogs.shown(), QStringList{QStringLiteral("open zip json")});
    }

    void pickReadsNoFileAboveTheLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("read");
        QTest::newRow("at the limit") << maxChosenFileBytes << true;
        QTest::newRow("one byte over") << maxChosenFileBytes + 1 << false;
        QTest::newRow("200 MB") << qint64(200'000'000) << false;
    }
    void pickReadsNoFileAboveTheLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, read);
        FakeFileDialogs dialogs;
        const QString file = path(QStringLiteral("huge backup.zip"));
        write(file, "PK\x03\x04");
        QVERIFY(QFile::resize(file, size));
        dialogs.answer(file);
        const auto picked = awaitTask(pickBackupFile());
        if (read) {
            QCOMPARE(picked.value->value().size(), size);
            return;
        }
        QVERIFY(picked.failedWith<FormatError>());
        QCOMPARE(picked.errorText(), QStringLiteral("huge backup.zip is too large: more than 64 MB."));
    }

    void pickCancelledIsNothing()
    {
        FakeFileDialogs dialogs;
        dialogs.answer(std::nullopt);
        const auto picked = awaitTask(pickBackupFile());
        QVERIFY(picked.ok());
        QVERIFY(!picked.value->has_value());
    }

    void pickOfAnUnreadableFileFails()
    {
        FakeFileDialogs dialogs;
        dialogs.answer(path(QStringLiteral("gone.json")));
        QVERIFY(awaitTask(pickBackupFile()).failedWith<StateError>());
    }

    void withoutDialogsNothingIsShown()
    {
        QVERIFY(awaitTask(pickBackupFile()).failedWith<StateError>());
        QVERIFY(awaitTask(saveBackupFile(QStringLiteral("a.json"), "{}")).failedWith<StateError>());
    }

    void saveAddsTheExtensionWhenMissing_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("filter");
        QTest::newRow("capitals kept") << "zip"
                                       << "Backup.ZIP"
                                       << "Backup.ZIP"
                                       << "zip";
        QTest::newRow("appended") << "zip"
                                  << "Backup"
                                  << "Backup.zip"
                                  << "zip";
        QTest::newRow("other extension kept, ours appended") << "zip"
                                                             << "Backup.json"
                                                             << "Backup.json.zip"
                                                             << "zip";
        QTest::newRow("double extension present") << "brevado-block.json"
                                                  << "Warm.Brevado-Block.json"
                                                  << "Warm.Brevado-Block.json"
                                                  << "json";
        QTest::newRow("double extension appended whole") << "brevado-block.json"
                                                         << "Warm.json"
                                                         << "Warm.json.brevado-block.json"
                                                         << "json";
    }

    void saveAddsTheExtensionWhenMissing()
    {
        QFETCH(QString, extension);
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QFETCH(QString, filter);
        FakeFileDialogs dialogs;
        const QString folder = path(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        dialogs.answer(QDir(folder).filePath(chosen));
        const auto saved = awaitTask(saveFileAs(QStringLiteral("Suggested"), "bytes", extension));
        QVERIFY(saved.ok());
        QCOMPARE(saved.value->value(), QDir(folder).filePath(written));
        QCOMPARE(contentOf(QDir(folder).filePath(written)), QByteArray("bytes"));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{written});
        QCOMPARE(dialogs.shown(), QStringList{QStringLiteral("save Suggested ") + filter});
    }

    void saveBackupFileKeepsAChosenJsonPath()
    {
        FakeFileDialogs dialogs;
        const QString chosen = path(QStringLiteral("Warm _ clean.brevado-block.json"));
        write(chosen, "old content that is longer than the new one");
        dialogs.answer(chosen);
        const auto saved = awaitTask(saveBackupFile(QStringLiteral("Warm _ clean.brevado-block.json"), "{\"new\":1}"));
        QVERIFY(saved.ok());
        QCOMPARE(saved.value->value(), chosen);
        QCOMPARE(contentOf(chosen), QByteArray("{\"new\":1}"));
        QCOMPARE(dialogs.shown(), QStringList{QStringLiteral("save Warm _ clean.brevado-block.json json")});
        QVERIFY(!QFile::exists(chosen + QStringLiteral(".tmp")));
    }

    void saveCancelledWritesNothing()
    {
        FakeFileDialogs dialogs;
        const QString folder = path(QStringLiteral("cancelled"));
        QVERIFY(QDir().mkpath(folder));
        dialogs.answer(std::nullopt);
        const auto saved = awaitTask(saveFileAs(QStringLiteral("Backup.zip"), "x", QStringLiteral("zip")));
        QVERIFY(saved.ok());
        QVERIFY(!saved.value->has_value());
        QVERIFY(QDir(folder).isEmpty());
    }

    void failedSaveLeavesTheOldFile()
    {
        FakeFileDialogs dialogs;
        const QString chosen = path(QStringLiteral("pedal.zip"));
        write(chosen, "previous backup");
        local_document_io::overrideWriteDevice(
            [](QIODevice *file) { return std::make_unique<FaultyDevice>(file, 10); });
        dialogs.answer(chosen);
        const auto saved =
            awaitTask(saveFileAs(QStringLiteral("pedal.zip"), QByteArray(4096, 'n'), QStringLiteral("zip")));
        QVERIFY(saved.failedWith<StateError>());
        QCOMPARE(saved.errorText(), QStringLiteral("No space left on device"));
        QCOMPARE(contentOf(chosen), QByteArray("previous backup"));
        QVERIFY(!QFile::exists(chosen + QStringLiteral(".tmp")));
    }

    void saveIntoAMissingFolderFails()
    {
        FakeFileDialogs dialogs;
        dialogs.answer(path(QStringLiteral("no/such/folder/a.zip")));
        QVERIFY(awaitTask(saveFileAs(QStringLiteral("a.zip"), "x", QStringLiteral("zip"))).failedWith<StateError>());
    }
};

QTEST_GUILESS_MAIN(TestBackupFile)
#include "tst_backup_file.moc"
