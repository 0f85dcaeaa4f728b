#include "services/errors.h"
#include "services/preset_bundle.h"

#include <QTest>

using namespace pedal_content;

namespace {

const QString kDamaged = QStringLiteral("This ZIP is damaged or unsupported.");
const QString kNoPreset = QStringLiteral("This ZIP does not contain a supported preset.");
const QByteArray kPresetText =
    "root\\app\\amp\\gain:{\"value\":5.0}\r\nroot\\app\\amp\\model:{\"value\":\"Marrow 1968\"}\r\n";

Json manifest()
{
    return Json::parse(R"({"format":"brevado-preset-bundle","version":1,"name":"Clean","model":"Quintavellor PRO",
        "firmware":"2.5.3","values":{"root\\app\\amp\\gain":5.0,"root\\app\\output\\pst\\level":-3.0},
        "files":[{"kind":"amps","name":"Marrow 1968","extension":"nam","entry":"files/0.nam"},
                 {"kind":"irs","name":"4x12 Oak","extension":"wav","entry":"files/1.wav"}]})");
}

QByteArray bundleZip(const Json &described, const QByteArray &manifestBytes = {})
{
    ZipEntries entries;
    entries.insert(QStringLiteral("files/0.nam"), "{\"version\":\"0.5\"}");
    entries.insert(QStringLiteral("files/1.wav"), "RIFF....WAVE");
    entries.insert(kPresetManifest,
                   manifestBytes.isEmpty() ? QByteArray::fromStdString(described.dump()) : manifestBytes);
    return zipStore(entries);
}

// A manifest padded with blanks to exactly `size` bytes.
QByteArray manifestOfSize(qsizetype size)
{
    QByteArray text = QByteArray::fromStdString(manifest().dump());
    return text + QByteArray(size - text.size(), ' ');
}

Json with(Json described, const char *key, const Json &value)
{
    described[key] = value;
    return described;
}

Json withFile(Json described, const std::string &kind, const std::string &name, const std::string &extension,
              const std::string &entry = "files/0.nam")
{
    described["files"].push_back({{"kind", kind}, {"name", name}, {"extension", extension}, {"entry", entry}});
    return described;
}

Json nativeInfo()
{
    return Json::parse(R"({"applicationName":"Quintavellor PRO",
        "preset":{"name":"Stage Lead","extension":"pst","nodePath":"root\\presets","archivePath":"Stage Lead.pst"},
        "dependencies":[{"name":"Marrow 1968","extension":"NAM","nodePath":"root\\\\nam_amp","archivePath":"deps/Marrow 1968.nam"}]})");
}

QByteArray nativeZip(const Json &info)
{
    ZipEntries entries;
    entries.insert(QStringLiteral("bdinfo.json"), QByteArray::fromStdString(info.dump()));
    entries.insert(QStringLiteral("Stage Lead.pst"), kPresetText);
    entries.insert(QStringLiteral("deps/Marrow 1968.nam"), "{\"version\":\"0.5\"}");
    return zipStore(entries);
}

// A stored ZIP of `names`, each holding preset text.
QByteArray looseZip(const QStringList &names, const QByteArray &text = kPresetText)
{
    ZipEntries entries;
    for (const QString &name : names)
        entries.insert(name, text);
    return zipStore(entries);
}

QString readError(const QByteArray &zip)
{
    try {
        readPresetArchive(zip);
    } catch (const FormatError &error) {
        return error.message();
    }
    return {};
}

} // namespace

class TestPresetBundle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aBundleGivesItsValuesAndFilesInManifestOrder()
    {
        const QList<PresetBundle> bundles = readPresetArchive(bundleZip(manifest()));
        QCOMPARE(bundles.size(), 1);
        const PresetBundle &bundle = bundles.first();
        QCOMPARE(bundle.name, QStringLiteral("Clean"));
        QCOMPARE(bundle.model, QStringLiteral("Quintavellor PRO"));
        QCOMPARE(json::text(bundle.values),
                 QStringLiteral(R"({"root\\app\\amp\\gain":5.0,"root\\app\\output\\pst\\level":-3.0})"));
        QCOMPARE(bundle.files.size(), 2);
        QCOMPARE(bundle.files[0], (BundleFile{"{\"version\":\"0.5\"}", "nam", LibraryKind::amps, "Marrow 1968"}));
        QCOMPARE(bundle.files[1].kind, LibraryKind::irs);
        QVERIFY(!bundle.nativePreset && !bundle.nativeRef && !bundle.archiveFiles);
        QVERIFY(bundle.archivePath.isEmpty() && bundle.nativeFiles.isEmpty());
    }

    void manifestsAreReadOnlyWithinTheirLimits_data()
    {
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<QString>("error");
        const QString missing = QStringLiteral("Missing preset manifest");
        const QString invalid = QStringLiteral("Invalid preset bundle");
        const QString badPath = QStringLiteral("Invalid preset path");
        const QString badFile = QStringLiteral("Invalid bundle file");
        const QString notPath = QStringLiteral("Percorso Zarvo non valido");
        Json m = manifest();

        QTest::newRow("manifest of exactly 1 MiB") << bundleZip(m, manifestOfSize(1'048'576)) << "";
        QTest::newRow("one byte more") << bundleZip(m, manifestOfSize(1'048'577)) << missing;
        QTest::newRow("no manifest") << looseZip({"files/0.nam"}) << missing;
        QTest::newRow("not an object") << bundleZip(m, "[1,2]") << invalid;
        QTest::newRow("another format") << bundleZip(with(m, "format", "brevado-backup")) << invalid;
        QTest::newRow("version 2") << bundleZip(with(m, "version", 2)) << invalid;
        QTest::newRow("version as text") << bundleZip(with(m, "version", "1")) << invalid;
        QTest::newRow("values as a list") << bundleZip(with(m, "values", Json::array())) << invalid;
        QTest::newRow("files as an object") << bundleZip(with(m, "files", Json::object())) << invalid;
        Json many = m;
        many["files"] = Json::array();
        for (int i = 0; i < 64; ++i)
            many = withFile(many, "amps", "Model " + std::to_string(i), "nam");
        QTest::newRow("64 files") << bundleZip(many) << "";
        QTest::newRow("65 files") << bundleZip(withFile(many, "amps", "Model 64", "nam")) << invalid;

        const auto withValue = [&m](const char *path) {
            Json changed = m;
            changed["values"][path] = 1.0;
            return bundleZip(changed);
        };
        QTest::newRow("the loaded preset's name") << withValue("root\\app\\preset") << badPath;
        QTest::newRow("the pedal's output") << withValue("root\\app\\output\\vol") << badPath;
        QTest::newRow("the preset's output") << withValue("root\\app\\output\\pst\\tmp") << "";
        QTest::newRow("a setting") << withValue("root\\settings\\input\\gain") << badPath;
        QTest::newRow("the password") << withValue("root\\sys\\pwd") << badPath;
        QTest::newRow("the Wi-Fi password") << withValue("root\\sys\\wifi\\password") << badPath;
        QTest::newRow("a blank in the path") << withValue("root\\app\\amp gain") << notPath;
        QTest::newRow("slashes") << withValue("root/app/amp/gain") << notPath;
        QTest::newRow("a colon") << withValue("root\\app\\amp:gain") << notPath;

        QTest::newRow("63-byte name") << bundleZip(withFile(m, "drives", std::string(63, 'n'), "nam")) << "";
        QTest::newRow("64-byte name") << bundleZip(withFile(m, "drives", std::string(64, 'n'), "nam")) << badFile;
        std::string wide;
        for (int i = 0; i < 21; ++i)
            wide += "\xe2\x82\xac";
        QTest::newRow("21 three-byte characters") << bundleZip(withFile(m, "drives", wide, "nam")) << "";
        QTest::newRow("empty name") << bundleZip(withFile(m, "drives", "", "nam")) << badFile;
        QTest::newRow("slash in the name") << bundleZip(withFile(m, "drives", "../../evil", "nam")) << badFile;
        QTest::newRow("backslash in the name") << bundleZip(withFile(m, "drives", "a\\b", "nam")) << badFile;
        QTest::newRow("control character") << bundleZip(withFile(m, "drives", "a\x01", "nam")) << badFile;
        QTest::newRow("same name twice in a kind") << bundleZip(withFile(m, "amps", "Marrow 1968", "nam")) << badFile;
        QTest::newRow("same name in two kinds") << bundleZip(withFile(m, "drives", "Marrow 1968", "nam")) << "";
        QTest::newRow("kind presets") << bundleZip(withFile(m, "presets", "X", "nam")) << badFile;
        QTest::newRow("kind in capitals") << bundleZip(withFile(m, "Amps", "X", "nam")) << badFile;
        QTest::newRow("extension in capitals") << bundleZip(withFile(m, "amps", "X", "NAM")) << badFile;
        QTest::newRow("extension bin") << bundleZip(withFile(m, "amps", "X", "bin")) << badFile;
        QTest::newRow("extension exe") << bundleZip(withFile(m, "amps", "X", "exe")) << badFile;
        QTest::newRow("entry not in the ZIP")
            << bundleZip(withFile(m, "amps", "X", "nam", "../files/0.nam")) << badFile;
        Json partial = m;
        partial["files"].push_back({{"kind", "amps"}, {"name", "X"}, {"entry", "files/0.nam"}});
        QTest::newRow("a key missing") << bundleZip(partial) << badFile;
        Json numbered = m;
        numbered["files"][0]["name"] = 7;
        QTest::newRow("a number as name") << bundleZip(numbered) << badFile;
        Json notObject = m;
        notObject["files"].push_back("files/0.nam");
        QTest::newRow("a file as text") << bundleZip(notObject) << badFile;
    }
    void manifestsAreReadOnlyWithinTheirLimits()
    {
        QFETCH(QByteArray, zip);
        QFETCH(QString, error);
        QString found;
        try {
            PresetBundle::_fromEntries(unzipStoreChecked(zip));
        } catch (const FormatError &failure) {
            found = failure.message();
        }
        QCOMPARE(found, error);
    }

    void damagedManifestTextFailsWithTheDecodersError_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("malformed UTF-8") << QByteArray("{\"format\":\"\xff\"}");
        QTest::newRow("broken JSON") << QByteArray("{\"format\":");
    }
    void damagedManifestTextFailsWithTheDecodersError()
    {
        QFETCH(QByteArray, text);
        const QString error = readError(bundleZip(manifest(), text));
        QVERIFY(!error.isEmpty());
        QVERIFY(error != QStringLiteral("Invalid preset bundle"));
    }

    void aBundleWithoutANameIsCalledPreset_data()
    {
        QTest::addColumn<QByteArray>("name"); // JSON text; empty when missing
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing") << QByteArray() << "Preset";
        QTest::newRow("null") << QByteArray("null") << "Preset";
        QTest::newRow("a number") << QByteArray("12") << "12";
    }
    void aBundleWithoutANameIsCalledPreset()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, expected);
        Json m = manifest();
        m.erase("model");
        m.erase("name");
        if (!name.isEmpty())
            m["name"] = Json::parse(name.toStdString());
        const PresetBundle bundle = readPresetArchive(bundleZip(m)).first();
        QCOMPARE(bundle.name, expected);
        QCOMPARE(bundle.model, QString());
    }

    void hostileArchivesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<QString>("error");
        QTest::newRow("not a ZIP") << QByteArray("plain text, no archive") << kDamaged;
        QTest::newRow("parent folder") << looseZip({"../evil.pst"}) << kDamaged;
        QTest::newRow("deeper parent folder") << looseZip({"presets/../../evil.pst"}) << kDamaged;
        QTest::newRow("absolute path") << looseZip({"/etc/evil.pst"}) << kDamaged;
        QTest::newRow("backslash") << looseZip({"..\\evil.pst"}) << kDamaged;
        QTest::newRow("drive letter") << looseZip({"C:evil.pst"}) << kDamaged;
        QByteArray twice = looseZip({"a.pst", "b.pst"});
        twice.replace("b.pst", "a.pst");
        QTest::newRow("duplicate entries") << twice << kDamaged;
        QTest::newRow("only other files") << looseZip({"readme.txt", "Marrow.nam"}) << kNoPreset;
        QTest::newRow("only a Mac folder") << looseZip({"__MACOSX/x.pst"}) << kNoPreset;
        QTest::newRow("only hidden files") << looseZip({".cache/x.pst", "tones/.x.pst"}) << kNoPreset;
        QTest::newRow("a secret in a preset")
            << looseZip({"x.pst"}, "root\\app\\amp\\gain:{\"value\":5.0}\r\nroot\\app\\amp\\key:{\"value\":\"k\"}\r\n")
            << "The preset contains unsupported settings.";
        QTest::newRow("a setting in a preset") << looseZip({"x.pst"}, "root\\settings\\input\\gain:{\"value\":5.0}\r\n")
                                               << "The preset contains unsupported settings.";
        QTest::newRow("a traversing value path")
            << looseZip({"x.pst"}, "root\\app\\..\\..\\sys\\pwd:{\"value\":\"\"}\r\n")
            << "The preset contains unsupported settings.";
        QTest::newRow("an oversized native manifest") << zipStore([] {
            ZipEntries entries;
            entries.insert(QStringLiteral("bdinfo.json"), QByteArray(1'048'577, ' '));
            entries.insert(QStringLiteral("x.pst"), kPresetText);
            return entries;
        }()) << kDamaged;
        for (const int levels : {10'000, 100'000}) {
            const QByteArray deep = QByteArray("[").repeated(levels) + QByteArray("]").repeated(levels);
            QTest::addRow("a native manifest nested %d levels", levels) << zipStore([&deep] {
                ZipEntries entries;
                entries.insert(QStringLiteral("bdinfo.json"), R"({"preset":)" + deep + "}");
                entries.insert(QStringLiteral("x.pst"), kPresetText);
                return entries;
            }()) << kDamaged;
            QTest::addRow("a bundle manifest nested %d levels", levels)
                << bundleZip(manifest(), R"({"format":"brevado-preset-bundle","values":)" + deep + "}")
                << "JSON nested deeper than 128 levels";
            QTest::addRow("a preset value nested %d levels", levels)
                << looseZip({"x.pst"}, kPresetText + "root\\app\\amp\\bass:{\"value\":" + deep + "}\r\n") << kDamaged;
        }
        QStringList presets;
        for (int i = 0; i < 257; ++i)
            presets << QStringLiteral("p%1.pst").arg(i, 3, 10, QLatin1Char('0'));
        QTest::newRow("257 presets") << looseZip(presets) << kNoPreset;
    }
    void hostileArchivesAreRefused()
    {
        QFETCH(QByteArray, zip);
        QFETCH(QString, error);
        QCOMPARE(readError(zip), error);
    }

    void loosePresetsComeInPathOrderWithTheirLibraryFiles()
    {
        QStringList names;
        for (int i = 0; i < 254; ++i)
            names << QStringLiteral("bank/p%1.pst").arg(i, 3, 10, QLatin1Char('0'));
        names << QStringLiteral("lower.pst") << QStringLiteral("Tones/My Tone .PST");
        ZipEntries entries = unzipStore(looseZip(names));
        entries.insert(QStringLiteral("amps/Marrow 1968.nam"), "model");
        entries.insert(QStringLiteral("cab.WAV"), "ir");
        entries.insert(QStringLiteral("notes.txt"), "notes");
        entries.insert(QStringLiteral("__MACOSX/amps/._Marrow 1968.nam"), "resource fork");
        const QList<PresetBundle> bundles = readPresetArchive(zipStore(entries));
        QCOMPARE(bundles.size(), 256);
        // Capitals sort before small letters.
        QCOMPARE(bundles[0].archivePath, QStringLiteral("Tones/My Tone .PST"));
        QCOMPARE(bundles[0].name, QStringLiteral("My Tone"));
        QCOMPARE(bundles[1].archivePath, QStringLiteral("bank/p000.pst"));
        QCOMPARE(bundles[255].name, QStringLiteral("lower"));
        QCOMPARE(bundles[0].archiveFiles->names(), (QStringList{"amps/Marrow 1968.nam", "cab.WAV"}));
        QCOMPARE(bundles[0].archiveFiles.get(), bundles[255].archiveFiles.get());
        QCOMPARE(json::text(bundles[0].values),
                 QStringLiteral(R"({"root\\app\\amp\\gain":5.0,"root\\app\\amp\\model":"Marrow 1968"})"));
        QCOMPARE(bundles[0].model, QString());
        QVERIFY(bundles[0].files.isEmpty() && !bundles[0].nativePreset);
    }

    void aManifestInAFolderIsNoManifest()
    {
        ZipEntries entries = unzipStore(bundleZip(manifest()));
        entries.insert(QStringLiteral("x/preset.json"), entries.value(kPresetManifest));
        ZipEntries moved;
        for (const ZipEntries::Entry &entry : entries)
            if (entry.name != kPresetManifest)
                moved.insert(entry.name, entry.data);
        QCOMPARE(readError(zipStore(moved)), kNoPreset);
        moved.insert(QStringLiteral("x/Lead.pst"), kPresetText);
        QCOMPARE(readPresetArchive(zipStore(moved)).first().name, QStringLiteral("Lead"));
    }

    void aNativeBundleGivesItsPresetFileAndDependencies()
    {
        ZipEntries entries = unzipStore(nativeZip(nativeInfo()));
        // The native description wins over a manifest beside it.
        entries.insert(kPresetManifest, QByteArray::fromStdString(manifest().dump()));
        const PresetBundle bundle = readPresetArchive(zipStore(entries)).first();
        QCOMPARE(bundle.name, QStringLiteral("Stage Lead"));
        QCOMPARE(bundle.model, QStringLiteral("Quintavellor PRO"));
        QCOMPARE(bundle.nativePreset, std::optional(kPresetText));
        QCOMPARE(bundle.nativeRef, std::optional(QStringLiteral("root\\presets")));
        QCOMPARE(bundle.archivePath, QStringLiteral("Stage Lead.pst"));
        QVERIFY(bundle.archiveFiles && bundle.archiveFiles->isEmpty());
        QCOMPARE(bundle.nativeFiles,
                 (QList<NativeFile>{{"{\"version\":\"0.5\"}", "nam", "Marrow 1968", "root\\nam_amp"}}));
        QCOMPARE(bundle.values.size(), size_t(2));
        QVERIFY(bundle.files.isEmpty());
    }

    void nativeDescriptionsAreChecked_data()
    {
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<QString>("error");
        const auto changed = [](const std::function<void(Json &)> &edit) {
            Json info = nativeInfo();
            edit(info);
            return nativeZip(info);
        };
        QTest::newRow("no model") << changed([](Json &i) { i.erase("applicationName"); }) << kDamaged;
        QTest::newRow("dependencies not a list")
            << changed([](Json &i) { i["dependencies"] = Json::object(); }) << kDamaged;
        QTest::newRow("65 dependencies") << changed([](Json &i) {
            for (int n = 0; n < 64; ++n) {
                Json copy = i["dependencies"][0];
                copy["name"] = "Copy " + std::to_string(n);
                i["dependencies"].push_back(copy);
            }
        }) << kDamaged;
        QTest::newRow("three segments") << changed([](Json &i) { i["preset"]["nodePath"] = "root\\app\\presets"; })
                                        << kDamaged;
        QTest::newRow("not a tree path") << changed([](Json &i) { i["preset"]["nodePath"] = "root\\my presets"; })
                                         << "Percorso Zarvo non valido";
        QTest::newRow("traversing archive path")
            << changed([](Json &i) { i["preset"]["archivePath"] = "../Stage Lead.pst"; }) << kDamaged;
        QTest::newRow("archive path of another extension")
            << changed([](Json &i) { i["dependencies"][0]["extension"] = "wav"; }) << kDamaged;
        QTest::newRow("preset of another extension")
            << changed([](Json &i) { i["preset"]["extension"] = "nam"; }) << kDamaged;
        QTest::newRow("dependency of a wrong extension") << changed([](Json &i) {
            i["dependencies"][0]["extension"] = "exe";
            i["dependencies"][0]["archivePath"] = "Stage Lead.pst.exe";
        }) << kDamaged;
        QTest::newRow("name with a blank after it")
            << changed([](Json &i) { i["preset"]["name"] = "Stage Lead "; }) << kDamaged;
        QTest::newRow("name with a slash")
            << changed([](Json &i) { i["dependencies"][0]["name"] = "../x"; }) << kDamaged;
        QTest::newRow("the same dependency twice") << changed([](Json &i) {
            Json copy = i["dependencies"][0];
            copy["nodePath"] = "root\\nam_amp";
            i["dependencies"].push_back(copy);
        }) << kDamaged;
        QTest::newRow("a number as name") << changed([](Json &i) { i["preset"]["name"] = 3; }) << kDamaged;
        QTest::newRow("bdinfo not JSON") << [] {
            ZipEntries entries = unzipStore(nativeZip(nativeInfo()));
            entries.insert(QStringLiteral("bdinfo.json"), "{");
            return zipStore(entries);
        }() << kDamaged;
    }
    void nativeDescriptionsAreChecked()
    {
        QFETCH(QByteArray, zip);
        QFETCH(QString, error);
        QCOMPARE(readError(zip), error);
    }
};

QTEST_GUILESS_MAIN(TestPresetBundle)
#include "tst_preset_bundle.moc"
