/*
 * Compares the built-in sample data with literal expected values: the effect chain, the EQ bands,
 * the presets, the library, the controllers and the blocks that can be added. Each test calls the
 * builder functions itself and the class keeps no fields, so the tests share no state and need no
 * order among themselves. Many checks address entries by position, so reordering a builder's list
 * breaks them even when the contents stay the same.
 */
#include "data/sample_data.h"

#include <QTest>

namespace {

// Keeps the order of the list, so comparing the result checks the sequence of the chain as well as
// its members.
QStringList names(const QList<Block> &blocks)
{
    QStringList list;
    for (const Block &block : blocks)
        list.append(block.name);
    return list;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in `_data` is not a test itself: it fills
// the table for the slot it is named after, which then runs once per row.
class TestSampleData : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void chainLayout()
    {
        const QList<Block> blocks = buildBlocks();
        QCOMPARE(names(blocks), QStringList({"Gate", "Pitch", "Expr", "Comp", "Mod", "Drive", "Amp", "IR", "EQ",
                                             "Mod 2", "Delay", "Reverb"}));
        // Collecting the names and comparing whole lists catches both a missing flag and an
        // unexpected one on another block.
        QStringList fixed;
        QStringList off;
        for (const Block &block : blocks) {
            if (block.fixed)
                fixed.append(block.name);
            if (!block.on)
                off.append(block.name);
            QVERIFY(block.nodePath.isEmpty());
            QCOMPARE(block.type, 0);
        }
        QCOMPARE(fixed, QStringList({"Gate", "Amp", "Delay", "Reverb"}));
        QCOMPARE(off, QStringList({"Pitch", "Mod", "Mod 2"}));

        // The Drive and the Amp share one parallel group; everything else runs in series.
        for (const Block &block : blocks) {
            const bool grouped = block.name == QLatin1String("Drive") || block.name == QLatin1String("Amp");
            QCOMPARE(block.group, grouped ? 1 : 0);
        }
        // Index 5 is the Drive and index 6 the Amp: both are in group 1, and `path` tells the two
        // branches apart.
        QCOMPARE(blocks.at(5).path, 1);
        QCOMPARE(blocks.at(6).path, 0);
        QCOMPARE(blocks.at(6).kind, BlockKind::amp);
        QCOMPARE(blocks.at(7).kind, BlockKind::cab);
        QCOMPARE(blocks.at(6).caption, QString());
        QCOMPARE(blocks.at(2).caption, QStringLiteral("WAH · VOLUME"));
        QCOMPARE(blocks.at(11).face, Argb(0xFF561C28));
        QCOMPARE(blocks.at(11).types.size(), 5);
        QCOMPARE(blocks.at(8).params, eqBands());
    }

    void parameterTemplate()
    {
        // Has to be a copy: `at()` returns a reference into the temporary list, which is gone
        // after this statement.
        const Block reverb = buildBlocks().at(11);
        QCOMPARE(reverb.params.size(), 6);
        const Param &preDelay = reverb.params.at(1);
        QCOMPARE(preDelay.name, QStringLiteral("Pre-delay"));
        QCOMPARE(preDelay.value, 20.0);
        QCOMPARE(preDelay.defaultValue, 20.0);
        QCOMPARE(preDelay.min, 0.0);
        QCOMPARE(preDelay.max, 100.0);
        QCOMPARE(preDelay.shape, 0.5);
        QCOMPARE(preDelay.decimals, 0);
        QVERIFY(preDelay.unit.isEmpty());
        QVERIFY(!preDelay.isSigned);
    }

    void eqBandsTable_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("min");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("isSigned");
        // Values are streamed in the order of the columns above. Indexes 0 and 7 are the two ends
        // of the dB bands; 8 and 9 are the cut entries that follow them.
        QTest::newRow("first band") << 0 << "100 Hz" << 0.0 << -12.0 << "dB" << true;
        QTest::newRow("cut band") << 2 << "400 Hz" << -1.2 << -12.0 << "dB" << true;
        QTest::newRow("last band") << 7 << "12.8 kHz" << -1.0 << -12.0 << "dB" << true;
        QTest::newRow("lo cut") << 8 << "Lo cut" << 10.0 << 0.0 << "" << false;
        QTest::newRow("hi cut") << 9 << "Hi cut" << 85.0 << 0.0 << "" << false;
    }
    void eqBandsTable()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(double, value);
        QFETCH(double, min);
        QFETCH(QString, unit);
        QFETCH(bool, isSigned);
        const QList<Param> bands = eqBands();
        // A failed QCOMPARE leaves the test, so a shorter list is reported here before `at(index)`
        // could go out of range.
        QCOMPARE(bands.size(), 10);
        const Param &band = bands.at(index);
        QCOMPARE(band.name, name);
        QCOMPARE(band.value, value);
        QCOMPARE(band.defaultValue, value);
        QCOMPARE(band.min, min);
        // The maximum follows from the row's minimum: -12 gives a symmetric range up to 12, while
        // the cuts start at 0 and end at 100.
        QCOMPARE(band.max, min < 0 ? 12.0 : 100.0);
        QCOMPARE(band.unit, unit);
        QCOMPARE(band.isSigned, isSigned);
        QCOMPARE(band.decimals, isSigned ? 1 : 0);
        QCOMPARE(band.shape, 0.5);
    }

    // A change to one result must not show up in another, whether that one was built before the
    // change or after it.
    void buildersReturnSeparateObjects()
    {
        QList<Block> first = buildBlocks();
        const QList<Block> second = buildBlocks();
        // The Amp's first parameter goes from 65 to 99 in `first` only; `second` and a fresh build
        // must both still hold 65.
        first[6].params[0].value = 99;
        first[6].on = false;
        QCOMPARE(second.at(6).params.at(0).value, 65.0);
        QVERIFY(second.at(6).on);
        QCOMPARE(buildBlocks().at(6).params.at(0).value, 65.0);

        QList<Preset> presets = buildPresets();
        presets[0].name = QStringLiteral("Mine");
        QCOMPARE(buildPresets().at(0).name, QStringLiteral("Clean Shimmer"));
    }

    void presets_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("level");
        QTest::addColumn<qint64>("bpm");
        QTest::addColumn<Argb>("color");
        // The casts are needed because QTest takes the type from the streamed value and aborts if
        // it differs from the column's; a plain 0 would be an int.
        QTest::newRow("first") << 0 << "Clean Shimmer" << qint64(0) << qint64(120) << Argb(0xFFE8641E);
        QTest::newRow("current of a new pedal")
            << 4 << "Blues Breaker" << qint64(-1) << qint64(110) << Argb(0xFF1D9E75);
        QTest::newRow("13") << 13 << "Crunch Plexi" << qint64(-2) << qint64(96) << Argb(0xFFEF9F27);
        QTest::newRow("59") << 59 << "Galaxy Pad" << qint64(-1) << qint64(80) << Argb(0xFF7F77DD);
    }
    void presets()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(qint64, level);
        QFETCH(qint64, bpm);
        QFETCH(Argb, color);
        const QList<Preset> presets = buildPresets();
        // Makes 59, the highest index in the table, the last valid one.
        QCOMPARE(presets.size(), 60);
        const Preset &preset = presets.at(index);
        QCOMPARE(preset.name, name);
        QCOMPARE(preset.level, level);
        QCOMPARE(preset.bpm, bpm);
        QCOMPARE(preset.color, color);
        QCOMPARE(preset.saturation, 80);
    }

    void library()
    {
        const QMap<LibraryKind, QList<LibraryItem>> library = buildLibrary();
        // `value()` returns an empty list for a missing key too, so only `contains()` separates a
        // section that is present but empty from one that is absent.
        QVERIFY(!library.contains(LibraryKind::zramps));
        QVERIFY(library.contains(LibraryKind::parametricAmps));
        QVERIFY(library.value(LibraryKind::parametricAmps).isEmpty());
        QVERIFY(library.contains(LibraryKind::parametricDrives));
        QVERIFY(library.value(LibraryKind::parametricDrives).isEmpty());
        QCOMPARE(library.value(LibraryKind::amps).size(), 5);
        QCOMPARE(library.value(LibraryKind::drives).size(), 3);
        QCOMPARE(library.value(LibraryKind::irs).size(), 3);
        QCOMPARE(library.value(LibraryKind::presets).size(), 2);

        // `value()` returns a temporary list, but it shares its storage with the map's entry, so
        // the reference holds as long as `library` lives unchanged.
        const LibraryItem &ac30 = library.value(LibraryKind::amps).at(3);
        QCOMPARE(ac30.name, QStringLiteral("AC30 Top Boost"));
        QCOMPARE(ac30.source, Source::link);
        QCOMPARE(ac30.size, QStringLiteral("4.0 MB"));
        QVERIFY(ac30.onPedal);
        const LibraryItem &openBack = library.value(LibraryKind::irs).at(2);
        QCOMPARE(openBack.format, QStringLiteral("WAV 44.1 kHz"));
        QVERIFY(!openBack.onPedal);
        // Iterating over a QMap yields its values, so this visits the items of all sections.
        for (const QList<LibraryItem> &items : library)
            for (const LibraryItem &item : items)
                QVERIFY(!item.slot);
    }

    void controllers()
    {
        const QList<MidiController> controllers = buildControllers();
        QCOMPARE(controllers.size(), 3);
        QCOMPARE(controllers.at(0).source, ControlSource::expression);
        QCOMPARE(controllers.at(0).cc, 11);
        // The part before the dot matches the name of a block in the chain.
        QCOMPARE(controllers.at(0).targets, QStringList({"Expr · Lo sweep", "Expr · Hi sweep"}));
        QCOMPARE(controllers.at(1).source, ControlSource::cc);
        QCOMPARE(controllers.at(1).cc, 4);
        QCOMPARE(controllers.at(2).detail, QStringLiteral("All presets"));
        QCOMPARE(controllers.at(2).source, ControlSource::learn);
        QVERIFY(!controllers.at(2).cc);
        QVERIFY(controllers.at(2).targets.isEmpty());
    }

    void addable()
    {
        const AddableBlocks blocks = addableBlocks();
        QStringList titles;
        // The title is separate from the block's own name: "Vintage flanger" adds a block called
        // "Flanger".
        for (const auto &[title, block] : blocks) {
            titles.append(title);
            QVERIFY(block.on);
            QVERIFY(!block.fixed);
            QCOMPARE(block.kind, BlockKind::pedal);
            QCOMPARE(block.group, 0);
        }
        QCOMPARE(titles, QStringList({"Vintage flanger", "Vintage chorus", "EQ 2", "Delay 2", "Pickup sim"}));
        QCOMPARE(blocks.at(0).second.name, QStringLiteral("Flanger"));
        QCOMPARE(blocks.at(2).second.params, eqBands());
        const Block &pickup = blocks.at(4).second;
        QCOMPARE(pickup.name, QStringLiteral("Pickup"));
        QCOMPARE(pickup.types.size(), 3);
        QCOMPARE(pickup.params.at(0).name, QStringLiteral("Dry-wet"));
        QCOMPARE(pickup.params.at(0).value, 100.0);
    }
};

// Runs without a GUI application object. The moc include below is needed because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSampleData)
#include "tst_sample_data.moc"
