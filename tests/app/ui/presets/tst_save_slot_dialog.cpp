#include "await_task.h"
#include "ui/presets/save_slot_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace save_slot;

namespace {

const QString kLong = QStringLiteral("Thirty characters long name!!");

SaveSlotRequest requestOf(const QStringList &names, const QString &current,
                          std::optional<QString> imported = std::nullopt, std::optional<QString> label = std::nullopt)
{
    DeviceInfo device;
    device.model = QStringLiteral("Quintavellor PRO");
    return {device, names, current, std::move(imported), std::move(label)};
}

// The dialog open over a window of its own, until the test ends.
struct Open
{
    explicit Open(SaveSlotRequest request)
    {
        window.resize(800, 700);
        window.show();
        running.emplace(startTask(showSaveSlotDialog(&window, std::move(request))));
        QTest::qWait(0);
    }

    template<typename T>
    T *find(const QString &key) const
    {
        return window.findChild<T *>(key);
    }
    QPushButton *confirm() const { return find<QPushButton>(QStringLiteral("save-slot-save")); }

    QWidget window;
    std::optional<Running<std::optional<SaveSlotChoice>>> running;
};

} // namespace

class TestSaveSlotDialog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theFirstProposal_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("imported"); // empty: none
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("name");
        QTest::newRow("the loaded name, numbered") << QStringList{"Clean", "", "Lead"} << "Clean"
                                                   << "" << 1 << "Clean (2)";
        QTest::newRow("numbers already taken") << QStringList{"Clean", "Clean (2)", "Clean (3)", ""} << "Clean"
                                               << "" << 3 << "Clean (4)";
        QTest::newRow("a long loaded name cut to 26")
            << QStringList{"", "x"} << kLong << "" << 0 << kLong.left(26) + " (2)";
        QTest::newRow("a free imported name as it is")
            << QStringList{"Clean", ""} << "Clean" << kLong + "xx" << 1 << kLong + "xx";
        QTest::newRow("a taken imported name: numbered from 3") << QStringList{"Lead", "Clean"} << "Clean"
                                                                << "Lead" << -1 << "Lead (3)";
    }
    void theFirstProposal()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, current);
        QFETCH(QString, imported);
        QFETCH(int, slot);
        QFETCH(QString, name);
        const auto [first, proposed] =
            startingValues(requestOf(names, current, imported.isEmpty() ? std::nullopt : std::optional(imported)));
        QCOMPARE(first, qint64(slot));
        QCOMPARE(proposed, name);
        QVERIFY(proposed.size() <= 31 || !imported.isEmpty());
    }

    void nameProblems_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        QTest::newRow("free") << "Fresh"
                              << "";
        QTest::newRow("taken, after trimming") << " Lead "
                                               << "A preset with this name already exists.";
        QTest::newRow("a special character")
            << "Lead!"
            << "Special characters are not allowed: !. Use letters, numbers, spaces and - _ . ( ) + #";
        QTest::newRow("blank") << "   "
                               << "Type a name.";
    }
    void nameProblems()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        QCOMPARE(nameProblem({"Lead", ""}, name).value_or(QString()), problem);
    }

    void withoutAnEmptySlotNothingIsChosen()
    {
        Open open(requestOf({"Clean", "Lead"}, "Clean"));
        auto *names = open.find<QComboBox>(QStringLiteral("save-slot-choice"));
        QCOMPARE(names->currentIndex(), -1);
        QCOMPARE(names->placeholderText(), QStringLiteral("Choose slot…"));
        QCOMPARE(names->itemText(1), QStringLiteral("01B · Lead"));
        QVERIFY(!open.confirm()->isEnabled());
        open.confirm()->click();
        QVERIFY(!open.running->done());
    }

    void aUsedSlotIsOverwrittenUnderItsOwnName()
    {
        Open open(requestOf({"Clean", "", "Lead"}, "Clean", QStringLiteral("Imported"), QStringLiteral("Imported")));
        auto *name = open.find<QLineEdit>(QStringLiteral("save-slot-name"));
        name->setText(QStringLiteral("Bad/Name"));
        QVERIFY(!open.confirm()->isEnabled());
        open.find<QComboBox>(QStringLiteral("save-slot-choice"))->setCurrentIndex(2);
        QVERIFY(!name->isVisible());
        auto *question = open.find<QLabel>(QStringLiteral("save-slot-question"));
        QVERIFY(question->isVisible());
        QCOMPARE(question->text(), QStringLiteral("Replace 01C · Lead with the imported preset “Imported”?"));
        QCOMPARE(open.confirm()->text(), QStringLiteral("Overwrite"));
        open.confirm()->click();
        QTRY_VERIFY(open.running->done());
        QCOMPARE(*open.running->outcome->value, std::optional<SaveSlotChoice>(SaveSlotChoice{"Lead", 2}));
    }

    void theReplaceQuestionForTheCurrentEdits()
    {
        Open open(requestOf({"Clean", "Lead"}, "Clean"));
        open.find<QComboBox>(QStringLiteral("save-slot-choice"))->setCurrentIndex(0);
        QCOMPARE(open.find<QLabel>(QStringLiteral("save-slot-question"))->text(),
                 QStringLiteral("Replace the sound in 01A · Clean with your current edits?"));
    }

    void anEmptySlotTakesATrimmedFreeName()
    {
        Open open(requestOf({"Clean", "", "Lead"}, "Clean"));
        auto *name = open.find<QLineEdit>(QStringLiteral("save-slot-name"));
        QCOMPARE(name->text(), QStringLiteral("Clean (2)"));
        QCOMPARE(name->maxLength(), 31);
        name->setText(QStringLiteral(" Lead "));
        QVERIFY(!open.confirm()->isEnabled());
        QCOMPARE(open.confirm()->text(), QStringLiteral("Save"));
        name->setText(QStringLiteral("  Road Tone "));
        QVERIFY(open.confirm()->isEnabled());
        open.confirm()->click();
        QTRY_VERIFY(open.running->done());
        QCOMPARE(*open.running->outcome->value, std::optional<SaveSlotChoice>(SaveSlotChoice{"Road Tone", 1}));
    }

    void cancelGivesNothing()
    {
        Open open(requestOf({"Clean", ""}, "Clean"));
        open.find<QPushButton>(QStringLiteral("save-slot-cancel"))->click();
        QTRY_VERIFY(open.running->done());
        QCOMPARE(*open.running->outcome->value, std::nullopt);
    }
};

QTEST_MAIN(TestSaveSlotDialog)
#include "tst_save_slot_dialog.moc"
