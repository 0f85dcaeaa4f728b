#include "await_task.h"
#include "ui/native_file_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

namespace {

QFileDialog *shownDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

class TestNativeFileDialogs : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    NativeFileDialogs m_dialogs;

private Q_SLOTS:
    // Never the program's working folder: the user's documents, or their home without them.
    void dialogsStartInTheUsersDocuments_data()
    {
        QTest::addColumn<int>("kind"); // 0 open one, 1 open several, 2 save
        QTest::addColumn<bool>("documents");
        for (const bool documents : {true, false}) {
            const char *where = documents ? "documents" : "home";
            QTest::addRow("open, %s", where) << 0 << documents;
            QTest::addRow("open several, %s", where) << 1 << documents;
            QTest::addRow("save, %s", where) << 2 << documents;
        }
    }

    void dialogsStartInTheUsersDocuments()
    {
        QFETCH(int, kind);
        QFETCH(bool, documents);
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            if (oldConfig.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
        if (documents)
            QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Documents")));
        const QString expected = documents ? home.filePath(QStringLiteral("Documents")) : home.path();

        // Where the shown dialog starts, and the file it offers; the dialog is then cancelled.
        const auto startedIn = [] {
            QFileDialog *dialog = shownDialog();
            if (!dialog)
                return QStringList();
            const QStringList seen{dialog->directory().absolutePath(), dialog->selectedFiles().value(0)};
            dialog->reject();
            return seen;
        };
        QStringList seen;
        if (kind == 1) {
            auto chosen = m_dialogs.openPaths({QStringLiteral("zip")});
            seen = startedIn();
            QVERIFY(awaitTask(std::move(chosen)).ok());
        } else {
            auto chosen = kind == 0 ? m_dialogs.openPath({QStringLiteral("zip")})
                                    : m_dialogs.savePath(QStringLiteral("Pedal backup.zip"), QStringLiteral("zip"));
            seen = startedIn();
            QVERIFY(awaitTask(std::move(chosen)).ok());
        }
        QCOMPARE(seen.value(0), expected);
        if (kind == 2)
            QCOMPARE(seen.value(1), QDir(expected).filePath(QStringLiteral("Pedal backup.zip")));
    }

    void saveGivesTheChosenPath()
    {
        auto chosen = m_dialogs.savePath(QStringLiteral("Pedal backup.zip"), QStringLiteral("zip"));
        QFileDialog *dialog = shownDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("*.zip")});
        QVERIFY(dialog->selectedFiles().value(0).endsWith(QStringLiteral("Pedal backup.zip")));
        const QString target = m_dir.filePath(QStringLiteral("chosen.zip"));
        dialog->selectFile(target);
        static_cast<QDialog *>(dialog)->accept(); // the OK button
        const auto outcome = awaitTask(std::move(chosen));
        QVERIFY(outcome.ok());
        QCOMPARE(outcome.value->value(), target);
        QTRY_VERIFY(!shownDialog());
    }

    void openGivesAnExistingFile()
    {
        const QString existing = m_dir.filePath(QStringLiteral("bundle.zip"));
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        auto chosen = m_dialogs.openPath({QStringLiteral("zip"), QStringLiteral("json")});
        QFileDialog *dialog = shownDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("*.zip *.json")});
        dialog->selectFile(existing);
        static_cast<QDialog *>(dialog)->accept(); // the OK button
        const auto outcome = awaitTask(std::move(chosen));
        QVERIFY(outcome.ok());
        QCOMPARE(outcome.value->value(), existing);
    }

    void openOfAnyFileCarriesItsTitle()
    {
        auto chosen = m_dialogs.openPath({}, QStringLiteral("Choose the firmware (.qvupd)"));
        QFileDialog *dialog = shownDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Choose the firmware (.qvupd)"));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("All Files (*)")});
        dialog->reject();
        QVERIFY(awaitTask(std::move(chosen)).ok());
    }

    void cancelGivesNothing()
    {
        auto chosen = m_dialogs.openPath({QStringLiteral("json")});
        QFileDialog *dialog = shownDialog();
        QVERIFY(dialog);
        dialog->reject();
        const auto outcome = awaitTask(std::move(chosen));
        QVERIFY(outcome.ok());
        QVERIFY(!outcome.value->has_value());
    }

    void dialogClosedWithItsWindowGivesNothing()
    {
        auto chosen = m_dialogs.savePath(QStringLiteral("a.json"), QStringLiteral("json"));
        QFileDialog *dialog = shownDialog();
        QVERIFY(dialog);
        delete dialog;
        const auto outcome = awaitTask(std::move(chosen));
        QVERIFY(outcome.ok());
        QVERIFY(!outcome.value->has_value());
    }
};

QTEST_MAIN(TestNativeFileDialogs)
#include "tst_native_file_dialogs.moc"
