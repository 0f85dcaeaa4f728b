/*
 * Checks reading, renaming, naming and writing block presets, then the library that keeps them in
 * one JSON document, and last the import and export of single files. The parsing tests build JSON
 * from one small valid text, change a single member and look at the result or the error message.
 * The library tests run real tasks to their end with awaitTask and compare the document's bytes on
 * disk, so a refused change must leave no trace. File dialogs are played by FakeFileDialogs, which
 * must be given its answer before the import or export starts. Each test row works in its own
 * support folder, so no document carries over.
 */
#include "await_task.h"
#include "fake_file_dialogs.h"
#include "services/app_paths.h"
#include "services/block_presets.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The smallest text that fromJson accepts, used as the base for nearly every variation. It has no
// id, so parsing it twice gives two presets with ids of their own making; tests that compare ids
// go through preset() instead.
const QByteArray warm = R"({"format":"brevado-block","version":1,"name":"Warm","kind":"amp","values":{"gain":5}})";

Json parsed(const QByteArray &text)
{
    return json::parse(text);
}

// Turns the outcome of parsing into a text that can stand in a data table. Accepted input gives
// "<accepted>", which matches no expected message, so a rule that stops refusing shows up as a
// plain mismatch. Only FormatError is caught; another exception type fails the test.
QString failure(const QByteArray &text)
{
    try {
        BlockPreset::fromJson(parsed(text));
    } catch (const FormatError &e) {
        return e.message();
    }
    return QStringLiteral("<accepted>");
}

// Goes through fromJson and not around it, so the arguments must satisfy the same rules as a file:
// a blank name or a kind with a dash would throw here.
BlockPreset preset(const char *id, const char *name, const char *kind = "amp")
{
    Json object = parsed(warm);
    object["id"] = id;
    object["name"] = name;
    object["kind"] = kind;
    return BlockPreset::fromJson(object);
}

// Keeps the order of the list, because the library tests check position as well as membership.
QStringList idsOf(const QList<BlockPreset> &presets)
{
    QStringList ids;
    for (const BlockPreset &p : presets)
        ids.append(p.id());
    return ids;
}

// A JSON object with `count` values "p0", "p1", ...
QByteArray withValues(int count)
{
    // Starting from an empty object drops the "gain" of the base text, so the result has exactly
    // `count` values and can hit the limit precisely.
    Json values = Json::object();
    for (int i = 0; i < count; ++i)
        values["p" + std::to_string(i)] = i;
    Json object = parsed(warm);
    object["values"] = values;
    return json::text(object).toUtf8();
}

} // namespace

// The temporary root lives as long as the test object and is removed with it. Tests write their
// dialog files straight into it, while the library documents go into subfolders chosen by init().
class TestBlockPresets : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;

    // Asks for the support folder on every call, since init() points it somewhere else for each
    // test row.
    QString documentPath() const
    {
        return QDir(app_paths::supportDir()).filePath(QStringLiteral("block-presets.json"));
    }

    // The marker for an unreadable file lets a test tell "no document was ever written" from "an
    // empty document was written".
    QByteArray documentBytes() const
    {
        QFile file(documentPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    void writeDocument(const QByteArray &bytes)
    {
        // The folder does not exist yet when a test starts, because init() only sets its path.
        QVERIFY(QDir().mkpath(app_paths::supportDir()));
        QFile file(documentPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Returns a value, so it cannot use QVERIFY, which leaves the function with a bare return. The
    // file is closed when the function ends, so the bytes are on disk before the caller hands the
    // path to a dialog.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(m_root.path()).filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
        return path;
    }

private Q_SLOTS:
    void init()
    {
        // The folder name joins the test function and the data tag, so two rows of one test are
        // kept apart too. For a test without data the tag is a null pointer, which QLatin1String
        // turns into an empty text.
        app_paths::overrideSupportDir(
            QDir(m_root.path())
                .filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1String(QTest::currentDataTag())));
    }

    // QtTest calls this after a failed test as well, so the folder override does not stay in
    // place.
    void cleanup() { app_paths::overrideSupportDir({}); }

    void fromJsonOfTheSmallestPreset()
    {
        // A generated id is the time in microseconds, but this clock only gives whole
        // milliseconds. The upper bound therefore gets one more millisecond: if the clock reads 5
        // ms, an id of 5700 lies between 5000 and 6000.
        const qint64 before = QDateTime::currentMSecsSinceEpoch() * 1000;
        const BlockPreset p = BlockPreset::fromJson(parsed(warm));
        const qint64 after = QDateTime::currentMSecsSinceEpoch() * 1000 + 1000;
        bool numeric = false;
        const qint64 id = p.id().toLongLong(&numeric);
        QVERIFY(numeric);
        QVERIFY(id >= before && id <= after);
        QCOMPARE(p.name(), QStringLiteral("Warm"));
        QCOMPARE(p.kind(), QStringLiteral("amp"));
        // Missing model and firmware are read as empty texts and are no reason to refuse the
        // preset.
        QCOMPARE(p.model(), QString());
        QCOMPARE(p.firmware(), QString());
        QCOMPARE(json::text(p.values()), QStringLiteral("{\"gain\":5}"));
    }

    void fromJsonTakesTextForms_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("firmware");
        QTest::newRow("number id") << QByteArray(
            R"({"id":17,"format":"brevado-block","version":1,"name":"W","kind":"amp","values":{"g":1}})")
                                   << "17"
                                   << ""
                                   << "";
        // Version 1.0 counts as version 1, a kind may hold an underscore and digits, and the
        // unknown member "extra" does not get the preset refused.
        QTest::newRow("texts") << QByteArray(
            R"({"format":"brevado-block","version":1.0,"id":"abc","name":" W ","kind":"amp_2","model":"Quintavellor Pro","firmware":"3.1.0","values":{"g":1},"extra":[1]})")
                               << "abc"
                               << "Quintavellor Pro"
                               << "3.1.0";
        // A number in a text member is taken as its text, so model 3 becomes "3", while null is
        // treated like a missing member.
        QTest::newRow("numbers and null") << QByteArray(
            R"({"format":"brevado-block","version":1,"id":"x","name":"W","kind":"amp","model":3,"firmware":null,"values":{"g":1}})")
                                          << "x"
                                          << "3"
                                          << "";
    }

    void fromJsonTakesTextForms()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, id);
        QFETCH(QString, model);
        QFETCH(QString, firmware);
        const BlockPreset p = BlockPreset::fromJson(parsed(text));
        QCOMPARE(p.id(), id);
        QCOMPARE(p.model(), model);
        QCOMPARE(p.firmware(), firmware);
    }

    // A null id must not end up as an empty text or as "null": it is replaced by a generated
    // number, as if the member were absent.
    void nullIdGetsANewOne()
    {
        const BlockPreset p = BlockPreset::fromJson(
            parsed(R"({"id":null,"format":"brevado-block","version":1,"name":"W","kind":"amp","values":{"g":1}})"));
        QVERIFY(p.id().toLongLong() > 0);
    }

    void fromJsonRefuses_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QString preset = QStringLiteral("Invalid block preset");
        const QString parameter = QStringLiteral("Invalid block parameter");
        // The value is JSON text and is parsed first, so a string needs its own quotes: "2" sets
        // the number 2 and R"("1")" sets the text 1.
        const auto with = [](const char *member, const char *value) {
            Json object = parsed(warm);
            object[member] = parsed(value);
            return json::text(object).toUtf8();
        };
        // Adds to the valid "gain" and does not replace it, so these rows also show that one bad
        // parameter is enough to refuse the whole preset.
        const auto withValue = [](const char *key, const char *value) {
            Json object = parsed(warm);
            object["values"][key] = parsed(value);
            return json::text(object).toUtf8();
        };
        QTest::newRow("list") << QByteArray("[1]") << preset;
        QTest::newRow("other format") << with("format", R"("brevado-preset")") << preset;
        QTest::newRow("version 2") << with("version", "2") << preset;
        QTest::newRow("version as text") << with("version", R"("1")") << preset;
        QTest::newRow("blank name") << with("name", R"("   ")") << preset;
        QTest::newRow("name not text") << with("name", "5") << preset;
        QTest::newRow("kind with a dash") << with("kind", R"("amp-2")") << preset;
        QTest::newRow("empty kind") << with("kind", R"("")") << preset;
        QTest::newRow("values a list") << with("values", "[1]") << preset;
        QTest::newRow("no values") << with("values", "{}") << preset;
        // One more than the 512 values that fromJsonAcceptsTheLimits() lets through; the two tests
        // fix the limit from both sides.
        QTest::newRow("513 values") << withValues(513) << preset;
        // From here on the structure is valid and a single parameter is at fault, which has a
        // message of its own. Values may be numbers or texts, so booleans, null and nested JSON
        // are refused.
        QTest::newRow("true") << withValue("on", "true") << parameter;
        QTest::newRow("null") << withValue("on", "null") << parameter;
        QTest::newRow("list value") << withValue("on", "[1]") << parameter;
        QTest::newRow("object value") << withValue("on", R"({"a":1})") << parameter;
        // These keys are raw C++ strings and are not parsed as JSON, so each backslash counts as
        // written. A backslash separates segments: at the start, at the end or doubled it would
        // leave an empty segment.
        QTest::newRow("leading backslash") << withValue(R"(\gain)", "1") << parameter;
        QTest::newRow("trailing backslash") << withValue(R"(eq\)", "1") << parameter;
        QTest::newRow("double backslash") << withValue(R"(eq\\bass)", "1") << parameter;
        QTest::newRow("slash") << withValue("eq/bass", "1") << parameter;
        QTest::newRow("space") << withValue("eq bass", "1") << parameter;
        QTest::newRow("underscore first") << withValue("_gain", "1") << parameter;
        // The rule for the first character holds for each segment, not just for the start of the
        // key.
        QTest::newRow("segment with underscore first") << withValue(R"(eq\_bass)", "1") << parameter;
        QTest::newRow("non-ASCII key") << withValue("gaïn", "1") << parameter;
    }

    void fromJsonRefuses()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        QCOMPARE(failure(text), error);
    }

    void fromJsonAcceptsTheLimits()
    {
        QCOMPARE(BlockPreset::fromJson(parsed(withValues(512))).values().size(), size_t(512));
        Json object = parsed(warm);
        // This one is JSON text, where the doubled backslash means a single one: the key is
        // eq\bass_2. It also shows that a key may start with a digit, that underscores are fine
        // after the first character, and that negative and fractional numbers pass.
        object["values"] = parsed(R"({"eq\\bass_2":-1.5,"9x":"on","a_":0})");
        QCOMPARE(json::text(BlockPreset::fromJson(object).values()),
                 QStringLiteral(R"({"eq\\bass_2":-1.5,"9x":"on","a_":0})"));
    }

    void toJsonKeepsMemberOrder()
    {
        // The members arrive in reverse to prove that the output order is fixed and not copied
        // from the input. Inside "values" the opposite holds: b stays before a, and 1.0 is not
        // shortened to 1.
        const BlockPreset p = BlockPreset::fromJson(parsed(
            R"({"values":{"b":2,"a":"x","c":1.0},"firmware":"2.0","model":"Q","kind":"delay","name":"Echo","id":"42","version":1,"format":"brevado-block"})"));
        const QString expected = QStringLiteral(
            R"({"format":"brevado-block","version":1,"id":"42","name":"Echo","kind":"delay","model":"Q","firmware":"2.0","values":{"b":2,"a":"x","c":1.0}})");
        QCOMPARE(json::text(p.toJson()), expected);
        // Reading the output and writing it again must give the same text, or presets would change
        // a little with each save of the library.
        QCOMPARE(json::text(BlockPreset::fromJson(p.toJson()).toJson()), expected);
    }

    void renamedKeepsEverythingElse()
    {
        const BlockPreset p = preset("7", "Old");
        const BlockPreset q = p.renamed(QStringLiteral("New"));
        QCOMPARE(q.name(), QStringLiteral("New"));
        // Only the name is overwritten in the expected JSON, so a lost or regenerated id would
        // make the comparison fail.
        Json expected = p.toJson();
        expected["name"] = "New";
        QVERIFY(json::sameText(q.toJson(), expected));
        // Renaming follows the same rule as parsing: a name of spaces alone is refused.
        QVERIFY_THROWS_EXCEPTION(FormatError, p.renamed(QStringLiteral("  ")));
    }

    // The kind is the last path segment without its trailing digits. Digits elsewhere stay, so
    // x2y3 gives x2y, and a path without a backslash is taken as a single segment.
    void kindOf_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kind");
        QTest::newRow("numbered") << R"(root\app\eq2)"
                                  << "eq";
        QTest::newRow("plain") << R"(root\app\amp)"
                               << "amp";
        QTest::newRow("many digits") << R"(root\app\delay12)"
                                     << "delay";
        QTest::newRow("digits inside") << R"(root\app\x2y3)"
                                       << "x2y";
        QTest::newRow("no backslash") << "cab1"
                                      << "cab";
    }

    void kindOf()
    {
        QFETCH(QString, path);
        QFETCH(QString, kind);
        QCOMPARE(BlockPreset::kindOf(path), kind);
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("slash") << "Warm / clean"
                               << "Warm _ clean.brevado-block.json";
        QTest::newRow("allowed kept") << "a.b-c_d E9"
                                      << "a.b-c_d E9.brevado-block.json";
        // Each character outside the kept set becomes one underscore, so the length is preserved:
        // the accented letter, the backslash and the three signs after the dots are replaced,
        // while the dots stay.
        QTest::newRow("accents and paths") << R"(Crème\..:*?)"
                                           << "Cr_me_..___.brevado-block.json";
    }

    void fileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        // The name is set through renamed(), so the file name has to follow the new name and not
        // the one the preset was built with.
        QCOMPARE(preset("1", "x").renamed(name).fileName(), file);
    }

    void libraryPutReplacesAndMovesToTheEnd()
    {
        BlockPresetLibrary library;
        // Without a document the library loads as an empty list and not as an error.
        QCOMPARE(awaitTask(library.load()).value->size(), 0);
        QVERIFY(awaitTask(library.put(preset("1", "One"))).ok());
        QVERIFY(awaitTask(library.put(preset("2", "Two"))).ok());
        // An id already in the library is replaced, and the new version goes to the end: 1, 2
        // becomes 2, 1.
        QVERIFY(awaitTask(library.put(preset("1", "One again"))).ok());
        const auto loaded = awaitTask(library.load());
        QCOMPARE(idsOf(*loaded.value), (QStringList{"2", "1"}));
        QCOMPARE(loaded.value->last().name(), QStringLiteral("One again"));
        // Compares the exact bytes: one array without spaces, its presets written as toJson()
        // gives them.
        QCOMPARE(documentBytes(), (QByteArray("[") + json::text(preset("2", "Two").toJson()).toUtf8() + ","
                                   + json::text(preset("1", "One again").toJson()).toUtf8() + "]"));
        QVERIFY(awaitTask(library.remove(QStringLiteral("2"))).ok());
        QCOMPARE(idsOf(*awaitTask(library.load()).value), QStringList{"1"});
        // Removing an unknown id succeeds and leaves the list as it was.
        QVERIFY(awaitTask(library.remove(QStringLiteral("missing"))).ok());
        QCOMPARE(idsOf(*awaitTask(library.load()).value), QStringList{"1"});
    }

    void quickChangesKeepEachOthersEdits()
    {
        BlockPresetLibrary library;
        // Queued without waiting: each change reads what the one before it wrote.
        auto a = library.put(preset("a", "A"));
        auto b = library.put(preset("b", "B"));
        auto c = library.put(preset("c", "C"));
        // Removing "a" works only if its put has already been written; if the four changes read
        // the same empty document, the last writer would discard the others.
        auto gone = library.remove(QStringLiteral("a"));
        QVERIFY(awaitTask(std::move(a)).ok());
        QVERIFY(awaitTask(std::move(b)).ok());
        QVERIFY(awaitTask(std::move(c)).ok());
        QVERIFY(awaitTask(std::move(gone)).ok());
        QCOMPARE(idsOf(*awaitTask(library.load()).value), (QStringList{"b", "c"}));
    }

    void failedChangeDoesNotStopLaterOnes()
    {
        // Declared before the library because the writer holds a reference to it and must not
        // outlive it.
        int writes = 0;
        // There is no co_await or co_return in this lambda, so it is an ordinary function: the
        // first call throws straight away, and later calls pass on the task of the real writer.
        BlockPresetLibrary library(readLocalDocument, [&writes](QString name, QString text) -> QCoro::Task<> {
            if (++writes == 1)
                throw StateError(QStringLiteral("disk full"));
            return writeLocalDocument(name, text);
        });
        auto first = library.put(preset("1", "One"));
        auto second = library.put(preset("2", "Two"));
        const auto failed = awaitTask(std::move(first));
        QVERIFY(failed.failedWith<StateError>());
        QCOMPARE(failed.errorText(), QStringLiteral("disk full"));
        QVERIFY(awaitTask(std::move(second)).ok());
        // The failed preset is gone for good: the second change starts from what is on disk, not
        // from a list that still holds "1".
        QCOMPARE(idsOf(*awaitTask(library.load()).value), QStringList{"2"});
    }

    void damagedDocumentFailsEverything_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("error");
        QTest::newRow("object") << QByteArray("{}") << QStringLiteral("Invalid block preset library");
        // The first preset is valid, yet the whole load fails; the library does not skip bad
        // entries.
        QTest::newRow("one bad preset") << (QByteArray("[") + warm + R"(,{"format":"other"}])")
                                        << QStringLiteral("Invalid block preset");
        // An empty expected text means that only the error type is checked, as the message here is
        // not one of the library's own.
        QTest::newRow("not JSON") << QByteArray("[{") << QString();
    }

    void damagedDocumentFailsEverything()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, error);
        writeDocument(document);
        BlockPresetLibrary library;
        // Both changes have finished before the loop looks at the first outcome, so the remove
        // also meets the document that the put left behind.
        for (auto outcome :
             {awaitTask(library.put(preset("1", "One"))), awaitTask(library.remove(QStringLiteral("1")))}) {
            QVERIFY(outcome.failedWith<FormatError>());
            if (!error.isEmpty())
                QCOMPARE(outcome.errorText(), error);
        }
        const auto loaded = awaitTask(library.load());
        QVERIFY(loaded.failedWith<FormatError>());
        // The damaged bytes must survive, since overwriting them with a fresh list would destroy
        // presets that might still be recovered by hand.
        QCOMPARE(documentBytes(), document);
    }

    void importAddsThePresetUnderANewId()
    {
        FakeFileDialogs dialogs;
        BlockPresetLibrary library;
        const BlockPreset original = preset("5", "Crunch");
        dialogs.answer(writeFile(QStringLiteral("crunch.json"), json::text(original.toJson()).toUtf8()));
        // The file holds kind "amp" and the target amp2 reduces to "amp" as well, so a preset fits
        // every numbered copy of its block.
        const auto imported = awaitTask(library.importFile(QStringLiteral(R"(root\app\amp2)")));
        QVERIFY2(imported.ok(), qPrintable(imported.errorText()));
        // There are two layers: the outcome's value says that the task succeeded, and the optional
        // inside it says that a file was chosen.
        const BlockPreset added = imported.value->value();
        // Keeping the id from the file would let an import replace a stored preset, because put()
        // treats equal ids as the same entry.
        QVERIFY(added.id() != original.id());
        QCOMPARE(added.name(), original.name());
        QVERIFY(json::sameText(added.values(), original.values()));
        const auto loaded = awaitTask(library.load());
        QCOMPARE(idsOf(*loaded.value), QStringList{added.id()});
        QCOMPARE(dialogs.shown(), QStringList{QStringLiteral("open json")});
    }

    void importSizeLimit_data()
    {
        QTest::addColumn<int>("padding");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("1,048,576 bytes") << 0 << true;
        QTest::newRow("1,048,577 bytes") << 1 << false;
    }

    void importSizeLimit()
    {
        QFETCH(int, padding);
        QFETCH(bool, accepted);
        FakeFileDialogs dialogs;
        BlockPresetLibrary library;
        QByteArray file = warm;
        // Spaces after the object are valid JSON, so the file grows to 1048576 bytes, or one more,
        // without any other reason to refuse it.
        file += QByteArray(1048576 - file.size() + padding, ' ');
        dialogs.answer(writeFile(QStringLiteral("big.json"), file));
        const auto imported = awaitTask(library.importFile(QStringLiteral(R"(root\app\amp)")));
        if (accepted) {
            QVERIFY2(imported.ok(), qPrintable(imported.errorText()));
            QCOMPARE(awaitTask(library.load()).value->size(), 1);
        } else {
            QVERIFY(imported.failedWith<FormatError>());
            QCOMPARE(imported.errorText(), QStringLiteral("Invalid block preset file"));
            QCOMPARE(documentBytes(), QByteArray("<missing>"));
        }
    }

    void importRefuses_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("error");
        QTest::newRow("another block") << warm << QStringLiteral("This configuration belongs to a different block.");
        // 0xC3 opens a two-byte character but 0x28 cannot continue one, so the text fails before
        // it is parsed as JSON.
        QTest::newRow("not UTF-8") << QByteArray("{\"name\":\"\xC3\x28\"}") << QStringLiteral("Invalid UTF-8 text");
        QTest::newRow("not a preset") << QByteArray("[]") << QStringLiteral("Invalid block preset");
    }

    void importRefuses()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        FakeFileDialogs dialogs;
        BlockPresetLibrary library;
        // A stored preset makes the later comparison meaningful: it would reveal a document that
        // was emptied or rewritten.
        QVERIFY(awaitTask(library.put(preset("kept", "Kept", "delay"))).ok());
        const QByteArray before = documentBytes();
        dialogs.answer(writeFile(QStringLiteral("refused.json"), file));
        const auto imported = awaitTask(library.importFile(QStringLiteral(R"(root\app\delay2)")));
        QVERIFY(!imported.ok());
        QCOMPARE(imported.errorText(), error);
        QCOMPARE(documentBytes(), before);
    }

    void importCancelledAddsNothing()
    {
        FakeFileDialogs dialogs;
        BlockPresetLibrary library;
        // No path stands for a cancelled dialog. That is a success with an empty result, not an
        // error, and no document is created.
        dialogs.answer(std::nullopt);
        const auto imported = awaitTask(library.importFile(QStringLiteral(R"(root\app\amp)")));
        QVERIFY(imported.ok());
        QVERIFY(!imported.value->has_value());
        QCOMPARE(documentBytes(), QByteArray("<missing>"));
    }

    void exportOffersTheBlockFile()
    {
        FakeFileDialogs dialogs;
        const BlockPreset p = preset("9", "Warm / clean");
        // The chosen path has no extension, so the export has to add ".json" and report the path
        // it really wrote.
        const QString chosen = QDir(m_root.path()).filePath(QStringLiteral("exported"));
        dialogs.answer(chosen);
        const auto exported = awaitTask(exportBlockFile(p));
        QVERIFY(exported.ok());
        QCOMPARE(exported.value->value(), chosen + QStringLiteral(".json"));
        QCOMPARE(dialogs.shown(), QStringList{QStringLiteral("save Warm _ clean.brevado-block.json json")});
        QFile file(chosen + QStringLiteral(".json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Reads the exported file back through fromJson, which proves that an export can be
        // imported again.
        QCOMPARE(json::text(BlockPreset::fromJson(json::parse(file.readAll())).toJson()), json::text(p.toJson()));
    }
};

// The tests need an application object for their tasks but no window system. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestBlockPresets)
#include "tst_block_presets.moc"
