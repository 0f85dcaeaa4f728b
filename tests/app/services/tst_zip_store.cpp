/*
 * Checks the ZIP code in both directions. Output of zipStore is read back by the strict reader
 * unzipStoreChecked, by the lenient reader unzipStore and by outside tools; the readers are also
 * fed archives from the zip tool and from a small builder defined here. build() lays out local
 * records, directory and end record and remembers where each header landed, so edited() can
 * overwrite single fields of an otherwise correct archive. failure() turns the strict reader's
 * outcome into a string, which lets table-driven tests compare refusals as plain text.
 */
#include "external_tool.h"
#include "raw_deflate.h"
#include "services/errors.h"
#include "services/zip_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <functional>
#include <optional>
#include <zlib.h>

namespace {

// Hand-made archives for the checks the writer can never produce.

quint32 crcOf(const QByteArray &data)
{
    // The running CRC starts at 0, so empty content gives 0. The cast to zlib's uInt holds for the
    // sizes used here, at most 64 MiB in one part.
    return quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

void put16(QByteArray &bytes, qint64 at, quint16 value)
{
    // Overwrites in place and does not grow the array, so the two bytes from `at` on must already
    // exist. data() detaches first, so another QByteArray sharing the buffer keeps its old
    // content.
    qToLittleEndian<quint16>(value, bytes.data() + at);
}

void put32(QByteArray &bytes, qint64 at, quint32 value)
{
    qToLittleEndian<quint32>(value, bytes.data() + at);
}

QByteArray le16(quint16 value)
{
    // Created at its final size because put16 does not extend the array. The value 0x0102 becomes
    // the bytes 02 01.
    QByteArray out(2, '\0');
    put16(out, 0, value);
    return out;
}

QByteArray le32(quint32 value)
{
    QByteArray out(4, '\0');
    put32(out, 0, value);
    return out;
}

// The tests fill a Part by position: {"a", "1", false, true, false} is stored, with a descriptor,
// without the descriptor's signature. A new field belongs at the end, or those lists change their
// meaning.
struct Part
{
    QByteArray name;
    QByteArray content;
    bool deflated = false;
    bool descriptor = false; // sizes and CRC in a data descriptor after the data
    bool descriptorSignature = true; // the descriptor's optional signature
    // Written unchanged into the directory record. The symbolic link row puts a Unix file mode
    // into the upper 16 bits.
    quint32 external = 0;
    // build() still takes the CRC and the uncompressed size from `content`, so other bytes here
    // give headers that describe one thing and data that is another.
    std::optional<QByteArray> stored; // the bytes stored, when not the encoded content
};

// Field positions, so that tests can make one field lie.
struct Archive
{
    QByteArray bytes;
    // Offsets from the start of `bytes`, in the order of the parts. They hold while an edit only
    // overwrites; inserting or removing bytes would leave them pointing at the wrong place.
    QList<qint64> local;
    QList<qint64> central;
    qint64 end = 0;
};

QByteArray header(quint32 signature, quint16 flags, quint16 method, quint32 crc, quint32 compressed,
                  quint32 uncompressed, const QByteArray &name)
{
    // Gives 30 bytes: flags at 6, method at 8, CRC at 14, compressed size at 18, uncompressed size
    // at 22, name length at 26 and a zero extra-field length at 28. The edits of local headers
    // below use these offsets, so the order here and the numbers there must change together. The
    // name itself is left to the caller.
    return le32(signature) + le16(20) + le16(flags) + le16(method) + le16(0) + le16(0) + le32(crc) + le32(compressed)
           + le32(uncompressed) + le16(quint16(name.size())) + le16(0);
}

Archive build(const QList<Part> &parts, const QByteArray &comment = {})
{
    Archive archive;
    QByteArray directory;
    QList<qint64> centralOffsets;
    for (const Part &part : parts) {
        const QByteArray stored = part.stored.value_or(part.deflated ? rawDeflate(part.content) : part.content);
        // 0x0800 marks the name as UTF-8 and 0x0008 announces a data descriptor. Both headers of a
        // part get the same value, since the strict reader refuses a local header whose flags
        // differ from the directory's.
        const quint16 flags = quint16(0x0800 | (part.descriptor ? 0x0008 : 0));
        const quint16 method = part.deflated ? 8 : 0;
        const quint32 crc = crcOf(part.content);
        const quint32 compressed = quint32(stored.size());
        const quint32 uncompressed = quint32(part.content.size());
        const qint64 localAt = archive.bytes.size();
        archive.local.append(localAt);
        // With a descriptor the local header carries zeros for CRC and sizes; the real values
        // follow the data and also stand in the directory. A reader that trusted the local header
        // would see an empty entry.
        if (part.descriptor)
            archive.bytes += header(0x04034B50, flags, method, 0, 0, 0, part.name);
        else
            archive.bytes += header(0x04034B50, flags, method, crc, compressed, uncompressed, part.name);
        archive.bytes += part.name + stored;
        if (part.descriptor)
            archive.bytes += (part.descriptorSignature ? le32(0x08074B50) : QByteArray()) + le32(crc) + le32(compressed)
                             + le32(uncompressed);
        // Relative to the directory, because its own start is not known until the last local
        // record is written. The loop further down adds that start.
        centralOffsets.append(directory.size());
        // The central header: version made by, then the local header's fields from "needed" on.
        directory += le32(0x02014B50) + le16(20)
                     + header(0, flags, method, crc, compressed, uncompressed, part.name).mid(4) + le16(0) + le16(0)
                     + le16(0) + le32(part.external) + le32(quint32(localAt)) + part.name;
    }
    // For one stored part "a" holding "data" the local record takes 30 + 1 + 4 = 35 bytes, so the
    // directory starts at 35. Its single record takes 46 + 1 bytes, which puts the end record at
    // 82. Several rows below rely on this arithmetic.
    const qint64 directoryAt = archive.bytes.size();
    // Seen from such an offset, flags are at 8, method at 10, CRC at 16, compressed size at 20,
    // uncompressed size at 24, starting disk at 34, attributes at 38 and the local record's offset
    // at 42. Up to the sizes that is two more than in the local header, for the extra version
    // field.
    for (qint64 offset : centralOffsets)
        archive.central.append(directoryAt + offset);
    archive.bytes += directory;
    archive.end = archive.bytes.size();
    // The fixed part is 22 bytes: disk numbers at 4 and 6, the two entry counts at 8 and 10,
    // directory size at 12, directory offset at 16 and comment length at 20.
    archive.bytes += le32(0x06054B50) + le16(0) + le16(0) + le16(quint16(parts.size())) + le16(quint16(parts.size()))
                     + le32(quint32(directory.size())) + le32(quint32(directoryAt)) + le16(quint16(comment.size()))
                     + comment;
    return archive;
}

Archive one(const QByteArray &name, const QByteArray &content = "data", bool deflated = false)
{
    return build({Part{name, content, deflated}});
}

// One archive changed by `edit`.
QByteArray edited(Archive archive, const std::function<void(Archive &)> &edit)
{
    // The archive came in by value, so the edit works on a private copy and the same source can
    // serve several rows.
    edit(archive);
    return archive.bytes;
}

ZipEntries entries(std::initializer_list<std::pair<const char *, QByteArray>> list)
{
    ZipEntries result;
    for (const auto &[name, data] : list)
        result.insert(QString::fromUtf8(name), data);
    return result;
}

QString failure(const QByteArray &bytes)
{
    // Only FormatError becomes text. Any other exception leaves this function and makes the test
    // fail, so a wrong exception type cannot pass as a refusal. The marker for success differs
    // from the messages the tests expect.
    try {
        unzipStoreChecked(bytes);
    } catch (const FormatError &e) {
        return e.message();
    }
    return QStringLiteral("<accepted>");
}

// Many different checks share this one message, so a row expecting it shows that the archive was
// refused but not by which check. An edit should therefore break one rule and keep the rest of the
// archive consistent.
const QString damaged = QStringLiteral("Damaged or unsupported ZIP");

} // namespace

// Lets ZipEntries travel as a test data column, from addColumn to QFETCH in the round trip test.
Q_DECLARE_METATYPE(ZipEntries)

class TestZipStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(m_dir.path()).filePath(name);
        // Creates the parent folders first, since a name may contain them, as in
        // "tool-stored/sub/empty".
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        // The QFile closes when the function returns, so the bytes are flushed before a caller
        // hands the path to an outside tool.
        file.write(bytes);
        return path;
    }

    QByteArray readFile(const QString &path)
    {
        QFile file(path);
        // An unreadable file and an empty one look the same here. Passed to the strict reader,
        // both end in a size error and not in a silent success.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void emptyArchiveIsTheEndRecordAlone()
    {
        const QByteArray zip = zipStore(ZipEntries());
        // Four signature bytes and 18 zeros make the 22 bytes of an end record without comment.
        // The two readers differ on it: the strict one refuses an archive with no entries, the
        // lenient one returns an empty list.
        QCOMPARE(zip, QByteArray::fromHex("504b0506") + QByteArray(18, '\0'));
        QCOMPARE(failure(zip), damaged);
        QVERIFY(unzipStore(zip).isEmpty());
    }

    void roundTrip_data()
    {
        QTest::addColumn<ZipEntries>("content");
        QTest::newRow("one") << entries({{"preset.json", "{\"a\":1}"}});
        QTest::newRow("folders and order") << entries({{"z/last.bin", QByteArray(3000, 'z')},
                                                       {"a/b/c.txt", "deep"},
                                                       {"empty", QByteArray()},
                                                       {"manifest.json", "{}"}});
        QTest::newRow("non-ASCII names") << entries({{"Presét ñ/日本語 🎸.json", "x"}, {"Ωmega", "y"}});
        // The data contains the signatures of a local header, a directory record and an end
        // record. A reader that looked for signatures instead of following sizes would cut this
        // entry in the wrong place.
        QTest::newRow("binary") << entries({{"bin", QByteArray::fromHex("00ff504b0304504b0102504b0506")}});
    }

    void roundTrip()
    {
        QFETCH(ZipEntries, content);
        const QByteArray zip = zipStore(content);
        QCOMPARE(unzipStoreChecked(zip), content);
        QCOMPARE(unzipStore(zip), content);
    }

    void namesAreMarkedUtf8()
    {
        const QByteArray zip = zipStore(entries({{"Crème.json", "1"}}));
        QCOMPARE(qFromLittleEndian<quint16>(zip.constData() + 6), quint16(0x0800));
        // The directory follows the single local record: 30 header bytes, 11 name bytes (the
        // accented letter takes two) and 1 byte of content, so it starts at 42. This also pins
        // down that the writer adds no extra field and no descriptor.
        const qint64 central = 30 + QByteArray("Crème.json").size() + 1;
        QCOMPARE(qFromLittleEndian<quint32>(zip.constData() + central), quint32(0x02014B50));
        QCOMPARE(qFromLittleEndian<quint16>(zip.constData() + central + 8), quint16(0x0800));
        QVERIFY(zip.contains("Crème.json"));
    }

    void writerRefusesWhatTheFormatCannotHold()
    {
        ZipEntries many;
        // The end record keeps the entry count in 16 bits, so 65535 is the largest number it can
        // express and 65536 would wrap to 0. The name length has the same width, and there the
        // largest value that fits is tested as well.
        for (int i = 0; i < 65536; ++i)
            many.insert(QString::number(i), {});
        QVERIFY_THROWS_EXCEPTION(ArgumentError, zipStore(many));
        ZipEntries longName;
        longName.insert(QString(65536, QLatin1Char('n')), "x");
        QVERIFY_THROWS_EXCEPTION(ArgumentError, zipStore(longName));
        ZipEntries longest;
        longest.insert(QString(65535, QLatin1Char('n')), "x");
        QCOMPARE(unzipStore(zipStore(longest)), longest);
    }

    void pythonZipfileReadsOurArchives()
    {
        REQUIRE_TOOL("python3");
        const ZipEntries content = entries(
            {{"manifest.json", "{\"v\":1}"}, {"presets/Crème brûlée.json", QByteArray(5000, 'c')}, {"empty", {}}});
        const QString path = writeFile(QStringLiteral("ours.zip"), zipStore(content));
        // testzip() returns None when it finds no entry with a bad CRC. The printed lines carry
        // the compression method, so the " 0 " in the expected text also proves that the entries
        // are stored and not deflated.
        const QByteArray script = "import sys, zipfile\n"
                                  "z = zipfile.ZipFile(sys.argv[1])\n"
                                  "assert z.testzip() is None\n"
                                  "for i in z.infolist():\n"
                                  "    print(i.filename, i.compress_type, z.read(i).hex())\n";
        const ToolRun run = runTool(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QByteArray expected;
        for (const ZipEntries::Entry &entry : content)
            expected += entry.name.toUtf8() + " 0 " + entry.data.toHex() + "\n";
        QCOMPARE(run.out, expected);
    }

    void unzipTestsOurArchives()
    {
        REQUIRE_TOOL("unzip");
        const QString path = writeFile(QStringLiteral("tested.zip"),
                                       zipStore(entries({{"a.json", "{}"}, {"dir/b.bin", QByteArray(70000, '\x7f')}})));
        const ToolRun run = runTool(QStringLiteral("unzip"), {QStringLiteral("-t"), path});
        QVERIFY2(run.exitCode == 0, run.out.constData());
        QVERIFY(run.out.contains("No errors detected"));
    }

    void readsArchivesOfTheZipTool_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("stored") << QStringList{QStringLiteral("-0")};
        QTest::newRow("deflated, best") << QStringList{QStringLiteral("-9")};
        QTest::newRow("deflated, fastest") << QStringList{QStringLiteral("-1")};
    }

    void readsArchivesOfTheZipTool()
    {
        REQUIRE_TOOL("zip");
        QFETCH(QStringList, options);
        // The row's tag is part of the folder name, so files from one row cannot end up in the
        // archive of the next.
        const QString source = QDir(m_dir.path()).filePath(QStringLiteral("tool-%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(source + QStringLiteral("/sub")));
        QByteArray text;
        // Varied but repetitive numbers (0, 919, 838, ...) give text that deflate can shrink, so
        // the two compression levels have real work to do.
        for (int i = 0; i < 2000; ++i)
            text += "line " + QByteArray::number(i * 7919 % 1000) + "\n";
        writeFile(QStringLiteral("tool-%1/a.txt").arg(QTest::currentDataTag()), text);
        writeFile(QStringLiteral("tool-%1/sub/b.json").arg(QTest::currentDataTag()), "{\"b\":true}");
        writeFile(QStringLiteral("tool-%1/sub/empty").arg(QTest::currentDataTag()), {});
        // Beside the source folder and not inside it, so that zip does not meet its own output
        // while it walks the folder.
        const QString zipPath = source + QStringLiteral(".zip");
        // zip runs inside the source folder with "." as its argument, which makes the stored names
        // relative, as in "sub/b.json". Without -X it would add extra file attributes.
        const ToolRun run = runTool(QStringLiteral("zip"),
                                    QStringList{QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-X")}
                                        + options + QStringList{zipPath, QStringLiteral(".")},
                                    {}, source);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const ZipEntries read = unzipStoreChecked(readFile(zipPath));
        QCOMPARE(read.size(), 3); // the folder entry "sub/" is not returned
        QCOMPARE(read.value(QStringLiteral("a.txt")), text);
        QCOMPARE(read.value(QStringLiteral("sub/b.json")), QByteArray("{\"b\":true}"));
        // contains() is needed here: value() would return an empty array for a missing entry too.
        QVERIFY(read.contains(QStringLiteral("sub/empty")));
    }

    void readsStreamedArchiveWithDataDescriptors()
    {
        REQUIRE_TOOL("zip");
        // Written to a pipe, zip cannot seek back: sizes and CRC follow the data.
        const QByteArray content = QByteArray("streamed content ").repeated(300);
        // -fz- turns ZIP64 off. The entry is named "-" because zip uses the argument for standard
        // input as the name.
        const ToolRun run =
            runTool(QStringLiteral("zip"),
                    {QStringLiteral("-q"), QStringLiteral("-fz-"), QStringLiteral("-"), QStringLiteral("-")}, content);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        // Makes sure the tool really set the descriptor bit. Without this check the test could
        // pass on an ordinary archive and prove nothing about descriptors.
        QVERIFY(qFromLittleEndian<quint16>(run.out.constData() + 6) & 0x0008);
        const ZipEntries read = unzipStoreChecked(run.out);
        QCOMPARE(read.names(), QStringList{QStringLiteral("-")});
        QCOMPARE(read.value(QStringLiteral("-")), content);

        // Left to itself zip streams with ZIP64 sizes, which this reader does not take.
        const ToolRun zip64 =
            runTool(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-"), QStringLiteral("-")}, content);
        QVERIFY2(zip64.exitCode == 0, zip64.err.constData());
        QCOMPARE(failure(zip64.out), damaged);
    }

    void refusesSymbolicLinkOfTheZipTool()
    {
        REQUIRE_TOOL("zip");
        const QString source = QDir(m_dir.path()).filePath(QStringLiteral("links"));
        QVERIFY(QDir().mkpath(source));
        writeFile(QStringLiteral("links/target.txt"), "target");
        QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), source + QStringLiteral("/link")));
        // -y stores the link itself instead of the file it points to. The ordinary file beside it
        // gives the archive a normal entry, so the refusal does not come from having no files.
        const ToolRun run = runTool(QStringLiteral("zip"),
                                    {QStringLiteral("-q"), QStringLiteral("-y"), QStringLiteral("links.zip"),
                                     QStringLiteral("target.txt"), QStringLiteral("link")},
                                    {}, source);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(failure(readFile(source + QStringLiteral("/links.zip"))), damaged);
    }

    void acceptsArchiveVariants_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QStringList>("names");
        const QStringList ab{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("comment to the end") << build({Part{"a", "1"}, Part{"b", "2"}}, "made by hand").bytes << ab;
        QTest::newRow("descriptor with signature")
            << build({Part{"a", "1", false, true}, Part{"b", QByteArray(900, 'b'), true, true}}).bytes << ab;
        // Without the signature the descriptor is 12 bytes instead of 16, so the reader has to
        // cope with both lengths. One part is stored and one deflated.
        QTest::newRow("descriptor without signature")
            << build({Part{"a", "1", false, true, false}, Part{"b", "22", true, true, false}}).bytes << ab;
        QTest::newRow("folder entry not returned")
            << build({Part{"a/", {}}, Part{"a/x", "x"}}).bytes << QStringList{QStringLiteral("a/x")};
        // Two dots are refused as a whole path component, not as part of a longer name; compare
        // "a/../b" among the refused names.
        QTest::newRow("dots inside names") << build({Part{"a..b/.c", "1"}, Part{"..d", "2"}}).bytes
                                           << QStringList{QStringLiteral("a..b/.c"), QStringLiteral("..d")};
        // A search from the end would meet this false signature before the real record. Read as an
        // end record, its comment length would be the bytes "cc", 25443, while 12 bytes remain
        // after it, so it has to be passed over.
        QTest::newRow("end record inside the comment")
            << build({Part{"a", "1"}, Part{"b", "2"}}, QByteArray::fromHex("504b0506") + QByteArray(30, 'c')).bytes
            << ab;
    }

    void acceptsArchiveVariants()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QStringList, names);
        QCOMPARE(unzipStoreChecked(archive).names(), names);
    }

    void refusesBadArchives_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("error");
        const QString sizeError = QStringLiteral("Invalid ZIP size");
        const QByteArray good = zipStore(entries({{"a", "alpha"}, {"b", "beta"}}));
        // One byte less than the smallest end record, hence the size error instead of the general
        // one.
        QTest::newRow("21 bytes") << QByteArray(21, '\0') << sizeError;
        QTest::newRow("no end record") << good.chopped(1) << damaged;
        // The record declares a comment of 4 bytes but 5 follow, so it does not reach exactly to
        // the end of the input.
        QTest::newRow("garbage after the comment") << build({Part{"a", "1"}}, "note").bytes + "x" << damaged;
        QTest::newRow("end record on disk 1")
            << edited(one("a"), [](Archive &z) { put16(z.bytes, z.end + 4, 1); }) << damaged;
        QTest::newRow("directory on disk 1")
            << edited(one("a"), [](Archive &z) { put16(z.bytes, z.end + 6, 1); }) << damaged;
        QTest::newRow("counts differ") << edited(one("a"), [](Archive &z) { put16(z.bytes, z.end + 8, 2); }) << damaged;
        // Offset 34 plus the directory's 47 bytes gives 81, one short of the end record at 82. The
        // directory has to end exactly where the end record begins.
        QTest::newRow("directory offset lies")
            << edited(one("a"), [](Archive &z) { put32(z.bytes, z.end + 16, quint32(z.central[0] - 1)); }) << damaged;
        // Both counts are lowered together so that they still agree. What remains wrong is that
        // one record does not fill the declared directory size.
        QTest::newRow("fewer entries counted than stored") << edited(
            build({Part{"a", "1"}, Part{"b", "2"}}), [](Archive &z) {
                put16(z.bytes, z.end + 8, 1);
                put16(z.bytes, z.end + 10, 1);
            }) << damaged;
        QTest::newRow("central signature")
            << edited(one("a"), [](Archive &z) { z.bytes[z.central[0]] = 'Q'; }) << damaged;
        QTest::newRow("local signature") << edited(one("a"), [](Archive &z) { z.bytes[z.local[0]] = 'Q'; }) << damaged;
        // Bit 0 means encrypted. It is set in both headers, because a change in one of them would
        // already be refused as a mismatch and this check would go untested.
        QTest::newRow("encrypted") << edited(one("a"), [](Archive &z) {
            put16(z.bytes, z.local[0] + 6, 0x0801);
            put16(z.bytes, z.central[0] + 8, 0x0801);
        }) << damaged;
        QTest::newRow("method 12") << edited(one("a"), [](Archive &z) {
            put16(z.bytes, z.local[0] + 8, 12);
            put16(z.bytes, z.central[0] + 10, 12);
        }) << damaged;
        QTest::newRow("local flags differ")
            << edited(one("a"), [](Archive &z) { put16(z.bytes, z.local[0] + 6, 0); }) << damaged;
        QTest::newRow("local method differs")
            << edited(one("a", "abc", true), [](Archive &z) { put16(z.bytes, z.local[0] + 8, 0); }) << damaged;
        QTest::newRow("local name differs")
            << edited(one("a"), [](Archive &z) { z.bytes[z.local[0] + 30] = 'b'; }) << damaged;
        QTest::newRow("local size differs")
            << edited(one("a"), [](Archive &z) { put32(z.bytes, z.local[0] + 22, 3); }) << damaged;
        QTest::newRow("local CRC differs")
            << edited(one("a"), [](Archive &z) { put32(z.bytes, z.local[0] + 14, 1); }) << damaged;
        // The headers agree with each other, so the error shows up when the CRC is computed over
        // the data itself.
        QTest::newRow("CRC wrong in both") << edited(one("a"), [](Archive &z) {
            put32(z.bytes, z.local[0] + 14, 7);
            put32(z.bytes, z.central[0] + 16, 7);
        }) << damaged;
        // The compressed size stays 4 while both headers claim 3 uncompressed bytes. For a stored
        // entry the two must be equal.
        QTest::newRow("stored size lies") << edited(one("a", "four"), [](Archive &z) {
            put32(z.bytes, z.local[0] + 22, 3);
            put32(z.bytes, z.central[0] + 24, 3);
        }) << damaged;
        // The data starts at 31, so 5 bytes would end at 36, one past the start of the directory
        // at 35.
        QTest::newRow("data runs into the directory") << edited(one("a", "four"), [](Archive &z) {
            put32(z.bytes, z.local[0] + 18, 5);
            put32(z.bytes, z.central[0] + 20, 5);
        }) << damaged;
        QTest::newRow("descriptor disagrees")
            << edited(build({Part{"a", "1", false, true}}), [](Archive &z) { put32(z.bytes, z.central[0] + 16, 0); })
            << damaged;
        // 67108865 is 64 MiB plus one byte. The real content is 100 bytes, so the refusal rests on
        // the declared size.
        QTest::newRow("declared over 64 MiB") << edited(one("a", QByteArray(100, '\0'), true), [](Archive &z) {
            put32(z.bytes, z.local[0] + 22, 67108865);
            put32(z.bytes, z.central[0] + 24, 67108865);
        }) << damaged;
        QTest::newRow("compressed over 256 MiB")
            << edited(one("a"), [](Archive &z) { put32(z.bytes, z.central[0] + 20, 268435457); }) << damaged;
        // One byte more than declared is enough to stop. The next row declares one byte too many
        // and gets a different message, because the stream then ends early.
        QTest::newRow("inflates past its size") << edited(one("a", QByteArray(5000, 'x'), true), [](Archive &z) {
            put32(z.bytes, z.local[0] + 22, 4999);
            put32(z.bytes, z.central[0] + 24, 4999);
        }) << QStringLiteral("ZIP size limit exceeded");
        QTest::newRow("inflates short of its size") << edited(one("a", QByteArray(5000, 'x'), true), [](Archive &z) {
            put32(z.bytes, z.local[0] + 22, 5001);
            put32(z.bytes, z.central[0] + 24, 5001);
        }) << QStringLiteral("ZIP size mismatch");
        // 32 MiB of zeros behind a declared size of 1000. The limit that applies is the declared
        // size, not the much larger cap per entry.
        QTest::newRow("bomb") << edited(one("a", QByteArray(32 << 20, '\0'), true), [](Archive &z) {
            put32(z.bytes, z.local[0] + 22, 1000);
            put32(z.bytes, z.central[0] + 24, 1000);
        }) << QStringLiteral("ZIP size limit exceeded");
        // The low three bits of the first byte are a final-block flag and block type 3, which
        // deflate reserves. The expected text is zlib's own message.
        QTest::newRow("corrupt deflate data")
            << build({Part{"a", "abc", true, false, true, 0, QByteArray("\xff\xff\xff")}}).bytes
            << QStringLiteral("invalid block type");
        QTest::newRow("cut-off deflate data")
            << build(
                   {Part{"a", QByteArray(3000, 'q'), true, false, true, 0, rawDeflate(QByteArray(3000, 'q')).left(3)}})
                   .bytes
            << QStringLiteral("Truncated deflate data");
        // The upper half 0xA1FF is the Unix mode of a symbolic link. build() writes no Unix host
        // into the version field, so the link is recognised from the mode alone.
        QTest::newRow("symbolic link") << build({Part{"a", "/etc/passwd", false, false, true, 0xA1FF0000}}).bytes
                                       << damaged;
        QTest::newRow("disk number start")
            << edited(one("a"), [](Archive &z) { put16(z.bytes, z.central[0] + 34, 1); }) << damaged;
        // The offset becomes 35 - 29 = 6. A 30-byte header from there would end at 36, one byte
        // inside the directory.
        QTest::newRow("local header past the directory")
            << edited(one("a"), [](Archive &z) { put32(z.bytes, z.central[0] + 42, quint32(z.central[0] - 29)); })
            << damaged;
        QTest::newRow("duplicate names") << build({Part{"a", "1"}, Part{"a", "2"}}).bytes << damaged;
        QTest::newRow("folder with content") << build({Part{"a/", "x"}, Part{"b", "1"}}).bytes << damaged;
        // Folder entries are not returned, so nothing would be left. Such an archive is refused
        // like an empty one.
        QTest::newRow("only folders") << build({Part{"a/", {}}}).bytes << damaged;
        QTest::newRow("invalid UTF-8 name") << one("\xC3\x28").bytes << QStringLiteral("Invalid UTF-8 text");
        // C0 AE is a two-byte spelling of a dot, so this name stands for "../a". It is refused as
        // bad UTF-8, so it never becomes a path that a check for ".." would have to catch.
        QTest::newRow("overlong UTF-8 name") << one("\xC0\xAE\xC0\xAE/a").bytes << QStringLiteral("Invalid UTF-8 text");
        // Covers parent and current folder components, absolute paths, empty components, drive
        // letters, backslashes, control characters and the empty name. The tag is percent-encoded
        // so that control characters stay readable in the test output.
        for (const char *name : {"../a", "a/../b", "a/..", "..", "./a", "a/./b", "/a", "/", "a//b", "//", "C:x", "c:/x",
                                 "a\\b", "\\a", "a\x01", "\x1F", "a\x7F", "", "a\nb"})
            QTest::newRow(qPrintable(QStringLiteral("name ") + QString::fromUtf8(QByteArray(name).toPercentEncoding())))
                << one(name).bytes << damaged;
    }

    void refusesBadArchives()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, error);
        QCOMPARE(failure(archive), error);
    }

    void refusesEntriesSharingBytes()
    {
        // A stored entry "a" whose data holds a complete local record of "b"; the directory lists
        // both, so b's bytes are also a's.
        const Archive inner = build({Part{"b", "bee"}});
        const QByteArray innerRecord = inner.bytes.left(inner.central[0]);
        Archive outer = build({Part{"a", innerRecord}, Part{"b", "bee"}});
        // The data of "a" begins at 30 + 1 = 31, where the embedded record of "b" starts. That
        // record matches the directory's name, CRC and sizes for "b", so the overlap is what is
        // left to refuse.
        put32(outer.bytes, outer.central[1] + 42, quint32(outer.local[0] + 30 + 1));
        QCOMPARE(failure(outer.bytes), damaged);
        // The same archive with b at its own place is fine.
        QCOMPARE(unzipStoreChecked(build({Part{"a", innerRecord}, Part{"b", "bee"}}).bytes).size(), 2);
    }

    void offsetsDoNotWrapAround()
    {
        // Directory offset + size is 2^32 + 16: in 32 bits it would point at the end record.
        QByteArray bytes = QByteArray(16, 'x') + le32(0x06054B50) + le16(0) + le16(0) + le16(1) + le16(1) + le32(0x20)
                           + le32(0xFFFFFFF0) + le16(0);
        QCOMPARE(failure(bytes), damaged);
        // Local data offset + compressed size past 4 GiB.
        const QByteArray wrapped = edited(one("a"), [](Archive &z) {
            // The data starts at 31, and 31 + 0xFFFFFFF0 is 2^32 + 15. In 32 bits that would wrap
            // to 15 and seem to lie inside the file.
            put32(z.bytes, z.local[0] + 18, 0xFFFFFFF0);
            put32(z.bytes, z.central[0] + 20, 0xFFFFFFF0);
        });
        QCOMPARE(failure(wrapped), damaged);
    }

    void entryCountLimit()
    {
        ZipEntries most;
        for (int i = 0; i < 2048; ++i)
            most.insert(QStringLiteral("p%1.json").arg(i), QByteArray::number(i));
        QCOMPARE(unzipStoreChecked(zipStore(most)).size(), 2048);
        most.insert(QStringLiteral("one-too-many"), "x");
        // The limit of 2048 belongs to the strict reader. The writer accepts 2049 entries, since
        // an exception from zipStore would not be caught by failure().
        QCOMPARE(failure(zipStore(most)), damaged);
    }

    void inputSizeLimit()
    {
        // One byte over 256 MiB fails on size alone; the exact limit gets a different message,
        // which shows that the boundary is inclusive.
        QCOMPARE(failure(QByteArray(268435457, '\0')), QStringLiteral("Invalid ZIP size"));
        // Exactly 256 MiB is read far enough to look for the end record.
        QCOMPARE(failure(QByteArray(268435456, '\0')), damaged);
    }

    void totalSizeLimit()
    {
        // Four entries of 64 MiB each reach the 256 MiB total exactly; a fifth byte passes it.
        const QByteArray block(64 << 20, '\0');
        const QByteArray deflated = rawDeflate(block);
        QList<Part> parts;
        for (const char *name : {"1", "2", "3", "4"})
            parts.append(Part{name, block, true, false, true, 0, deflated});
        // 4 * 64 MiB is exactly 256 MiB, so both the limit per entry and the limit for the total
        // are reached here without being passed.
        QCOMPARE(unzipStoreChecked(build(parts).bytes).size(), 4);
        parts.append(Part{"5", "x"});
        QCOMPARE(failure(build(parts).bytes), damaged);
    }

    void lenientReaderTakesWhatItCan()
    {
        // Deflated entries are skipped; a later entry replaces an earlier one where it stands.
        const Archive archive = build({Part{"a", "1"}, Part{"d", "deflated", true}, Part{"b", "2"}, Part{"a", "3"}});
        QCOMPARE(unzipStore(archive.bytes), entries({{"a", "3"}, {"b", "2"}}));
        // A cut-off tail ends the list.
        const QByteArray zip = zipStore(entries({{"x", "first"}, {"y", "second"}, {"z", "third"}}));
        // The cut leaves "th" of the third entry's data and removes the whole directory, so the
        // lenient reader must work from the local headers. An entry with incomplete data is
        // dropped, not returned short.
        QCOMPARE(unzipStore(zip.left(zip.indexOf("third") + 2)), entries({{"x", "first"}, {"y", "second"}}));
        // Bytes that do not begin with a local header.
        QVERIFY(unzipStore("PK\x05\x06" + zip).isEmpty());
        // One byte less than a local header, so there is nothing to read and nothing may be read
        // past the end.
        QVERIFY(unzipStore(QByteArray(29, 'P')).isEmpty());
        // Malformed names are decoded with replacement characters.
        QCOMPARE(unzipStore(one("bad\xFFname").bytes).names(), QStringList{QStringLiteral("bad\uFFFDname")});
    }
};

QTEST_GUILESS_MAIN(TestZipStore)
#include "tst_zip_store.moc"
