/*
 * Drives the saved-settings dialog of the block editor against a simulated pedal and checks the
 * screen, the stored library and the pedal's values. A test usually stores presets first, then
 * builds a PedalRig and an Opened on it, opens the dialog, clicks, and waits until the dialog is
 * no longer busy. The preset library and the faked file dialogs are shared between a test and the
 * code it drives, so init and cleanup renew them around each test. Answers to file prompts must be
 * queued before the click or menu choice that asks for them.
 */
#include "../screen_host.h"
#include "app_state_rigs.h"
#include "await_task.h"
#include "fake_file_dialogs.h"
#include "services/app_paths.h"
#include "test_files.h"
#include "ui/play/block_editor.h"
#include "ui/play/block_editor_header.h"
#include "ui/play/block_presets_dialog.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/modal_host.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

using namespace simtest;

namespace {

// The doubled backslashes are C++ escapes for single ones. A parameter's address is this path plus
// a backslash and its name, as in the ...\delay\time that the tests read back.
const QString delayPath = QStringLiteral("root\\app\\delay");

// Builds the preset from its JSON form, so the values pass through BlockPreset::fromJson like
// those of a decoded preset. A test passes an id when it must later find the row, its menu or the
// stored entry by a known key.
BlockPreset preset(const QString &name, const QString &kind, Json values, const QString &id = QString())
{
    Json object{{"format", "brevado-block"},   {"version", 1},
                {"name", name.toStdString()},  {"kind", kind.toStdString()},
                {"model", "Quintavellor PRO"}, {"values", std::move(values)}};
    // With an empty id the key is left out altogether, rather than handed to fromJson as an empty
    // string.
    if (!id.isEmpty())
        object["id"] = id.toStdString();
    return BlockPreset::fromJson(object);
}

// Loads the presets afresh from the shared library, so a test sees what was really stored and not
// just what the dialog lists. A load that yields no value reads as an empty list.
QList<BlockPreset> library()
{
    return awaitTask(BlockPresetLibrary::shared().load()).value.value_or(QList<BlockPreset>());
}

// Puts a preset straight into the library without the dialog. It has to run before the dialog is
// opened for the preset to be in the list that gets loaded. It returns void because QVERIFY leaves
// the function with a bare return on failure.
void store(const BlockPreset &preset)
{
    QVERIFY(awaitTask(BlockPresetLibrary::shared().put(preset)).ok());
}

// Keeps the order of the list, so comparing the names checks sorting as well as content.
QStringList namesOf(const QList<BlockPreset> &presets)
{
    QStringList names;
    for (const BlockPreset &each : presets)
        names.append(each.name());
    return names;
}

// The real pedal's block editor with the delay selected, and its saved-settings dialog.
struct Opened
{
    // The delay is found by its node path rather than a fixed index, and is selected before the
    // editor is shown, so the editor comes up on that block. The rig is held by reference and must
    // outlive this object, which is why the tests declare it first.
    explicit Opened(PedalRig &rig, QSize size = {1200, 700}) : rig(rig), host(rig.state, size)
    {
        for (qint64 i = 0; i < rig.state.blocks().size(); ++i)
            if (rig.state.blocks().at(i).nodePath == delayPath)
                rig.state.select(i);
        host.show(new BlockEditor(true));
    }

    QPushButton *button() const { return host.find<QPushButton>(QStringLiteral("block-presets-button")); }

    // Clicks the header button and waits for the dialog to finish loading. The dialog must exist
    // as soon as the click returns; otherwise this gives null without waiting.
    BlockPresetsDialog *open()
    {
        QTest::mouseClick(button(), Qt::LeftButton);
        BlockPresetsDialog *shown = dialog();
        if (shown)
            settle();
        return shown;
    }

    // Searched anew on each call and null once the dialog has gone, so tests can ask for it again
    // after an action that may close it instead of holding a stale pointer.
    BlockPresetsDialog *dialog() const
    {
        return host.find<BlockPresetsDialog>(QStringLiteral("block-presets-content"));
    }
    // The key is the end of the button's object name: "save" finds block-presets-save.
    QPushButton *action(const QString &key) const
    {
        return host.find<QPushButton>(QStringLiteral("block-presets-") + key);
    }
    QLineEdit *nameField() const { return host.find<QLineEdit>(QStringLiteral("block-preset-name-field")); }
    ModalLayer *top() const { return ModalHost::of(host.frame).top(); }

    // Runs the pedal's link and the event loop until `done` holds.
    bool waitFor(const std::function<bool()> &done)
    {
        // The condition is tested before each round and once more after the last, so it must be
        // cheap to repeat and have no side effects. With at most 300 rounds of 20, the rig's clock
        // moves by up to 6000, while real waiting is about 2 ms a round.
        for (int i = 0; i < 300 && !done(); ++i) {
            rig.advance(20);
            QTest::qWait(2);
        }
        return done();
    }

    // Until the dialog (when still open) has finished its action.
    void settle()
    {
        // A closed dialog counts as finished. The order of the two tests matters, since isBusy may
        // only be called while the dialog still exists.
        QVERIFY(waitFor([this] { return !dialog() || !dialog()->isBusy(); }));
    }

    QWidget *row(const QString &id) const { return host.find(QStringLiteral("block-preset-") + id); }
    // The menu is a child of the row's menu button, so it is reached through that button; null
    // when no row has this id.
    QMenu *menuOf(const QString &id) const
    {
        QWidget *shown = host.find(QStringLiteral("block-preset-menu-") + id);
        return shown ? shown->findChild<QMenu *>(QStringLiteral("block-preset-menu")) : nullptr;
    }
    // Triggers the menu entry directly, without popping the menu up, which would otherwise need
    // its own event handling. The text must match exactly; with no match nothing is triggered and
    // the test's later checks have to notice.
    void choose(const QString &id, const QString &item)
    {
        QMenu *menu = menuOf(id);
        QVERIFY(menu);
        for (QAction *entry : menu->actions())
            if (entry->text() == item)
                entry->trigger();
    }

    // Text of the app-wide message, separate from the dialog's own errorText. The tests expect it
    // to stay empty, since results belong in the dialog.
    QString message() const { return MessageHost::of(host.frame).currentText(); }

    // Declared before the host, whose constructor takes the rig's state.
    PedalRig &rig;
    ScreenHost host;
};

} // namespace

// Private slots ending in _data supply rows to the test of the same name; init and cleanup run
// around each test and again around each row. The temporary root lasts for the whole run, while
// each test works in a folder of its own below it.
class TestBlockPresetsDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // Made anew for each test, so the queued answers and the record of shown prompts start empty.
    FakeFileDialogs *m_files = nullptr;

    // A file the user may pick, in the test's folder.
    QString picked(const QString &name, const QByteArray &bytes)
    {
        // Writes the bytes unchanged, which lets a test offer invalid UTF-8 or cut-off JSON, and
        // returns the path to queue as the answer to the open prompt.
        const QString path = QDir(m_root.path()).filePath(name);
        writeFile(path, bytes);
        return path;
    }

private Q_SLOTS:
    void init()
    {
        // The folder is the function name followed by the row's tag, such as
        // deletingAsksFirstcancel, so presets stored by one row cannot show up in the next.
        // Without data rows the tag is null and adds nothing.
        app_paths::overrideSupportDir(
            QDir(m_root.path())
                .filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1String(QTest::currentDataTag())));
        m_files = new FakeFileDialogs;
    }

    void cleanup()
    {
        delete m_files;
        // An empty path drops the override once the test is over.
        app_paths::overrideSupportDir({});
    }

    // The demo state and the real pedal get the same editor widget, so the difference in the
    // button comes from the state behind it.
    void onlyTheRealPedalOffersSavedSettings()
    {
        {
            DemoRig demo;
            demo.state.select(1);
            ScreenHost host(demo.state, {1200, 700});
            host.show(new BlockEditor(true));
            // Proves that the editor really was built, since the missing button on the next check
            // would otherwise also pass on an empty screen.
            QVERIFY(host.find(QStringLiteral("block-routing")));
            QVERIFY(!host.find(QStringLiteral("block-presets-button")));
        }
        PedalRig rig;
        Opened editor(rig);
        QVERIFY(editor.button());
        QCOMPARE(editor.button()->toolTip(), QStringLiteral("Saved block settings"));
        QVERIFY(editor.button()->isEnabled());
        auto *header = editor.host.window->findChild<EditorHeader *>();
        // The flag is set directly on the service, so the header has to be refreshed by hand
        // before the button follows it. Both directions are checked: disabled while applying,
        // enabled again afterwards.
        rig.service->applying = true;
        header->refresh(rig.state);
        QVERIFY(!editor.button()->isEnabled());
        rig.service->applying = false;
        header->refresh(rig.state);
        QVERIFY(editor.button()->isEnabled());
    }

    // Three presets are stored with "b" ahead of "A" and an amp among the delays, so the expected
    // A, b shows both the sorting and the filter by kind.
    void theListHoldsTheBlocksKindByName()
    {
        store(preset(QStringLiteral("b"), QStringLiteral("delay"), Json{{"time", 300}}, QStringLiteral("1")));
        store(preset(QStringLiteral("A"), QStringLiteral("delay"), Json{{"time", 200}, {"mix", 10}},
                     QStringLiteral("2")));
        store(preset(QStringLiteral("Crunch"), QStringLiteral("amp"), Json{{"gain", 0.7}}, QStringLiteral("3")));
        PedalRig rig;
        Opened editor(rig);
        BlockPresetsDialog *dialog = editor.open();
        QVERIFY(dialog);
        QCOMPARE(namesOf(dialog->shown()), QStringList({"A", "b"}));
        QVERIFY(editor.row(QStringLiteral("2")));
        QVERIFY(!editor.row(QStringLiteral("3")));
        // The count comes from the preset's values: time and mix make 2 parameters.
        QCOMPARE(editor.row(QStringLiteral("2"))->findChild<QLabel *>(QStringLiteral("block-preset-subtitle"))->text(),
                 QStringLiteral("Quintavellor PRO · 2 parameters"));
        QVERIFY(!editor.host.find(QStringLiteral("block-presets-empty"))->isVisible());
        QCOMPARE(editor.host.find(QStringLiteral("block-presets-title"))->property("text").toString(),
                 QStringLiteral("Saved block settings · Delay"));
    }

    // The library is not empty here, it merely holds no delay preset. The list then shows its
    // hint, and this is not reported as an error.
    void withNoneOfItsKindTheListSaysSo()
    {
        store(preset(QStringLiteral("Crunch"), QStringLiteral("amp"), Json{{"gain", 0.7}}));
        PedalRig rig;
        Opened editor(rig);
        BlockPresetsDialog *dialog = editor.open();
        QVERIFY(dialog->shown().isEmpty());
        auto *empty = editor.host.find<QLabel>(QStringLiteral("block-presets-empty"));
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->text(), QStringLiteral("No saved settings yet"));
        QVERIFY(dialog->errorText().isEmpty());
    }

    // Follows a save from the name prompt to the library: the prompt starts with the block's name,
    // the typed text is trimmed, and the stored values come from the pedal's current state.
    void savingKeepsTheBlocksValuesUnderATrimmedName()
    {
        PedalRig rig;
        Opened editor(rig);
        editor.open();
        QTest::mouseClick(editor.action(QStringLiteral("save")), Qt::LeftButton);
        QLineEdit *field = editor.nameField();
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("Delay"));
        QCOMPARE(field->placeholderText(), QStringLiteral("e.g. Warm clean"));
        QCOMPARE(field->maxLength(), 80);
        // An open name prompt already counts as busy, so the save action spans from the click
        // until the prompt is answered and the preset stored.
        QVERIFY(editor.dialog()->isBusy());
        field->setText(QStringLiteral("  Slapback "));
        QTest::keyClick(field, Qt::Key_Return);
        editor.settle();
        const QList<BlockPreset> saved = library();
        QCOMPARE(namesOf(saved), QStringList({"Slapback"}));
        QCOMPARE(saved.at(0).kind(), QStringLiteral("delay"));
        // 380.0 is the rig's own delay time. Comparing the JSON text also checks that the number
        // keeps its decimal form.
        QCOMPARE(json::text(saved.at(0).values().at("time")), QStringLiteral("380.0"));
        QCOMPARE(namesOf(editor.dialog()->shown()), QStringList({"Slapback"}));
        // Saving must only read the block; a write here would mean that it had changed the pedal.
        QVERIFY(editor.rig.writes().isEmpty());
    }

    // Tries both ways to confirm, the Return key and the save button, with a name that is empty
    // after trimming.
    void aBlankNameCannotBeConfirmed()
    {
        PedalRig rig;
        Opened editor(rig);
        editor.open();
        QTest::mouseClick(editor.action(QStringLiteral("save")), Qt::LeftButton);
        QLineEdit *field = editor.nameField();
        field->setText(QStringLiteral("   "));
        QTest::keyClick(field, Qt::Key_Return);
        QTest::mouseClick(editor.host.find<QPushButton>(QStringLiteral("block-preset-name-save")), Qt::LeftButton);
        // The static settle is used because the prompt should still be open. The dialog then stays
        // busy, and the editor's own settle would run through all its rounds and fail.
        ScreenHost::settle();
        QVERIFY(editor.nameField());
        // Cancelling ends the busy state; it stores nothing and leaves no error text.
        QTest::mouseClick(editor.host.find<QPushButton>(QStringLiteral("block-preset-name-cancel")), Qt::LeftButton);
        editor.settle();
        QVERIFY(library().isEmpty());
        QVERIFY(editor.dialog()->errorText().isEmpty());
    }

    void applyingWritesTheBlockAndCloses()
    {
        store(preset(QStringLiteral("Tape echo"), QStringLiteral("delay"),
                     Json{{"mode", "Tape"}, {"time", 420.0}, {"mix", 30.0}}, QStringLiteral("7")));
        PedalRig rig;
        Opened editor(rig);
        editor.open();
        // Marks the point from which writes are looked at, so the check below concerns the apply
        // and not the setup.
        rig.mark();
        QTest::mouseClick(editor.row(QStringLiteral("7")), Qt::LeftButton);
        // Waits for the dialog to vanish rather than for it to be idle, since a successful apply
        // closes it by itself.
        QVERIFY(editor.waitFor([&] { return !editor.dialog(); }));
        QCOMPARE(rig.pedalValue(QStringLiteral("root\\app\\delay\\mode")), QByteArray("\"Tape\""));
        QCOMPARE(rig.pedalValue(QStringLiteral("root\\app\\delay\\time")), QByteArray("420.0"));
        QCOMPARE(rig.pedalValue(QStringLiteral("root\\app\\delay\\mix")), QByteArray("30.0"));
        // The preset has no feedback value, so the pedal keeps its 35.0: applying changes the
        // stored parameters and does not reset the others.
        QCOMPARE(rig.pedalValue(QStringLiteral("root\\app\\delay\\feedback")), QByteArray("35.0"));
        QVERIFY(rig.writes().contains(QStringLiteral("root\\app\\delay\\time=420.0")));
        QVERIFY(editor.message().isEmpty());
    }

    // One valid value and one the pedal lacks: time 420.0 and shimmer. The dialog stays open with
    // the reason, and time is still 380.0, so the valid part is not applied on its own.
    void aFailedApplyStaysWithItsReason()
    {
        store(preset(QStringLiteral("Other pedal"), QStringLiteral("delay"), Json{{"time", 420.0}, {"shimmer", 3}},
                     QStringLiteral("8")));
        PedalRig rig;
        Opened editor(rig);
        editor.open();
        QTest::mouseClick(editor.row(QStringLiteral("8")), Qt::LeftButton);
        editor.settle();
        QVERIFY(editor.dialog());
        QCOMPARE(editor.dialog()->errorText(), QStringLiteral("Parameter not offered by the pedal"));
        QVERIFY(editor.host.find(QStringLiteral("block-presets-error"))->isVisible());
        QCOMPARE(rig.pedalValue(QStringLiteral("root\\app\\delay\\time")), QByteArray("380.0"));
        QVERIFY(editor.message().isEmpty());
    }

    // Changes the name alone: one entry remains, with id 5 and the same values. The space after
    // "New" is trimmed as it is when saving.
    void renamingKeepsTheRest()
    {
        store(preset(QStringLiteral("Old"), QStringLiteral("delay"), Json{{"time", 300}}, QStringLiteral("5")));
        PedalRig rig;
        Opened editor(rig);
        editor.open();
        editor.choose(QStringLiteral("5"), QStringLiteral("Rename"));
        QCOMPARE(editor.nameField()->text(), QStringLiteral("Old"));
        editor.nameField()->setText(QStringLiteral("New "));
        QTest::mouseClick(editor.host.find<QPushButton>(QStringLiteral("block-preset-name-save")), Qt::LeftButton);
        editor.settle();
        const QList<BlockPreset> saved = library();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.at(0).id(), QStringLiteral("5"));
        QCOMPARE(saved.at(0).name(), QStringLiteral("New"));
        // The integer 300 must come back as 300 and not 300.0, so the values are compared as JSON
        // text.
        QCOMPARE(json::text(saved.at(0).values()), QStringLiteral("{\"time\":300}"));
        QCOMPARE(namesOf(editor.dialog()->shown()), QStringList({"New"}));
    }

    void deletingAsksFirst_data()
    {
        // The answer is the end of the confirm dialog's button name, and left holds the names
        // expected afterwards in both the library and the list.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("cancel") << "cancel" << QStringList({"Gone"});
        QTest::newRow("delete") << "confirm" << QStringList();
    }

    void deletingAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, left);
        store(preset(QStringLiteral("Gone"), QStringLiteral("delay"), Json{{"time", 300}}, QStringLiteral("9")));
        PedalRig rig;
        Opened editor(rig);
        editor.open();
        rig.mark();
        editor.choose(QStringLiteral("9"), QStringLiteral("Delete"));
        QCOMPARE(editor.host.find(QStringLiteral("confirm-dialog-title"))->property("text").toString(),
                 QStringLiteral("Delete “Gone”?"));
        QTest::mouseClick(editor.host.find<QPushButton>(QStringLiteral("confirm-dialog-") + answer), Qt::LeftButton);
        editor.settle();
        // The store and the visible list are checked separately, because the list could be
        // refreshed without the stored entry being removed, or the reverse.
        QCOMPARE(namesOf(library()), left);
        QCOMPARE(namesOf(editor.dialog()->shown()), left);
        QVERIFY(rig.writes().isEmpty());
    }

    // Exports twice, first with the file prompt cancelled and then with a path, and expects the
    // cancelled attempt to leave no error behind.
    void exportingWritesTheSettingsFile()
    {
        const BlockPreset saved =
            preset(QStringLiteral("Slap/ü back"), QStringLiteral("delay"), Json{{"time", 300}}, QStringLiteral("4"));
        store(saved);
        PedalRig rig;
        Opened editor(rig);
        editor.open();
        // Given without a suffix on purpose: the file is expected at exported.json, so the export
        // has to add it.
        const QString path = QDir(m_root.path()).filePath(QStringLiteral("exported"));
        // nullopt stands for a prompt closed without picking a file.
        m_files->answer(std::nullopt);
        editor.choose(QStringLiteral("4"), QStringLiteral("Export"));
        editor.settle();
        m_files->answer(path);
        editor.choose(QStringLiteral("4"), QStringLiteral("Export"));
        editor.settle();
        // Both prompts are recorded, the cancelled one too. In the suggested file name the slash
        // and the ü each become an underscore, so "Slap/ü back" gives "Slap__ back", while the
        // space stays.
        QCOMPARE(m_files->shown(),
                 QStringList({"save Slap__ back.brevado-block.json json", "save Slap__ back.brevado-block.json json"}));
        // The file must match the preset's JSON byte for byte, with its real name and not the
        // cleaned-up file name.
        QCOMPARE(contentOf(path + QStringLiteral(".json")), json::text(saved.toJson()).toUtf8());
        QVERIFY(editor.dialog()->errorText().isEmpty());
        QVERIFY(editor.message().isEmpty());
    }

    // Imports the same file twice. Each import has to get a new id, neither the file's 11 nor that
    // of the other copy; otherwise the second would replace the first and only one entry would be
    // left.
    void importingAddsACopy()
    {
        const BlockPreset made =
            preset(QStringLiteral("Shared"), QStringLiteral("delay"), Json{{"time", 500}}, QStringLiteral("11"));
        const QString path = picked(QStringLiteral("shared.json"), json::text(made.toJson()).toUtf8());
        PedalRig rig;
        Opened editor(rig);
        editor.open();
        for (int i = 0; i < 2; ++i) {
            // One answer is queued for each prompt, so it is set again in each pass.
            m_files->answer(path);
            QTest::mouseClick(editor.action(QStringLiteral("import")), Qt::LeftButton);
            editor.settle();
        }
        const QList<BlockPreset> saved = library();
        QCOMPARE(namesOf(saved), QStringList({"Shared", "Shared"}));
        QVERIFY(saved.at(0).id() != QStringLiteral("11"));
        QVERIFY(saved.at(0).id() != saved.at(1).id());
        QCOMPARE(editor.dialog()->shown().size(), 2);
        QCOMPARE(m_files->shown().first(), QStringLiteral("open json"));
    }

    void aBadImportIsRefusedAndLosesNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const BlockPreset amp = preset(QStringLiteral("Crunch"), QStringLiteral("amp"), Json{{"gain", 0.7}});
        QByteArray tooLarge = json::text(amp.toJson()).toUtf8();
        // Pads valid JSON with trailing spaces, which JSON allows, up to 1048577 bytes, one more
        // than 1024 * 1024. Only the size is wrong with the format, and the expected message shows
        // that it is refused before the amp kind is compared with the delay.
        tooLarge.append(QByteArray(1048577 - tooLarge.size(), ' '));
        QTest::newRow("amp settings on a delay")
            << json::text(amp.toJson()).toUtf8() << "This configuration belongs to a different block.";
        QTest::newRow("one byte over 1 MiB") << tooLarge << "FormatException: Invalid block preset file";
        // The byte 0xff cannot occur in UTF-8, so decoding must fail before the JSON is looked at.
        QTest::newRow("not UTF-8") << QByteArray("{\"name\":\"\xff\"}") << "FormatException: Invalid UTF-8 text";
        // Complete apart from its format name, so the refusal can only come from that field.
        QTest::newRow("other format") << QByteArray(
            "{\"format\":\"x\",\"version\":1,\"name\":\"A\",\"kind\":\"delay\",\"values\":{\"t\":1}}")
                                      << "FormatException: Invalid block preset";
        // After the C++ and JSON escapes the key reads ..\..\root\wifi. Parameter names become
        // part of a pedal address, so a key with path separators must not be accepted as a name.
        QTest::newRow("hostile key") << QByteArray("{\"format\":\"brevado-block\",\"version\":1,\"name\":\"A\","
                                                   "\"kind\":\"delay\",\"values\":{\"..\\\\..\\\\root\\\\wifi\":1}}")
                                     << "FormatException: Invalid block parameter";
        // The empty error means that only the start of the message is compared, because the rest
        // describes where the parsing stopped.
        QTest::newRow("truncated") << QByteArray("{\"format\":\"brevado-block\",\"vers") << "";
    }

    // Each row starts with one good preset in the library. After the refusal it must be the only
    // one, both in storage and in the list, and the reason must stand in the dialog.
    void aBadImportIsRefusedAndLosesNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        store(preset(QStringLiteral("Kept"), QStringLiteral("delay"), Json{{"time", 300}}, QStringLiteral("1")));
        PedalRig rig;
        Opened editor(rig);
        editor.open();
        // Written to a real file, so the import goes through its own reading and decoding.
        m_files->answer(picked(QStringLiteral("bad.json"), bytes));
        QTest::mouseClick(editor.action(QStringLiteral("import")), Qt::LeftButton);
        editor.settle();
        const QString shown = editor.dialog()->errorText();
        if (error.isEmpty())
            QVERIFY2(shown.startsWith(QStringLiteral("FormatException: ")), qPrintable(shown));
        else
            QCOMPARE(shown, error);
        QCOMPARE(namesOf(library()), QStringList({"Kept"}));
        QCOMPARE(namesOf(editor.dialog()->shown()), QStringList({"Kept"}));
        QVERIFY(editor.message().isEmpty());
        // The next action starts without the old error.
        m_files->answer(std::nullopt);
        QTest::mouseClick(editor.action(QStringLiteral("import")), Qt::LeftButton);
        editor.settle();
        QVERIFY(editor.dialog()->errorText().isEmpty());
    }

    // Uses the open name prompt as a busy state that lasts as long as the test needs, then tries
    // the other actions.
    void whileBusyEveryOtherPressIsIgnored()
    {
        store(preset(QStringLiteral("Tape echo"), QStringLiteral("delay"), Json{{"time", 420.0}}, QStringLiteral("7")));
        PedalRig rig;
        Opened editor(rig);
        editor.open();
        QTest::mouseClick(editor.action(QStringLiteral("save")), Qt::LeftButton);
        QVERIFY(editor.nameField());
        for (const QString &key : {QStringLiteral("import"), QStringLiteral("save"), QStringLiteral("close")})
            QVERIFY(!editor.action(key)->isEnabled());
        QVERIFY(!editor.row(QStringLiteral("7"))->isEnabled());
        // Called directly, because the disabled buttons would swallow a click. The methods
        // themselves have to refuse: no file prompt appears and the pedal's time stays 380.0.
        editor.dialog()->importFile();
        editor.dialog()->apply(editor.dialog()->shown().at(0));
        QVERIFY(m_files->shown().isEmpty());
        QTest::mouseClick(editor.host.find<QPushButton>(QStringLiteral("block-preset-name-cancel")), Qt::LeftButton);
        editor.settle();
        // Cancelling the prompt must give the buttons back, not just end the busy flag.
        QVERIFY(editor.action(QStringLiteral("import"))->isEnabled());
        QCOMPARE(rig.pedalValue(QStringLiteral("root\\app\\delay\\time")), QByteArray("380.0"));
    }

    // Dismisses the dialog while the preset is being written. The write still has to reach the
    // pedal, although the dialog that started it has gone.
    void closingMidWriteEndsQuietly()
    {
        store(preset(QStringLiteral("Tape echo"), QStringLiteral("delay"), Json{{"time", 420.0}}, QStringLiteral("7")));
        PedalRig rig;
        Opened editor(rig);
        editor.open();
        QTest::mouseClick(editor.row(QStringLiteral("7")), Qt::LeftButton);
        QVERIFY(editor.dialog()->isBusy());
        editor.top()->dismiss();
        QVERIFY(editor.waitFor([&] { return !editor.dialog(); }));
        QVERIFY(editor.waitFor([&] { return rig.pedalValue(QStringLiteral("root\\app\\delay\\time")) == "420.0"; }));
        // Lets the link run on after the value has arrived, so that a late result has time to show
        // a message or leave the button disabled.
        rig.advance(500);
        QVERIFY(editor.message().isEmpty());
        QVERIFY(editor.button()->isEnabled());
    }

    // The same for a save: once the name is confirmed, dismissing the layer must not lose the
    // preset.
    void closingWhileSavingStillKeepsTheSettings()
    {
        PedalRig rig;
        Opened editor(rig);
        editor.open();
        QTest::mouseClick(editor.action(QStringLiteral("save")), Qt::LeftButton);
        editor.nameField()->setText(QStringLiteral("Kept"));
        QTest::keyClick(editor.nameField(), Qt::Key_Return);
        QVERIFY(editor.dialog()->isBusy());
        editor.top()->dismiss();
        // Waits for both ends, the dialog gone and the preset stored, since either can come first.
        // The library is only loaded once the dialog has gone.
        QVERIFY(editor.waitFor([&] { return !editor.dialog() && library().size() == 1; }));
        QCOMPARE(namesOf(library()), QStringList({"Kept"}));
        QVERIFY(editor.message().isEmpty());
        // Neither the dialog nor the name prompt may be left behind as an open layer.
        QVERIFY(!ModalHost::of(editor.host.frame).isOpen());
    }

    // Calls the sorting helper without any screen. By character code the capitals would come
    // first, giving A, C, b; ignoring case gives A, b, C. The eq preset "a" must be filtered out,
    // and a kind with no presets gives an empty list.
    void presetsOfKindSortsIgnoringCase()
    {
        const QList<BlockPreset> all = {preset(QStringLiteral("b"), QStringLiteral("amp"), Json{{"g", 1}}),
                                        preset(QStringLiteral("C"), QStringLiteral("amp"), Json{{"g", 1}}),
                                        preset(QStringLiteral("A"), QStringLiteral("amp"), Json{{"g", 1}}),
                                        preset(QStringLiteral("a"), QStringLiteral("eq"), Json{{"g", 1}})};
        QCOMPARE(namesOf(presetsOfKind(all, QStringLiteral("amp"))), QStringList({"A", "b", "C"}));
        QVERIFY(presetsOfKind(all, QStringLiteral("delay")).isEmpty());
    }
};

// Supplies main with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_MAIN(TestBlockPresetsDialog)
#include "tst_block_presets_dialog.moc"
