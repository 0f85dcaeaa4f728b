#include "await_task.h"
#include "l10n/language_store_io.h"
#include "services/app_paths.h"
#include "test_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>

using namespace language_store_io;

namespace {

// 2024-05-01 12:34:56.789 UTC
constexpr qint64 kInstallerTimeMs = 1714566896789;

// Sets the file's modification time to `ms` plus `extraNs` nanoseconds past that millisecond.
void setModified(const QString &path, qint64 ms, long extraNs = 0)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(ms / 1000), long(ms % 1000) * 1000000 + extraNs}};
    QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

std::optional<QString> read()
{
    Outcome<std::optional<QString>> outcome = awaitTask(readLanguage());
    if (!outcome.ok())
        qWarning() << "readLanguage failed:" << outcome.errorText();
    return outcome.ok() ? *outcome.value : std::optional<QString>(QStringLiteral("<failed>"));
}

void write(std::optional<QString> code)
{
    QVERIFY(awaitTask(writeLanguage(std::move(code))).ok());
}

} // namespace

class TestLanguageStoreIo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.emplace().isValid());
        m_support = m_dir->filePath(QStringLiteral("user/app support"));
        m_program = m_dir->filePath(QStringLiteral("program"));
        QVERIFY(QDir().mkpath(m_program));
        app_paths::overrideSupportDir(m_support);
        app_paths::overrideProgramDir(m_program);
    }

    void cleanup()
    {
        app_paths::overrideSupportDir({});
        app_paths::overrideProgramDir({});
        m_dir.reset();
    }

    void keepsTheChoiceInTheSupportFolder()
    {
        QCOMPARE(*awaitTask(_file()).value, QDir(m_support).filePath(QStringLiteral("language.txt")));
        // The folder and its missing parents are created; the code is the whole content.
        write(QStringLiteral("fr"));
        QCOMPARE(contentOf(supportFile("language.txt")), QByteArray("fr"));
        QCOMPARE(read(), QStringLiteral("fr"));
        write(QStringLiteral("de"));
        QCOMPARE(contentOf(supportFile("language.txt")), QByteArray("de"));
        write(std::nullopt);
        QVERIFY(!QFile::exists(supportFile("language.txt")));
        QCOMPARE(read(), std::nullopt);
        // Removing what is not there is fine.
        write(std::nullopt);
        QCOMPARE(read(), std::nullopt);
    }

    void readsTheStoredCode_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected"); // empty: nothing
        QTest::newRow("line end and spaces") << QByteArray(" de\r\n") << "de";
        QTest::newRow("as written") << QByteArray("it") << "it";
        QTest::newRow("unknown codes pass") << QByteArray("es") << "es";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("white space only") << QByteArray(" \t\n") << "";
    }

    void readsTheStoredCode()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        writeFile(supportFile("language.txt"), content);
        QCOMPARE(read(), expected.isEmpty() ? std::nullopt : std::optional(expected));
    }

    void unreadableChoiceFollowsTheSystem()
    {
        QVERIFY(QDir().mkpath(supportFile("language.txt")));
        QCOMPARE(read(), std::nullopt);
        // Neither can it be replaced or removed; the failures stay quiet.
        write(QStringLiteral("it"));
        write(std::nullopt);
        QVERIFY(QFileInfo(supportFile("language.txt")).isDir());
    }

    void unwritableSupportFolderIsIgnored()
    {
        // The support folder's place is taken by a file.
        writeFile(m_support, "not a folder");
        write(QStringLiteral("it"));
        QCOMPARE(contentOf(m_support), QByteArray("not a folder"));
        QCOMPARE(read(), std::nullopt);
        // The installer hand-off cannot record its marker, so it is not applied.
        writeFile(installerFile(), "it");
        QCOMPARE(read(), std::nullopt);
        QCOMPARE(*awaitTask(_fromInstaller()).value, std::nullopt);
    }

    void appliesEachInstallerWriteOnce()
    {
        writeFile(supportFile("language.txt"), "de");
        writeFile(installerFile(), " IT\r\n");
        setModified(installerFile(), kInstallerTimeMs);

        QCOMPARE(read(), QStringLiteral("it"));
        QCOMPARE(contentOf(supportFile("language.txt")), QByteArray("it"));
        QCOMPARE(contentOf(supportFile("language_installer.txt")), QByteArray("it 1714566896789"));

        // The user picks French; the next start with the same installer file keeps it.
        write(QStringLiteral("fr"));
        QCOMPARE(read(), QStringLiteral("fr"));
        QCOMPARE(read(), QStringLiteral("fr"));

        // The installer writes the file again: a new time wins once more.
        setModified(installerFile(), kInstallerTimeMs + 1000);
        QCOMPARE(read(), QStringLiteral("it"));
        QCOMPARE(contentOf(supportFile("language_installer.txt")), QByteArray("it 1714566897789"));
        write(QStringLiteral("fr"));
        QCOMPARE(read(), QStringLiteral("fr"));

        // So does a new code with the same time.
        writeFile(installerFile(), "de");
        setModified(installerFile(), kInstallerTimeMs + 1000);
        QCOMPARE(read(), QStringLiteral("de"));
        QCOMPARE(contentOf(supportFile("language_installer.txt")), QByteArray("de 1714566897789"));
    }

    void markerTimeIsWholeMillisecondsRoundedDown()
    {
        writeFile(installerFile(), "fr");
        setModified(installerFile(), kInstallerTimeMs, 999999);
        QCOMPARE(read(), QStringLiteral("fr"));
        QCOMPARE(contentOf(supportFile("language_installer.txt")), QByteArray("fr 1714566896789"));
    }

    void markerWithWhiteSpaceStillMatches()
    {
        writeFile(installerFile(), "it");
        setModified(installerFile(), kInstallerTimeMs);
        writeFile(supportFile("language_installer.txt"), "  it 1714566896789\n");
        writeFile(supportFile("language.txt"), "fr");
        QCOMPARE(read(), QStringLiteral("fr"));
    }

    void emptyInstallerFileOnlyWritesTheMarker()
    {
        writeFile(supportFile("language.txt"), "fr");
        writeFile(installerFile(), " \n");
        setModified(installerFile(), kInstallerTimeMs);
        QCOMPARE(read(), QStringLiteral("fr"));
        QCOMPARE(contentOf(supportFile("language_installer.txt")), QByteArray(" 1714566896789"));
        QCOMPARE(contentOf(supportFile("language.txt")), QByteArray("fr"));
    }

    void unknownInstallerCodeIsStoredAsIs()
    {
        writeFile(supportFile("language.txt"), "fr");
        writeFile(installerFile(), "Es");
        setModified(installerFile(), kInstallerTimeMs);
        QCOMPARE(read(), QStringLiteral("es"));
        QCOMPARE(contentOf(supportFile("language.txt")), QByteArray("es"));
    }

    void noInstallerFileLeavesNoMarker()
    {
        writeFile(supportFile("language.txt"), "it");
        QCOMPARE(read(), QStringLiteral("it"));
        QVERIFY(!QFile::exists(supportFile("language_installer.txt")));
    }

    void unreadableInstallerFilesAreSkipped_data()
    {
        QTest::addColumn<bool>("installerUnreadable");
        QTest::addColumn<bool>("markerUnreadable");
        QTest::newRow("installer file") << true << false;
        QTest::newRow("marker") << false << true;
    }

    void unreadableInstallerFilesAreSkipped()
    {
        QFETCH(bool, installerUnreadable);
        QFETCH(bool, markerUnreadable);
        writeFile(supportFile("language.txt"), "fr");
        if (installerUnreadable)
            QVERIFY(QDir().mkpath(installerFile()));
        else
            writeFile(installerFile(), "it");
        if (markerUnreadable)
            QVERIFY(QDir().mkpath(supportFile("language_installer.txt")));
        QCOMPARE(read(), QStringLiteral("fr"));
        QCOMPARE(contentOf(supportFile("language.txt")), QByteArray("fr"));
        QCOMPARE(QFileInfo(supportFile("language_installer.txt")).isFile(), false);
    }

private:
    QString supportFile(const char *name) const { return QDir(m_support).filePath(QString::fromLatin1(name)); }
    QString installerFile() const { return QDir(m_program).filePath(QStringLiteral("install_language.txt")); }

    std::optional<QTemporaryDir> m_dir;
    QString m_support;
    QString m_program;
};

QTEST_GUILESS_MAIN(TestLanguageStoreIo)
#include "tst_language_store_io.moc"
