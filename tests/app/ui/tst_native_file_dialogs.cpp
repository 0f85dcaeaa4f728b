#include "await_task.h"
#include "ui/native_file_dialogs.h"

#include <QApplication>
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
