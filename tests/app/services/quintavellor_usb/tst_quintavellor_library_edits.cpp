#include "live_session.h"

#include <QTest>

using simtest::LiveSession;

// Renaming and deleting the files of the pedal's lists against the simulated pedal over TCP: the
// saved presets that use a renamed model rewritten, every check before the first write, the
// roll-back of a rename that fails midway, and the searches for the presets that use a file.
namespace {

const QString kPresets = QStringLiteral("root\\presets");
const QString kAmps = QStringLiteral("root\\nam_amp");
const QString kAmpModel = QStringLiteral("root\\app\\amp\\model");
const QString kDriveGain = QStringLiteral("root\\app\\drive\\gain");
const QString kSlotChanged = QStringLiteral("The slot has changed. Check the Library and try again.");
const QString kRestoreIncomplete = QStringLiteral("Restore incomplete. Check the pedal before continuing.");
const QByteArray kOldLine = R"(root\app\amp\model:{"value":"Marrow 1968"})";
const QByteArray kNewLine = R"(root\app\amp\model:{"value":"Marrow Plexi"})";

// The file in a slot of the pedal, without the zero bytes that pad it.
QByteArray slotFile(const LiveSession &live, const QString &list, int slot)
{
    QByteArray data = live.engine->tree().listSlots(list).at(slot).data;
    while (data.endsWith('\0'))
        data.chop(1);
    return data;
}

QList<QByteArray> presetFiles(const LiveSession &live)
{
    QList<QByteArray> files;
    for (int slot = 0; slot < 6; ++slot)
        files << slotFile(live, kPresets, slot);
    return files;
}

// The preset in `slot` with its text changed by `change`.
std::function<void(pedalsim::PedalTree &)> withPresetText(int slot, std::function<QByteArray(QByteArray)> change)
{
    return [slot, change](pedalsim::PedalTree &tree) {
        const pedalsim::ListSlot old = tree.listSlots(kPresets).at(slot);
        tree.setSlot(kPresets, slot, {old.name, change(old.data)});
    };
}

// A preset text lengthened by a note line to `total` bytes.
std::function<QByteArray(QByteArray)> paddedTo(qsizetype total)
{
    return [total](QByteArray text) {
        const QByteArray start = "root\\app\\note:{\"value\":\"";
        const QByteArray end = "\"}\r\n";
        return text + start + QByteArray(total - text.size() - start.size() - end.size(), 'n') + end;
    };
}

// The slots a command list wrote to, as "list#slot" once per committing chunk.
QStringList commitsIn(const QStringList &commands)
{
    QStringList commits;
    for (const QString &command : commands.filter(QStringLiteral("dwrite "))) {
        const Json object = json::parse(command.section(u':', 1));
        if (object["chunk"].get<int>() == -1)
            commits << command.mid(7, command.indexOf(u':') - 7) + u'#' + QString::number(object["index"].get<int>());
    }
    return commits;
}

// Makes an edit on the pedal, so that the edit history holds something.
bool editSomething(LiveSession &live)
{
    live.session->setNode(kDriveGain, 0.9);
    live.advance(100);
    return live.session->canUndoEdit();
}

} // namespace

class TestQuintavellorLibraryEdits : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aRenamedModelIsRenamedInTheSavedPresetsAndTheLoadedOne()
    {
        LiveSession live;
        QVERIFY(live.start());
        QVERIFY(editSomething(live));
        const QList<QByteArray> before = presetFiles(live);
        live.mark();
        const auto renamed =
            live.drive(live.session->renameLibrarySlot(LibraryKind::amps, 0, "Marrow 1968", " Marrow Plexi "));
        QVERIFY2(renamed.ok(), qPrintable(renamed.errorText()));

        QCOMPARE(live.slotNames(kAmps).first(), QStringLiteral("Marrow Plexi"));
        QCOMPARE(live.session->lists.value(kAmps + QStringLiteral("#slots")).first(), QStringLiteral("Marrow Plexi"));
        // The header first, then the three presets that used the model, in slot order.
        QCOMPARE(commitsIn(live.sent()),
                 (QStringList{kAmps + "#0", kPresets + "#0", kPresets + "#1", kPresets + "#4"}));
        // Every saved preset was read before the first write.
        const QStringList sent = live.sent();
        QSet<int> read;
        for (const QString &command : sent.mid(0, sent.indexOf(QRegularExpression(QStringLiteral("^dwrite ")))))
            if (command.startsWith(QStringLiteral("dread root\\presets:")))
                read << json::parse(command.section(u':', 1))["index"].get<int>();
        QCOMPARE(read, (QSet<int>{0, 1, 2, 4, 5}));
        const QList<QByteArray> after = presetFiles(live);
        for (int slot : {0, 1, 4}) {
            QByteArray expected = before[slot];
            QCOMPARE(after[slot], expected.replace(kOldLine, kNewLine));
        }
        for (int slot : {2, 5})
            QCOMPARE(after[slot], before[slot]);
        QCOMPARE(live.pedalValue(kAmpModel), QByteArray(R"("Marrow Plexi")"));
        QVERIFY(!live.session->canUndoEdit() && !live.session->canRedoEdit());
        QVERIFY(!live.session->replaying && !live.session->exclusiveBusy);
        LiveSession::settle();
        QCOMPARE(live.eventTexts().filter(QStringLiteral("DeviceFailure")), QStringList());
    }

    void aSavedPresetIsRewrittenWithTheNewName_data()
    {
        QTest::addColumn<std::function<void(pedalsim::PedalTree &)>>("prepare");
        QTest::addColumn<QByteArray>("line"); // the line naming the model in the second saved preset
        const QByteArray prefixed = R"(write root\app\amp\model:{"value":"Marrow 1968","lock":1})";
        QTest::newRow("a line written as a write command loses its prefix")
            << withPresetText(1, [prefixed](QByteArray text) { return text.replace(kOldLine, prefixed); }) << prefixed;
        // The new name is one byte longer: the rewritten preset fills its slot exactly.
        QTest::newRow("a rewritten preset of exactly its slot's size")
            << withPresetText(1, paddedTo(16384 - 1)) << kOldLine;
    }
    void aSavedPresetIsRewrittenWithTheNewName()
    {
        QFETCH(std::function<void(pedalsim::PedalTree &)>, prepare);
        QFETCH(QByteArray, line);
        LiveSession live(prepare);
        QVERIFY(live.start());
        const QByteArray before = slotFile(live, kPresets, 1);
        QVERIFY(before.contains(line));
        const auto renamed =
            live.drive(live.session->renameLibrarySlot(LibraryKind::amps, 0, "Marrow 1968", "Marrow Plexi"));
        QVERIFY2(renamed.ok(), qPrintable(renamed.errorText()));
        QByteArray expected = before;
        QCOMPARE(slotFile(live, kPresets, 1), expected.replace(line, kNewLine));
    }

    void renamesThatCannotBeDoneWriteNothing_data()
    {
        QTest::addColumn<std::function<void(pedalsim::PedalTree &)>>("prepare");
        QTest::addColumn<QString>("oldName");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("error");
        const std::function<void(pedalsim::PedalTree &)> asItIs = [](pedalsim::PedalTree &) {};
        QTest::newRow("a name the list has") << asItIs << "Marrow 1968"
                                             << "Parlor Clean"
                                             << "A file named “Parlor Clean” already exists on the pedal.";
        QTest::newRow("a slot that changed") << asItIs << "Marrow 68"
                                             << "Marrow Plexi" << kSlotChanged;
        QTest::newRow("no name") << asItIs << "Marrow 1968"
                                 << "  "
                                 << "Type a name.";
        QTest::newRow("a saved preset naming the model twice")
            << withPresetText(4, [](QByteArray text) { return text + kOldLine + "\r\n"; }) << "Marrow 1968"
            << "Marrow Plexi"
            << "Unexpected reply from the pedal.";
        QTest::newRow("a saved preset that is no preset text")
            << withPresetText(5, [](QByteArray) { return QByteArray("\x01\x02 not a preset"); }) << "Marrow 1968"
            << "Marrow Plexi"
            << "The saved presets could not be checked. Nothing was renamed.";
        QTest::newRow("a rewritten preset larger than its slot") << withPresetText(1, paddedTo(16384)) << "Marrow 1968"
                                                                 << "Marrow Plexi"
                                                                 << "The file exceeds the capacity of one pedal slot.";
    }
    void renamesThatCannotBeDoneWriteNothing()
    {
        QFETCH(std::function<void(pedalsim::PedalTree &)>, prepare);
        QFETCH(QString, oldName);
        QFETCH(QString, newName);
        QFETCH(QString, error);
        LiveSession live(prepare);
        QVERIFY(live.start());
        const QList<QByteArray> before = presetFiles(live);
        const auto renamed = live.drive(live.session->renameLibrarySlot(LibraryKind::amps, 0, oldName, newName));
        QCOMPARE(renamed.errorText(), error);
        QVERIFY(live.sent().filter(QStringLiteral("dwrite")).isEmpty());
        QVERIFY(live.writes().isEmpty());
        QCOMPARE(live.slotNames(kAmps).first(), QStringLiteral("Marrow 1968"));
        QCOMPARE(presetFiles(live), before);
        QVERIFY(!live.session->exclusiveBusy && !live.session->failed);
    }

    void theSameNameSendsNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("a model, with blanks around") << int(LibraryKind::amps) << " Marrow 1968 ";
        QTest::newRow("a preset") << int(LibraryKind::presets) << "Clean Sparkle";
    }
    void theSameNameSendsNothing()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        LiveSession live;
        QVERIFY(live.start());
        const auto renamed = live.drive(live.session->renameLibrarySlot(LibraryKind(kind), 0, name.trimmed(), name));
        QVERIFY2(renamed.ok(), qPrintable(renamed.errorText()));
        QVERIFY(live.sent().isEmpty());
    }

    void aRenameThatFailsMidwayIsPutBack_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("commits");
        // A preset rewrite is a name header, four chunks and a commit: the eighth write to the
        // preset list is the second rewrite's first chunk.
        QTest::newRow("the second preset not taken: the header, the second and the first put back")
            << QStringList{"refuse,prefix=dwrite root\\presets,skip=7"} << QString()
            << QStringList{kAmps + "#0", kPresets + "#0", kAmps + "#0", kPresets + "#1", kPresets + "#0"};
        QTest::newRow("the header not taken")
            << QStringList{"refuse,prefix=dwrite root\\nam_amp"} << "The pedal did not confirm the change."
            << QStringList{kAmps + "#0", kAmps + "#0"};
        QTest::newRow("the loaded preset's model not taken: every preset put back")
            << QStringList{"refuse,prefix=write root\\app\\amp\\model"} << QString()
            << QStringList{kAmps + "#0", kPresets + "#0", kPresets + "#1", kPresets + "#4",
                           kAmps + "#0", kPresets + "#4", kPresets + "#1", kPresets + "#0"};
    }
    void aRenameThatFailsMidwayIsPutBack()
    {
        QFETCH(QStringList, faults);
        QFETCH(QString, error);
        QFETCH(QStringList, commits);
        LiveSession live;
        QVERIFY(live.start());
        QVERIFY(editSomething(live));
        const QList<QByteArray> before = presetFiles(live);
        live.mark();
        for (const QString &fault : faults)
            live.engine->addFault(pedalsim::Fault::parse(fault));
        const auto renamed =
            live.drive(live.session->renameLibrarySlot(LibraryKind::amps, 0, "Marrow 1968", "Marrow Plexi"));
        QVERIFY(!renamed.ok());
        if (!error.isEmpty())
            QCOMPARE(renamed.errorText(), error);
        QVERIFY(renamed.errorText() != kRestoreIncomplete);
        QCOMPARE(commitsIn(live.sent()), commits);
        QCOMPARE(live.slotNames(kAmps).first(), QStringLiteral("Marrow 1968"));
        QCOMPARE(presetFiles(live), before);
        QCOMPARE(live.pedalValue(kAmpModel), QByteArray(R"("Marrow 1968")"));
        QCOMPARE(live.session->lists.value(kAmps + QStringLiteral("#slots")).first(), QStringLiteral("Marrow 1968"));
        // The edit made before the rename is still undoable.
        QVERIFY(live.session->canUndoEdit());
        QVERIFY(!live.session->replaying && !live.session->exclusiveBusy && !live.session->failed);
    }

    void aPresetListChangedBetweenRewritesCannotBePutBackAndSaysSo()
    {
        LiveSession live;
        // Once the first saved preset is written again, the pedal shows a new preset elsewhere.
        const pedalsim::PedalEngine::Handler write = live.engine->handler(QStringLiteral("dwrite"));
        live.engine->addCommand(QStringLiteral("dwrite"),
                                [write](pedalsim::PedalEngine &e, const pedalsim::Command &command) {
                                    const QByteArray answer = write(e, command);
                                    if (command.argument.startsWith(QStringLiteral("root\\presets:"))
                                        && command.argument.contains(QStringLiteral("\"chunk\":-1")))
                                        e.tree().setSlot(kPresets, 6, {QStringLiteral("Pedal Made"), "x"});
                                    return answer;
                                });
        QVERIFY(live.start());
        QVERIFY(editSomething(live));
        const auto renamed =
            live.drive(live.session->renameLibrarySlot(LibraryKind::amps, 0, "Marrow 1968", "Marrow Plexi"));
        QCOMPARE(renamed.errorText(), kRestoreIncomplete);
        // The header got its old name back before the presets could not be put back.
        QCOMPARE(live.slotNames(kAmps).first(), QStringLiteral("Marrow 1968"));
        QVERIFY(!live.session->canUndoEdit() && !live.session->replaying && !live.session->exclusiveBusy);
    }

    void aLinkLostDuringARenameEndsTheSession_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("writing");
        QTest::newRow("reading a saved preset") << "close,prefix=dread root\\presets,skip=3" << false;
        QTest::newRow("writing the header") << "close,prefix=dwrite root\\nam_amp" << true;
        QTest::newRow("writing the second preset") << "close,prefix=dwrite root\\presets,skip=8" << true;
        QTest::newRow("writing the loaded preset's model") << "close,prefix=write root\\app\\amp\\model" << true;
    }
    void aLinkLostDuringARenameEndsTheSession()
    {
        QFETCH(QString, fault);
        QFETCH(bool, writing);
        LiveSession live;
        QVERIFY(live.start());
        live.engine->addFault(pedalsim::Fault::parse(fault));
        const auto renamed =
            live.drive(live.session->renameLibrarySlot(LibraryKind::amps, 0, "Marrow 1968", "Marrow Plexi"));
        QVERIFY(!renamed.ok());
        QCOMPARE(renamed.errorText() == kRestoreIncomplete, writing);
        QVERIFY(LiveSession::waitFor([&] { return live.session->failed; }));
        QVERIFY(!live.session->replaying && !live.session->exclusiveBusy);
        QVERIFY(!live.eventTexts().filter(QStringLiteral("DeviceFailure")).isEmpty());
    }

    void aPresetSlotIsRenamedAndTheTreeReadAgain_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("loaded");
        QTest::newRow("another preset") << 1 << "Clean Sparkle";
        QTest::newRow("the loaded preset") << 0 << "Bright Sparkle";
    }
    void aPresetSlotIsRenamedAndTheTreeReadAgain()
    {
        QFETCH(int, slot);
        QFETCH(QString, loaded);
        LiveSession live;
        QVERIFY(live.start());
        const auto renamed = live.drive(live.session->renamePresetSlot(slot, " Bright Sparkle"));
        QVERIFY2(renamed.ok(), qPrintable(renamed.errorText()));
        QCOMPARE(commitsIn(live.sent()), QStringList{kPresets + u'#' + QString::number(slot)});
        QCOMPARE(live.slotNames(kPresets).at(slot), QStringLiteral("Bright Sparkle"));
        QCOMPARE(live.session->presetSlots().at(slot), QStringLiteral("Bright Sparkle"));
        QCOMPARE(live.session->_tree.node(QStringLiteral("root\\app\\preset"))->value(), Json(json::toStd(loaded)));
        QVERIFY(!live.session->modified());
        LiveSession::settle();
        QCOMPARE(live.lastSnapshot()->presets.at(slot).name, QStringLiteral("Bright Sparkle"));
        QVERIFY(!live.session->exclusiveBusy && !live.session->busy);
    }

    void presetRenamesThatCannotBeDone_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::newRow("an empty slot") << 3 << "Fresh"
                                       << ""
                                       << "This place on the pedal is empty.";
        QTest::newRow("a name another slot has") << 0 << "Crunch"
                                                 << ""
                                                 << "A preset with this name already exists.";
        QTest::newRow("a slot beyond the list") << 16 << "Fresh"
                                                << ""
                                                << "This list cannot be read from the pedal.";
        QTest::newRow("a name with a slash") << 1 << "Fresh/Tone"
                                             << ""
                                             << "Special characters are not allowed: /. Use letters, numbers, spaces "
                                                "and - _ . ( ) + #";
        QTest::newRow("a reply with an index below 0") << 1 << "Fresh"
                                                       << R"(corrupt,prefix=dwrite,find="index":1,replace="index":-1)"
                                                       << "The pedal did not rename the preset.";
        QTest::newRow("a reply without a JSON object") << 1 << "Fresh"
                                                       << R"(corrupt,prefix=dwrite,find=:{,replace=:[)"
                                                       << "The pedal did not rename the preset.";
    }
    void presetRenamesThatCannotBeDone()
    {
        QFETCH(int, slot);
        QFETCH(QString, name);
        QFETCH(QString, fault);
        QFETCH(QString, error);
        LiveSession live;
        QVERIFY(live.start());
        if (!fault.isEmpty())
            live.engine->addFault(pedalsim::Fault::parse(fault));
        const auto renamed = live.drive(live.session->renamePresetSlot(slot, name));
        QCOMPARE(renamed.errorText(), error);
        // The lists are not read again after a refused rename.
        QVERIFY(live.sent().filter(QStringLiteral("browse root\\presets")).isEmpty());
        QCOMPARE(live.sent().filter(QStringLiteral("dwrite")).size(), fault.isEmpty() ? 0 : 1);
        QVERIFY(!live.session->exclusiveBusy && !live.session->failed);
    }

    void aPresetRenameWaitsForNoOtherLibraryWork()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.session->exclusiveBusy = true;
        const auto renamed = live.drive(live.session->renamePresetSlot(1, "Fresh"));
        QCOMPARE(renamed.errorText(), QStringLiteral("Already in progress"));
        live.session->exclusiveBusy = false;
        QVERIFY(live.sent().isEmpty());
    }

    void aLinkLostDuringAPresetRenameEndsTheSession()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.engine->addFault(pedalsim::Fault::parse(QStringLiteral("close,prefix=dwrite")));
        const auto renamed = live.drive(live.session->renamePresetSlot(1, "Fresh"));
        QVERIFY(!renamed.ok());
        QVERIFY(LiveSession::waitFor([&] { return live.session->failed; }));
        QVERIFY(!live.session->exclusiveBusy);
    }

    void aSlotIsEmptied_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<qint64>>("hint");
        QTest::newRow("a model") << int(LibraryKind::amps) << kAmps << 3 << "Copperline Clean"
                                 << std::optional<qint64>();
        QTest::newRow("a preset") << int(LibraryKind::presets) << kPresets << 2 << "Lead Boost"
                                  << std::optional<qint64>();
        QTest::newRow("the loaded preset: its place stays marked")
            << int(LibraryKind::presets) << kPresets << 0 << "Clean Sparkle" << std::optional<qint64>(0);
    }
    void aSlotIsEmptied()
    {
        QFETCH(int, kind);
        QFETCH(QString, list);
        QFETCH(int, slot);
        QFETCH(QString, name);
        QFETCH(std::optional<qint64>, hint);
        LiveSession live;
        QVERIFY(live.start());
        QStringList expected = live.slotNames(list);
        expected[slot].clear();
        const auto deleted = live.drive(live.session->deleteLibrarySlot(LibraryKind(kind), slot, name));
        QVERIFY2(deleted.ok(), qPrintable(deleted.errorText()));
        QCOMPARE(commitsIn(live.sent()), QStringList{list + u'#' + QString::number(slot)});
        QCOMPARE(live.slotNames(list), expected);
        QCOMPARE(live.session->lists.value(list + QStringLiteral("#slots")), expected);
        QCOMPARE(live.session->slotHint, hint);
        if (hint) {
            LiveSession::settle();
            QCOMPARE(live.lastSnapshot()->current, *hint);
        }
        QVERIFY(!live.session->exclusiveBusy);
    }

    void deletesThatCannotBeDone_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("writes");
        QTest::newRow("a slot renamed on the pedal") << 1 << "Parlor Clean"
                                                     << "" << kSlotChanged << 0;
        QTest::newRow("a slot beyond the list") << 8 << "Parlor Clean"
                                                << "" << kSlotChanged << 0;
        QTest::newRow("no name seen") << 1 << ""
                                      << ""
                                      << "This list cannot be read from the pedal." << 0;
        QTest::newRow("a slot below 0") << -1 << "Parlor Clean"
                                        << ""
                                        << "This list cannot be read from the pedal." << 0;
        QTest::newRow("not taken by the pedal") << 1 << "Parlor Clean"
                                                << "refuse,prefix=dwrite"
                                                << "The pedal did not confirm the deletion." << 1;
    }
    void deletesThatCannotBeDone()
    {
        QFETCH(int, slot);
        QFETCH(QString, name);
        QFETCH(QString, fault);
        QFETCH(QString, error);
        QFETCH(int, writes);
        LiveSession live;
        QVERIFY(live.start());
        if (error == kSlotChanged && slot == 1)
            live.engine->tree().setSlot(kAmps, 1, {QStringLiteral("Parlor Clean 2"), "x"});
        if (!fault.isEmpty())
            live.engine->addFault(pedalsim::Fault::parse(fault));
        const QStringList before = live.slotNames(kAmps);
        const auto deleted = live.drive(live.session->deleteLibrarySlot(LibraryKind::amps, slot, name));
        QCOMPARE(deleted.errorText(), error);
        QCOMPARE(live.sent().filter(QStringLiteral("dwrite")).size(), writes);
        QCOMPARE(live.slotNames(kAmps), before);
        // The session shows the list as the pedal holds it.
        if (error == kSlotChanged || writes > 0)
            QCOMPARE(live.session->lists.value(kAmps + QStringLiteral("#slots")), before);
        QVERIFY(!live.session->exclusiveBusy && !live.session->failed);
    }

    void theLoadedPresetUsingAFile_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("preset");
        QTest::newRow("its amp model") << int(LibraryKind::amps) << "Marrow 1968"
                                       << "Clean Sparkle";
        QTest::newRow("its cabinet") << int(LibraryKind::irs) << "4x12 Oak Dyn"
                                     << "Clean Sparkle";
        QTest::newRow("a model it does not use") << int(LibraryKind::amps) << "Parlor Clean"
                                                 << "";
        QTest::newRow("a list without model nodes") << int(LibraryKind::parametricDrives) << "Anything"
                                                    << "";
    }
    void theLoadedPresetUsingAFile()
    {
        QFETCH(int, kind);
        QFETCH(QString, file);
        QFETCH(QString, preset);
        LiveSession live;
        QVERIFY(live.start());
        QCOMPARE(live.session->loadedPresetUsing(LibraryKind(kind), file).value_or(QString()), preset);
    }

    void theSavedPresetsUsingAFile_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("fault");
        // Cancelled once the pedal is asked for the preset in this slot; -1: never.
        QTest::addColumn<int>("cancelAt");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("incomplete");
        QTest::newRow("a model three presets use")
            << int(LibraryKind::amps) << "Marrow 1968"
            << "" << -1 << QStringList{"1 · Clean Sparkle", "2 · Crunch", "5 · Ambient Wash"} << false;
        QTest::newRow("a drive one preset uses") << int(LibraryKind::drives) << "Goldfinch"
                                                 << "" << -1 << QStringList{"6 · Blues Edge"} << false;
        QTest::newRow("a model no preset uses") << int(LibraryKind::amps) << "Copperline Clean"
                                                << "" << -1 << QStringList{} << false;
        QTest::newRow("a preset that cannot be read: the others still searched")
            << int(LibraryKind::amps) << "Marrow 1968"
            << R"(corrupt,prefix=dread root\presets:{"index":1)" << -1
            << QStringList{"1 · Clean Sparkle", "5 · Ambient Wash"} << true;
        QTest::newRow("cancelled while the second preset is read")
            << int(LibraryKind::amps) << "Marrow 1968"
            << "" << 1 << QStringList{"1 · Clean Sparkle"} << true;
    }
    void theSavedPresetsUsingAFile()
    {
        QFETCH(int, kind);
        QFETCH(QString, file);
        QFETCH(QString, fault);
        QFETCH(int, cancelAt);
        QFETCH(QStringList, names);
        QFETCH(bool, incomplete);
        LiveSession live;
        QVERIFY(live.start());
        if (!fault.isEmpty())
            live.engine->addFault(pedalsim::Fault::parse(fault));
        const pedalsim::PedalEngine *pedal = live.engine.get();
        const QString asked = QStringLiteral("dread root\\presets:{\"index\":%1,").arg(cancelAt);
        const std::function<bool()> isCancelled = [pedal, asked] { return !pedal->commands().filter(asked).isEmpty(); };
        const auto found = live.drive(live.session->savedPresetsUsing(LibraryKind(kind), file, isCancelled));
        QVERIFY2(found.ok(), qPrintable(found.errorText()));
        QCOMPARE(found.value->names, names);
        QCOMPARE(found.value->incomplete, incomplete);
        QVERIFY(live.writes().isEmpty() && live.sent().filter(QStringLiteral("dwrite")).isEmpty());
        QVERIFY(!live.session->exclusiveBusy && !live.session->failed);
    }

    void aPresetThatCannotBeExaminedMakesTheSearchIncomplete()
    {
        LiveSession live(withPresetText(2, [](QByteArray) { return QByteArray("\xff\xfe not text"); }));
        QVERIFY(live.start());
        const auto found =
            live.drive(live.session->savedPresetsUsing(LibraryKind::amps, "Ferro Modern", [] { return false; }));
        QVERIFY2(found.ok(), qPrintable(found.errorText()));
        QCOMPARE(found.value->names, QStringList());
        QVERIFY(found.value->incomplete);
    }
};

QTEST_GUILESS_MAIN(TestQuintavellorLibraryEdits)
#include "tst_quintavellor_library_edits.moc"
