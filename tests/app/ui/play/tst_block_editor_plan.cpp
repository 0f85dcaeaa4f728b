/*
 * These tests check how a block's part of the pedal's node tree is turned into a plan of on-screen
 * controls. Small helpers build the tree from short text lines, wrap it in an EditorSource and
 * search the finished plan for the control of a path. A typical test hands that source to
 * BlockEditorModel::plan and compares row, list, kind or card contents with expected values. A
 * model remembers folding and recent edits between calls of plan, so the tests of those reuse one
 * model over several plans. Others call the text, colour, slope and pair helpers directly.
 */
#include "fake_clock.h"
#include "ui/play/block_editor_plan.h"

#include <QTest>

using namespace block_editor;

namespace {

// JSON written with ' for ".
QString dq(QString text)
{
    // The replacement also hits an escaped quote: a backslash followed by ' becomes a backslash
    // followed by ", which JSON reads as a quote inside a string. The label lists within 'style'
    // depend on this. Test text can therefore hold no real apostrophe.
    return text.replace(QLatin1Char('\''), QLatin1Char('"'));
}

// A tree from lines "path:{meta}" with "/" for the path separator and ' for ".
ZarvoTree treeOf(const QStringList &lines)
{
    // Only the part before the first colon is a path, so slashes in the metadata, as in '24
    // dB/oct' or '1/4', stay as they are. Every line needs a colon, and a path cannot contain one.
    QStringList text;
    for (QString line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        line.replace(0, colon, line.left(colon).replace(QLatin1Char('/'), QLatin1Char('\\')));
        text << dq(line);
    }
    return ZarvoTree::parse(text.join(QLatin1Char('\n')));
}

// Paths in the tree use backslashes, so a path written with "/" has to go through here before it
// is looked up or compared. The result matches what treeOf makes of the left side of a line.
QString p(QString path)
{
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// sourceOf puts these two lines before those of the test, so a block built with it has a root and
// its own switch, set to ON. A test adds only the nodes it is about.
const QStringList blockLines{
    "root/app/amp:{'value':null,'item_type':'block','desc':'Amp'}",
    "root/app/amp/on_off:{'type':'enum','desc':'On','options':['OFF','ON'],'value':'ON'}",
};

// Wraps the block and the extra lines in a source with one tree for both tree fields. Writability
// follows the node's own editable(), so 'readonly' in a line is enough to test a control that
// cannot be written. The only list on offer is nam_amp with two entries; a 'ref' to another name
// finds no choices.
EditorSource sourceOf(const QStringList &lines, const QString &root = QStringLiteral("root/app/amp"))
{
    EditorSource source;
    source.tree = treeOf(blockLines + lines);
    source.serviceTree = source.tree;
    source.path = p(root);
    source.writable = [](const ZarvoNode &node) { return node.editable(); };
    source.lists = {{p("root/nam_amp"), {"Marrow 1968", "Union 800"}}};
    return source;
}

// The result points into the plan that was searched and owns nothing, so the plan must outlive it.
// A null control means the path was not found, and row and list then say nothing.
struct Found
{
    int row = 0;
    QString list;
    const Control *control = nullptr;
};

// Where the control of `path` was placed in the plan, looking into nested groups.
Found find(const GroupPtr &group, const QString &path)
{
    // Controls without a group of their own leave `inner` null below, and this check ends the
    // recursion for them.
    if (!group)
        return {};
    const QList<std::pair<QString, const QList<Control> *>> lists{
        {"menus", &group->menus}, {"knobs", &group->knobs}, {"cards", &group->cards}};
    // The name paired with each list is what the data rows compare against. Profile controls are
    // added only if the group has a profile, which may be null. Lists are searched in this order
    // and the first match wins.
    QList<std::pair<QString, const QList<Control> *>> all = lists;
    if (group->profile)
        all.append({"profile", &group->profile->controls});
    for (const auto &[name, controls] : all) {
        for (const Control &control : *controls) {
            // A GroupPlan is never returned itself, even if its path matches: it only wraps other
            // controls, so the search goes on inside it. Without this, a module's wrapper could be
            // found in place of its card.
            if (control.path() == path && !std::holds_alternative<GroupPlan>(control.body))
                return {control.row, name, &control};
            // Only these four kinds are entered. Bands of an EQ card and the parts of a time card
            // are not visited, so a node that such a card has taken over counts as not found
            // unless a group shows it as well.
            GroupPtr inner;
            if (const auto *section = std::get_if<SectionPlan>(&control.body))
                inner = section->group;
            else if (const auto *card = std::get_if<SwitchCardPlan>(&control.body))
                inner = card->group;
            else if (const auto *nested = std::get_if<GroupPlan>(&control.body))
                inner = nested->group;
            else if (const auto *eq = std::get_if<ParametricEqPlan>(&control.body))
                inner = eq->rest;
            // An empty result from a nested group must not end the search, because the control may
            // still be in a later sibling or list. The row and list returned are those of the
            // innermost group.
            if (Found found = find(inner, path); found.control)
                return found;
        }
    }
    return {};
}

QString kindOf(const Control &control)
{
    // The names are looked up by the index of the variant, so they must stand in the same order as
    // the alternatives of Control::body. Reordering or inserting an alternative there without
    // changing this list gives wrong names, or an index past its end.
    static const QStringList kinds{"knob", "menu",      "reading",      "section", "switch",
                                   "time", "graphicEq", "parametricEq", "group"};
    return kinds.at(qsizetype(control.body.index()));
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data supplies the rows for
// the slot of the same name. The class holds no fields, and models are created inside the tests,
// so folding or edits of one test cannot leak into another.
class TestBlockEditorPlan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each data row holds the extra lines, the path to look for, and the expected row number, list
    // and kind. Different kinds can share a row number: a list choice gives row 7 both as a menu
    // and as a reading, and a folder gives row 12 with or without a switch.
    void eachNodeBecomesTheControlOfItsRow_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("kind");

        // Shared by the two gain cases, so that they differ only in 'readonly'. The lines mix both
        // quote styles, which is fine because dq leaves double quotes alone.
        const QString knob = "'min':0.0,'max':1.0,'style':'vname: Gain; vmin: 0; vmax: 10; vdef: 5','value':0.5";
        // The label list in 'vtype' makes this pfloat a menu; the next case has the same type
        // without labels and becomes a knob.
        QTest::newRow("stepped pfloat")
            << QStringList{"root/app/amp/bright:{'type':'pfloat','min':0.0,'max':1.0,'style':'vname: Bright; vmin: 0; "
                           "vmax: 1; vtype: [\\'Off\\',\\'On\\']','value':0.0}"}
            << "root/app/amp/bright" << 1 << "profile"
            << "menu";
        QTest::newRow("pfloat") << QStringList{"root/app/amp/gain:{\"type\":\"pfloat\"," + knob + "}"}
                                << "root/app/amp/gain" << 2 << "profile"
                                << "knob";
        // Being read-only changes the kind and the row, but the reading stays in the profile list
        // with the other pfloats.
        QTest::newRow("read-only pfloat")
            << QStringList{"root/app/amp/gain:{\"type\":\"pfloat\",\"readonly\":true," + knob + "}"}
            << "root/app/amp/gain" << 3 << "profile"
            << "reading";
        QTest::newRow("float") << QStringList{"root/app/amp/bias:{'type':'float','min':-1.0,'max':1.0,'value':0.0}"}
                               << "root/app/amp/bias" << 4 << "knobs"
                               << "knob";
        // Unlike the writable float above, which goes to the knobs, a read-only one becomes a
        // reading among the menus.
        QTest::newRow("read-only float")
            << QStringList{"root/app/amp/load:{'type':'float','min':0.0,'max':100.0,'value':31.0,'readonly':true}"}
            << "root/app/amp/load" << 5 << "menus"
            << "reading";
        // A leading underscore does not hide a read-only float: it gets the same row 5 as the
        // public one. Compare the private text leaf "_st" further down, which shows nothing.
        QTest::newRow("private read-only float")
            << QStringList{"root/app/amp/bias:{'type':'float','min':-1.0,'max':1.0,'value':0.0}",
                           "root/app/amp/_cpu:{'type':'float','min':0.0,'max':100.0,'value':31.0,'readonly':true}"}
            << "root/app/amp/_cpu" << 5 << "menus"
            << "reading";
        QTest::newRow("enum") << QStringList{"root/app/amp/mode:{'type':'enum','options':['A','B'],'value':'A'}"}
                              << "root/app/amp/mode" << 6 << "menus"
                              << "menu";
        // A read-only enum does not keep row 6 of the writable one but falls to row 14, where the
        // plain text leaf also ends up.
        QTest::newRow("read-only enum")
            << QStringList{"root/app/amp/mode:{'type':'enum','options':['A','B'],'value':'A','readonly':true}"}
            << "root/app/amp/mode" << 14 << "menus"
            << "reading";
        // The 'ref' is not converted by treeOf, which changes only the path, so its backslash is
        // written out. Four in the source are two in the JSON text and one in the parsed value,
        // which then equals the key p("root/nam_amp") in the source's lists.
        QTest::newRow("list choice")
            << QStringList{"root/app/amp/model:{'type':'plist','ref':'root\\\\nam_amp','desc':'Model','value':'Union "
                           "800'}"}
            << "root/app/amp/model" << 7 << "menus"
            << "menu";
        // The list nam_other is missing from the source, so there is nothing to choose from. The
        // row stays 7, but the value is shown as a reading instead of a menu.
        QTest::newRow("list choice without list")
            << QStringList{"root/app/amp/model:{'type':'plist','ref':'root\\\\nam_other','desc':'Model','value':'Union "
                           "800'}"}
            << "root/app/amp/model" << 7 << "menus"
            << "reading";
        // For a module the 'value' selects the card: eq_nbands, eq_par and partempo each have
        // their own. The value 'sim' in a later case has none and gives an ordinary section.
        QTest::newRow("graphic EQ")
            << QStringList{"root/app/amp/geq:{'item_type':'module','value':'eq_nbands','desc':'Graphic EQ'}",
                           "root/app/amp/geq/b100:{'type':'float','desc':'100','min':-12.0,'max':12.0,'value':0.0}"}
            << "root/app/amp/geq" << 8 << "cards"
            << "graphicEq";
        QTest::newRow("parametric EQ")
            << QStringList{"root/app/amp/peq:{'item_type':'module','value':'eq_par','desc':'Parametric EQ'}"}
            << "root/app/amp/peq" << 9 << "cards"
            << "parametricEq";
        QTest::newRow("tempo")
            << QStringList{"root/app/amp/tmp:{'item_type':'module','value':'partempo','desc':'Time'}"}
            << "root/app/amp/tmp" << 10 << "cards"
            << "time";
        QTest::newRow("other module")
            << QStringList{"root/app/amp/cab:{'item_type':'module','value':'sim','desc':'Cab sim'}",
                           "root/app/amp/cab/mic:{'type':'float','min':0.0,'max':1.0,'value':0.5}"}
            << "root/app/amp/cab" << 11 << "cards"
            << "section";
        // The on_off child is what makes this folder a switch card. The next folder lacks one and
        // becomes a section in the same row.
        QTest::newRow("switchable folder")
            << QStringList{"root/app/amp/amp2:{'value':null,'type':'item','item_type':'vfolder','desc':'Boost'}",
                           "root/app/amp/amp2/on_off:{'type':'enum','options':['OFF','ON'],'value':'OFF'}"}
            << "root/app/amp/amp2" << 12 << "cards"
            << "switch";
        QTest::newRow("folder without switch")
            << QStringList{"root/app/amp/more:{'value':null,'type':'item','item_type':'hfolder','desc':'More'}",
                           "root/app/amp/more/x:{'type':'float','min':0.0,'max':1.0,'value':0.5}"}
            << "root/app/amp/more" << 12 << "cards"
            << "section";
        // This folder has neither 'type' nor 'item_type', only a null value and a child, and is
        // placed by row 13 instead of 12.
        QTest::newRow("plain folder")
            << QStringList{"root/app/amp/b1:{'value':null,'desc':'Low'}",
                           "root/app/amp/b1/gain:{'type':'float','min':-12.0,'max':12.0,'value':2.0}"}
            << "root/app/amp/b1" << 13 << "cards"
            << "section";
        QTest::newRow("text leaf") << QStringList{"root/app/amp/note:{'desc':'Note','value':'Hello'}"}
                                   << "root/app/amp/note" << 14 << "menus"
                                   << "reading";
    }

    void eachNodeBecomesTheControlOfItsRow()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, path);
        QFETCH(int, row);
        QFETCH(QString, list);
        QFETCH(QString, kind);
        BlockEditorModel model;
        const EditorPlan plan = model.plan(sourceOf(lines));
        QVERIFY(!plan.noSettings);
        const Found found = find(plan.root, p(path));
        // This check has to come before the kind is read, since it guards the dereference. The
        // message names the path because a data row can hold several nodes.
        QVERIFY2(found.control, qPrintable(path));
        QCOMPARE(found.row, row);
        QCOMPARE(found.list, list);
        QCOMPARE(kindOf(*found.control), kind);
    }

    // Covers three ways to be left out: a private text leaf, a node with 'visible' false, and a
    // child of a hidden node that is not hidden itself. The gain knob gives the block something to
    // show.
    void privateLeavesAndHiddenNodesShowNothing()
    {
        BlockEditorModel model;
        const EditorPlan plan = model.plan(sourceOf({
            "root/app/amp/gain:{'type':'float','min':0.0,'max':1.0,'value':0.5}",
            "root/app/amp/_st:{'desc':'Status','value':'idle'}",
            "root/app/amp/adv:{'value':null,'desc':'Advanced','visible':false}",
            "root/app/amp/adv/bias:{'type':'float','min':-1.0,'max':1.0,'value':0.0}",
        }));
        QVERIFY(!find(plan.root, p("root/app/amp/_st")).control);
        QVERIFY(!find(plan.root, p("root/app/amp/adv")).control);
        QVERIFY(!find(plan.root, p("root/app/amp/adv/bias")).control);
        // This is the block's own switch from blockLines, which gets no control in the plan even
        // though it is a visible, writable enum.
        QVERIFY(!find(plan.root, p("root/app/amp/on_off")).control);
    }

    // The lines always include the block's switch from blockLines, so the rows marked true also
    // show that the switch alone does not count as a setting.
    void blocksWithNothingToEditSayTheyHaveNoSettings_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("empty");
        QTest::newRow("switch and model choice only")
            << QStringList{"root/app/amp/model:{'type':'plist','ref':'root\\\\nam_amp','value':'Union 800'}"} << true;
        // The node _x/y has no underscore in its own name; it is left out because its parent
        // folder is private.
        QTest::newRow("private nodes only") << QStringList{"root/app/amp/_st:{'desc':'Status','value':'idle'}",
                                                           "root/app/amp/_x:{'value':null,'desc':'X'}",
                                                           "root/app/amp/_x/y:{'type':'float','value':1.0}"}
                                            << true;
        QTest::newRow("hidden nodes only") << QStringList{"root/app/amp/adv:{'value':null,'visible':false}",
                                                          "root/app/amp/adv/bias:{'type':'float','value':0.0}"}
                                           << true;
        QTest::newRow("one setting")
            << QStringList{"root/app/amp/gain:{'type':'float','min':0.0,'max':1.0,'value':0.5}"} << false;
    }

    void blocksWithNothingToEditSayTheyHaveNoSettings()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, empty);
        EditorSource source = sourceOf(lines);
        // The path is set for all rows, also for those whose tree has no model node. In the first
        // row it turns the list choice into the header's business, so it no longer counts as a
        // setting of the block.
        source.headerChoice = p("root/app/amp/model");
        BlockEditorModel model;
        QCOMPARE(model.plan(source).noSettings, empty);
    }

    void aFolderThatRepeatsTheBlocksControlsMakesAPair_data()
    {
        QTest::addColumn<QStringList>("folder");
        QTest::addColumn<QString>("main");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("title");
        const QString floats = "{'type':'float','min':0.0,'max':10.0,'value':5.0}";
        // Both names, gain and bass, also exist directly under the block in the test below. Two
        // repeated names are enough for a pair; the test after this one shows that a single one is
        // not.
        const QStringList repeated{"root/app/amp/amp2/gain:" + floats, "root/app/amp/amp2/bass:" + floats};
        // The 2 at the end of 'Amp 2' gives the main set its name, "Amp 1". The card title joins
        // the second name and the folder's own label, which here are the same text, hence "Amp 2 ·
        // Amp 2".
        QTest::newRow("numbered folder")
            << QStringList{"root/app/amp/amp2:{'value':null,'type':'item','item_type':'vfolder','desc':'Amp 2'}"}
                   + repeated
            << "Amp 1"
            << "Amp 2"
            << "Amp 2 · Amp 2";
        // A numbered list choice inside the folder takes precedence over the folder's name: "Model
        // (2)" gives "Model 1" and "Model 2", while 'Second' appears only in the card title.
        QTest::newRow("numbered list choice")
            << QStringList{"root/app/amp/amp2:{'value':null,'type':'item','item_type':'vfolder','desc':'Second'}",
                           "root/app/amp/amp2/model:{'type':'plist','ref':'root\\\\nam_amp','desc':'Model "
                           "(2)','value':''}"}
                   + repeated
            << "Model 1"
            << "Model 2"
            << "Model 2 · Second";
        // The folder ends in 3 rather than 2, so no first name is derived from it and the main set
        // is called "Main". The second name is the folder's label with the brackets removed.
        QTest::newRow("no number")
            << QStringList{"root/app/amp/amp2:{'value':null,'type':'item','item_type':'vfolder','desc':'Twin (3)'}"}
                   + repeated
            << "Main"
            << "Twin 3"
            << "Twin 3 · Twin 3";
    }

    void aFolderThatRepeatsTheBlocksControlsMakesAPair()
    {
        QFETCH(QStringList, folder);
        QFETCH(QString, main);
        QFETCH(QString, second);
        QFETCH(QString, title);
        const QString floats = "{'type':'float','min':0.0,'max':10.0,'value':5.0}";
        // The pair itself must not depend on the switch: pairOf is expected to give the same
        // result for ON and OFF, and so is the card title. Only the heading over the main controls
        // changes.
        for (const QString &state : {QStringLiteral("ON"), QStringLiteral("OFF")}) {
            const QStringList lines =
                QStringList{"root/app/amp/gain:" + floats, "root/app/amp/bass:" + floats} + folder
                + QStringList{
                    QStringLiteral("root/app/amp/amp2/on_off:{'type':'enum','options':['OFF','ON'],'value':'%1'}")
                        .arg(state)};
            const EditorSource source = sourceOf(lines);
            QCOMPARE(pairOf(source.tree, source.path), (Pair{main, p("root/app/amp/amp2"), second}));
            BlockEditorModel model;
            const EditorPlan plan = model.plan(source);
            // The heading over the main controls shows only while the second set is on.
            QCOMPARE(plan.root->heading.has_value(), state == QLatin1String("ON"));
            if (plan.root->heading)
                QCOMPARE(plan.root->heading->text, main);
            // The on_off line appended above makes the folder a switch card, so std::get can ask
            // for that type; it would throw for another kind.
            const Found card = find(plan.root, p("root/app/amp/amp2"));
            QCOMPARE(std::get<SwitchCardPlan>(card.control->body).title, title);
        }
    }

    // Only gain occurs on both levels. The block's bass has no counterpart in the folder, and the
    // folder's mid has none in the block, so one shared name is left, which makes no pair and no
    // heading even with the switch on.
    void aFolderWithOneRepeatedControlMakesNoPair()
    {
        const EditorSource source = sourceOf({
            "root/app/amp/gain:{'type':'float','min':0.0,'max':10.0,'value':5.0}",
            "root/app/amp/bass:{'type':'float','min':0.0,'max':10.0,'value':5.0}",
            "root/app/amp/amp2:{'value':null,'type':'item','item_type':'vfolder','desc':'Amp 2'}",
            "root/app/amp/amp2/on_off:{'type':'enum','options':['OFF','ON'],'value':'ON'}",
            "root/app/amp/amp2/gain:{'type':'float','min':0.0,'max':10.0,'value':5.0}",
            "root/app/amp/amp2/mid:{'type':'float','min':0.0,'max':10.0,'value':5.0}",
        });
        QCOMPARE(pairOf(source.tree, source.path), std::nullopt);
        BlockEditorModel model;
        QVERIFY(!model.plan(source).root->heading);
    }

    void theHeadingNamesTheChosenModel()
    {
        EditorSource source = sourceOf({
            "root/app/amp/model:{'type':'plist','ref':'root\\\\nam_amp','value':'Union 800'}",
            "root/app/amp/gain:{'type':'float','min':0.0,'max':10.0,'value':5.0}",
            "root/app/amp/bass:{'type':'float','min':0.0,'max':10.0,'value':5.0}",
            "root/app/amp/amp2:{'value':null,'type':'item','item_type':'vfolder','desc':'Amp 2'}",
            "root/app/amp/amp2/on_off:{'type':'enum','options':['OFF','ON'],'value':'ON'}",
            "root/app/amp/amp2/gain:{'type':'float','min':0.0,'max':10.0,'value':5.0}",
            "root/app/amp/amp2/bass:{'type':'float','min':0.0,'max':10.0,'value':5.0}",
        });
        // Naming the model as the header's choice has two effects checked below: its current value
        // becomes the detail of the heading, and the node no longer gets a control in the plan.
        // The heading exists because the folder repeats gain and bass and is switched on.
        source.headerChoice = p("root/app/amp/model");
        BlockEditorModel model;
        const EditorPlan plan = model.plan(source);
        QCOMPARE(plan.root->heading->detail, QStringLiteral("Union 800"));
        QVERIFY(!find(plan.root, p("root/app/amp/model")).control);
    }

    // A knob placed directly in a switch card has size 52, while one in a section nested in that
    // card is back at 72. The on_off node is absorbed by the card and does not appear as a menu
    // inside it.
    void switchCardsAreCompactAndKeepTheirFolding()
    {
        const QStringList lines{
            "root/app/amp/boost:{'value':null,'type':'item','item_type':'vfolder','desc':'Boost','style':'color: "
            "#3366cc'}",
            "root/app/amp/boost/on_off:{'type':'enum','options':['OFF','ON'],'value':'ON'}",
            "root/app/amp/boost/level:{'type':'float','min':0.0,'max':10.0,'value':5.0}",
            "root/app/amp/boost/tone:{'value':null,'desc':'Tone'}",
            "root/app/amp/boost/tone/treble:{'type':'float','min':0.0,'max':10.0,'value':5.0}",
        };
        BlockEditorModel model;
        EditorPlan plan = model.plan(sourceOf(lines));
        // The reference points into `plan`, so it must not be used after `plan` is assigned again
        // further down.
        const auto &card = std::get<SwitchCardPlan>(find(plan.root, p("root/app/amp/boost")).control->body);
        QVERIFY(card.on && card.expanded);
        // The colour comes from the 'style' entry, and the alpha is filled in as FF: #3366cc
        // becomes 0xFF3366CC.
        QCOMPARE(card.accentColor, QRgb(0xFF3366CC));
        QCOMPARE(card.title, QStringLiteral("Boost"));
        QCOMPARE(std::get<KnobPlan>(find(plan.root, p("root/app/amp/boost/level")).control->body).size, 52);
        QCOMPARE(std::get<KnobPlan>(find(plan.root, p("root/app/amp/boost/tone/treble")).control->body).size, 72);
        QVERIFY(!find(plan.root, p("root/app/amp/boost/on_off")).control);

        // The folding is stored in the model under the node's path and not in a plan. The card was
        // expanded before, so one toggle collapses it, and the plans made afterwards must still
        // show it collapsed.
        model.toggleCollapsed(p("root/app/amp/boost"));
        QStringList off = lines;
        off[1].replace(QStringLiteral("\"ON\"}"), QStringLiteral("\"OFF\"}"));
        plan = model.plan(sourceOf(off));
        QVERIFY(!std::get<SwitchCardPlan>(find(plan.root, p("root/app/amp/boost")).control->body).expanded);
        plan = model.plan(sourceOf(lines));
        QVERIFY(!std::get<SwitchCardPlan>(find(plan.root, p("root/app/amp/boost")).control->body).expanded);
    }

    // The kind of folder only sets the state in which a section begins. The test then flips that
    // state for each kind, so a closed one is opened and an open one is closed.
    void foldersOfTheClosedKindStartClosed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("open");
        QTest::newRow("vfolder_tc") << "vfolder_tc" << false;
        QTest::newRow("vfolder") << "vfolder" << true;
        QTest::newRow("vfolder_av") << "vfolder_av" << true;
    }

    void foldersOfTheClosedKindStartClosed()
    {
        QFETCH(QString, kind);
        QFETCH(bool, open);
        BlockEditorModel model;
        const EditorPlan plan = model.plan(sourceOf({
            QStringLiteral("root/app/amp/f:{'value':null,'type':'item','item_type':'%1','desc':'Folder'}").arg(kind),
            "root/app/amp/f/x:{'type':'float','min':0.0,'max':1.0,'value':0.5}",
        }));
        const auto &section = std::get<SectionPlan>(find(plan.root, p("root/app/amp/f")).control->body);
        QCOMPARE(section.open, open);
        // The second plan is made from a newly built source with the same text. Nothing but the
        // path links the two, so the choice of the user has to survive a new tree and override the
        // default of the kind.
        model.setSectionOpen(section.path, !open);
        QCOMPARE(std::get<SectionPlan>(
                     find(model
                              .plan(sourceOf(
                                  {QStringLiteral(
                                       "root/app/amp/f:{'value':null,'type':'item','item_type':'%1','desc':'Folder'}")
                                       .arg(kind),
                                   "root/app/amp/f/x:{'type':'float','min':0.0,'max':1.0,'value':0.5}"}))
                              .root,
                          p("root/app/amp/f"))
                         .control->body)
                     .open,
                 !open);
    }

    // The labels are spread evenly from min to max. With n labels the position is value × (n − 1),
    // rounded, with halves going up: 0.49 × 1 gives label 0, "Off", and 0.5 × 1 gives label 1,
    // "On". With three labels 0.5 × 2 is exactly 1, "Mid", and 1.0 × 2 is 2, "High".
    void steppedMenusShowTheNearestLabel_data()
    {
        QTest::addColumn<QString>("labels");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("current");
        QTest::newRow("0.49 of two") << "[\\'Off\\',\\'On\\']" << 0.49 << "Off";
        QTest::newRow("0.5 of two") << "[\\'Off\\',\\'On\\']" << 0.5 << "On";
        QTest::newRow("0.5 of three") << "[\\'Low\\',\\'Mid\\',\\'High\\']" << 0.5 << "Mid";
        QTest::newRow("top of three") << "[\\'Low\\',\\'Mid\\',\\'High\\']" << 1.0 << "High";
    }

    void steppedMenusShowTheNearestLabel()
    {
        QFETCH(QString, labels);
        QFETCH(double, value);
        QFETCH(QString, current);
        BlockEditorModel model;
        // The labels go in with their escaped quotes and are turned into valid JSON later, by
        // treeOf. They contain no % marker, so the second arg still fills %2.
        const EditorPlan plan =
            model.plan(sourceOf({QStringLiteral("root/app/amp/sw:{'type':'pfloat','min':0.0,'max':1.0,'style':'vname: "
                                                "Switch; vmin: 0; vmax: 1; vtype: %1','value':%2}")
                                     .arg(labels)
                                     .arg(value)}));
        const auto &menu = std::get<MenuPlan>(find(plan.root, p("root/app/amp/sw")).control->body);
        QCOMPARE(menu.current, current);
        QVERIFY(menu.writesSwitchValue);
        // The node has no 'desc'; the caption is the 'vname' entry of its style.
        QCOMPARE(menu.caption, QStringLiteral("Switch"));
    }

    void listMenusOfferAnEmptyEntry()
    {
        BlockEditorModel model;
        const EditorPlan plan = model.plan(
            sourceOf({"root/app/amp/pmodel:{'type':'plist','ref':'root\\\\nam_amp','desc':'Model (2)','value':''}"}));
        const auto &menu = std::get<MenuPlan>(find(plan.root, p("root/app/amp/pmodel")).control->body);
        // The empty entry is put before the entries of the list, so the empty value is itself one
        // of the choices and can be shown as the current one.
        QCOMPARE(menu.choices, (QStringList{"", "Marrow 1968", "Union 800"}));
        QCOMPARE(menu.current, QString());
        QCOMPARE(menu.width, 300);
        QCOMPARE(menu.caption, QStringLiteral("Model 2"));
        QVERIFY(!menu.menuNode);
    }

    void parametricModelsExplainMissingControls_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QStringList>("notes");
        // Without a model only the request to select one is given, not the note about missing
        // controls. The third row adds a firmware note, and the spaces around its version check
        // that the comparison ignores them.
        QTest::newRow("no model") << ""
                                  << "2.5.3" << QStringList{"Select a parametric model to see its controls."};
        QTest::newRow("model") << "Fuzz P"
                               << "2.5.3" << QStringList{"The pedal reports no editable controls for this profile."};
        QTest::newRow("model on 2.4.4")
            << "Fuzz P"
            << " 2.4.4 "
            << QStringList{"The pedal reports no editable controls for this profile.",
                           "For PRO firmware 2.4.4, select a ZedizOrovUro or DuvedA2 version of this profile."};
    }

    void parametricModelsExplainMissingControls()
    {
        QFETCH(QString, model);
        QFETCH(QString, firmware);
        QFETCH(QStringList, notes);
        // The profile appears because the type is 'Parametric NAM', although the block has no
        // pfloat nodes and the source has no list nam_pamp. That absence of controls is what the
        // notes explain.
        EditorSource source = sourceOf({
            "root/app/amp/type:{'type':'enum','options':['NAM','Parametric NAM'],'value':'Parametric NAM'}",
            QStringLiteral("root/app/amp/pmodel:{'type':'plist','ref':'root\\\\nam_pamp','value':'%1'}").arg(model),
        });
        source.pro = true;
        source.firmware = firmware;
        // Called `editor` because QFETCH has already declared a local `model`.
        BlockEditorModel editor;
        const EditorPlan plan = editor.plan(source);
        QVERIFY(plan.root->profile);
        QCOMPARE(plan.root->profile->notes, notes);
        // The fallback lets the row with an empty name pass whether the plan holds no model or an
        // empty one.
        QCOMPARE(plan.root->profile->model.value_or(QString()), model);
    }

    void textsForTheScreen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::newRow("numbered") << "Gain (2)"
                                  << "Gain 2";
        // Brackets are removed only around digits, every such number is handled, and a run of
        // spaces shrinks to one: "Gain   (12) x (3)" becomes "Gain 12 x 3". Brackets around a
        // letter stay.
        QTest::newRow("spaced") << "Gain   (12) x (3)"
                                << "Gain 12 x 3";
        QTest::newRow("not a number") << "Gain (B)"
                                      << "Gain (B)";
        QTest::newRow("plain") << "Treble"
                               << "Treble";
    }

    void textsForTheScreen()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        // The namespace is needed here, as the local `label` from QFETCH hides the function.
        QCOMPARE(block_editor::label(name), label);
    }

    void styleColours_data()
    {
        QTest::addColumn<QString>("style");
        // A 64-bit column holds any QRgb as a positive number, so -1 cannot be mistaken for a
        // colour. In 32 bits, opaque white would have the same bits as -1.
        QTest::addColumn<qint64>("colour"); // -1: none
        QTest::newRow("colour") << "color: #FF8800" << qint64(0xFFFF8800);
        // The entry is found between others, with no space after its colon and with small hex
        // letters. The next rows show that a value with five digits or another key gives no colour
        // at all rather than a partial one.
        QTest::newRow("among other entries") << "cat:Amp; color:#00ff7f; visible:true" << qint64(0xFF00FF7F);
        QTest::newRow("five digits") << "color: #12345" << qint64(-1);
        QTest::newRow("other spelling") << "colour: #123456" << qint64(-1);
        QTest::newRow("none") << "cat:Amp" << qint64(-1);
    }

    void styleColours()
    {
        QFETCH(QString, style);
        QFETCH(qint64, colour);
        const ZarvoNode node(p("root/app/amp/f"), Json{{"style", json::toStd(style)}});
        const std::optional<QRgb> found = styleColor(node);
        QCOMPARE(found ? qint64(*found) : qint64(-1), colour);
    }

    void bandNames_data()
    {
        // The names are those shown for the bands, not node names. A "k" or "kHz" multiplies by
        // 1000, so "1.6 kHz" is 1600, and a bare number is in hertz. Text that is not one
        // well-formed number gives no frequency, which the test turns into 0.
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("frequency"); // 0: not a band
        QTest::newRow("kilohertz") << "1.6 kHz" << 1600.0;
        QTest::newRow("hertz") << "63" << 63.0;
        QTest::newRow("k") << " 10k" << 10000.0;
        QTest::newRow("word") << "Bass" << 0.0;
        QTest::newRow("two points") << "1.2.3 k" << 0.0;
    }

    void bandNames()
    {
        QFETCH(QString, name);
        QFETCH(double, frequency);
        QCOMPARE(bandFrequency(name).value_or(0), frequency);
    }

    void slopes_data()
    {
        QTest::addColumn<QString>("value"); // JSON; empty: no node
        QTest::addColumn<double>("slope");
        // The number at the start of the text counts, so '24 dB/oct' is 24. Text without one, such
        // as 'Off', and an absent node both mean 0, no slope.
        QTest::newRow("text") << "'24 dB/oct'" << 24.0;
        QTest::newRow("off") << "'Off'" << 0.0;
        QTest::newRow("number") << "12" << 12.0;
        QTest::newRow("absent") << "" << 0.0;
    }

    void slopes()
    {
        QFETCH(QString, value);
        QFETCH(double, slope);
        // An empty string is not valid JSON, so it is never parsed but passed on as a missing
        // value.
        QCOMPARE(slopeOf(value.isEmpty() ? std::nullopt : std::optional(json::parse(dq(value)))), slope);
    }

    // The band's number is dropped because the knob already sits in that band. A name with nothing
    // after the number is the gain, and a name of another form is kept as it is.
    void bandKnobCaptions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::newRow("frequency") << "Band 1 Frequency"
                                   << "Freq";
        QTest::newRow("q") << "Band 1 Q"
                           << "Q";
        QTest::newRow("gain") << "Band 1"
                              << "Gain";
        QTest::newRow("other") << "Width"
                               << "Width";
    }

    void bandKnobCaptions()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QCOMPARE(bandKnobCaption(name), caption);
    }

    void readings_data()
    {
        QTest::addColumn<QString>("meta");
        QTest::addColumn<QString>("text");
        // 'dec' sets the number of decimals, so 3.14159 with 2 becomes 3.14, and the unit follows
        // after a space. Without a unit no space is left at the end.
        QTest::newRow("number") << "{'value':3.14159,'dec':2,'unit':'ms'}"
                                << "3.14 ms";
        QTest::newRow("text without unit") << "{'value':'idle'}"
                                           << "idle";
        // Long text is cut to 240 characters and an ellipsis is added, so 300 characters become
        // 241.
        QTest::newRow("long text") << QStringLiteral("{'value':'%1'}").arg(QString(300, QLatin1Char('x')))
                                   << QString(240, QLatin1Char('x')) + QStringLiteral("…");
    }

    void readings()
    {
        QFETCH(QString, meta);
        QFETCH(QString, text);
        QCOMPARE(readingText(ZarvoNode(p("root/app/amp/x"), json::parse(dq(meta)))), text);
    }

    // The name in 'desc' decides what a float of the module is: "63" and "1.6 kHz" read as
    // frequencies and become bands, while "Bass" does not and goes to the other knobs. The node
    // names, such as b1k6, play no part in the expected frequency.
    void graphicEqBandsAndCuts()
    {
        BlockEditorModel model;
        const EditorPlan plan = model.plan(sourceOf({
            "root/app/amp/lo_cut:{'type':'float','desc':'Low cut','min':20.0,'max':500.0,'value':80.0}",
            "root/app/amp/hi_cut:{'type':'float','desc':'High cut','min':2000.0,'max':20000.0,'value':9000.0}",
            "root/app/amp/hi_slope:{'type':'enum','options':['Off','12 dB/oct','24 dB/oct'],'value':'24 dB/oct'}",
            "root/app/amp/geq:{'item_type':'module','value':'eq_nbands','desc':'Graphic EQ'}",
            "root/app/amp/geq/b63:{'type':'float','desc':'63','min':-12.0,'max':12.0,'value':1.5}",
            "root/app/amp/geq/b1k6:{'type':'float','desc':'1.6 kHz','min':-12.0,'max':12.0,'value':-3.0}",
            "root/app/amp/geq/bass:{'type':'float','desc':'Bass','min':-12.0,'max':12.0,'value':0.0}",
            "root/app/amp/geq/mode:{'type':'enum','desc':'Mode','options':['A','B'],'value':'A'}",
        }));
        const auto &eq = std::get<GraphicEqPlan>(find(plan.root, p("root/app/amp/geq")).control->body);
        QCOMPARE(eq.bands.size(), 2);
        // The values after the path are frequency, gain, minimum and maximum, as given in the line
        // for b63.
        QCOMPARE(eq.bands.at(0), (EqBand{p("root/app/amp/geq/b63"), 63, 1.5, -12, 12}));
        QCOMPARE(eq.bands.at(1).frequency, 1600.0);
        QCOMPARE(eq.bandNames, (QStringList{"63", "1.6 kHz"}));
        QCOMPARE(eq.others.size(), 1);
        QCOMPARE(eq.others.at(0).path, p("root/app/amp/geq/bass"));
        // The cuts come from lo_cut and hi_cut beside the module. There is no slope node for the
        // low cut, so its last value is 0; the high cut takes 24 from hi_slope.
        QCOMPARE(eq.lowCut, (EqCut{p("root/app/amp/lo_cut"), 80, 20, 500, 0}));
        QCOMPARE(eq.highCut->slope, 24.0);
        // The cuts are siblings: the block's group shows them too; the module's group shows what
        // the card does not.
        QCOMPARE(find(plan.root, p("root/app/amp/lo_cut")).row, 4);
        QCOMPARE(find(plan.root, p("root/app/amp/geq/mode")).row, 6);
        QCOMPARE(find(plan.root, p("root/app/amp/geq/b63")).control, nullptr);
    }

    void parametricEqBandsStopAtTheFirstGap()
    {
        BlockEditorModel model;
        QStringList lines{"root/app/amp/peq:{'item_type':'module','value':'eq_par','desc':'Parametric EQ (2)'}",
                          "root/app/amp/peq/level:{'type':'float','desc':'Level','min':-12.0,'max':12.0,'value':0.0}"};
        // Band 2 is left out on purpose. Bands are counted from 0 up to the first missing number,
        // so only 0 and 1 reach the card. The argument replaces every %1 in a line, both in the
        // path and in the description.
        for (int i : {0, 1, 3}) {
            lines
                << QStringLiteral(
                       "root/app/amp/peq/band_%1:{'type':'float','desc':'Band %1','min':-12.0,'max':12.0,'value':0.0}")
                       .arg(i)
                << QStringLiteral("root/app/amp/peq/freq_%1:{'type':'float','desc':'Band %1 "
                                  "Frequency','min':20.0,'max':20000.0,'value':1000.0}")
                       .arg(i)
                << QStringLiteral(
                       "root/app/amp/peq/q_%1:{'type':'float','desc':'Band %1 Q','min':0.1,'max':10.0,'value':0.7}")
                       .arg(i);
        }
        lines << "root/app/amp/peq/"
                 "type_0:{'type':'enum','desc':'Type','options':['Bell','Shelf'],'value':'Bell','visible':false}"
              << "root/app/amp/peq/"
                 "type_1:{'type':'enum','desc':'Type','options':['Bell','Shelf'],'value':'Bell','readonly':true}"
              << "root/app/amp/peq/slope_1:{'type':'enum','desc':'Slope','options':['6 dB','12 dB'],'value':'6 dB'}";
        const EditorPlan plan = model.plan(sourceOf(lines));
        const auto &eq = std::get<ParametricEqPlan>(find(plan.root, p("root/app/amp/peq")).control->body);
        QCOMPARE(eq.title, QStringLiteral("Parametric EQ 2"));
        QCOMPARE(eq.bands.size(), 2);
        // Neither band gets a type menu, for different reasons: type_0 is hidden and type_1 is
        // read-only. The writable slope_1 does become a menu of its band.
        QVERIFY(!eq.bands.at(0).type);
        QVERIFY(!eq.bands.at(1).type);
        QVERIFY(eq.bands.at(1).slope);
        QCOMPARE(eq.bands.at(1).slope->width, 160);
        QStringList captions;
        // Joining caption and size checks both along with the order in one comparison. The gain
        // line comes first in the tree, yet the card is expected to show frequency, gain and Q in
        // that order.
        for (const KnobPlan &knob : eq.bands.at(0).knobs)
            captions << knob.param.name + QString::number(knob.size);
        QCOMPARE(captions, (QStringList{"Freq52", "Gain52", "Q52"}));
        QCOMPARE(eq.others.size(), 1);
        QCOMPARE(eq.others.at(0).path, p("root/app/amp/peq/level"));
        // Band 3 follows a gap: its nodes are ordinary controls of the module's group.
        QCOMPARE(find(eq.rest, p("root/app/amp/peq/band_3")).row, 4);
        // A hidden type node shows nowhere; a visible one that cannot be written is a reading.
        QVERIFY(!find(plan.root, p("root/app/amp/peq/type_0")).control);
        QCOMPARE(find(eq.rest, p("root/app/amp/peq/type_1")).row, 14);
        // A node used by a band must not turn up again in the remaining group, or it would have
        // two controls.
        QVERIFY(!find(eq.rest, p("root/app/amp/peq/band_1")).control);
    }

    void timeCardsTakeOnlyWritableParts()
    {
        BlockEditorModel model;
        const EditorPlan plan = model.plan(sourceOf({
            "root/app/amp/tmp:{'item_type':'module','value':'partempo','desc':'Time'}",
            "root/app/amp/tmp/"
            "rawdata:{'type':'float','desc':'Time','unit':'ms','min':20.0,'max':2000.0,'value':380.0,'readonly':true}",
            "root/app/amp/tmp/sbdv:{'type':'enum','desc':'Subdivision','options':['1/4','1/8'],'value':'1/4'}",
            "root/app/amp/tmp/lock:{'type':'enum','desc':'Lock','options':['OFF','ON'],'value':'OFF'}",
        }));
        const auto &card = std::get<TimePlan>(find(plan.root, p("root/app/amp/tmp")).control->body);
        // The time value is read-only, so the card leaves it out and the group shows it as a
        // reading in row 5. The two writable enums stay in the card, and find, which does not look
        // into time cards, confirms that the group does not repeat the subdivision.
        QVERIFY(!card.time);
        QCOMPARE(card.subdivision->caption, QStringLiteral("Subdivision"));
        QCOMPARE(card.lock->choices, (QStringList{"OFF", "ON"}));
        QCOMPARE(find(plan.root, p("root/app/amp/tmp/rawdata")).row, 5);
        QVERIFY(!find(plan.root, p("root/app/amp/tmp/sbdv")).control);
    }

    void aLocalEditHoldsAgainstThePedalsEchoForOneAndAHalfSeconds()
    {
        // The clock is declared before the model that keeps a pointer to it, so it is destroyed
        // after it. Time moves only through advance, in milliseconds.
        FakeClock clock;
        BlockEditorModel model(&clock);
        QStringList written;
        model.writer = [&](const QString &path, const Json &value) { written << key(path) + "=" + json::text(value); };
        const QString gain = "root/app/amp/gain:{'type':'pfloat','min':0.0,'max':1.0,'style':'vname: Gain; vmin: 0; "
                             "vmax: 10; vdef: 5','value':0.2}";
        // The source keeps the pedal's old value throughout, so planning from it again acts as a
        // late echo. The value is copied out before the temporary plan is destroyed at the end of
        // the statement.
        const auto shownGain = [&](const EditorSource &source) {
            return std::get<KnobPlan>(find(model.plan(source).root, p("root/app/amp/gain")).control->body).param.value;
        };
        EditorSource source = sourceOf({gain});
        QCOMPARE(shownGain(source), 2.0);
        // Turning works on the displayed scale and writing on the node's own: 2.5 on 0 to 10 is
        // written as 0.25 on 0 to 1. Likewise the stored 0.2 was shown as 2.0 above.
        model.turnKnob(*source.tree.node(p("root/app/amp/gain")), std::nullopt, 2.5);
        QCOMPARE(written, QStringList{"gain=0.25"});
        clock.advance(1000);
        QCOMPARE(shownGain(source), 2.5);
        // A second turn starts the hold again. After 1400 ms its value still stands, although 2400
        // ms have passed since the first turn. Another 100 ms make exactly 1500, and the pedal's
        // 2.0 is shown again.
        model.turnKnob(*source.tree.node(p("root/app/amp/gain")), std::nullopt, 3.0);
        clock.advance(1400);
        QCOMPARE(shownGain(source), 3.0);
        clock.advance(100);
        QCOMPARE(shownGain(source), 2.0);

        // Values applied in bulk (an undo) end the hold at once.
        model.turnKnob(*source.tree.node(p("root/app/amp/gain")), std::nullopt, 7.0);
        QCOMPARE(shownGain(source), 7.0);
        // The clock is not moved here, so it is the changed count alone that ends the hold.
        source.applyCount += 1;
        QCOMPARE(shownGain(source), 2.0);

        // A node whose range changed gets a new Param showing the pedal's value.
        model.turnKnob(*source.tree.node(p("root/app/amp/gain")), std::nullopt, 7.0);
        // With the range doubled, the stored 0.2 means 4.0. The count is carried over so that the
        // range is the only difference, and since the clock stands still, a hold that survived
        // would show 7.0.
        EditorSource rescaled = sourceOf({QString(gain).replace("vmax: 10", "vmax: 20")});
        rescaled.applyCount = source.applyCount;
        QCOMPARE(shownGain(rescaled), 4.0);
    }

    // Unlike turnKnob, applyDefault takes a value on the node's own scale and passes it to the
    // writer without converting it. The shown value does get converted: 0.5 on 0 to 1 is 5.0 on 0
    // to 10, which equals the 'vdef' of the style.
    void defaultsFromTheMenuAreWrittenUnchanged()
    {
        BlockEditorModel model;
        QList<Json> written;
        model.writer = [&](const QString &, const Json &value) { written << value; };
        const EditorSource source = sourceOf({"root/app/amp/gain:{'type':'pfloat','min':0.0,'max':1.0,'style':'vname: "
                                              "Gain; vmin: 0; vmax: 10; vdef: 5','value':0.2}"});
        const ZarvoNode gain = *source.tree.node(p("root/app/amp/gain"));
        QCOMPARE(model.param(gain).defaultValue, 5.0);
        model.applyDefault(gain, 0.5);
        QCOMPARE(written, QList<Json>{Json(0.5)});
        QCOMPARE(model.param(gain).value, 5.0);
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated moc
// code has to be included here, after the class.
QTEST_MAIN(TestBlockEditorPlan)
#include "tst_block_editor_plan.moc"
