#include "services/backup_format.h"
#include "services/errors.h"

#include <QTest>
#include <QtEndian>

using namespace pedal_content;

namespace {

const QByteArray kSettings = R"({"format":"brevado-backup","version":2,"created":"2026-03-05T14:07:00.000",
"pedal":{"model":"Quintavellor PRO","name":"Stage left","firmware":"2.5.3"},"settings":{"root\\settings\\input\\gain":3.0},
"lists":{}})";

QByteArray backupZip(const QList<std::pair<QString, QByteArray>> &files, const QByteArray &settings = kSettings)
{
    ZipEntries entries;
    entries.insert(kBackupSettings, settings);
    for (const auto &[name, data] : files)
        entries.insert(name, data);
    return zipStore(entries);
}

// Stored entries as the lenient reader walks them: local headers only, as many as wanted (the
// ZIP writer stops at 65,535). The reader checks no CRC.
QByteArray walkedEntries(const QList<std::pair<QString, QByteArray>> &files)
{
    QByteArray out;
    for (const auto &[name, data] : files) {
        const QByteArray utf8 = name.toUtf8();
        QByteArray header(30, '\0');
        qToLittleEndian<quint32>(0x04034b50, header.data());
        qToLittleEndian<quint16>(20, header.data() + 4);
        qToLittleEndian<quint32>(quint32(data.size()), header.data() + 18);
        qToLittleEndian<quint32>(quint32(data.size()), header.data() + 22);
        qToLittleEndian<quint16>(quint16(utf8.size()), header.data() + 26);
        out += header + utf8 + data;
    }
    return out;
}

// A value nested `levels` deep: {"a":{"a":…1…}}.
QByteArray nested(int levels)
{
    return QByteArray(R"({"a":)").repeated(levels) + "1" + QByteArray("}").repeated(levels);
}

QString readError(const QByteArray &bytes)
{
    try {
        readBackup(bytes);
    } catch (const FormatError &error) {
        return error.message();
    }
    return {};
}

} // namespace

class TestBackupFormat : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void slotFilesAreNamedByFolderSlotAndCleanedName_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("path");
        const auto row = [](const char *tag, LibraryKind kind, int slot, const QString &name, const QString &extension,
                            const QString &path) {
            QTest::newRow(tag) << int(kind) << slot << name << extension << path;
        };
        row("first preset", LibraryKind::presets, 0, "Clean", "pst", "presets/01 - Clean.pst");
        row("slot 9", LibraryKind::presets, 9, "Crunch", "pst", "presets/10 - Crunch.pst");
        row("slot 99", LibraryKind::presets, 99, "Lead", "pst", "presets/100 - Lead.pst");
        row("parametric amp", LibraryKind::parametricAmps, 3, "Marrow Param", "pnam",
            "parametric-amps/Marrow Param.pnam");
        row("a packed file that did not unpack", LibraryKind::parametricDrives, 0, "Half", "pnam.gz",
            "parametric-drives/Half.pnam.gz");
        row("colon and slash", LibraryKind::amps, 0, "AC30: top/boost", "nam", "amps/AC30_ top_boost.nam");
        row("every special character", LibraryKind::irs, 0, "<a>:\"b\"/\\|?*", "wav", "irs/_a___b______.wav");
        row("traversal", LibraryKind::zramps, 0, "../../etc/passwd", "zramp", "zramps/.._.._etc_passwd.zramp");
        row("control characters", LibraryKind::drives, 0, "a\nb\x01\x7f", "nam", "drives/a_b__.nam");
        row("blanks around", LibraryKind::drives, 0, "  Goldfinch  ", "nam", "drives/Goldfinch.nam");
        row("nothing left", LibraryKind::drives, 0, "   ", "nam", "drives/_.nam");
        row("an extension from a hostile item type", LibraryKind::amps, 0, "Model", "../../x", "amps/Model..._.._x");
        row("an extension with a folder", LibraryKind::amps, 0, "Model", "nam/evil", "amps/Model.nam_evil");
    }
    void slotFilesAreNamedByFolderSlotAndCleanedName()
    {
        QFETCH(int, kind);
        QFETCH(int, slot);
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QFETCH(QString, path);
        const QString made = backupEntryPath(LibraryKind(kind), slot, name, extension, ZipEntries());
        QCOMPARE(made, path);
        QCOMPARE(made.count(QLatin1Char('/')), 1);
        QVERIFY(!made.contains(QLatin1Char('\\')));
    }

    void takenPathsGetANumber()
    {
        ZipEntries taken;
        for (const char *expected : {"amps/A_B.nam", "amps/A_B (2).nam", "amps/A_B (3).nam"}) {
            const QString path = backupEntryPath(LibraryKind::amps, 0, QStringLiteral("A:B"), "nam", taken);
            QCOMPARE(path, QString::fromLatin1(expected));
            taken.insert(path, "x");
        }
    }

    void settingsJsonHoldsTheIdentitySettingsAndListsInOrder()
    {
        BackupSettings settings;
        settings.settings["root\\settings\\input\\gain"] = 3.0;
        settings.settings["root\\app\\preset"] = "Clean";
        settings.lists["root\\presets"] = Json::array({"Clean", ""});
        const QDateTime created(QDate(2026, 3, 5), QTime(14, 7, 9, 42));
        const QByteArray text = backupSettingsText(created, QStringLiteral("Quintavellor PRO"),
                                                   QStringLiteral("Stage left"), "2.5.3", settings);
        const Json document = Json::parse(text.toStdString());
        QStringList keys;
        for (const auto &[key, value] : document.items())
            keys << QString::fromStdString(key);
        QCOMPARE(keys, (QStringList{"format", "version", "created", "pedal", "settings", "lists"}));
        QVERIFY(document["created"] == Json("2026-03-05T14:07:09.042"));
        QCOMPARE(json::text(document["pedal"]),
                 QStringLiteral(R"({"model":"Quintavellor PRO","name":"Stage left","firmware":"2.5.3"})"));
        QCOMPARE(json::text(document["settings"]),
                 QStringLiteral(R"({"root\\settings\\input\\gain":3.0,"root\\app\\preset":"Clean"})"));
        QVERIFY(text.contains("\n \"format\": \"brevado-backup\""));
        QVERIFY(document["version"] == Json(2));
    }

    void aBackupZipOffersItsPresetsBySlot()
    {
        const QByteArray values = "root\\app\\amp\\gain:{\"value\":5.0}\r\n";
        const Json backup = readBackup(backupZip({{"presets/07 - Clean.pst", values},
                                                  {"presets/Lead.pst", values},
                                                  {"presets/02 - No values.pst", "garbage\r\n"},
                                                  {"presets/03 - Crunch - dry.pst", values},
                                                  {"amps/Marrow.nam", "model"},
                                                  {"presets/notes.txt", values}}));
        QVERIFY(backup["format"] == Json("brevado-backup"));
        QCOMPARE(json::text(backup["presets"]),
                 QStringLiteral(R"([{"slot":0,"name":"Lead","values":{"root\\app\\amp\\gain":5.0}},)"
                                R"({"slot":2,"name":"Crunch - dry","values":{"root\\app\\amp\\gain":5.0}},)"
                                R"({"slot":6,"name":"Clean","values":{"root\\app\\amp\\gain":5.0}}])"));
    }

    void aPresetNestedTooDeepIsSkipped()
    {
        const QByteArray values = "root\\app\\amp\\gain:{\"value\":5.0}\r\n";
        const Json backup =
            readBackup(backupZip({{"presets/01 - Deep.pst", "root\\app\\amp\\gain:{\"value\":" + nested(100'000) + "}"},
                                  {"presets/02 - Deeper.pst", values + "root\\app\\x:" + nested(10'000) + "\r\n"},
                                  {"presets/03 - Clean.pst", values}}));
        QCOMPARE(json::text(backup["presets"]),
                 QStringLiteral(R"([{"slot":1,"name":"Deeper","values":{"root\\app\\amp\\gain":5.0}},)"
                                R"({"slot":2,"name":"Clean","values":{"root\\app\\amp\\gain":5.0}}])"));
    }

    void whatNoPedalHoldsIsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error"); // empty: read
        const QByteArray values = "root\\app\\amp\\gain:{\"value\":5.0}\r\n";
        const auto presets = [&values](int count) {
            QList<std::pair<QString, QByteArray>> files;
            for (int i = 1; i <= count; ++i)
                files.append({QStringLiteral("presets/%1 - P.pst").arg(i), values});
            return files;
        };
        QTest::newRow("as many presets as slots") << backupZip(presets(maxBackupPresets)) << QString();
        QTest::newRow("one preset more") << backupZip(presets(maxBackupPresets + 1))
                                         << "The backup holds 257 presets; a pedal has at most 256 preset slots.";
        QTest::newRow("200,000 presets") << walkedEntries(QList{std::pair{kBackupSettings, kSettings}}
                                                          + presets(200'000))
                                         << "The backup holds 200000 presets; a pedal has at most 256 preset slots.";
        const QByteArray padded = kSettings + QByteArray(maxBackupSettingsBytes - kSettings.size(), ' ');
        QTest::newRow("settings at the limit") << backupZip({}, padded) << QString();
        QTest::newRow("bare settings at the limit") << padded << QString();
        QTest::newRow("settings one byte over")
            << backupZip({}, padded + ' ') << "settings.json is too large: more than 1 MB.";
        QTest::newRow("bare settings one byte over") << padded + ' ' << "settings.json is too large: more than 1 MB.";
        const QByteArray half = values + QByteArray(maxBackupPresetBytes / 2 - values.size(), '\n');
        QTest::newRow("presets at the limit together")
            << backupZip({{"presets/01 - A.pst", half}, {"presets/02 - B.pst", half}}) << QString();
        QTest::newRow("presets one byte over together")
            << backupZip({{"presets/01 - A.pst", half}, {"presets/02 - B.pst", half + '\n'}})
            << "The presets in this backup are larger than 4 MB in all.";
        QTest::newRow("one preset over them all") << backupZip({{"presets/01 - A.pst", half.repeated(3)}})
                                                  << "The presets in this backup are larger than 4 MB in all.";
    }
    void whatNoPedalHoldsIsRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QCOMPARE(readError(bytes), error);
    }

    void aBareDocumentIsItsSettingsAlone()
    {
        const Json backup = readBackup(kSettings);
        QVERIFY(!backup.contains("presets"));
        QVERIFY(backup["pedal"]["model"] == Json("Quintavellor PRO"));
    }

    void whatIsNoBackupIsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error"); // "*": the decoder's own text
        const QString notBackup = QStringLiteral("not a Brevado backup");
        QTest::newRow("four bytes starting PK are bare JSON") << QByteArray("PK\x03\x04") << "*";
        QTest::newRow("five bytes starting PK are a ZIP") << QByteArray("PK\x03\x04x") << notBackup;
        QByteArray packed = backupZip({});
        packed[8] = 8; // the settings entry marked as deflated
        QTest::newRow("settings not stored") << packed << notBackup;
        QTest::newRow("another format") << QByteArray(R"({"format":"brevado-preset-bundle"})") << notBackup;
        QTest::newRow("not an object") << QByteArray("[]") << notBackup;
        QTest::newRow("malformed UTF-8") << QByteArray("{\"format\":\"\xc3\"}") << "*";
        const QString tooDeep = QStringLiteral("JSON nested deeper than 128 levels");
        for (const int levels : {10'000, 100'000}) {
            const QByteArray settings = R"({"format":"brevado-backup","settings":)" + nested(levels) + "}";
            QTest::addRow("bare settings nested %d levels", levels) << settings << tooDeep;
            QTest::addRow("settings nested %d levels in a ZIP", levels) << backupZip({}, settings) << tooDeep;
        }
        QTest::newRow("a ZIP without settings") << zipStore([] {
            ZipEntries entries;
            entries.insert(QStringLiteral("presets/01 - A.pst"), "root\\app\\x:{\"value\":1}");
            return entries;
        }()) << notBackup;
    }
    void whatIsNoBackupIsRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const QString found = readError(bytes);
        if (error == QLatin1String("*"))
            QVERIFY(!found.isEmpty() && found != QLatin1String("not a Brevado backup"));
        else
            QCOMPARE(found, error);
    }
};

QTEST_GUILESS_MAIN(TestBackupFormat)
#include "tst_backup_format.moc"
