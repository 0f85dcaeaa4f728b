#include "reference_style.h"
#include "services/errors.h"
#include "services/zarvo_protocol.h"

#include <QTest>
#include <cmath>
#include <limits>

namespace {

Json j(const char *text)
{
    return Json::parse(text);
}

ZarvoNode node(const QString &path, const char *meta)
{
    return ZarvoNode(path, j(meta));
}

// A pfloat in an effect block (the block keys put root\app\amp in one).
ZarvoNode pfloat(const QString &style, const char *extra = "")
{
    const QByteArray meta = QByteArray("{\"value\":0.5,\"type\":\"pfloat\",\"min\":0,\"max\":1") + extra
                            + ",\"style\":" + QByteArray::fromStdString(Json(style.toStdString()).dump()) + "}";
    return ZarvoNode(QStringLiteral("root\\app\\amp\\gain"), Json::parse(meta.toStdString()));
}

// A value's JSON text, "none" when absent.
QString textOf(const std::optional<Json> &value)
{
    return value ? json::text(*value) : QStringLiteral("none");
}

QStringList pathsOf(const ZarvoTree &tree)
{
    return tree.nodes().paths();
}

template<typename E>
QString thrownBy(const std::function<void()> &call)
{
    try {
        call();
    } catch (const E &e) {
        return e.message();
    }
    return QStringLiteral("(nothing thrown)");
}

} // namespace

class TestZarvoProtocol : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // ---- paths ----

    void checksPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("valid");
        QTest::newRow("root") << QStringLiteral("root") << true;
        QTest::newRow("deep") << QStringLiteral("root\\app\\amp\\model") << true;
        QTest::newRow("underscore") << QStringLiteral("root\\sys\\_name") << true;
        QTest::newRow("accented") << QStringLiteral("root\\app\\caffè") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("other first segment") << QStringLiteral("rooted\\app") << false;
        QTest::newRow("capital") << QStringLiteral("Root\\app") << false;
        QTest::newRow("trailing backslash") << QStringLiteral("root\\app\\") << false;
        QTest::newRow("empty segment") << QStringLiteral("root\\\\app") << false;
        QTest::newRow("slash") << QStringLiteral("root\\a/b") << false;
        QTest::newRow("blank") << QStringLiteral("root\\a b") << false;
        QTest::newRow("no-break space") << QStringLiteral("root\\a\u00a0b") << false;
        QTest::newRow("colon") << QStringLiteral("root\\a:b") << false;
        QTest::newRow("tab") << QStringLiteral("root\\a\tb") << false;
        QTest::newRow("DEL") << QStringLiteral("root\\a\x7f") << false;
        QTest::newRow("leading blank") << QStringLiteral(" root") << false;
    }
    void checksPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, valid);
        QCOMPARE(isZarvoPath(path), valid);
        QCOMPARE(thrownBy<FormatError>([&] { validatePath(path); }),
                 valid ? QStringLiteral("(nothing thrown)") : QStringLiteral("Percorso Zarvo non valido"));
    }

    // ---- reading tree text ----

    void readsNodesInReplyOrderWithMetadataAsReceived()
    {
        const ZarvoTree tree = ZarvoTree::parse(
            QStringLiteral("root\\app\\b:{\"value\":1,\"zeta\":true,\"alpha\":[1,2.0],\"type\":\"float\"}\n"
                           "root\\app\\a:{\"value\":null}\n"
                           "root\\app\\c:  {\"value\":\"x\"}  "));
        QCOMPARE(pathsOf(tree), (QStringList{"root\\app\\b", "root\\app\\a", "root\\app\\c"}));
        QVERIFY(tree.invalid().isEmpty());
        QCOMPARE(json::text(tree.node(QStringLiteral("root\\app\\b"))->meta()),
                 QStringLiteral("{\"value\":1,\"zeta\":true,\"alpha\":[1,2.0],\"type\":\"float\"}"));
        QCOMPARE(textOf(tree.node(QStringLiteral("root\\app\\a"))->value()), QStringLiteral("null"));
        QCOMPARE(textOf(tree.node(QStringLiteral("root\\app\\c"))->value()), QStringLiteral("\"x\""));
    }

    void readsEveryKindOfLineEnd()
    {
        const QString lf = QStringLiteral("root:{\"value\":1}\n\nroot\\a:{\"value\":2}\n   \nroot\\b:{\"value\":3}\n");
        QString crlf = lf;
        crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        QString cr = lf;
        cr.replace(QLatin1Char('\n'), QLatin1Char('\r'));
        for (const QString &text : {lf, crlf, cr}) {
            const ZarvoTree tree = ZarvoTree::parse(text);
            QCOMPARE(pathsOf(tree), (QStringList{"root", "root\\a", "root\\b"}));
            QVERIFY(tree.invalid().isEmpty());
        }
        const ZarvoTree blank = ZarvoTree::parse(QStringLiteral(" \t\u3000\n\n"));
        QVERIFY(blank.nodes().isEmpty());
        QVERIFY(blank.invalid().isEmpty());
    }

    void rejectsDamagedLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("entry");
        const QString path = QStringLiteral("root\\app\\x");
        QTest::newRow("leading blank") << QStringLiteral(" root\\app\\x:{\"value\":1}")
                                       << QStringLiteral(" root\\app\\x");
        QTest::newRow("bad path") << QStringLiteral("root\\app\\:{\"value\":1}") << QStringLiteral("root\\app\\");
        QTest::newRow("JSON list") << QStringLiteral("root\\app\\x:[1]") << path;
        QTest::newRow("JSON number") << QStringLiteral("root\\app\\x:1") << path;
        QTest::newRow("no value") << QStringLiteral("root\\app\\x:{\"type\":\"float\"}") << path;
        QTest::newRow("malformed JSON") << QStringLiteral("root\\app\\x:{\"value\":") << path;
        QTest::newRow("trailing text") << QStringLiteral("root\\app\\x:{\"value\":1} x") << path;
        QTest::newRow("type a number") << QStringLiteral("root\\app\\x:{\"value\":1,\"type\":3}") << path;
        QTest::newRow("desc null") << QStringLiteral("root\\app\\x:{\"value\":1,\"desc\":null}") << path;
        QTest::newRow("unit a list") << QStringLiteral("root\\app\\x:{\"value\":1,\"unit\":[]}") << path;
        QTest::newRow("min a text") << QStringLiteral("root\\app\\x:{\"value\":1,\"min\":\"0\"}") << path;
        QTest::newRow("max overflowing") << QStringLiteral("root\\app\\x:{\"value\":1,\"max\":1e999}") << path;
        QTest::newRow("dec null") << QStringLiteral("root\\app\\x:{\"value\":1,\"dec\":null}") << path;
        QTest::newRow("decimals a bool") << QStringLiteral("root\\app\\x:{\"value\":1,\"decimals\":true}") << path;
        QTest::newRow("options holding a number")
            << QStringLiteral("root\\app\\x:{\"value\":\"a\",\"options\":[\"a\",1]}") << path;
        QTest::newRow("options null") << QStringLiteral("root\\app\\x:{\"value\":\"a\",\"options\":null}") << path;
        QTest::newRow("path value with a blank after the colon")
            << QStringLiteral("root\\app\\x:{\"value\": \"root\\app\\amp\"}") << path;
    }
    void rejectsDamagedLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, entry);
        const ZarvoTree tree = ZarvoTree::parse(QStringLiteral("root\\app\\ok:{\"value\":0}\n") + line
                                                + QStringLiteral("\nroot\\app\\next:{\"value\":2}"));
        QCOMPARE(pathsOf(tree), (QStringList{"root\\app\\ok", "root\\app\\next"}));
        QCOMPARE(tree.invalid(), QStringList{entry});
    }

    void listsEachLineWithoutAColon()
    {
        const ZarvoTree tree = ZarvoTree::parse(QStringLiteral("garbage\nroot\\a:{\"value\":1}\nmore garbage"));
        QCOMPARE(pathsOf(tree), QStringList{"root\\a"});
        QCOMPARE(tree.invalid(), (QStringList{kZarvoLineWithoutPath, kZarvoLineWithoutPath}));
    }

    void dropsRepeatedPaths()
    {
        const ZarvoTree tree = ZarvoTree::parse(QStringLiteral("root\\a:{\"value\":1}\n"
                                                               "root\\b:{\"value\":2}\n"
                                                               "root\\a:{\"value\":3}\n"
                                                               "root\\c:{broken\n"
                                                               "root\\c:{\"value\":4}\n"
                                                               "root\\a:{\"value\":5}\n"
                                                               "root\\d:{\"value\":6}"));
        QCOMPARE(pathsOf(tree), (QStringList{"root\\b", "root\\d"}));
        QCOMPARE(tree.invalid(), (QStringList{"root\\a", "root\\c"}));
        QCOMPARE(textOf(tree.node(QStringLiteral("root\\d"))->value()), QStringLiteral("6"));
    }

    void repairsPathValuesWithSingleBackslashes()
    {
        const ZarvoTree tree = ZarvoTree::parse(
            QStringLiteral("root\\app\\router:{\"value\":\"root\\app\\amp\",\"type\":\"text\"}\n"
                           "root\\app\\link:{\"value\":\"root\\app\\eq_2\",\"alt\":{\"value\":\"root\\app\\x\"}}"));
        QVERIFY(tree.invalid().isEmpty());
        QCOMPARE(textOf(tree.node(QStringLiteral("root\\app\\router"))->value()),
                 QStringLiteral(R"("root\\app\\amp")"));
        QCOMPARE(json::text(tree.node(QStringLiteral("root\\app\\link"))->meta()),
                 QStringLiteral(R"({"value":"root\\app\\eq_2","alt":{"value":"root\\app\\x"}})"));
    }

    void survivesDeeplyNestedValues()
    {
        const QString deep = QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']'));
        const ZarvoTree tree = ZarvoTree::parse(QStringLiteral("root\\a:{\"value\":") + deep + QStringLiteral("}"));
        QCOMPARE(tree.invalid(), QStringList{"root\\a"});
    }

    void marksVeryDeepPaths()
    {
        // 200,000 segments in one line: the context step walks them once.
        QString deep = QStringLiteral("root");
        for (int i = 0; i < 200000; ++i)
            deep += QStringLiteral("\\a");
        const ZarvoTree tree = ZarvoTree::parse(QStringLiteral("root:{\"value\":1,\"visible\":false}\n") + deep
                                                + QStringLiteral(":{\"value\":2}"));
        QCOMPARE(tree.nodes().size(), 2);
        QVERIFY(tree.node(deep)->ancestorHidden());
    }

    // ---- context ----

    void marksEffectBlocksFromTheTree()
    {
        const ZarvoTree marked =
            ZarvoTree::parse(QStringLiteral("root\\app\\amp:{\"value\":null,\"item_type\":\"block\"}\n"
                                            "root\\app\\amp\\gain:{\"value\":0}\n"
                                            "root\\app\\io:{\"value\":null,\"item_type\":\"hfolder\"}\n"
                                            "root\\app\\io\\level:{\"value\":0}\n"
                                            "root\\app\\delay:{\"value\":null,\"item_type\":\"vfolder\"}\n"
                                            "root\\app\\delay\\time:{\"value\":0}"));
        QCOMPARE(marked.node(QStringLiteral("root\\app\\amp\\gain"))->effectScope(), std::optional<bool>(true));
        QCOMPARE(marked.node(QStringLiteral("root\\app\\io\\level"))->effectScope(), std::optional<bool>(false));
        // With block marks present, a folder is never an effect block, even under a block key.
        QCOMPARE(marked.node(QStringLiteral("root\\app\\delay\\time"))->effectScope(), std::optional<bool>(false));
        QCOMPARE(marked.node(QStringLiteral("root\\app\\amp"))->effectScope(), std::nullopt);
    }

    void fallsBackOnBlockKeysWithoutMarks()
    {
        const ZarvoTree tree = ZarvoTree::parse(
            QStringLiteral("root\\app\\delay:{\"value\":null,\"item_type\":\"vfolder\"}\n"
                           "root\\app\\delay\\time:{\"value\":0.5,\"type\":\"float\",\"min\":0,\"max\":1}\n"
                           "root\\app\\output:{\"value\":null,\"item_type\":\"hfolder\"}\n"
                           "root\\app\\output\\vol:{\"value\":0.5,\"type\":\"float\",\"min\":0,\"max\":1}\n"
                           "root\\app\\reverb:{\"value\":null}\n"
                           "root\\app\\reverb\\mix:{\"value\":0.5,\"type\":\"float\",\"min\":0,\"max\":1}\n"
                           "root\\app\\chorus\\rate:{\"value\":0.5,\"type\":\"float\",\"min\":0,\"max\":1}\n"
                           "root\\app\\misc\\rate:{\"value\":0.5,\"type\":\"float\",\"min\":0,\"max\":1}\n"
                           "root\\app\\other:{\"value\":null,\"item_type\":\"list\"}\n"
                           "root\\app\\other\\x:{\"value\":0.5,\"type\":\"float\",\"min\":0,\"max\":1}"));
        const auto at = [&](const char *path) { return tree.node(QString::fromUtf8(path)); };
        QCOMPARE(at("root\\app\\delay\\time")->effectScope(), std::optional<bool>(true));
        QCOMPARE(at("root\\app\\output\\vol")->effectScope(), std::optional<bool>(false));
        QCOMPARE(at("root\\app\\reverb\\mix")->effectScope(), std::nullopt);
        QCOMPARE(at("root\\app\\chorus\\rate")->effectScope(), std::nullopt);
        QCOMPARE(at("root\\app\\other\\x")->effectScope(), std::optional<bool>(false));
        QVERIFY(at("root\\app\\delay\\time")->editable());
        QVERIFY(!at("root\\app\\output\\vol")->editable());
        QVERIFY(at("root\\app\\reverb\\mix")->editable());
        QVERIFY(at("root\\app\\chorus\\rate")->editable());
        QVERIFY(!at("root\\app\\misc\\rate")->editable());
        QVERIFY(!at("root\\app\\other\\x")->editable());
    }

    void hidesSubtreesOfHiddenNodes()
    {
        const ZarvoTree tree = ZarvoTree::parse(
            QStringLiteral("root\\app\\amp:{\"value\":null,\"visible\":false}\n"
                           "root\\app\\amp\\gain:{\"value\":0.5,\"type\":\"float\",\"min\":0,\"max\":1}\n"
                           "root\\app\\amp\\x\\y:{\"value\":0.5,\"type\":\"float\",\"min\":0,\"max\":1}\n"
                           "root\\app\\eq:{\"value\":null,\"style\":\"color: red; visible : false\"}\n"
                           "root\\app\\eq\\low:{\"value\":0.5,\"type\":\"float\",\"min\":0,\"max\":1}"));
        const ZarvoNode *amp = tree.node(QStringLiteral("root\\app\\amp"));
        QVERIFY(amp->hidden());
        QVERIFY(!amp->ancestorHidden());
        for (const char *path : {"root\\app\\amp\\gain", "root\\app\\amp\\x\\y", "root\\app\\eq\\low"}) {
            const ZarvoNode *hidden = tree.node(QString::fromUtf8(path));
            QVERIFY2(hidden->ancestorHidden(), path);
            QVERIFY2(hidden->hidden(), path);
            QVERIFY2(!hidden->editable(), path);
        }
    }

    void recomputesMarksForEveryNewTree()
    {
        const ZarvoNode stale(QStringLiteral("root\\app\\amp\\gain"),
                              j(R"({"value":0.5,"type":"float","min":0,"max":1})"), false, true);
        ZarvoNodeMap nodes{node(QStringLiteral("root\\app\\amp"), R"({"value":null,"item_type":"block"})"), stale};
        const ZarvoTree tree(nodes, {});
        const ZarvoNode *gain = tree.node(QStringLiteral("root\\app\\amp\\gain"));
        QCOMPARE(gain->effectScope(), std::optional<bool>(true));
        QVERIFY(!gain->ancestorHidden());
        QVERIFY(gain->editable());

        // Hiding the block in a patched copy hides the parameter.
        nodes.insert(node(QStringLiteral("root\\app\\amp"), R"({"value":null,"item_type":"block","visible":0})"));
        const ZarvoTree patched(nodes, {});
        QCOMPARE(patched.nodes().paths(), (QStringList{"root\\app\\amp", "root\\app\\amp\\gain"}));
        QVERIFY(patched.node(QStringLiteral("root\\app\\amp\\gain"))->hidden());
        QVERIFY(!tree.node(QStringLiteral("root\\app\\amp\\gain"))->hidden());
    }

    // ---- node properties ----

    void readsPlainProperties()
    {
        const ZarvoNode plain = node(QStringLiteral("root\\app\\amp\\model"),
                                     R"({"value":"b","type":"enum","options":["a",1,"b"],"unit":"dB","desc":""})");
        QCOMPARE(plain.type(), QStringLiteral("enum"));
        QCOMPARE(plain.unit(), QStringLiteral("dB"));
        QCOMPARE(plain.name(), QString()); // an empty desc still counts
        QCOMPARE(plain.options(), (QStringList{"a", "b"}));
        QVERIFY(!plain.isFloat());

        const ZarvoNode odd = node(QStringLiteral("root\\x\\level"),
                                   R"({"type":4,"unit":null,"desc":7,"min":"0","max":2,"options":"a"})");
        QCOMPARE(textOf(odd.value()), QStringLiteral("none"));
        QCOMPARE(odd.type(), QString());
        QCOMPARE(odd.unit(), QString());
        QCOMPARE(odd.name(), QStringLiteral("level"));
        QCOMPARE(odd.options(), QStringList());
        QCOMPARE(odd.min(), std::nullopt);
        QCOMPARE(odd.max(), std::optional<double>(2));
        QCOMPARE(odd.displayMin(), std::nullopt);
        QVERIFY(!odd.hidden());
        QVERIFY(!odd.editable());
    }

    void readsDecimals_data()
    {
        QTest::addColumn<QString>("meta");
        QTest::addColumn<int>("decimals");
        QTest::newRow("dec 2.7") << R"({"value":0,"dec":2.7})" << 2;
        QTest::newRow("dec 9") << R"({"value":0,"dec":9})" << 6;
        QTest::newRow("dec -1") << R"({"value":0,"dec":-1})" << 0;
        QTest::newRow("dec null, decimals 4") << R"({"value":0,"dec":null,"decimals":4})" << 4;
        QTest::newRow("dec before decimals") << R"({"value":0,"dec":2,"decimals":4})" << 2;
        QTest::newRow("dec a text") << R"({"value":0,"dec":"2","decimals":4})" << 1;
        QTest::newRow("neither") << R"({"value":0})" << 1;
        QTest::newRow("neither, pfloat") << R"({"value":0,"type":"pfloat"})" << 3;
        QTest::newRow("huge") << R"({"value":0,"decimals":1e300})" << 6;
    }
    void readsDecimals()
    {
        QFETCH(QString, meta);
        QFETCH(int, decimals);
        QCOMPARE(ZarvoNode(QStringLiteral("root\\a"), json::parse(meta)).decimals(), decimals);
    }

    void readsTheName()
    {
        QCOMPARE(pfloat(QStringLiteral("vname: Drive"), R"(,"desc":"Gain")").name(), QStringLiteral("Drive"));
        QCOMPARE(pfloat(QStringLiteral("vname: ;vmin:0"), R"(,"desc":"Gain")").name(), QStringLiteral("Gain"));
        QCOMPARE(pfloat(QStringLiteral("vmin:0")).name(), QStringLiteral("gain"));
        // A plain float ignores its style's name.
        QCOMPARE(node(QStringLiteral("root\\a\\b"), R"({"value":0,"type":"float","style":"vname: X"})").name(),
                 QStringLiteral("b"));
    }

    void parsesParameterStyles_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QStringList>("entries"); // key=value pairs
        QTest::newRow("five entries") << QStringLiteral(
            "vname: Drive; vmin: 0; vmax: 10; vdef: 5; vtype: [\"Off\",\"Low\",\"High\"]")
                                      << QStringList{"vname=Drive", "vmin=0", "vmax=10", "vdef=5",
                                                     R"(vtype=["Off","Low","High"])"};
        QTest::newRow("quoted ] and ;") << QStringLiteral("vtype: [\"a]\", \"b;c\"]; vmax: 2")
                                        << QStringList{"vtype=[\"a]\", \"b;c\"]", "vmax=2"};
        QTest::newRow("escaped quote") << QStringLiteral("vtype: [\"a\\\"]\", \"b\"];x:1")
                                       << QStringList{"vtype=[\"a\\\"]\", \"b\"]", "x=1"};
        QTest::newRow("unclosed list") << QStringLiteral("vtype: [\"a\", \"b\"; vmax: 2")
                                       << QStringList{R"(vtype=["a", "b")", "vmax=2"};
        QTest::newRow("text after a list")
            << QStringLiteral("vtype: [1] junk; vmin: 1") << QStringList{"vtype=[1]", "vmin=1"};
        QTest::newRow("later replaces earlier") << QStringLiteral("vmin: 1;vmin: 2") << QStringList{"vmin=2"};
        QTest::newRow("empty value") << QStringLiteral("vname:;vmin: 3 ") << QStringList{"vname=", "vmin=3"};
        QTest::newRow("no key") << QStringLiteral(": 1; x y: 2; ok :3; ok2: 4") << QStringList{"ok2=4"};
        QTest::newRow("leading semicolon") << QStringLiteral(";a:1;;b:2") << QStringList{"a=1", "b=2"};
        QTest::newRow("colon inside a value") << QStringLiteral("a: b:c; d:e") << QStringList{"a=b:c", "d=e"};
        QTest::newRow("empty") << QString() << QStringList{};
    }
    void parsesParameterStyles()
    {
        QFETCH(QString, style);
        QFETCH(QStringList, entries);
        QHash<QString, QString> expected;
        for (const QString &entry : entries)
            expected.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        QCOMPARE(pfloat(style)._paramStyle(), expected);
        QCOMPARE(referenceStyle(style), expected);
        // Only pfloat nodes read their style.
        QVERIFY(
            node(QStringLiteral("root\\a"), R"({"value":0,"type":"float","style":"vmin:1"})")._paramStyle().isEmpty());
    }

    void convertsThroughTheModelRange()
    {
        const ZarvoNode gain = pfloat(QStringLiteral("vmin: -12; vmax: 12"));
        QCOMPARE(gain._modelRange(), (std::optional<std::pair<double, double>>({-12.0, 12.0})));
        QCOMPARE(gain.toDisplay(0.5), 0.0);
        QCOMPARE(gain.toWire(6), 0.75);
        QCOMPARE(gain.toWire(30), 1.0);
        QCOMPARE(gain.toWire(-30), 0.0);
        QCOMPARE(gain.displayMin(), std::optional<double>(-12));
        QCOMPARE(gain.displayMax(), std::optional<double>(12));
        QVERIFY(gain.switchLabels().isEmpty());
        QCOMPARE(gain.switchLabel(0.5), QString());

        const ZarvoNode sw = pfloat(QStringLiteral("vmin: -12; vmax: 12; vtype: [\"A\",\"B\",\"C\"]"));
        QCOMPARE(sw.switchLabels(), (QStringList{"A", "B", "C"}));
        QCOMPARE(sw.toWire(6), 1.0);
        QCOMPARE(sw.toWire(-1), 0.5);
        QCOMPARE(sw.switchLabel(0.74), QStringLiteral("B"));
        QCOMPARE(sw.switchLabel(0.75), QStringLiteral("C"));
        QCOMPARE(sw.switchLabel(-3), QStringLiteral("A"));
        QCOMPARE(sw.switchLabel(std::nan("")), QStringLiteral("A"));
        QCOMPARE(sw.switchValue(QStringLiteral("B")), std::optional<double>(0.5));
        QCOMPARE(sw.switchValue(QStringLiteral("D")), std::nullopt);
    }

    void snapsSwitchesToTheirPositions_data()
    {
        QTest::addColumn<QString>("labels");
        QTest::addColumn<double>("display");
        QTest::addColumn<double>("wire");
        QTest::newRow("two positions, below the middle") << R"(["Off","On"])" << 0.49 << 0.0;
        QTest::newRow("two positions, the middle") << R"(["Off","On"])" << 0.5 << 1.0;
        QTest::newRow("two positions, above the middle") << R"(["Off","On"])" << 0.51 << 1.0;
        QTest::newRow("two positions, nearly off") << R"(["Off","On"])" << 0.1 << 0.0;
        QTest::newRow("three positions, near the middle") << R"(["A","B","C"])" << 0.3 << 0.5;
        QTest::newRow("three positions, a quarter") << R"(["A","B","C"])" << 0.25 << 0.5;
    }
    void snapsSwitchesToTheirPositions()
    {
        QFETCH(QString, labels);
        QFETCH(double, display);
        QFETCH(double, wire);
        const ZarvoNode sw = pfloat(QStringLiteral("vmin: 0; vmax: 1; vtype: ") + labels);
        QCOMPARE(sw.toWire(display), wire);
    }

    // A knob's value goes out as the pedal's number written in decimal: one decimal more than
    // the node shows, converted, then rounded on the pedal's scale (no 0.8150000000000001).
    void writesTheShownValueInDecimal_data()
    {
        QTest::addColumn<QByteArray>("meta");
        QTest::addColumn<double>("shown");
        QTest::addColumn<QString>("wire");
        const QByteArray zeroToTen = R"({"value":0.5,"type":"pfloat","min":0,"max":1,"style":"vmin: 0; vmax: 10"})";
        const QByteArray bipolar =
            R"({"value":0.5,"type":"pfloat","min":0,"max":1,"dec":2,"style":"vmin: -12; vmax: 12"})";
        const QByteArray gain = R"({"value":0.0,"type":"float","min":-20,"max":20,"dec":2})";
        const QByteArray decay = R"({"value":2.4,"type":"float","min":0.1,"max":10,"dec":1})";
        QTest::newRow("8.15 of 0..10") << zeroToTen << 8.15 << "0.815";
        QTest::newRow("a value a hair above 8.15") << zeroToTen << std::nextafter(8.15, 9.0) << "0.815";
        QTest::newRow("a drag's binary tail") << zeroToTen << 81 * 0.1 << "0.81";
        QTest::newRow("finer than the knob keeps") << zeroToTen << 8.123456 << "0.81235";
        QTest::newRow("the top of the range") << zeroToTen << 10.0 << "1.0";
        QTest::newRow("a bipolar range that does not divide evenly") << bipolar << 6.1 << "0.754167";
        QTest::newRow("its middle") << bipolar << 0.0 << "0.5";
        QTest::newRow("a negative number without a display range") << gain << std::nextafter(-2.96, -3.0) << "-2.96";
        QTest::newRow("a typed extra decimal") << decay << 3.25 << "3.25";
        QTest::newRow("a wheel step's binary tail") << decay << 2.4 + 7 * 0.1 << "3.1";
        QTest::newRow("rounded but kept in the range")
            << QByteArray(R"({"value":0.5,"type":"float","min":-0.005,"max":1,"dec":1})") << -0.005 << "-0.005";
        QTest::newRow("a switch position stays exact")
            << QByteArray("{\"value\":0.0,\"type\":\"pfloat\",\"min\":0,\"max\":1,"
                          "\"style\":\"vmin: 0; vmax: 3; vtype: [\\\"A\\\",\\\"B\\\",\\\"C\\\",\\\"D\\\"]\"}")
            << 1.0 << "0.3333333333333333";
    }
    void writesTheShownValueInDecimal()
    {
        QFETCH(QByteArray, meta);
        QFETCH(double, shown);
        QFETCH(QString, wire);
        const ZarvoNode n(QStringLiteral("root\\app\\amp\\gain"), j(meta.constData()));
        QCOMPARE(json::text(Json(n.wireNumber(shown))), wire);
    }

    void passesValuesThroughWithoutARange_data()
    {
        QTest::addColumn<QString>("style");
        QTest::newRow("vmin equals vmax") << QStringLiteral("vmin: 3; vmax: 3; vdef: 3");
        QTest::newRow("unreadable vmax") << QStringLiteral("vmin: 0; vmax: ten; vdef: 1");
        QTest::newRow("reversed") << QStringLiteral("vmin: 5; vmax: 1; vdef: 2");
        QTest::newRow("infinite") << QStringLiteral("vmin: 0; vmax: inf; vdef: 2");
        QTest::newRow("missing vmin") << QStringLiteral("vmax: 4; vdef: 2");
    }
    void passesValuesThroughWithoutARange()
    {
        QFETCH(QString, style);
        const ZarvoNode n = pfloat(style, R"(,"def":0.25)");
        QCOMPARE(n._modelRange(), std::nullopt);
        QCOMPARE(n.toDisplay(0.3), 0.3);
        QCOMPARE(n.toWire(7), 7.0);
        QCOMPARE(n.displayMin(), std::optional<double>(0));
        QCOMPARE(n.displayMax(), std::optional<double>(1));
        QCOMPARE(textOf(n.wireDefault()), QStringLiteral("0.25"));
    }

    void readsTheWireDefault()
    {
        QCOMPARE(textOf(pfloat(QStringLiteral("vmin: 0; vmax: 10; vdef: 5"), R"(,"def":0.1)").wireDefault()),
                 QStringLiteral("0.5"));
        QCOMPARE(textOf(pfloat(QStringLiteral("vmin: 0; vmax: 10; vdef: 10"), R"(,"def":0.1)").wireDefault()),
                 QStringLiteral("1.0"));
        QCOMPARE(textOf(pfloat(QStringLiteral("vmin: 0; vmax: 10; vdef: 11"), R"(,"def":0.1)").wireDefault()),
                 QStringLiteral("0.1"));
        QCOMPARE(textOf(pfloat(QStringLiteral("vmin: 0; vmax: 10; vdef: x"), R"(,"def":0.1)").wireDefault()),
                 QStringLiteral("0.1"));
        QCOMPARE(textOf(pfloat(QStringLiteral("vmin: 0; vmax: 10; vdef: 11")).wireDefault()), QStringLiteral("none"));
    }

    void refusesBadSwitchLabels_data()
    {
        QTest::addColumn<QString>("vtype");
        QTest::newRow("one label") << QStringLiteral("[\"A\"]");
        QTest::newRow("repeated") << QStringLiteral("[\"A\",\"B\",\"A\"]");
        QTest::newRow("empty label") << QStringLiteral("[\"A\",\"\"]");
        QTest::newRow("not a text") << QStringLiteral("[\"A\",2]");
        QTest::newRow("no bracket") << QStringLiteral("A,B");
        QTest::newRow("malformed") << QStringLiteral("[\"A\",\"B\"");
        QTest::newRow("object") << QStringLiteral("[\"A\"] x");
    }
    void refusesBadSwitchLabels()
    {
        QFETCH(QString, vtype);
        QVERIFY(pfloat(QStringLiteral("vmin:0;vmax:1;vtype: ") + vtype).switchLabels().isEmpty());
    }

    void decidesWhatIsEditable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("meta");
        QTest::addColumn<bool>("editable");
        const QString gain = QStringLiteral("root\\app\\amp\\gain");
        const QString range = QStringLiteral(R"("type":"float","min":0,"max":1)");
        const auto f = [&](const char *extra) {
            return QStringLiteral("{\"value\":0.5,") + range + QString::fromUtf8(extra) + "}";
        };
        QTest::newRow("float") << gain << f("") << true;
        QTest::newRow("float at the bounds") << gain << R"({"value":1,"type":"float","min":0,"max":1})" << true;
        QTest::newRow("enum") << gain << R"({"value":"b","type":"enum","options":["a","b"]})" << true;
        QTest::newRow("enum value not an option")
            << gain << R"({"value":"c","type":"enum","options":["a","b"]})" << false;
        QTest::newRow("enum without options") << gain << R"({"value":"c","type":"enum"})" << false;
        QTest::newRow("min equals max") << gain << R"({"value":1,"type":"float","min":1,"max":1})" << false;
        QTest::newRow("value outside") << gain << R"({"value":2,"type":"float","min":0,"max":1})" << false;
        QTest::newRow("value a text") << gain << R"({"value":"0.5","type":"float","min":0,"max":1})" << false;
        QTest::newRow("no max") << gain << R"({"value":0.5,"type":"float","min":0})" << false;
        QTest::newRow("underscore segment") << QStringLiteral("root\\app\\amp\\_gain") << f("") << false;
        QTest::newRow("readonly true") << gain << f(R"(,"readonly":true)") << false;
        QTest::newRow("read_only true") << gain << f(R"(,"read_only":true)") << false;
        QTest::newRow("readonly 1 does not count") << gain << f(R"(,"readonly":1)") << true;
        QTest::newRow("action_type null") << gain << f(R"(,"action_type":null)") << false;
        QTest::newRow("hidden itself") << gain << f(R"(,"visible":0)") << false;
        QTest::newRow("three segments") << QStringLiteral("root\\app\\amp") << f("") << false;
        QTest::newRow("outside app") << QStringLiteral("root\\sys\\amp\\gain") << f("") << false;
        QTest::newRow("not a block key") << QStringLiteral("root\\app\\output\\vol") << f("") << false;
        QTest::newRow("other type") << gain << R"({"value":0.5,"type":"text","min":0,"max":1})" << false;
        QTest::newRow("pfloat") << gain << R"({"value":0.5,"type":"pfloat","min":0,"max":1,"style":"vmin:0;vmax:10"})"
                                << true;
        QTest::newRow("pfloat hidden by style")
            << gain << R"({"value":0.5,"type":"pfloat","min":0,"max":1,"style":"visible: false"})" << false;
    }
    void decidesWhatIsEditable()
    {
        QFETCH(QString, path);
        QFETCH(QString, meta);
        QFETCH(bool, editable);
        QCOMPARE(ZarvoNode(path, json::parse(meta)).editable(), editable);
    }

    void readsTheOwnHiddenMark_data()
    {
        QTest::addColumn<QString>("meta");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("visible false") << R"({"value":0,"visible":false})" << true;
        QTest::newRow("visible 0") << R"({"value":0,"visible":0})" << true;
        QTest::newRow("visible 0.0") << R"({"value":0,"visible":0.0})" << true;
        QTest::newRow("visible \"false\"") << R"({"value":0,"visible":"false"})" << false;
        QTest::newRow("visible true") << R"({"value":0,"visible":true})" << false;
        QTest::newRow("style entry") << R"({"value":0,"style":"a:b; visible : false"})" << true;
        QTest::newRow("style entry partial") << R"({"value":0,"style":"visible:falsey"})" << false;
        QTest::newRow("pfloat style") << R"({"value":0,"type":"pfloat","style":"visible: false"})" << true;
        QTest::newRow("pfloat style other value") << R"({"value":0,"type":"pfloat","style":"visible: no"})" << false;
    }
    void readsTheOwnHiddenMark()
    {
        QFETCH(QString, meta);
        QFETCH(bool, hidden);
        QCOMPARE(ZarvoNode(QStringLiteral("root\\a"), json::parse(meta))._ownHidden(), hidden);
    }

    void validatesNewValues()
    {
        const ZarvoNode gain = node(QStringLiteral("root\\app\\amp\\gain"),
                                    R"({"value":0.5,"type":"float","min":0,"max":1,"desc":"Gain"})");
        gain.validate(Json(0));
        gain.validate(Json(1.0));
        QCOMPARE(thrownBy<ArgumentError>([&] { gain.validate(Json("0.5")); }),
                 QStringLiteral("Value out of range for Gain"));
        QCOMPARE(thrownBy<ArgumentError>([&] { gain.validate(Json(std::numeric_limits<double>::infinity())); }),
                 QStringLiteral("Value out of range for Gain"));
        QCOMPARE(thrownBy<ArgumentError>([&] { gain.validate(Json(1.5)); }),
                 QStringLiteral("Value out of range for Gain"));

        const ZarvoNode model =
            node(QStringLiteral("root\\app\\amp\\model"), R"({"value":"a","type":"enum","options":["a","b"]})");
        model.validate(Json("b"));
        QCOMPARE(thrownBy<ArgumentError>([&] { model.validate(Json("c")); }),
                 QStringLiteral("Invalid option for model"));
        QCOMPARE(thrownBy<ArgumentError>([&] { model.validate(Json(0)); }), QStringLiteral("Invalid option for model"));

        const ZarvoNode locked = node(QStringLiteral("root\\app\\amp\\gain"),
                                      R"({"value":0.5,"type":"float","min":0,"max":1,"readonly":true})");
        QCOMPARE(thrownBy<StateError>([&] { locked.validate(Json(0.5)); }),
                 QStringLiteral("This parameter can’t be changed: root\\app\\amp\\gain"));
    }

    void replacesTheValue()
    {
        const ZarvoNode original(QStringLiteral("root\\app\\amp\\gain"), j(R"({"type":"float","value":0.5,"min":0})"),
                                 true, true);
        const ZarvoNode changed = original.withValue(Json(3.0));
        QCOMPARE(json::text(changed.meta()), QStringLiteral(R"({"type":"float","value":3.0,"min":0})"));
        QCOMPARE(changed.effectScope(), std::optional<bool>(true));
        QVERIFY(changed.ancestorHidden());
        QCOMPARE(json::text(original.meta()), QStringLiteral(R"({"type":"float","value":0.5,"min":0})"));
        QCOMPARE(json::text(node(QStringLiteral("root\\a"), R"({"type":"x"})").withValue(Json()).meta()),
                 QStringLiteral(R"({"type":"x","value":null})"));
    }

    void comparesSchemas_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("changed");
        QTest::newRow("only the value") << R"({"value":1,"type":"float"})"
                                        << R"({"value":2,"type":"float"})" << false;
        QTest::newRow("visible flips") << R"({"value":1,"visible":true})"
                                       << R"({"value":1,"visible":false})" << true;
        QTest::newRow("key added") << R"({"value":1})"
                                   << R"({"value":1,"unit":"dB"})" << true;
        QTest::newRow("key added as null") << R"({"value":1})"
                                           << R"({"value":1,"unit":null})" << false;
        QTest::newRow("key removed") << R"({"value":1,"unit":"dB"})"
                                     << R"({"value":1})" << true;
        QTest::newRow("integer becomes real") << R"({"value":1,"max":1})"
                                              << R"({"value":1,"max":1.0})" << true;
        QTest::newRow("nested order") << R"({"value":1,"m":{"a":1,"b":2}})"
                                      << R"({"value":1,"m":{"b":2,"a":1}})" << true;
        QTest::newRow("keys reordered") << R"({"value":1,"a":1,"b":2})"
                                        << R"({"b":2,"value":3,"a":1})" << false;
        QTest::newRow("keys reordered, one real turned integer") << R"({"value":1,"a":1.0,"b":2})"
                                                                 << R"({"b":2,"value":1,"a":1})" << true;
        QTest::newRow("negative zero limit") << R"({"value":0.0,"min":0.0})"
                                             << R"({"value":0.0,"min":-0.0})" << true;
        QTest::newRow("large integer limit") << R"({"value":1,"max":9007199254740993})"
                                             << R"({"value":1,"max":9007199254740992})" << true;
        QTest::newRow("text escaped otherwise") << "{\"value\":1,\"desc\":\"caf\\u00e9 \\\"x\\\"\"}"
                                                << "{\"value\":1,\"desc\":\"café \\\"x\\\"\"}" << false;
        QTest::newRow("null key elsewhere against absent") << R"({"value":1,"unit":null,"a":1})"
                                                           << R"({"a":1,"value":1})" << false;
        QTest::newRow("nested list order") << R"({"value":1,"options":["A","B"]})"
                                           << R"({"value":1,"options":["B","A"]})" << true;
    }
    void comparesSchemas()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, changed);
        const ZarvoNode a(QStringLiteral("root\\a"), json::parse(before));
        const ZarvoNode b(QStringLiteral("root\\a"), json::parse(after));
        QCOMPARE(a.schemaChanged(&b), changed);
        QCOMPARE(b.schemaChanged(&a), changed);
        QVERIFY(a.schemaChanged(nullptr));
    }

    // A node below a folder that is hidden in one tree and shown in the other has changed, unless
    // it hides itself anyway; whether the two versions share their data or not.
    void comparesHidingByAnAncestor_data()
    {
        QTest::addColumn<QString>("meta");
        QTest::addColumn<bool>("changed");
        QTest::newRow("shown node") << R"({"value":1})" << true;
        QTest::newRow("node hidden itself") << R"({"value":1,"visible":false})" << false;
    }
    void comparesHidingByAnAncestor()
    {
        QFETCH(QString, meta);
        QFETCH(bool, changed);
        const QString path = QStringLiteral("root\\app\\amp\\gain");
        const ZarvoNode folder = node(QStringLiteral("root\\app\\amp"), R"({"value":null})");
        const ZarvoNode hiddenFolder = node(QStringLiteral("root\\app\\amp"), R"({"value":null,"visible":false})");
        const ZarvoNode gain(path, json::parse(meta));
        for (const ZarvoNode &other : {gain, ZarvoNode(path, json::parse(meta))}) {
            const ZarvoTree shown(ZarvoNodeMap{folder, gain}, {});
            const ZarvoTree hidden(ZarvoNodeMap{hiddenFolder, other}, {});
            QVERIFY(hidden.node(path)->ancestorHidden());
            QCOMPARE(shown.node(path)->schemaChanged(hidden.node(path)), changed);
            QCOMPARE(hidden.node(path)->schemaChanged(shown.node(path)), changed);
        }
    }

    // ---- list names ----

    void namesListEntries()
    {
        const ZarvoTree tree =
            ZarvoTree::parse(QStringLiteral("root\\app\\list:{\"value\":[\"A\",\"\",3,\"A\"]}\n"
                                            "root\\app\\choice:{\"value\":\"x\",\"options\":[\"x\",\"y\"]}\n"
                                            "root\\app\\folder:{\"value\":null}\n"
                                            "root\\app\\folder\\one:{\"value\":\"First\"}\n"
                                            "root\\app\\folder\\two:{\"value\":2,\"desc\":\"Second\"}\n"
                                            "root\\app\\folder\\two\\deep:{\"value\":\"Deep\"}\n"
                                            "root\\app\\folder\\three:{\"value\":\"\",\"desc\":\"\"}\n"
                                            "root\\app\\folder\\four:{\"value\":\"First\"}\n"
                                            "root\\app\\folderish:{\"value\":\"Other\"}"));
        QCOMPARE(plistNames(tree, QStringLiteral("root\\app\\list")), QStringList{"A"});
        QCOMPARE(plistNames(tree, QStringLiteral("root\\app\\list"), true), (QStringList{"A", "", "", "A"}));
        QCOMPARE(plistNames(tree, QStringLiteral("root\\app\\choice")), (QStringList{"x", "y"}));
        QCOMPARE(plistNames(tree, QStringLiteral("root\\app\\folder")), (QStringList{"First", "Second", "three"}));
        QCOMPARE(plistNames(tree, QStringLiteral("root\\app\\missing")), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestZarvoProtocol)
#include "tst_zarvo_protocol.moc"
