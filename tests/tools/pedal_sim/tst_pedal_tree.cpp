#include "pedal_sim/pedal_tree.h"

#include <QTest>

using namespace pedalsim;

namespace {

QString fixture(const QString &name)
{
    return qEnvironmentVariable("BREVADO_PEDAL_TREES") + u'/' + name;
}

Json jsonOf(const char *text)
{
    return Json::parse(text);
}

// Values compare as their JSON text, which also reads well in a failure.
QByteArray js(const Json &value)
{
    return compact(value);
}

} // namespace

class TestPedalTree : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void realisticFixtureHasTheIdentityAndEveryArea()
    {
        const PedalTree tree = PedalTree::fromFile(fixture(QStringLiteral("quintavellor_pro.json")));
        QCOMPARE(js(tree.value(QStringLiteral("root\\sys\\_name"))), js(Json("Quintavellor PRO")));
        QCOMPARE(js(tree.value(QStringLiteral("root\\sys\\_author"))), js(Json("Brevado")));
        QCOMPARE(js(tree.value(QStringLiteral("root\\sys\\_ver"))), js(Json("2.5.3")));
        QVERIFY(tree.value(QStringLiteral("root\\sys\\alias")).is_string());
        QVERIFY(tree.value(QStringLiteral("root\\sys\\_id")).is_string());
        for (const char *path :
             {"root\\app\\router", "root\\app\\preset", "root\\app\\output\\vol", "root\\app\\output\\pst\\color",
              "root\\app\\output\\pst\\ctl0\\lnk1\\lnk", "root\\settings\\misc\\ctl0\\opt1_address",
              "root\\settings\\tuner\\tuner\\ref", "root\\sys\\_meters\\_in0", "root\\sys\\wifi\\state", "root\\cpst",
              "root\\_cc1", "root\\presets", "root\\nam_amp", "root\\ir_list"})
            QVERIFY2(tree.has(QString::fromLatin1(path)), path);
        // Every block of the chain is a block node of the tree.
        const Json router = tree.value(QStringLiteral("root\\app\\router"));
        for (const Json &place : router[0]) {
            const QString path = toQString(place.get<std::string>());
            if (path.startsWith(QLatin1String("root\\app\\")))
                QCOMPARE(js(tree.meta(path)->value("item_type", Json())), js(Json("block")));
        }
        // Every list-backed choice names an entry of its list, and the program change table
        // has one entry per preset slot.
        for (const QString &path : tree.paths()) {
            const Json *meta = tree.meta(path);
            if (meta->value("type", Json()) != "plist" || tree.value(path) == "")
                continue;
            QStringList names;
            for (const ListSlot &slot : tree.listSlots(toQString((*meta)["ref"].get<std::string>())))
                names.append(slot.name);
            QVERIFY2(names.contains(toQString(tree.value(path).get<std::string>())), qPrintable(path));
        }
        QCOMPARE(tree.value(QStringLiteral("root\\cpst")).size(),
                 size_t(tree.listSlots(QStringLiteral("root\\presets")).size()));
    }

    void listNodesCarryTheirSlotNames()
    {
        const PedalTree tree = PedalTree::fromFile(fixture(QStringLiteral("quintavellor_pro.json")));
        const Json *presets = tree.meta(QStringLiteral("root\\presets"));
        QCOMPARE(QString::fromStdString(presets->begin().key()), QStringLiteral("value"));
        QCOMPARE(js((*presets)["value"][0]), js(Json("Clean Sparkle")));
        QCOMPARE(js((*presets)["value"][3]), js(Json("")));
        QCOMPARE(js((*presets)["count"]), js(Json((*presets)["value"].size())));
        QCOMPARE(js((*presets)["item_type"]), js(Json("pst_pst")));
        QVERIFY(tree.listSlots(QStringLiteral("root\\presets"))[0].data.startsWith("root\\app\\"));
    }

    void subtreeStartsWithTheNodeAndKeepsTreeOrder()
    {
        const PedalTree tree = PedalTree::fromTreeText(QStringLiteral("root:{\"value\":null}\n"
                                                                      "root\\app:{\"value\":null}\n"
                                                                      "root\\app\\b:{\"value\":1}\n"
                                                                      "root\\app\\a:{\"value\":2}\n"
                                                                      "root\\app\\ab:{\"value\":3}\n"
                                                                      "root\\app\\a\\x:{\"value\":4}\n"
                                                                      "root\\sys\\_name:{\"value\":\"Q\"}\n"));
        QCOMPARE(tree.subtree(QStringLiteral("root\\app\\a")), QStringList({"root\\app\\a", "root\\app\\a\\x"}));
        QCOMPARE(tree.subtree(QStringLiteral("root\\app")).size(), 5);
        // A folder the pedal reports only through its children.
        QCOMPARE(tree.subtree(QStringLiteral("root\\sys")), QStringList({"root\\sys\\_name"}));
        QVERIFY(tree.subtree(QStringLiteral("root\\nothing")).isEmpty());
    }

    void nodesComeAndGoAsThePedalChangesWhatItOffers()
    {
        PedalTree tree = PedalTree::fromTreeText(QStringLiteral("root\\app:{\"value\":null}\n"
                                                                "root\\app\\a:{\"value\":1}\n"
                                                                "root\\app\\a\\x:{\"value\":2}\n"
                                                                "root\\app\\b:{\"value\":3}\n"));
        tree.putNode(QStringLiteral("root\\app\\a"), jsonOf(R"({"value":1,"desc":"A"})"));
        tree.putNode(QStringLiteral("root\\app\\c"), jsonOf(R"({"value":4})"));
        QCOMPARE(
            tree.text(tree.subtree(QStringLiteral("root\\app"))),
            QByteArray(
                "root\\app:{\"value\":null}\nroot\\app\\a:{\"value\":1,\"desc\":\"A\"}\nroot\\app\\a\\x:{\"value\":2}\n"
                "root\\app\\b:{\"value\":3}\nroot\\app\\c:{\"value\":4}\n"));
        QVERIFY(tree.removeNode(QStringLiteral("root\\app\\a")));
        QCOMPARE(tree.paths(), QStringList({"root\\app", "root\\app\\b", "root\\app\\c"}));
        QCOMPARE(js(tree.value(QStringLiteral("root\\app\\c"))), js(Json(4)));
        QVERIFY(tree.setValue(QStringLiteral("root\\app\\c"), Json(5)));
        QCOMPARE(js(tree.value(QStringLiteral("root\\app\\c"))), js(Json(5)));
        QVERIFY(!tree.removeNode(QStringLiteral("root\\app\\a")));
    }

    void lineWritesTheMetadataAsReceived()
    {
        const PedalTree tree = PedalTree::fromTreeText(QStringLiteral(
            "root\\app\\output\\pst\\ctl0\\lnk1\\lnk:{\"value\":\"root\\\\app\\\\amp\\\\gain\",\"desc\":\"P\"}\n"
            "root\\app\\amp\\model:{\"value\":\"A\",\"type\":\"plist\",\"ref\":\"root\\\\nam_amp\"}\n"
            "root\\app\\amp\\gain:{\"value\":3.0,\"z\":1,\"a\":2}\n"));
        // A controller link's target comes back with single backslashes, as the pedal echoes it.
        QCOMPARE(tree.line(QStringLiteral("root\\app\\output\\pst\\ctl0\\lnk1\\lnk")),
                 QByteArray(R"(root\app\output\pst\ctl0\lnk1\lnk:{"value":"root\app\amp\gain","desc":"P"})"));
        QCOMPARE(tree.line(QStringLiteral("root\\app\\amp\\model")),
                 QByteArray(R"(root\app\amp\model:{"value":"A","type":"plist","ref":"root\\nam_amp"})"));
        QCOMPARE(tree.line(QStringLiteral("root\\app\\amp\\gain")),
                 QByteArray(R"(root\app\amp\gain:{"value":3.0,"z":1,"a":2})"));
    }

    void treeTextTakesSinglyEscapedPaths()
    {
        const PedalTree tree =
            PedalTree::fromTreeText(QStringLiteral("root\\x:{\"value\":\"root\\app\\amp\"}\r\n\r\n"));
        QCOMPARE(js(tree.value(QStringLiteral("root\\x"))), js(Json("root\\app\\amp")));
    }

    void slotChangesFollowInTheListNode()
    {
        PedalTree tree = PedalTree::fromFile(fixture(QStringLiteral("quintavellor_pro.json")));
        const QString list = QStringLiteral("root\\presets");
        tree.swapSlots(list, 0, 1);
        QCOMPARE(js(tree.value(list)[0]), js(Json("Crunch")));
        QCOMPARE(js(tree.value(list)[1]), js(Json("Clean Sparkle")));
        tree.setSlot(list, 3, {QStringLiteral("New"), "data"});
        QCOMPARE(js(tree.value(list)[3]), js(Json("New")));
        QCOMPARE(tree.listSlots(list)[3].data, QByteArray("data"));
        tree.setSlot(list, 99, {QStringLiteral("Nowhere"), {}});
        QCOMPARE(js(tree.meta(list)->value("count", Json())), js(Json(16)));
    }

    void badFixturesAreRefusedWithTheirReason_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no nodes") << R"({"lists":{}})"
                                  << "no \"nodes\"";
        QTest::newRow("not a path") << R"({"nodes":{"root/app":{"value":1}}})"
                                    << "not a tree path: root/app";
        QTest::newRow("no value") << R"({"nodes":{"root":{"type":"float"}}})"
                                  << "root: no \"value\"";
        QTest::newRow("metadata not an object") << R"({"nodes":{"root":3}})"
                                                << "not an object";
        QTest::newRow("list without its node") << R"({"nodes":{"root":{"value":1}},"lists":{"root\\x":[]}})"
                                               << "no list node";
        QTest::newRow("slot without a name")
            << R"({"nodes":{"root\\x":{"type":"list","size":8,"chunk":8}},"lists":{"root\\x":[{"text":"a"}]}})"
            << "without a name";
    }
    void badFixturesAreRefusedWithTheirReason()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, reason);
        try {
            PedalTree::fromFixture(jsonOf(fixture.toUtf8().constData()));
            QFAIL("accepted");
        } catch (const FixtureError &error) {
            QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
        }
    }

    void missingFileIsRefused()
    {
        QVERIFY_THROWS_EXCEPTION(FixtureError, PedalTree::fromFile(fixture(QStringLiteral("missing.json"))));
    }

    void anEndlessFileIsReadOnlyUpToTheLimit()
    {
        try {
            PedalTree::fromFile(QStringLiteral("/dev/zero"));
            QFAIL("/dev/zero was taken as a tree");
        } catch (const FixtureError &error) {
            QCOMPARE(error.message(), QStringLiteral("/dev/zero: larger than 16777216 bytes"));
        }
    }
};

QTEST_GUILESS_MAIN(TestPedalTree)
#include "tst_pedal_tree.moc"
