#include "ui/settings/setting_row.h"
#include "ui/settings/settings_tree.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

using namespace settings_tree;

namespace {

// A settings tree as the pedal reads it: one "path:{meta}" line per node.
ZarvoTree treeOf(const QStringList &lines)
{
    return ZarvoTree::parse(lines.join(QLatin1Char('\n')));
}

const QStringList kTree = {
    R"(root\settings:{"value":null,"desc":"Settings"})",
    R"(root\settings\misc:{"value":null,"desc":"General"})",
    R"(root\settings\misc\lift:{"value":"OFF","type":"enum","desc":"Ground lift","options":["OFF","ON"]})",
    R"(root\settings\misc\headp:{"value":"STEREO","type":"enum","desc":"Headphones","options":["STEREO","MONO"]})",
    R"(root\settings\misc\bright:{"value":4.0,"type":"float","desc":"Brightness","min":0.0,"max":10.0})",
    R"(root\settings\misc\midi_a:{"value":"1","type":"enum","desc":"MIDI channel","options":["1","2"]})",
    R"(root\settings\misc\factory:{"value":"","type":"action","action_type":"smp_cfm","desc":"Factory reset"})",
    R"(root\settings\misc\ctl0:{"value":null,"desc":"Global CC"})",
    R"(root\settings\misc\ctl0\src:{"value":"OFF","type":"enum","desc":"Source","options":["OFF","Ctrl"]})",
    R"(root\settings\misc\_st:{"value":"idle","desc":"Status"})",
    R"(root\settings\misc\label:{"value":"","desc":"Label"})",
    R"(root\settings\misc\serial:{"value":null,"desc":"Serial"})",
    R"(root\settings\misc\name:{"value":"","type":"item","item_type":"string","desc":"Name"})",
    R"(root\settings\tuner:{"value":null,"desc":"Tuner"})",
    R"(root\settings\tuner\tuner:{"value":null,"desc":"Tuner"})",
    R"(root\settings\tuner\tuner\ref:{"value":"440","type":"enum","desc":"Reference","options":["440","442"]})",
    R"(root\settings\tuner\tuner\_freq:{"value":0.0,"type":"float","desc":"Frequency","min":0.0,"max":2000.0})",
    R"(root\settings\leds:{"value":null,"desc":"Lights"})",
    R"(root\settings\leds\level:{"value":3.0,"type":"float","desc":"Level","min":0.0,"max":5.0})",
    R"(root\settings\eco:{"value":"ON","type":"enum","desc":"Eco","options":["OFF","ON"]})",
    R"(root\app\output\vol:{"value":-3.0,"type":"float","desc":"Master volume","unit":"dB","min":-60.0,"max":12.0})",
    R"(root\app\output\pst:{"value":null,"desc":"Preset settings"})",
    R"(root\app\output\pst\level:{"value":0.0,"type":"float","desc":"Level","min":-20.0,"max":20.0})",
    R"(root\sys\pwd:{"value":"","type":"item","item_type":"string","desc":"Settings password"})",
    R"(root\extra:{"value":null,"desc":"Extra"})",
    R"(root\extra\mode:{"value":"A","type":"enum","desc":"Mode","options":["A","B"]})",
};

// The values a row asks to write, in order, kept as long as the row lives.
const QList<Json> &writesOf(SettingRow &row)
{
    auto *written = new QList<Json>;
    QObject::connect(&row, &SettingRow::writeRequested, &row,
                     [written](const QString &, const Json &value) { written->append(value); });
    QObject::connect(&row, &QObject::destroyed, [written] { delete written; });
    return *written;
}

QStringList pathsOf(const QList<ZarvoNode> &nodes)
{
    QStringList paths;
    for (const ZarvoNode &node : nodes)
        paths << node.path();
    return paths;
}

} // namespace

class TestSettingsTree : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void nodesAreShownByTheirKind_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("shown");
        QTest::newRow("a choice") << "root\\settings\\misc\\lift" << true;
        QTest::newRow("a number") << "root\\settings\\misc\\bright" << true;
        QTest::newRow("a text, even empty") << "root\\settings\\misc\\name" << true;
        QTest::newRow("the MIDI channel") << "root\\settings\\misc\\midi_a" << false;
        QTest::newRow("the tuner's frequency") << "root\\settings\\tuner\\tuner\\_freq" << false;
        QTest::newRow("an action") << "root\\settings\\misc\\factory" << false;
        QTest::newRow("a controller's value") << "root\\settings\\misc\\ctl0\\src" << false;
        QTest::newRow("an internal value") << "root\\settings\\misc\\_st" << false;
        QTest::newRow("a plain node holding the empty text") << "root\\settings\\misc\\label" << false;
        QTest::newRow("a plain node whose value is null") << "root\\settings\\misc\\serial" << true;
        QTest::newRow("a folder") << "root\\settings\\misc" << false;
    }
    void nodesAreShownByTheirKind()
    {
        QFETCH(QString, path);
        QFETCH(bool, shown);
        const ZarvoTree tree = treeOf(kTree);
        QVERIFY(tree.node(path));
        QCOMPARE(visibleLeaf(tree, *tree.node(path)), shown);
    }

    void foldersBecomeSectionsInTheirOrder()
    {
        const ZarvoTree tree = treeOf(kTree);
        QCOMPARE(sectionsOf(tree, {"root\\extra", "root\\missing", "root\\settings\\misc"}),
                 QStringList({"root\\settings\\tuner", "root\\settings\\misc", "root\\settings\\leds", "root\\extra"}));
    }

    void theFixedGroupsTakeTheirNodes()
    {
        const ZarvoTree tree = treeOf(kTree);
        QCOMPARE(pathsOf(miscNodes(tree, true)),
                 QStringList({"root\\settings\\misc\\lift", "root\\settings\\misc\\headp"}));
        QCOMPARE(pathsOf(miscNodes(tree, false)),
                 QStringList(
                     {"root\\settings\\misc\\bright", "root\\settings\\misc\\serial", "root\\settings\\misc\\name"}));
        QCOMPARE(pathsOf(masterNodes(tree)), QStringList({"root\\app\\output\\vol"}));
        QCOMPARE(pathsOf(settingsRootLeaves(tree)), QStringList({"root\\settings\\eco"}));
        QCOMPARE(pathsOf(leaves(tree, QStringLiteral("root\\settings\\tuner"))),
                 QStringList({"root\\settings\\tuner\\tuner\\ref"}));
    }

    void rowsAreOneLineFromTheirWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("oneLine");
        QTest::newRow("exactly 600") << 600.0 << 1.0 << true;
        QTest::newRow("just below") << 599.0 << 1.0 << false;
        QTest::newRow("larger text") << 700.0 << 1.2 << false;
        QTest::newRow("larger text, wide enough") << 720.0 << 1.2 << true;
    }
    void rowsAreOneLineFromTheirWidth()
    {
        QFETCH(double, width);
        QFETCH(double, scale);
        QFETCH(bool, oneLine);
        QCOMPARE(SettingRow::oneLine(width, scale), oneLine);
    }

    void valuesAreShownWithDecimalsUnitOrSwitchLabel()
    {
        const ZarvoTree tree = treeOf({
            R"(root\settings\a:{"value":-3.0,"type":"float","desc":"Gain","unit":"dB","min":-60.0,"max":12.0})",
            "root\\settings\\b:{\"value\":1.0,\"type\":\"pfloat\",\"desc\":\"Mode\",\"min\":0.0,\"max\":1.0,"
            "\"style\":\"vtype: [\\\"Off\\\",\\\"On\\\"]\"}",
        });
        const ZarvoNode &gain = *tree.node(QStringLiteral("root\\settings\\a"));
        QCOMPARE(SettingRow::valueText(gain, Json(-3.0)),
                 QString::number(-3.0, 'f', gain.decimals()) + QStringLiteral(" dB"));
        const ZarvoNode &mode = *tree.node(QStringLiteral("root\\settings\\b"));
        QCOMPARE(mode.switchLabels(), QStringList({"Off", "On"}));
        QCOMPARE(SettingRow::valueText(mode, Json(1.0)), QStringLiteral("On"));
    }

    void aDraggedSliderWritesOnceWhenLetGo()
    {
        const ZarvoTree tree = treeOf(kTree);
        SettingRow row(*tree.node(QStringLiteral("root\\settings\\misc\\bright")), true);
        const QList<Json> &written = writesOf(row);
        auto *slider = row.findChild<QSlider *>();
        slider->setSliderDown(true);
        slider->setValue(SettingRow::sliderSteps / 2);
        slider->setValue(SettingRow::sliderSteps);
        QCOMPARE(written.size(), 0);
        QCOMPARE(row.findChild<QLabel *>(QStringLiteral("setting-value"))->text(), QStringLiteral("10.0"));
        slider->setSliderDown(false);
        QCOMPARE(written.size(), 1);
        QVERIFY(written.at(0) == Json(10.0));
    }

    // A continuous slider stays continuous, and its value goes out as decimals, never with the
    // tail binary arithmetic leaves (-56.903999999999996).
    void aSliderWritesItsPositionInDecimal_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("written");
        const QString volume = R"(root\settings\a:{"value":0.0,"type":"float","min":-60.0,"max":12.0})";
        QTest::newRow("-60 to 12") << volume << 43 << "-56.904";
        QTest::newRow("its top") << volume << SettingRow::sliderSteps << "12.0";
        QTest::newRow("-12 to 12") << R"(root\settings\a:{"value":0.0,"type":"float","min":-12.0,"max":12.0})" << 81
                                   << "-10.056";
        QTest::newRow("0.1 to 10, finer than the shown decimals")
            << R"(root\settings\a:{"value":1.0,"type":"float","min":0.1,"max":10.0})" << 1 << "0.1099";
        QTest::newRow("a stepped slider keeps its labels' values")
            << "root\\settings\\a:{\"value\":0.0,\"type\":\"pfloat\",\"min\":0.0,\"max\":1.0,"
               "\"style\":\"vtype: [\\\"A\\\",\\\"B\\\",\\\"C\\\",\\\"D\\\"]\"}"
            << 1 << "0.3333333333333333";
    }
    void aSliderWritesItsPositionInDecimal()
    {
        QFETCH(QString, line);
        QFETCH(int, position);
        QFETCH(QString, written);
        const ZarvoTree tree = treeOf({line});
        SettingRow row(*tree.node(QStringLiteral("root\\settings\\a")), true);
        const QList<Json> &writes = writesOf(row);
        row.findChild<QSlider *>()->setValue(position);
        QCOMPARE(writes.size(), 1);
        QCOMPARE(json::text(writes.at(0)), written);
    }

    void typedTextStaysUntilThePedalsValueChanges()
    {
        const ZarvoTree tree = treeOf(kTree);
        const ZarvoNode &name = *tree.node(QStringLiteral("root\\settings\\misc\\name"));
        SettingRow row(name, true);
        auto *field = row.findChild<QLineEdit *>(QStringLiteral("setting-text"));
        field->setText(QStringLiteral("Half typed"));
        row.setNode(name);
        QCOMPARE(field->text(), QStringLiteral("Half typed"));
        row.setNode(name.withValue(Json("Stage right")));
        QCOMPARE(field->text(), QStringLiteral("Stage right"));
    }

    void anOptionOutsideTheListShowsNothingChosen()
    {
        const ZarvoTree tree =
            treeOf({R"(root\settings\m:{"value":"X","type":"enum","desc":"Mode","options":["A","B"]})"});
        SettingRow row(*tree.node(QStringLiteral("root\\settings\\m")), true);
        const QList<Json> &written = writesOf(row);
        auto *choice = row.findChild<QComboBox *>();
        QCOMPARE(choice->currentIndex(), -1);
        Q_EMIT choice->activated(0);
        QCOMPARE(written.size(), 1);
        QVERIFY(written.at(0) == Json("A"));
    }

    void aSettingTheAppMayNotWriteIsReadOnly()
    {
        const ZarvoTree tree = treeOf(kTree);
        SettingRow row(*tree.node(QStringLiteral("root\\app\\output\\vol")), false);
        QCOMPARE(row.kind(), SettingRow::Kind::readOnly);
        QVERIFY(!row.findChild<QSlider *>());
        QCOMPARE(row.findChild<QLabel *>(QStringLiteral("setting-value"))->text(),
                 SettingRow::valueText(*tree.node(QStringLiteral("root\\app\\output\\vol")), Json(-3.0)));
    }
};

QTEST_MAIN(TestSettingsTree)
#include "tst_settings_tree.moc"
