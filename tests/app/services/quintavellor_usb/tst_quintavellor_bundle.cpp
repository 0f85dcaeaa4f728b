#include "live_session.h"
#include "services/quintavellor_usb/library_transfer.h"
#include "services/quintavellor_usb/preset_text.h"

#include <QTest>

using simtest::LiveSession;
using namespace pedal_content;

// Preset bundles against the simulated pedal over TCP: the export of the loaded preset with its
// files, preparing bundles, loose presets and native bundles against the pedal, the import with
// its uploads, and the install of a native preset into a slot with its roll-back.
namespace {

const QString kPresets = QStringLiteral("root\\presets");
const QString kAmps = QStringLiteral("root\\nam_amp");
const QString kAmpModel = QStringLiteral("root\\app\\amp\\model");
const QString kAmpGain = QStringLiteral("root\\app\\amp\\gain");
const QString kChanged = QStringLiteral("The preset or destination changed. Choose the slot again.");

// What the pedal holds, as browsing it shows: the whole tree, and every list's slots with their
// names and bytes (without the zeros that pad every slot when it is read).
QByteArray pedalHolds(pedalsim::PedalEngine &engine)
{
    QByteArray held = simtest::reply(engine, QStringLiteral("browse root"));
    for (const QString &path : engine.tree().paths()) {
        if (!engine.tree().isList(path))
            continue;
        for (const pedalsim::ListSlot &slot : engine.tree().listSlots(path))
            held += path.toUtf8() + '|' + slot.name.toUtf8() + '|' + _withoutPadding(slot.data).toByteArray().toBase64()
                    + '\n';
    }
    return held;
}

// The commands that change something on the pedal.
QStringList changesSent(const LiveSession &pedal)
{
    return pedal.sent().filter(QRegularExpression(QStringLiteral("^(write|dwrite|dswap) ")));
}

QByteArray slotData(const LiveSession &pedal, const QString &list, const QString &name)
{
    for (const pedalsim::ListSlot &slot : pedal.engine->tree().listSlots(list))
        if (slot.name == name)
            return slot.data;
    return {};
}

// An amp model file the pedal does not hold: the first one renamed.
QByteArray newAmpModel(const LiveSession &pedal)
{
    return slotData(pedal, kAmps, QStringLiteral("Marrow 1968")).replace("Marrow 1968", "Brass Combo");
}

// A bundle as "preset.json" names them, with `values` and `files`.
PresetBundle bundleOf(const Json &values, const QList<BundleFile> &files = {})
{
    PresetBundle bundle;
    bundle.name = QStringLiteral("Imported");
    bundle.values = values;
    bundle.files = files;
    return bundle;
}

// A native bundle of the preset in `slot` of the pedal's list (the first slot holds the loaded
// preset's saved state), with `dependencies`.
PresetBundle nativeOf(const LiveSession &pedal, int slot, const QList<NativeFile> &dependencies = {},
                      const QString &model = QStringLiteral("Quintavellor PRO"))
{
    const QByteArray text = pedal.engine->tree().listSlots(kPresets)[slot].data;
    PresetBundle bundle;
    bundle.name = QStringLiteral("Stage Crunch");
    bundle.model = model;
    bundle.values = _readNativePreset(text);
    bundle.archivePath = QStringLiteral("Stage Crunch.pst");
    bundle.archiveFiles = std::make_shared<const ZipEntries>();
    bundle.nativePreset = text;
    bundle.nativeRef = kPresets;
    bundle.nativeFiles = dependencies;
    return bundle;
}

// A loose preset of `text` in a ZIP whose library files are `files`.
PresetBundle looseOf(const QByteArray &text, const QList<std::pair<QString, QByteArray>> &files)
{
    auto library = std::make_shared<ZipEntries>();
    for (const auto &[name, data] : files)
        library->insert(name, data);
    PresetBundle bundle;
    bundle.name = QStringLiteral("Loose");
    bundle.values = _readNativePreset(text);
    bundle.archivePath = QStringLiteral("Loose.pst");
    bundle.archiveFiles = library;
    return bundle;
}

QString prepareError(const LiveSession &pedal, const PresetBundle &bundle)
{
    try {
        pedal.session->preparePresetBundle(bundle);
    } catch (const AppError &error) {
        return error.message();
    }
    return {};
}

} // namespace

class TestQuintavellorBundle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void anExportHoldsThePresetValuesAndItsFiles()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        const auto zip = awaitTask(pedal.session->exportPresetBundle(QStringLiteral("  Stage Clean ")));
        QVERIFY2(zip.ok(), qPrintable(zip.errorText()));
        const ZipEntries entries = unzipStoreChecked(*zip.value);
        QCOMPARE(entries.names(),
                 (QStringList{"files/0.nam", "files/1.nam", "files/2.zramp", "files/3.wav", "preset.json"}));
        const Json manifest = Json::parse(entries.value(kPresetManifest).toStdString());
        QCOMPARE(QString::fromStdString(manifest["name"].get<std::string>()), QStringLiteral("Stage Clean"));
        QCOMPARE(json::text(manifest["files"][0]),
                 QStringLiteral(R"({"kind":"amps","name":"Marrow 1968","extension":"nam","entry":"files/0.nam"})"));
        QCOMPARE(json::text(manifest["files"][1]["kind"]), QStringLiteral("\"drives\""));
        QVERIFY(!manifest["values"].contains("root\\app\\output\\vol"));
        QVERIFY(manifest["values"].contains("root\\app\\output\\pst\\level"));
        QVERIFY(!manifest["values"].contains("root\\app\\preset"));
        Json presetValues = Json::object();
        const Json edits = pedal.session->_editValues();
        for (const auto &[key, value] : edits.items())
            if (inPresetArea(QString::fromStdString(key)))
                presetValues[key] = value;
        QVERIFY(json::sameText(manifest["values"], presetValues));
        QCOMPARE(entries.value(QStringLiteral("files/0.nam")), slotData(pedal, kAmps, QStringLiteral("Marrow 1968")));

        // What the export wrote reads back as the same preset.
        const PresetBundle bundle = readPresetArchive(*zip.value).first();
        QCOMPARE(bundle.files.size(), 4);
        QCOMPARE(bundle.files[3].kind, LibraryKind::irs);
        QVERIFY(json::sameText(bundle.values, manifest["values"]));
        QVERIFY(changesSent(pedal).isEmpty());
        QVERIFY(!pedal.session->exclusiveBusy);
    }

    void aPresetWithoutFilesOrWithOneFileChosenTwice_data()
    {
        QTest::addColumn<bool>("noFiles");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("no library file") << true << QStringList{"preset.json"};
        QTest::newRow("one file chosen twice")
            << false << QStringList{"files/0.nam", "files/1.nam", "files/2.zramp", "files/3.wav", "preset.json"};
    }
    void aPresetWithoutFilesOrWithOneFileChosenTwice()
    {
        QFETCH(bool, noFiles);
        QFETCH(QStringList, entries);
        LiveSession pedal([noFiles](pedalsim::PedalTree &tree) {
            if (noFiles) {
                for (const QString &path : tree.paths())
                    if (path.startsWith(QLatin1String("root\\app\\")) && path != QLatin1String("root\\app\\preset")
                        && tree.meta(path)->value("type", Json()) == "plist")
                        tree.setValue(path, "");
            } else {
                tree.putNode(QStringLiteral("root\\app\\ir\\ir2"),
                             Json::parse(R"({"value":"4x12 Oak Dyn","type":"plist",
                    "ref":"root\\ir_list","desc":"Second IR"})"));
            }
        });
        QVERIFY(pedal.start());
        const auto zip = awaitTask(pedal.session->exportPresetBundle(QStringLiteral("Bare")));
        QVERIFY2(zip.ok(), qPrintable(zip.errorText()));
        const ZipEntries read = unzipStoreChecked(*zip.value);
        QCOMPARE(read.names(), entries);
        if (noFiles)
            QVERIFY(read.value(kPresetManifest).endsWith(",\"files\":[]}"));
    }

    void exportsThatCannotBeMadeFailBeforeAnyWrite_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("missingModel");
        QTest::addColumn<QString>("error");
        QTest::newRow("no name") << "   "
                                 << ""
                                 << "Type a name.";
        QTest::newRow("too long") << QString(32, u'x') << ""
                                  << "At most 31 characters.";
        QTest::newRow("a chosen file gone from its list") << "Gone"
                                                          << "Vanished Amp"
                                                          << "“Vanished Amp” is not on the pedal.";
    }
    void exportsThatCannotBeMadeFailBeforeAnyWrite()
    {
        QFETCH(QString, name);
        QFETCH(QString, missingModel);
        QFETCH(QString, error);
        LiveSession pedal;
        QVERIFY(pedal.start());
        if (!missingModel.isEmpty()) {
            pedal.engine->setValue(kAmpModel, json::toStd(missingModel));
            QVERIFY(awaitTask(pedal.session->refresh()).ok());
        }
        pedal.mark();
        QCOMPARE(awaitTask(pedal.session->exportPresetBundle(name)).errorText(), error);
        QVERIFY(changesSent(pedal).isEmpty());
        QVERIFY(!pedal.session->exclusiveBusy);
    }

    void aPresetChangedOnThePedalDuringTheExportIsNoExport()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        QObject::connect(pedal.engine.get(), &pedalsim::PedalEngine::commandReceived, pedal.engine.get(),
                         [&pedal](const QString &command) {
                             if (command.startsWith(QLatin1String("dread ")))
                                 pedal.engine->setValue(kAmpGain, 0.9);
                         });
        QCOMPARE(awaitTask(pedal.session->exportPresetBundle(QStringLiteral("Moving"))).errorText(),
                 QStringLiteral("The preset changed during export. Try again."));
        QVERIFY(!pedal.session->exclusiveBusy);
    }

    void anExportedBundleImportsBackIntoTheChangedPreset()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        const auto zip = awaitTask(pedal.session->exportPresetBundle(QStringLiteral("Round")));
        QVERIFY(zip.ok());
        const QByteArray before = pedalHolds(*pedal.engine);
        pedal.engine->setValue(kAmpGain, 0.1);
        pedal.engine->setValue(QStringLiteral("root\\app\\delay\\mode"), "Tape");
        QVERIFY(awaitTask(pedal.session->refresh()).ok());
        pedal.mark();

        const auto imported =
            pedal.drive(pedal.session->importPresetBundle(readPresetArchive(*zip.value).first()), 50, 2000);
        QVERIFY2(imported.ok(), qPrintable(imported.errorText()));
        // The files were already there: each compared, none written.
        QVERIFY(pedal.sent().filter(QStringLiteral("dwrite ")).isEmpty());
        QCOMPARE(pedalHolds(*pedal.engine), before);
        QVERIFY(pedal.session->canUndoEdit());
    }

    void filesThePedalLacksAreUploadedFirst_data()
    {
        QTest::addColumn<int>("filled"); // the amp list's last slots filled before the import
        QTest::addColumn<QStringList>("names");
        QTest::newRow("empty slots to spare") << 0 << QStringList{"Brass Combo"};
        QTest::newRow("as many new files as empty slots") << 2 << QStringList{"Brass Combo", "Brass Combo 2"};
    }
    void filesThePedalLacksAreUploadedFirst()
    {
        QFETCH(int, filled);
        QFETCH(QStringList, names);
        LiveSession pedal([filled](pedalsim::PedalTree &tree) {
            const qsizetype length = tree.listSlots(kAmps).size();
            for (qsizetype slot = length - filled; slot < length; ++slot)
                tree.setSlot(kAmps, int(slot), {QStringLiteral("Filler %1").arg(slot), "{}"});
        });
        QVERIFY(pedal.start());
        const QByteArray model = newAmpModel(pedal);
        Json values = Json::object();
        values[json::toStd(kAmpModel)] = "Brass Combo";
        values[json::toStd(kAmpGain)] = 0.25;
        QList<BundleFile> files;
        for (const QString &name : names)
            files.append({model + QByteArray(files.size(), ' '), "nam", LibraryKind::amps, name});
        const auto imported = pedal.drive(pedal.session->importPresetBundle(bundleOf(values, files)), 50, 2000);
        QVERIFY2(imported.ok(), qPrintable(imported.errorText()));
        QCOMPARE(pedal.slotNames(kAmps).mid(4, names.size()), names);
        QCOMPARE(pedal.slotNames(kAmps).count(QString()), 4 - filled - names.size());
        QCOMPARE(slotData(pedal, kAmps, QStringLiteral("Brass Combo")).left(model.size()), model);
        QCOMPARE(pedal.pedalValue(kAmpModel), QByteArray("\"Brass Combo\""));
        QCOMPARE(pedal.pedalValue(kAmpGain), QByteArray("0.25"));
        const QStringList changes = changesSent(pedal);
        QVERIFY(changes.first().startsWith(QLatin1String("dwrite root\\nam_amp:")));
        QVERIFY(changes.last().startsWith(QLatin1String("write root\\app\\amp\\gain")));
    }

    void importsThatCannotWorkWriteNothing_data()
    {
        QTest::addColumn<QString>("case_");
        QTest::addColumn<QString>("error");
        QTest::newRow("a different file of the same name")
            << "same name"
            << "A different file named “Marrow 1968” is already on the pedal.";
        QTest::newRow("more new files than empty slots") << "no room"
                                                         << "No empty slot in this pedal list.";
        QTest::newRow("a value outside the preset") << "outside"
                                                    << "The preset contains unsupported settings.";
        QTest::newRow("a node the pedal lacks")
            << "missing node"
            << "This preset is incompatible with the connected pedal: root\\app\\amp\\sag.";
        QTest::newRow("an option not offered") << "option"
                                               << "Invalid option for Type";
        QTest::newRow("a number out of range") << "range"
                                               << "Value out of range for Bias";
        QTest::newRow("a controller link to no parameter") << "link"
                                                           << "Parameter not offered by the pedal";
        QTest::newRow("a file in no list") << "file kind"
                                           << "Incompatible file for this pedal list.";
        QTest::newRow("a file named with a slash") << "file name"
                                                   << "Use a shorter filename (up to 63 UTF-8 bytes).";
        QTest::newRow("a choice of a file nowhere") << "nowhere"
                                                    << "“Nowhere Amp” is missing from both the ZIP and the pedal.";
        QTest::newRow("a native bundle without a slot") << "no slot"
                                                        << "Choose slot…";
        QTest::newRow("a native bundle of another pedal")
            << "other model"
            << "This preset is incompatible with the connected pedal: Quintavellor CORE.";
    }
    void importsThatCannotWorkWriteNothing()
    {
        QFETCH(QString, case_);
        QFETCH(QString, error);
        LiveSession pedal([](pedalsim::PedalTree &tree) {
            for (int slot = 5; slot < 8; ++slot)
                tree.setSlot(kAmps, slot, {QStringLiteral("Filler %1").arg(slot), "{}"});
        });
        QVERIFY(pedal.start());
        const QByteArray before = pedalHolds(*pedal.engine);
        const QByteArray model = newAmpModel(pedal);
        Json values = Json::object();
        values[json::toStd(kAmpGain)] = 0.3;
        PresetBundle bundle = bundleOf(values);
        if (case_ == QLatin1String("same name"))
            bundle.files = {{model, "nam", LibraryKind::amps, "Marrow 1968"}};
        else if (case_ == QLatin1String("no room"))
            bundle.files = {{model, "nam", LibraryKind::amps, "Brass Combo"},
                            {model + " ", "nam", LibraryKind::amps, "Brass Combo 2"}};
        else if (case_ == QLatin1String("outside"))
            bundle.values["root\\settings\\input\\gain"] = 1.0;
        else if (case_ == QLatin1String("missing node"))
            bundle.values["root\\app\\amp\\sag"] = 1.0;
        else if (case_ == QLatin1String("option"))
            bundle.values["root\\app\\delay\\mode"] = "Warp";
        else if (case_ == QLatin1String("range"))
            bundle.values["root\\app\\amp\\adv\\bias"] = 4.0;
        else if (case_ == QLatin1String("link"))
            bundle.values["root\\app\\output\\pst\\ctl0\\lnk1\\lnk"] = "root\\sys\\pwd";
        else if (case_ == QLatin1String("file kind"))
            bundle.files = {{model, "pst", LibraryKind::amps, "Brass Combo"}};
        else if (case_ == QLatin1String("file name"))
            bundle.files = {{model, "nam", LibraryKind::amps, "../Brass"}};
        else if (case_ == QLatin1String("nowhere"))
            bundle.values[json::toStd(kAmpModel)] = "Nowhere Amp";
        else if (case_ == QLatin1String("no slot"))
            bundle = nativeOf(pedal, 0);
        else if (case_ == QLatin1String("other model"))
            bundle = nativeOf(pedal, 0, {}, QStringLiteral("Quintavellor CORE"));
        pedal.mark();
        const auto imported = pedal.drive(pedal.session->importPresetBundle(bundle), 50, 2000);
        QCOMPARE(imported.errorText(), error);
        QVERIFY(changesSent(pedal).isEmpty());
        QCOMPARE(pedalHolds(*pedal.engine), before);
        QVERIFY(!pedal.session->exclusiveBusy);
    }

    void preparationMatchesLoosePresetsToTheZipsFiles_data()
    {
        QTest::addColumn<QStringList>("names"); // entries holding "A" bytes, then "B" bytes after a "|"
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("taken"); // the bytes of the file taken, "A" or "B"
        QTest::newRow("the one in a kind folder")
            << QStringList{"Brass Combo.nam", "|", "amps/Brass Combo.nam"} << "Brass Combo"
            << ""
            << "B";
        QTest::newRow("two differing in kind folders")
            << QStringList{"amp/Brass Combo.nam", "|", "nam_amp/Brass Combo.nam"} << "Brass Combo"
            << "The ZIP contains different files named “Brass Combo”."
            << "";
        QTest::newRow("two equal copies") << QStringList{"a/Brass Combo.nam", "b/Brass Combo.NAM"} << "Brass Combo"
                                          << ""
                                          << "A";
        QTest::newRow("a choice with blanks around it") << QStringList{"Brass Combo .nam"} << " Brass Combo "
                                                        << ""
                                                        << "A";
        QTest::newRow("a file the list does not take") << QStringList{"Brass Combo.wav"} << "Brass Combo"
                                                       << "“Brass Combo” is missing from both the ZIP and the pedal."
                                                       << "";
        QTest::newRow("on the pedal already") << QStringList{} << "Parlor Clean"
                                              << ""
                                              << "";
    }
    void preparationMatchesLoosePresetsToTheZipsFiles()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, chosen);
        QFETCH(QString, error);
        QFETCH(QString, taken);
        LiveSession pedal;
        QVERIFY(pedal.start());
        QList<std::pair<QString, QByteArray>> files;
        QByteArray bytes = "A";
        for (const QString &name : names) {
            if (name == QLatin1String("|"))
                bytes = "B";
            else
                files.append({name, bytes});
        }
        const QByteArray text = "root\\app\\amp\\model:{\"value\":\"" + chosen.toUtf8()
                                + "\"}\r\nroot\\app\\output\\pst:{\"value\":\"\"}\r\n";
        const PresetBundle loose = looseOf(text, files);
        QCOMPARE(prepareError(pedal, loose), error);
        if (!error.isEmpty())
            return;
        const PresetBundle prepared = pedal.session->preparePresetBundle(loose);
        QCOMPARE(json::text(prepared.values),
                 QStringLiteral(R"({"root\\app\\amp\\model":"%1"})").arg(chosen.trimmed()));
        QCOMPARE(prepared.files.size(), taken.isEmpty() ? 0 : 1);
        if (!taken.isEmpty())
            QCOMPARE(prepared.files.first(), (BundleFile{taken.toUtf8(), "nam", LibraryKind::amps, "Brass Combo"}));
        QVERIFY(!prepared.archiveFiles && prepared.archivePath.isEmpty());
        QVERIFY(pedal.session->preparePresetBundle(prepared) == prepared);
    }

    void preparationKeepsNativeBundlesToTheirPedal_data()
    {
        QTest::addColumn<QString>("pedalModel");
        QTest::addColumn<QString>("bundleModel");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the former name") << "Quintavellor"
                                         << "Fallow Mere" << true;
        QTest::newRow("spelt otherwise") << "Quintavellor PRO"
                                         << "quintavellor-pro" << true;
        QTest::newRow("the PRO's on the standard model") << "Quintavellor"
                                                         << "Quintavellor PRO" << false;
    }
    void preparationKeepsNativeBundlesToTheirPedal()
    {
        QFETCH(QString, pedalModel);
        QFETCH(QString, bundleModel);
        QFETCH(bool, accepted);
        LiveSession pedal;
        pedal.info.model = pedalModel;
        QVERIFY(pedal.start());
        PresetBundle native = nativeOf(pedal, 0, {}, bundleModel);
        // A number out of its range is the pedal's own business in a native preset.
        native.values["root\\app\\amp\\adv\\bias"] = 4.0;
        native.nativePreset = *native.nativePreset + "write root\\app\\amp\\adv\\bias:{\"value\":4.0}\r\n"
                              + "root\\app\\amp\\sag:{\"value\":1.0}\r\n";
        const QString error = prepareError(pedal, native);
        QCOMPARE(error.isEmpty(), accepted);
        if (!accepted)
            return;
        const PresetBundle prepared = pedal.session->preparePresetBundle(native);
        QVERIFY(prepared.nativePreset->endsWith("write root\\app\\amp\\adv\\bias:{\"value\":4.0}\r\n"));
        QVERIFY(!prepared.nativePreset->contains("sag"));
        QVERIFY(pedal.session->preparePresetBundle(prepared) == prepared);
    }

    void aNativeBundleIsInstalledIntoTheChosenSlot_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("name");
        QTest::newRow("an empty slot") << 3 << "Stage Crunch";
        QTest::newRow("an occupied slot") << 5 << "Stage Crunch";
        QTest::newRow("a slot of the same name") << 5 << "Blues Edge";
    }
    void aNativeBundleIsInstalledIntoTheChosenSlot()
    {
        QFETCH(int, slot);
        QFETCH(QString, name);
        LiveSession pedal;
        QVERIFY(pedal.start());
        const QByteArray model = newAmpModel(pedal);
        PresetBundle native = nativeOf(pedal, 0, {{model, "nam", "Brass Combo", kAmps}});
        native.nativePreset->replace("Marrow 1968", "Brass Combo");
        native.values[json::toStd(kAmpModel)] = "Brass Combo";
        const QString slotName = pedal.engine->tree().listSlots(kPresets)[slot].name;
        const auto installed = pedal.drive(
            pedal.session->importPresetBundle(native, PresetDestination{name, slotName, slot, "Clean Sparkle"}), 50,
            4000);
        QVERIFY2(installed.ok(), qPrintable(installed.errorText()));
        QCOMPARE(pedal.engine->tree().listSlots(kPresets)[slot].name, name);
        QCOMPARE(pedal.pedalValue(QStringLiteral("root\\app\\preset")), '"' + name.toUtf8() + '"');
        QCOMPARE(pedal.pedalValue(kAmpModel), QByteArray("\"Brass Combo\""));
        QCOMPARE(pedal.session->presetSlots()[slot], name);
        QVERIFY(!pedal.session->modified());
        QVERIFY(!pedal.session->exclusiveBusy);
    }

    void anInstallInterruptedAtAnyStepLeavesThePedalAsItWas_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("fault"); // with %1 for the number of chunks the backup copy reads
        QTest::addColumn<QString>("error");
        for (int slot : {3, 5}) {
            const QByteArray where = slot == 3 ? "empty slot, " : "occupied slot, ";
            const QString writes = QStringLiteral(R"(refuse,skip=%2,prefix=dwrite root\presets:{"index":%1)").arg(slot);
            QTest::newRow(where + "name header refused")
                << slot << writes.arg(0) << "The pedal did not confirm chunk 0.";
            QTest::newRow(where + "data refused") << slot << writes.arg(2) << "The pedal did not confirm chunk 2.";
            QTest::newRow(where + "commit refused") << slot << writes.arg(5) << "The pedal did not confirm chunk -1.";
            QTest::newRow(where + "read-back damaged")
                << slot
                << QStringLiteral(R"(corrupt,bytes=4,offset=60,skip=%1,prefix=dread root\presets:{"index":)")
                       + QString::number(slot)
                << "The pedal did not confirm the saved file.";
            QTest::newRow(where + "preset not loaded")
                << slot << QStringLiteral(R"(refuse,prefix=write root\app\preset)") << "*";
            QTest::newRow(where + "a value not taken") << slot << QString() << "*";
        }
    }
    void anInstallInterruptedAtAnyStepLeavesThePedalAsItWas()
    {
        QFETCH(int, slot);
        QFETCH(QString, fault);
        QFETCH(QString, error);
        LiveSession pedal;
        QVERIFY(pedal.start());
        // An unsaved edit of the loaded preset, which the roll-back must keep.
        pedal.session->setNode(kAmpGain, 0.8);
        pedal.advance(100);
        QVERIFY(pedal.session->modified());
        const Json edits = pedal.session->_editValues();
        const QByteArray before = pedalHolds(*pedal.engine);

        PresetBundle native = nativeOf(pedal, 0);
        if (fault.isEmpty()) {
            // The pedal keeps its model when a preset switched on selects none.
            native.values[json::toStd(kAmpModel)] = "";
            native.nativePreset->replace("\"Marrow 1968\"", "\"\"");
        } else {
            // The backup copy of an occupied slot is read chunk by chunk up to its first empty one.
            const qsizetype held = pedal.engine->tree().listSlots(kPresets)[slot].data.size();
            const qsizetype backupReads = held == 0 ? 0 : held / 4096 + (held % 4096 ? 2 : 1);
            pedal.engine->addFault(
                pedalsim::Fault::parse(fault.contains(QLatin1String("%1")) ? fault.arg(backupReads) : fault));
        }
        const QString slotName = pedal.engine->tree().listSlots(kPresets)[slot].name;
        const auto installed =
            pedal.drive(pedal.session->importPresetBundle(
                            native, PresetDestination{"Stage Crunch", slotName, slot, "Clean Sparkle"}),
                        50, 4000);
        QVERIFY(!installed.ok() && !installed.timedOut);
        if (error != QLatin1String("*"))
            QCOMPARE(installed.errorText(), error);
        pedal.engine->clearFaults();
        QCOMPARE(pedalHolds(*pedal.engine), before);
        QVERIFY(json::sameText(pedal.session->_editValues(), edits));
        QCOMPARE(pedal.session->presetSlots()[slot], slotName);
        QVERIFY(!pedal.session->failed && !pedal.session->exclusiveBusy);
    }

    void anInstallWhoseLinkGoesReportsTheRestoreIncomplete()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        pedal.engine->addFault(
            pedalsim::Fault::parse(QStringLiteral(R"(close,bytes=3,skip=2,prefix=dwrite root\presets:{"index":3)")));
        const auto installed =
            pedal.drive(pedal.session->importPresetBundle(nativeOf(pedal, 0),
                                                          PresetDestination{"Stage Crunch", "", 3, "Clean Sparkle"}),
                        50, 4000);
        QCOMPARE(installed.errorText(), QStringLiteral("Restore incomplete. Check the pedal before continuing."));
        QVERIFY(pedal.session->failed);
    }

    void aDestinationThatChangedIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("slotName");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("error");
        QTest::newRow("the slot's name changed") << "Stage Crunch"
                                                 << "Crunch"
                                                 << "Clean Sparkle" << kChanged;
        QTest::newRow("another preset loaded") << "Stage Crunch"
                                               << ""
                                               << "Crunch" << kChanged;
        QTest::newRow("a bad name")
            << "Stage/Crunch"
            << ""
            << "Clean Sparkle"
            << "Special characters are not allowed: /. Use letters, numbers, spaces and - _ . ( ) + #";
        QTest::newRow("a name held by another slot") << "Lead Boost"
                                                     << ""
                                                     << "Clean Sparkle"
                                                     << "A preset with this name already exists.";
    }
    void aDestinationThatChangedIsRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, slotName);
        QFETCH(QString, loaded);
        QFETCH(QString, error);
        LiveSession pedal;
        QVERIFY(pedal.start());
        const QByteArray before = pedalHolds(*pedal.engine);
        pedal.mark();
        const auto installed = pedal.drive(
            pedal.session->importPresetBundle(nativeOf(pedal, 0), PresetDestination{name, slotName, 3, loaded}), 50,
            400);
        QCOMPARE(installed.errorText(), error);
        QVERIFY(changesSent(pedal).isEmpty());
        QCOMPARE(pedalHolds(*pedal.engine), before);
    }
};

QTEST_GUILESS_MAIN(TestQuintavellorBundle)
#include "tst_quintavellor_bundle.moc"
