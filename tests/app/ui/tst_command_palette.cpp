/*
 * Drives the command palette through real key and mouse events and checks which commands ran.
 * init() builds a fresh window for each test, and the helpers look the palette, its search field
 * and its rows up again inside that window on each call. A test opens the palette, types or
 * clicks, then awaits the returned task, because the chosen command runs only after the palette
 * has closed. Commands built by frameCommands() append their labels to m_ran, so its content after
 * the await tells what was run.
 */
#include "await_task.h"
#include "ui/command_palette.h"
#include "ui/widgets/modal_host.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// The fixed commands as the main frame lists them, in English, with undo and redo disabled, and
// one block command.
QList<PaletteCommand> frameCommands(QStringList &ran)
{
    // The order matters, since tests address rows by position: pages 0 to 5, Undo 6, Redo 7, Tap
    // tempo 10, the arrow shortcuts 11 and 12, the block 13, so 14 in all.
    QList<PaletteCommand> commands;
    // Each command keeps a reference to the caller's list and its own copy of the label. The list
    // must therefore outlive the palette and its task.
    auto add = [&commands, &ran](const QString &label, const QString &shortcut, bool enabled = true) {
        commands.append({enabled, label, [&ran, label] { ran << label; }, shortcut});
    };
    const QStringList pages{"Play", "Presets", "Library", "Devices", "Settings", "Stage"};
    // Shortcut numbers start at 1: "Play" at index 0 gets Alt+1 and "Stage" at index 5 gets Alt+6.
    for (qsizetype i = 0; i < pages.size(); ++i)
        add(pages.at(i), QStringLiteral("Alt+%1").arg(i + 1));
    add(QStringLiteral("Undo"), QStringLiteral("Ctrl/Cmd+Z"), false);
    add(QStringLiteral("Redo"), QStringLiteral("Ctrl/Cmd+Shift+Z"), false);
    add(QStringLiteral("Save preset"), QStringLiteral("Ctrl/Cmd+S"));
    add(QStringLiteral("Tuner"), QStringLiteral("Alt+T"));
    add(QStringLiteral("Tap tempo"), QString());
    add(QStringLiteral("Previous preset"), QStringLiteral("Alt+←"));
    add(QStringLiteral("Next preset"), QStringLiteral("Alt+→"));
    add(QStringLiteral("Edit Pre-amp"), QString());
    return commands;
}

} // namespace

// The command palette: its filter, the rows it shows, the Enter rule and when the chosen command
// runs.
class TestCommandPalette : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Labels of the commands that ran, in order. It is a member so that it is still there when a
    // command runs after open() has returned.
    QStringList m_ran;

    // Gives null when the window holds no palette, which is why tests check it before use.
    CommandPalette *palette() const { return m_window->findChild<CommandPalette *>(); }
    QLineEdit *search() const { return m_window->findChild<QLineEdit *>(QStringLiteral("palette-search")); }
    // The palette reports its matches as indexes into its full command list; this turns them into
    // labels to compare.
    QStringList shownLabels() const
    {
        QStringList labels;
        for (const int index : palette()->shown())
            labels << palette()->commands().at(index).label;
        return labels;
    }
    QList<PaletteRow *> visibleRows() const
    {
        // Counts rows not hidden within the palette, whether or not the window itself is on
        // screen. The filter test compares their number with the filtered list, so the widgets and
        // the indexes must agree.
        QList<PaletteRow *> rows;
        for (PaletteRow *row : m_window->findChildren<PaletteRow *>())
            if (row->isVisibleTo(palette()))
                rows << row;
        return rows;
    }

    // Opens the palette over the window with the frame's commands; the task ends when it has
    // closed and its command, if any, has run.
    QCoro::Task<> open()
    {
        auto shown = showCommandPalette(m_window.get(), frameCommands(m_ran));
        // Lets the event loop handle what is already pending before a test looks at the palette.
        QTest::qWait(0);
        return shown;
    }

private Q_SLOTS:
    void init()
    {
        // One test object serves all the tests, so labels left by the previous one must go.
        m_ran.clear();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1280, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // The palette and its rows are children of the window and go with it, so no pointer to them
    // may be kept between tests.
    void cleanup() { m_window.reset(); }

    void opensWithEveryCommandAndTheSearchFocused()
    {
        auto shown = open();
        QVERIFY(palette());
        QCOMPARE(palette()->size(), QSize(520, 400));
        m_window->resize(420, 800);
        // In a 420 wide window the palette must become narrower than 420 - 2 * 24 = 372, while its
        // height stays at 400. The check is retried because the new layout may come only with
        // later events.
        QTRY_VERIFY(palette()->width() < 420 - 2 * 24);
        QCOMPARE(palette()->height(), 400);
        QTRY_COMPARE(QApplication::focusWidget(), search());
        QCOMPARE(search()->placeholderText(), QStringLiteral("Search commands"));
        QCOMPARE(visibleRows().size(), 14);
        QCOMPARE(visibleRows().at(0)->text(), QStringLiteral("Play"));
        QCOMPARE(visibleRows().at(0)->shortcut(), QStringLiteral("Alt+1"));
        QCOMPARE(visibleRows().at(6)->text(), QStringLiteral("Undo"));
        // A disabled command is still listed; it just cannot be chosen.
        QVERIFY(!visibleRows().at(6)->isEnabled());
        QCOMPARE(visibleRows().at(11)->shortcut(), QStringLiteral("Alt+←"));
        QCOMPARE(visibleRows().at(12)->shortcut(), QStringLiteral("Alt+→"));
        QCOMPARE(visibleRows().at(10)->shortcut(), QString()); // Tap tempo
        QCOMPARE(visibleRows().at(13)->shortcut(), QString()); // the block
        // The task ends only when the palette has closed, so it has to be dismissed before the
        // await.
        ModalHost::of(m_window.get()).top()->dismiss();
        QVERIFY(awaitTask(std::move(shown)).ok());
        QVERIFY(m_ran.isEmpty());
    }

    void theQueryFilters_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("ran"); // after Enter
        // The match is on any part of the label, not just its start: "pre" finds "Save preset" and
        // "Edit Pre-amp" too. The matches keep the order of the commands, and Enter takes the
        // first enabled one.
        QTest::newRow("pre") << "pre"
                             << QStringList{"Presets", "Save preset", "Previous preset", "Next preset", "Edit Pre-amp"}
                             << QStringList{"Presets"};
        QTest::newRow("letter case ignored") << "TUNER" << QStringList{"Tuner"} << QStringList{"Tuner"};
        QTest::newRow("only disabled") << "undo" << QStringList{"Undo"} << QStringList{};
        QTest::newRow("nothing") << "xyz" << QStringList{} << QStringList{};
        // The "shown" column is not compared for an empty query. With nothing typed, Enter runs
        // the first command of the full list.
        QTest::newRow("empty") << "" << QStringList{} << QStringList{"Play"};
        // Both matches are disabled, so Enter has nothing to run.
        QTest::newRow("first enabled after a disabled one") << "do" << QStringList{"Undo", "Redo"} << QStringList{};
        QTest::newRow("the block") << "amp" << QStringList{"Edit Pre-amp"} << QStringList{"Edit Pre-amp"};
    }

    void theQueryFilters()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, ran);
        auto opened = open();
        QTest::keyClicks(search(), query);
        QCOMPARE(palette()->query(), query);
        if (!query.isEmpty()) {
            QCOMPARE(shownLabels(), shown);
            QCOMPARE(visibleRows().size(), shown.size());
        }
        // Enter goes to the search field, which has kept the focus since typing; no row has to be
        // selected first.
        QTest::keyClick(search(), Qt::Key_Return);
        if (ran.isEmpty()) {
            // Nothing to run: the palette stays open.
            QTest::qWait(20);
            QVERIFY(palette());
            QVERIFY(ModalHost::of(m_window.get()).isOpen());
            ModalHost::of(m_window.get()).top()->dismiss();
        }
        // When a command was expected, Enter alone must have closed the palette, otherwise this
        // wait would not succeed.
        QVERIFY(awaitTask(std::move(opened)).ok());
        QCOMPARE(m_ran, ran);
    }

    void aChosenRowRunsOnceThePaletteHasGone()
    {
        // Gets one entry per run, "1" if a modal layer was open at that moment and "0" if not.
        // Comparing with a single "0" checks both that the command ran once and that the palette
        // had closed before it.
        QStringList openWhenRun;
        QList<PaletteCommand> commands{
            {true, QStringLiteral("Stage"),
             [this, &openWhenRun] { openWhenRun << QString::number(ModalHost::of(m_window.get()).isOpen()); },
             QStringLiteral("Alt+6")}};
        auto shown = showCommandPalette(m_window.get(), commands);
        QTest::qWait(0);
        QTest::mouseClick(visibleRows().at(0), Qt::LeftButton);
        QVERIFY(awaitTask(std::move(shown)).ok());
        QCOMPARE(openWhenRun, QStringList{QStringLiteral("0")});
    }

    void disabledRowsCannotBeChosen()
    {
        auto shown = open();
        // The click must neither close the palette nor run the command; the short wait gives a
        // late reaction time to show.
        QTest::mouseClick(visibleRows().at(6), Qt::LeftButton); // Undo
        QTest::qWait(20);
        QVERIFY(ModalHost::of(m_window.get()).isOpen());
        ModalHost::of(m_window.get()).top()->dismiss();
        QVERIFY(awaitTask(std::move(shown)).ok());
        QVERIFY(m_ran.isEmpty());
    }

    void closeAndEscapeRunNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Close") << false;
        QTest::newRow("Escape") << true;
    }

    void closeAndEscapeRunNothing()
    {
        QFETCH(bool, escape);
        auto shown = open();
        // Leaves "Play" as an enabled match, so there is a command that would run if closing
        // counted as choosing.
        QTest::keyClicks(search(), QStringLiteral("play"));
        if (escape)
            QTest::keyClick(search(), Qt::Key_Escape);
        else
            QTest::mouseClick(m_window->findChild<QPushButton *>(QStringLiteral("command-palette-dialog-close")),
                              Qt::LeftButton);
        QVERIFY(awaitTask(std::move(shown)).ok());
        QVERIFY(!ModalHost::of(m_window.get()).isOpen());
        QVERIFY(m_ran.isEmpty());
    }

    void nothingRunsWhenTheContextHasGone()
    {
        // The context is a child widget, so it can be deleted while the window lives on.
        auto *context = new QWidget(m_window.get());
        context->show();
        auto shown = showCommandPalette(context, frameCommands(m_ran));
        QTest::qWait(0);
        QTest::keyClick(search(), Qt::Key_Return);
        // Enter has already chosen "Play", but the command has not run yet. Deleting the context
        // before the event loop turns again must drop the command, and the task must still end
        // normally.
        delete context;
        QVERIFY(awaitTask(std::move(shown)).ok());
        QVERIFY(m_ran.isEmpty());
    }
};

QTEST_MAIN(TestCommandPalette)
#include "tst_command_palette.moc"
