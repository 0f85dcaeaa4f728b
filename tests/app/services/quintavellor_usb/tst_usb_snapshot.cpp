/*
 * Checks mapUsbSnapshot, which turns a pedal's node tree, its name lists and an optional slot hint
 * into the blocks, parameters, choices, presets, library and settings of a snapshot. Most tests
 * start from the tree of a text fixture, change one node through withNode or withValue, map the
 * result and compare a single aspect of it. The mapping returns paths and choices in lists
 * parallel to the blocks, so tests find a position in blockPaths and use it in the others.
 * QuintavellorUsbService::_choicesFor, which decides whether a node offers a list, is also tested
 * directly. The environment variables BREVADO_FIXTURES and BREVADO_PEDAL_TREES must name the
 * fixture folders.
 */
#include "services/quintavellor_usb/quintavellor_service.h"
#include "services/quintavellor_usb/usb_snapshot.h"

#include <QFile>
#include <QTest>

namespace {

const QString kRouter = QStringLiteral("root\\app\\router");

ZarvoTree fixtureTree(const QString &name = QStringLiteral("mapping_chain.txt"))
{
    // With the variable unset the path starts at "/pedal/", the file does not open, and qFatal
    // ends the whole run. QFAIL would not do here, since it leaves the function without a value
    // and this one must return a tree.
    QFile file(qEnvironmentVariable("BREVADO_FIXTURES") + QStringLiteral("/pedal/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture %s missing", qPrintable(name));
    return ZarvoTree::parse(QString::fromUtf8(file.readAll()));
}

// The tree with one node's metadata replaced (or added), or removed when `meta` is null.
ZarvoTree withNode(const ZarvoTree &tree, const QString &path, const Json &meta)
{
    // The change goes into a copy of the node map, so the caller's tree stays as it was and one
    // fixture can serve several variants. The list of invalid entries is carried over unchanged.
    ZarvoNodeMap nodes = tree.nodes();
    if (meta.is_null())
        nodes.remove(path);
    else
        nodes.insert(ZarvoNode(path, meta));
    return ZarvoTree(nodes, tree.invalid());
}

ZarvoTree withValue(const ZarvoTree &tree, const QString &path, const Json &value)
{
    // The node's other metadata stays, which matters for the router: a new value keeps the
    // fixture's fixed marks. A path the tree lacks starts from an empty object. A null value sets
    // "value" to null and does not remove the node, because the metadata handed to withNode is
    // still an object.
    Json meta = tree.node(path) ? tree.node(path)->meta() : Json::object();
    meta["value"] = value;
    return withNode(tree, path, meta);
}

DeviceInfo pedal()
{
    DeviceInfo info;
    info.name = QStringLiteral("Stage left");
    info.model = QStringLiteral("Quintavellor PRO");
    return info;
}

PedalLists chainLists()
{
    // The keys are the paths that nodes name in their "ref". A key ending in "#slots" holds the
    // same names by slot, with an empty text for an empty slot, so "Crunch" is second in the plain
    // preset list but has slot index 2 in the slotted one.
    return {
        {QStringLiteral("root\\nam_drive"), {QStringLiteral("Wasp"), QStringLiteral("Finch")}},
        {QStringLiteral("root\\nam_amp"), {QStringLiteral("Marrow")}},
        {QStringLiteral("root\\irs"), {QStringLiteral("Oak"), QStringLiteral("Birch")}},
        {QStringLiteral("root\\presets"), {QStringLiteral("Clean"), QStringLiteral("Crunch")}},
        {QStringLiteral("root\\presets#slots"), {QStringLiteral("Clean"), QString(), QStringLiteral("Crunch")}},
    };
}

// The defaults stand for a pedal that gave all the lists of chainLists and for no slot hint; tests
// pass their own when one of these is the subject.
UsbSnapshot map(const ZarvoTree &tree, const PedalLists &lists = chainLists(), std::optional<qint64> hint = {})
{
    return mapUsbSnapshot(tree, pedal(), lists, hint);
}

// "gate 0/0 fixed, drive 1/0, ...": last path segment, group/lane, fixed mark.
QString layout(const UsbSnapshot &mapped)
{
    QStringList parts;
    for (const Block &block : mapped.snapshot.blocks)
        parts << QStringLiteral("%1 %2/%3%4")
                     .arg(block.nodePath.section(u'\\', -1))
                     .arg(block.group)
                     .arg(block.path)
                     .arg(block.fixed ? QStringLiteral(" fixed") : QString());
    return parts.join(QStringLiteral(", "));
}

Json row(std::initializer_list<const char *> places)
{
    // The places go into an inner list that is wrapped once more, because the router's value is a
    // list holding one row. Paths and the separators "s" and "p" alternate.
    Json elements = Json::array();
    for (const char *place : places)
        elements.push_back(place);
    return Json::array({elements});
}

// The reference points into `mapped`, so the snapshot must be a local that outlives it, not a
// temporary. The backslash before the name makes the whole last segment match: "amp" does not find
// a path ending in "preamp".
const Block &blockAt(const UsbSnapshot &mapped, const QString &name)
{
    for (const Block &block : mapped.snapshot.blocks)
        if (block.nodePath.endsWith(u'\\' + name))
            return block;
    qFatal("no block %s", qPrintable(name));
}

} // namespace

// QFETCH reads table columns back through Qt's meta-type system, so the column types that Qt does
// not know by itself are declared to it, outside any namespace and before their use.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestUsbSnapshot : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void blockOrderFollowsTheRouter_data()
    {
        QTest::addColumn<Json>("router");
        QTest::addColumn<QString>("expected");
        const char *gate = "root\\app\\gate";
        const char *drive = "root\\app\\drive";
        const char *amp = "root\\app\\amp";
        const char *ir = "root\\app\\ir";
        // Group 0 is for blocks in series. "p" joins its two neighbours, so drive, amp and ir
        // become lanes 0, 1 and 2 of group 1, while the gate before the "s" stays at 0/0. The
        // empty last place gives no block.
        QTest::newRow("series, then a group of three lanes, an empty place")
            << row({gate, "s", drive, "p", amp, "p", ir, "s", ""})
            << QStringLiteral("gate 0/0 fixed, drive 1/0, amp 1/1, ir 1/2");
        // Nothing stands beside the gate, so no group is opened and both blocks stay in series.
        QTest::newRow("p before an empty place reads as s")
            << row({gate, "p", "", "s", drive}) << QStringLiteral("gate 0/0 fixed, drive 0/0");
        // The "s" between drive and amp ends the first run; the next "p" opens group 2, and its
        // lanes count from 0 again.
        QTest::newRow("two runs are two groups") << row({gate, "p", drive, "s", amp, "p", ir})
                                                 << QStringLiteral("gate 1/0 fixed, drive 1/1, amp 2/0, ir 2/1");
        // The later gate and drive are dropped, so a path gives one block even when the row
        // repeats it.
        QTest::newRow("the first place of a path wins")
            << row({gate, "s", drive, "s", gate, "s", drive}) << QStringLiteral("gate 0/0 fixed, drive 0/0");
        // The unknown path gives no block but does not break the run: gate and drive on either
        // side of it share group 1, and the drive gets lane 1, without a gap for the missing one.
        QTest::newRow("a place the tree lacks still counts as the one before")
            << row({gate, "p", "root\\app\\nothing", "p", drive}) << QStringLiteral("gate 1/0 fixed, drive 1/1");
        QTest::newRow("places that are not texts are skipped")
            << Json::array({Json::array({gate, "s", 5, "s", drive})}) << QStringLiteral("gate 0/0 fixed, drive 0/0");
        // Two rows cannot be read as one chain, so the mapping falls back to the block folders of
        // the tree. All of them are then in series and fixed, and eq appears although the
        // fixture's own row does not name it.
        QTest::newRow("two rows: every block folder, in tree order")
            << Json::array({Json::array({gate}), Json::array({drive})})
            << QStringLiteral("gate 0/0 fixed, drive 0/0 fixed, amp 0/0 fixed, ir 0/0 fixed, eq 0/0 fixed");
        QTest::newRow("not a list: every block folder")
            << Json("root\\app\\gate")
            << QStringLiteral("gate 0/0 fixed, drive 0/0 fixed, amp 0/0 fixed, ir 0/0 fixed, eq 0/0 fixed");
    }

    void blockOrderFollowsTheRouter()
    {
        QFETCH(Json, router);
        QFETCH(QString, expected);
        const UsbSnapshot mapped = map(withValue(fixtureTree(), kRouter, router));
        QCOMPARE(layout(mapped), expected);
        // One entry per block in each list is what lets a block's position serve as the index into
        // all of them.
        QCOMPARE(mapped.blockPaths.size(), mapped.snapshot.blocks.size());
        QCOMPARE(mapped.paramPaths.size(), mapped.snapshot.blocks.size());
        QCOMPARE(mapped.choicePaths.size(), mapped.snapshot.blocks.size());
        QCOMPARE(mapped.choices.size(), mapped.snapshot.blocks.size());
    }

    void withoutRouterEveryBlockFolderButTheOutput()
    {
        // The output folder holds an editable node here and still gives no block.
        ZarvoTree tree = withNode(fixtureTree(), kRouter, Json());
        tree = withNode(tree, QStringLiteral("root\\app\\output"), Json{{"value", nullptr}, {"item_type", "block"}});
        // Proves the premise: the output has an editable node and is marked as a block, so its
        // absence below comes from the output being left out, not from a lack of parameters.
        QVERIFY(tree.node(QStringLiteral("root\\app\\output\\vol"))->editable());
        const UsbSnapshot mapped = map(tree);
        QCOMPARE(mapped.blockPaths, (QStringList{"root\\app\\gate", "root\\app\\drive", "root\\app\\amp",
                                                 "root\\app\\ir", "root\\app\\eq"}));
        QCOMPARE(layout(mapped),
                 QStringLiteral("gate 0/0 fixed, drive 0/0 fixed, amp 0/0 fixed, ir 0/0 fixed, eq 0/0 fixed"));
    }

    void aFixedAttributeOfAnotherShapeLocksNothing()
    {
        ZarvoTree tree = fixtureTree();
        Json meta = tree.node(kRouter)->meta();
        // The marks must sit in a list inside the list, as in [[true]]. A flat [true,true] is
        // ignored, so even the gate, fixed in the unchanged fixture, loses its mark, while the
        // order still follows the row.
        meta["fixed"] = Json::array({true, true});
        QCOMPARE(layout(map(withNode(tree, kRouter, meta))), QStringLiteral("gate 0/0, drive 1/0, amp 1/1, ir 1/2"));
    }

    void noBlockAtAll()
    {
        // This row is well formed but names no block the tree has. Unlike an unreadable router
        // value, it does not bring back the block folders; the mapping throws instead of returning
        // an empty chain.
        const ZarvoTree empty = withValue(fixtureTree(), kRouter, row({"root\\app\\nothing", "s", ""}));
        try {
            map(empty);
            QFAIL("mapped a pedal without blocks");
        } catch (const StateError &error) {
            QCOMPARE(error.message(), QStringLiteral("The pedal returned no usable blocks."));
        }
    }

    void parametersWithTheirPaths()
    {
        // Removing the router brings in every block folder, which this test needs because eq is
        // not in the fixture's row.
        const UsbSnapshot mapped = map(withNode(fixtureTree(), kRouter, Json()));
        const qsizetype amp = mapped.blockPaths.indexOf(QStringLiteral("root\\app\\amp"));
        // Hidden folders and underscore nodes give no parameters.
        QCOMPARE(mapped.paramPaths.at(amp), QStringList{"root\\app\\amp\\bass"});
        // Parameters and their paths run in the same order, so params.at(0) belongs to the first
        // path checked above.
        const Param &bass = mapped.snapshot.blocks.at(amp).params.at(0);
        QCOMPARE(bass.name, QStringLiteral("Bass"));
        QCOMPARE(bass.value, 0.25);
        // The range begins below zero, and the parameter is reported as signed.
        QCOMPARE(bass.min, -1.0);
        QVERIFY(bass.isSigned);
        QCOMPARE(bass.decimals, 2);
        QCOMPARE(bass.defaultValue, 0.25); // no default: the value
        QCOMPARE(bass.shape, 0.5);

        const qsizetype eq = mapped.blockPaths.indexOf(QStringLiteral("root\\app\\eq"));
        QCOMPARE(mapped.paramPaths.at(eq), (QStringList{"root\\app\\eq\\b1\\gain", "root\\app\\eq\\level"}));
        // The node lies one folder deeper, in b1, and its name gets a prefix in front of its own
        // "Gain".
        QCOMPARE(mapped.snapshot.blocks.at(eq).params.at(0).name, QStringLiteral("Low · Gain"));
        QCOMPARE(mapped.snapshot.blocks.at(eq).params.at(0).unit, QStringLiteral("dB"));

        // This node does carry a default, which is taken over as it is, in contrast to bass above.
        const Param &threshold = blockAt(mapped, QStringLiteral("gate")).params.at(0);
        QCOMPARE(threshold.defaultValue, -70.0);
        QCOMPARE(threshold.decimals, 1);
    }

    void aModelRangeGivesDisplayValues()
    {
        const UsbSnapshot mapped = map(fixtureTree());
        const Block &drive = blockAt(mapped, QStringLiteral("drive"));
        // The drive's model and mode nodes are not counted as parameters, which leaves the gain
        // alone.
        QCOMPARE(drive.params.size(), 1);
        const Param &gain = drive.params.at(0);
        QCOMPARE(gain.name, QStringLiteral("Drive"));
        QCOMPARE(gain.min, -5.0);
        QCOMPARE(gain.max, 5.0);
        QCOMPARE(gain.value, -1.0); // 0.4 of the way from -5 to 5
        // On the same scale, 1.0 lies 0.6 of the way: -5 + 0.6 * 10. QCOMPARE compares doubles
        // with a tolerance, so rounding in this conversion does no harm.
        QCOMPARE(gain.defaultValue, 1.0);
        QVERIFY(gain.isSigned);
        QCOMPARE(gain.shape, 0.3);
    }

    void modelChoice()
    {
        const UsbSnapshot mapped = map(fixtureTree());
        // A list-backed model whose value is in its list wins over the mode.
        const qsizetype drive = mapped.blockPaths.indexOf(QStringLiteral("root\\app\\drive"));
        QCOMPARE(mapped.choicePaths.at(drive), QStringLiteral("root\\app\\drive\\model"));
        QCOMPARE(mapped.choices.at(drive), (QStringList{"Wasp", "Finch"}));
        QCOMPARE(mapped.snapshot.blocks.at(drive).types, (QStringList{"Wasp", "Finch"}));
        // The type is the index of the node's value in the names offered: "Wasp" is the first of
        // the two.
        QCOMPARE(mapped.snapshot.blocks.at(drive).type, 0);
        QCOMPARE(mapped.snapshot.blocks.at(drive).description, QStringLiteral("Wasp · USB live"));
        // A model whose value is not in its list does not count: the mode serves.
        const qsizetype amp = mapped.blockPaths.indexOf(QStringLiteral("root\\app\\amp"));
        QCOMPARE(mapped.choicePaths.at(amp), QStringLiteral("root\\app\\amp\\mode"));
        QCOMPARE(mapped.snapshot.blocks.at(amp).types, (QStringList{"Clean", "Lead"}));
        QCOMPARE(mapped.snapshot.blocks.at(amp).type, 1);
        // The description still names the loaded model, "Gone", although the choice on offer is
        // the mode with "Lead" at index 1. Description and choice are therefore settled
        // separately.
        QCOMPARE(mapped.snapshot.blocks.at(amp).description, QStringLiteral("Gone · USB live"));
        QCOMPARE(mapped.snapshot.blocks.at(amp).kind, BlockKind::amp);
        // The IR block's list under the key "ir".
        const qsizetype ir = mapped.blockPaths.indexOf(QStringLiteral("root\\app\\ir"));
        QCOMPARE(mapped.choicePaths.at(ir), QStringLiteral("root\\app\\ir\\ir"));
        QCOMPARE(mapped.snapshot.blocks.at(ir).type, 0);
        QCOMPARE(mapped.snapshot.blocks.at(ir).kind, BlockKind::cab);
        // Without a choice: no path, no names, the block's name as description.
        const qsizetype gate = mapped.blockPaths.indexOf(QStringLiteral("root\\app\\gate"));
        // A block without a choice still takes its position in both lists, with nullopt and an
        // empty list, so that the entries of later blocks do not shift.
        QCOMPARE(mapped.choicePaths.at(gate), std::nullopt);
        QVERIFY(mapped.choices.at(gate).isEmpty());
        QCOMPARE(mapped.snapshot.blocks.at(gate).description, QStringLiteral("Gate · USB live"));
        QCOMPARE(mapped.snapshot.blocks.at(gate).kind, BlockKind::pedal);
    }

    void aRefusedListOffersNoChoice()
    {
        PedalLists lists = chainLists();
        // Without the names of nam_drive, "Wasp" cannot be found in any list, so the choice moves
        // from the model to the mode. The description does not need the list and stays the same.
        lists.remove(QStringLiteral("root\\nam_drive"));
        const UsbSnapshot mapped = map(fixtureTree(), lists);
        const qsizetype drive = mapped.blockPaths.indexOf(QStringLiteral("root\\app\\drive"));
        QCOMPARE(mapped.choicePaths.at(drive), QStringLiteral("root\\app\\drive\\mode"));
        QCOMPARE(mapped.snapshot.blocks.at(drive).description, QStringLiteral("Wasp · USB live"));
    }

    void aHiddenModelGivesTheBlockName()
    {
        ZarvoTree tree = fixtureTree();
        Json meta = tree.node(QStringLiteral("root\\app\\amp\\model"))->meta();
        // The model's value is still "Gone", but a hidden node is not used for the description, so
        // the block's own name takes its place.
        meta["visible"] = false;
        const UsbSnapshot mapped = map(withNode(tree, QStringLiteral("root\\app\\amp\\model"), meta));
        QCOMPARE(blockAt(mapped, QStringLiteral("amp")).description, QStringLiteral("Amp · USB live"));
    }

    void switchAndLooks()
    {
        const UsbSnapshot mapped = map(fixtureTree());
        // The switch state is the text "OFF", which has to be read as off and not as a non-empty,
        // hence true, value.
        QVERIFY(!blockAt(mapped, QStringLiteral("gate")).on); // "OFF"
        QVERIFY(blockAt(mapped, QStringLiteral("drive")).on);
        QVERIFY(blockAt(mapped, QStringLiteral("amp")).on); // no switch: always on
        const Block &gate = blockAt(mapped, QStringLiteral("gate"));
        QCOMPARE(gate.face, Argb(0xFF1E1E1D));
        QCOMPARE(gate.ink, Argb(0xFFE4E2D8));
        QCOMPARE(gate.caption, QString());
        QCOMPARE(gate.name, QStringLiteral("Gate"));
    }

    void choicesForList_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("slotted");
        QTest::addColumn<bool>("allowEmpty");
        QTest::addColumn<bool>("offered");
        QTest::newRow("value in the list") << "Wasp" << false << false << true;
        QTest::newRow("value not in the list") << "Gone" << false << false << false;
        QTest::newRow("empty value") << "" << false << false << false;
        // The flag admits an empty value, but the next row shows that an unlisted name such as
        // "Gone" is still refused with it. The last row differs from that one just by the "#slots"
        // list, and there the unlisted name is accepted.
        QTest::newRow("empty value, allowEmpty") << "" << false << true << true;
        QTest::newRow("other value, allowEmpty") << "Gone" << false << true << false;
        QTest::newRow("other value, slotted list, allowEmpty") << "Gone" << true << true << true;
    }

    void choicesForList()
    {
        QFETCH(QString, value);
        QFETCH(bool, slotted);
        QFETCH(bool, allowEmpty);
        QFETCH(bool, offered);
        PedalLists lists = chainLists();
        if (slotted)
            lists.insert(QStringLiteral("root\\nam_drive#slots"), {QStringLiteral("Wasp"), QString()});
        const ZarvoTree tree = withValue(fixtureTree(), QStringLiteral("root\\app\\drive\\model"), json::toStd(value));
        const auto names = QuintavellorUsbService::_choicesFor(tree.node(QStringLiteral("root\\app\\drive\\model")),
                                                               lists, allowEmpty);
        // When the list is offered, the names are those of the plain list, "Wasp" and "Finch",
        // even in the slotted case, where the slots hold "Wasp" and an empty text.
        QCOMPARE(names.has_value(), offered);
        if (offered)
            QCOMPARE(*names, (QStringList{"Wasp", "Finch"}));
    }

    void choicesForNeedAVisibleListNode()
    {
        const ZarvoTree tree = fixtureTree();
        // Three nodes that get no list: a null pointer, which is a permitted argument, the drive's
        // mode, and a node in the amp's adv folder. The mode does serve as a choice in the
        // mapping, so its names reach a block by another way than this method.
        QCOMPARE(QuintavellorUsbService::_choicesFor(nullptr, chainLists()), std::nullopt);
        QCOMPARE(QuintavellorUsbService::_choicesFor(tree.node(QStringLiteral("root\\app\\drive\\mode")), chainLists()),
                 std::nullopt);
        QCOMPARE(
            QuintavellorUsbService::_choicesFor(tree.node(QStringLiteral("root\\app\\amp\\adv\\bias")), chainLists()),
            std::nullopt);
    }

    void presets_data()
    {
        QTest::addColumn<QStringList>("slotNames");
        QTest::addColumn<QString>("current");
        QTest::addColumn<std::optional<qint64>>("hint");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<qint64>("index");
        const QStringList slots3 = {QStringLiteral("A"), QString(), QStringLiteral("B")};
        // "C" is in none of the three slots, so it is appended after them and becomes the current
        // entry, at index 3. The empty slot is shown as a dash and keeps its index.
        QTest::newRow("loaded preset not in a slot")
            << slots3 << "C" << std::optional<qint64>() << QStringList{"A", "—", "B", "C"} << qint64(3);
        QTest::newRow("loaded preset in a slot")
            << slots3 << "B" << std::optional<qint64>() << QStringList{"A", "—", "B"} << qint64(2);
        // An empty current name matches no slot by itself; the hint says which empty slot is
        // meant, so index 1 is current and nothing is appended.
        QTest::newRow("emptied slot of the loaded preset")
            << slots3 << "" << std::optional<qint64>(1) << QStringList{"A", "—", "B"} << qint64(1);
        // Slot 0 holds "A", so the hint cannot stand for the loaded "C". It is ignored and the
        // result is the same as without it; a hint past the last slot is treated alike.
        QTest::newRow("hint on a slot that is not empty")
            << slots3 << "C" << std::optional<qint64>(0) << QStringList{"A", "—", "B", "C"} << qint64(3);
        QTest::newRow("hint outside the slots")
            << slots3 << "C" << std::optional<qint64>(7) << QStringList{"A", "—", "B", "C"} << qint64(3);
        // The name decides before the hint: "A" is found in slot 0, although the hint points at an
        // empty slot.
        QTest::newRow("hint while the name is in a slot")
            << slots3 << "A" << std::optional<qint64>(1) << QStringList{"A", "—", "B"} << qint64(0);
    }

    void presets()
    {
        QFETCH(QStringList, slotNames);
        QFETCH(QString, current);
        QFETCH(std::optional<qint64>, hint);
        QFETCH(QStringList, names);
        QFETCH(qint64, index);
        PedalLists lists = chainLists();
        // insert replaces the slots that chainLists gave under the same key, so the table's three
        // slots are the ones mapped.
        lists.insert(QStringLiteral("root\\presets#slots"), slotNames);
        const UsbSnapshot mapped =
            map(withValue(fixtureTree(), QStringLiteral("root\\app\\preset"), json::toStd(current)), lists, hint);
        QStringList shown;
        for (const Preset &preset : mapped.snapshot.presets)
            shown << preset.name;
        QCOMPARE(shown, names);
        QCOMPARE(mapped.snapshot.current, index);
        for (const Preset &preset : mapped.snapshot.presets)
            QCOMPARE(preset.saturation, 80);
    }

    void theCurrentPresetCarriesThePedalValues()
    {
        const UsbSnapshot mapped = map(fixtureTree());
        // The fixture's loaded preset is "Crunch", third in the slotted list after an empty slot.
        // The indices count that slot too.
        QCOMPARE(mapped.snapshot.current, 2);
        const Preset &crunch = mapped.snapshot.presets.at(2);
        QCOMPARE(crunch.color, Argb(0xFF8E44AD));
        // The nearest whole number is taken; cutting off the decimals would give -2.
        QCOMPARE(crunch.level, -3); // -2.6 rounded
        QCOMPARE(crunch.bpm, 98);
        const Preset &clean = mapped.snapshot.presets.at(0);
        QCOMPARE(clean.color, Argb(0xFF5A5A5A));
        QCOMPARE(clean.level, 0);
        QCOMPARE(clean.bpm, 120);
        QCOMPARE(mapped.snapshot.presets.at(1).color, Argb(0xFF2A2A2A));
    }

    void presetColour_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<Argb>("color");
        QTest::newRow("six digits") << Json("1abc9c") << Argb(0xFF1ABC9C);
        QTest::newRow("upper case") << Json("FF0000") << Argb(0xFFFF0000);
        // Of eight digits the first two are dropped and the colour is made opaque: 80 1abc9c
        // becomes FF 1ABC9C.
        QTest::newRow("alpha digits dropped") << Json("801abc9c") << Argb(0xFF1ABC9C);
        QTest::newRow("empty") << Json("") << Argb(0xFFE8641E);
        QTest::newRow("not hexadecimal") << Json("orange") << Argb(0xFFE8641E);
        // The text is eight characters long, like one with alpha digits, and its last six are
        // valid. The "x" must still make it fail, so the first two are checked before they are
        // dropped; the result is the same fallback colour as for an empty text.
        QTest::newRow("prefixed") << Json("0x1abc9c") << Argb(0xFFE8641E);
    }

    void presetColour()
    {
        QFETCH(Json, value);
        QFETCH(Argb, color);
        const UsbSnapshot mapped =
            map(withValue(fixtureTree(), QStringLiteral("root\\app\\output\\pst\\color"), value));
        QCOMPARE(mapped.snapshot.presets.at(mapped.snapshot.current).color, color);
    }

    void withoutPresetListOnePreset()
    {
        PedalLists lists = chainLists();
        // The plain list root\presets stays in place, yet it does not bring back the slots. One
        // entry with the loaded name remains, and it is the current one.
        lists.remove(QStringLiteral("root\\presets#slots"));
        UsbSnapshot mapped = map(fixtureTree(), lists);
        QCOMPARE(mapped.snapshot.presets.size(), 1);
        QCOMPARE(mapped.snapshot.presets.at(0).name, QStringLiteral("Crunch"));
        QCOMPARE(mapped.snapshot.current, 0);

        // With the preset node gone as well there is no name to show, so a fixed text takes its
        // place and the list still has one entry for the current index.
        mapped = map(withNode(fixtureTree(), QStringLiteral("root\\app\\preset"), Json()), lists);
        QCOMPARE(mapped.snapshot.presets.size(), 1);
        QCOMPARE(mapped.snapshot.presets.at(0).name, QStringLiteral("Preset corrente"));
    }

    void aHiddenPresetNodeOffersNoSlots()
    {
        ZarvoTree tree = fixtureTree();
        Json meta = tree.node(QStringLiteral("root\\app\\preset"))->meta();
        meta["visible"] = false;
        // The slot list is still passed in, but it counts only through a visible preset node; the
        // result is one preset, as without the list.
        QCOMPARE(map(withNode(tree, QStringLiteral("root\\app\\preset"), meta)).snapshot.presets.size(), 1);
    }

    void settingsHoldThePedalName()
    {
        const DeviceSettings settings = map(fixtureTree()).snapshot.settings;
        // The name comes from the DeviceInfo that pedal() builds, not from a node of the tree.
        QCOMPARE(settings.pedalName, QStringLiteral("Stage left"));
        QCOMPARE(settings.nickname, QString());
        QCOMPARE(settings.ownerName, QString());
        QCOMPARE(settings.masterVolume, DeviceSettings().masterVolume); // the session fills these in
        QVERIFY(map(fixtureTree()).snapshot.controllers.isEmpty());
    }

    void library()
    {
        const UsbSnapshot mapped = map(fixtureTree());
        const auto &library = mapped.snapshot.library;
        // Kinds whose list the pedal does not offer are absent; the other four are always there.
        QCOMPARE(library.keys(),
                 (QList<LibraryKind>{LibraryKind::amps, LibraryKind::drives, LibraryKind::irs, LibraryKind::presets}));
        // Unslotted lists: one item per name, without a slot.
        const QList<LibraryItem> &irs = library[LibraryKind::irs];
        QCOMPARE(irs.size(), 2);
        QCOMPARE(irs.at(0), (LibraryItem{"Oak", Source::local, "IR", "—", std::nullopt, true}));
        QCOMPARE(irs.at(1).name, QStringLiteral("Birch"));
        // Slotted lists: empty slots are left out, the others carry their slot.
        const QList<LibraryItem> &presets = library[LibraryKind::presets];
        QCOMPARE(presets.size(), 2);
        QCOMPARE(presets.at(0), (LibraryItem{"Clean", Source::local, "Preset", "—", 0, true}));
        // The empty slot 1 gives no item but is still counted, so the second item carries slot 2.
        // Its position in this list is therefore not its slot.
        QCOMPARE(presets.at(1).slot, 2);
        QCOMPARE(library[LibraryKind::amps].at(0).format, QStringLiteral("NAM"));
    }

    void libraryKindsOfferedByTheirLists()
    {
        // The node's "ref" is the key under which its names stand in the lists, so the node and
        // the inserted entry must use the same path.
        ZarvoTree tree = withNode(fixtureTree(), QStringLiteral("root\\app\\drive\\pmodel"),
                                  Json{{"value", ""}, {"type", "plist"}, {"ref", "root\\nam_pdrive"}});
        PedalLists lists = chainLists();
        // An empty list differs from a missing one: the kind is offered, with no items in it.
        lists.insert(QStringLiteral("root\\nam_pdrive"), {});
        lists.remove(QStringLiteral("root\\irs"));
        const auto library = map(tree, lists).snapshot.library;
        QVERIFY(library.contains(LibraryKind::parametricDrives));
        QVERIFY(library[LibraryKind::parametricDrives].isEmpty());
        QVERIFY(!library.contains(LibraryKind::parametricAmps));
        QVERIFY(library.contains(LibraryKind::irs)); // always there, empty when its list is unknown
        QVERIFY(library[LibraryKind::irs].isEmpty());
    }

    void theAmpListFallsBackToTheAmpNode()
    {
        // The model node is removed first, so the names can come only through the node amp\amp,
        // which refers to the same list.
        ZarvoTree tree = withNode(fixtureTree(), QStringLiteral("root\\app\\amp\\model"), Json());
        tree = withNode(tree, QStringLiteral("root\\app\\amp\\amp"),
                        Json{{"value", "Marrow"}, {"type", "plist"}, {"ref", "root\\nam_amp"}});
        const auto library = map(tree).snapshot.library;
        QCOMPARE(library[LibraryKind::amps].size(), 1);
        QCOMPARE(library[LibraryKind::amps].at(0).name, QStringLiteral("Marrow"));
    }

    void realisticPedal()
    {
        QFile file(qEnvironmentVariable("BREVADO_PEDAL_TREES") + QStringLiteral("/quintavellor_pro.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Json fixture = json::parse(file.readAll());
        ZarvoNodeMap nodes;
        // Nodes outside root\app are left out of the tree; the prefix test also admits root\app
        // itself.
        for (const auto &[path, meta] : fixture["nodes"].items())
            if (json::toQString(path).startsWith(QStringLiteral("root\\app")))
                nodes.insert(ZarvoNode(json::toQString(path), meta));
        // No lists are passed, so this also shows that blocks and their order do not depend on
        // them.
        const UsbSnapshot mapped = map(ZarvoTree(nodes, {}), {});
        // Seven blocks run in series and keep group 0; delay and reverb, the one parallel pair,
        // are lanes 0 and 1 of group 1. The gate alone is fixed.
        QCOMPARE(layout(mapped), QStringLiteral("gate 0/0 fixed, comp 0/0, drive 0/0, amp 0/0, ir 0/0, eq 0/0, "
                                                "mod 0/0, delay 1/0, reverb 1/1"));
    }
};

QTEST_GUILESS_MAIN(TestUsbSnapshot)
#include "tst_usb_snapshot.moc"
