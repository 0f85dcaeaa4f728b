/*
 * Checks the rules a session applies to paths, values, names and passwords, without any exchange
 * with a pedal. Most cases hand a value or a hand-built ZarvoNode to a static function of Session;
 * where a rule depends on session state, the test builds a Pedal and sets the session's fields
 * directly. Table tests come in pairs: the slot ending in _data declares columns and rows, and
 * QTest then runs the slot of the same name once per row. The two are tied by column name and
 * type, so a change to one needs the same change in the other.
 */
#include "fake_clock.h"
#include "scripted_transport.h"
#include "services/quintavellor_usb/quintavellor_service.h"

#include <QTest>

namespace {

using Session = QuintavellorUsbService;

// The node stands alone, so nothing here can tell it that a folder above is hidden; a case about
// hidden folders needs inTree instead.
ZarvoNode node(const QString &path, const char *meta)
{
    return ZarvoNode(path, json::parse(QByteArray(meta)));
}

// A node as it sits in a tree, with its hidden ancestors worked out.
ZarvoNode inTree(const QList<std::pair<QString, const char *>> &lines, const QString &path)
{
    ZarvoNodeMap nodes;
    for (const auto &[nodePath, meta] : lines)
        nodes.insert(node(nodePath, meta));
    // The tree is a temporary that dies at the end of this statement, so the node is returned as a
    // copy. The path must be one of the given lines.
    return *ZarvoTree(nodes, {}).node(path);
}

struct Pedal
{
    // Declared before the session, which keeps its address: members are destroyed in reverse
    // order, so the clock outlives its user. The client gets the same clock, so both measure one
    // time.
    FakeClock clock;
    Session session{std::make_unique<ZarvoClient>(ScriptedTransport::create(), 35000, &clock),
                    DeviceInfo(),
                    Session::pollIntervalMs,
                    std::nullopt,
                    Transport::usb,
                    &clock};
};

} // namespace

// Lets Qt's meta-type system hold a Json, as the columns of a test table do. The macro specialises
// a template of Qt's own, so it stands outside any other namespace.
Q_DECLARE_METATYPE(Json)

class TestQuintavellorRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A path counts as present when it is known itself or is a folder above a known path, so one
    // known leaf also answers for root\sys\wifi and root\sys.
    void hasCountsFoldersOfKnownPaths()
    {
        Pedal pedal;
        QVERIFY(!pedal.session.has(QStringLiteral("root\\sys\\wifi"))); // nothing known before the first read
        pedal.session.knownPaths = {QStringLiteral("root\\sys\\wifi\\ssid")};
        QVERIFY(pedal.session.has(QStringLiteral("root\\sys\\wifi\\ssid")));
        QVERIFY(pedal.session.has(QStringLiteral("root\\sys\\wifi")));
        QVERIFY(pedal.session.has(QStringLiteral("root\\sys")));
        // The text is a prefix of the known path but ends inside the segment wifi, so folders are
        // compared by whole segments.
        QVERIFY(!pedal.session.has(QStringLiteral("root\\sys\\wif")));
        QVERIFY(!pedal.session.has(QStringLiteral("root\\sys\\wifi\\ssid\\x")));
    }

    void same_data()
    {
        QTest::addColumn<Json>("a");
        QTest::addColumn<Json>("b");
        QTest::addColumn<bool>("same");
        // The difference is 0.00009, just inside the tolerance; the next row differs by 0.0002 and
        // falls outside.
        QTest::newRow("numbers within 0.0001") << Json(0.5) << Json(0.50009) << true;
        QTest::newRow("numbers further apart") << Json(0.5) << Json(0.5002) << false;
        // Numbers are compared by value, not by JSON type: the integer 3 and the real 3.00001
        // differ by 0.00001 and count as the same.
        QTest::newRow("integer and real") << Json(3) << Json(3.00001) << true;
        QTest::newRow("equal texts") << Json("ON") << Json("ON") << true;
        QTest::newRow("number and text") << Json(1) << Json("1") << false;
        QTest::newRow("lists item by item") << Json::array({"a", 1}) << Json::array({"a", 1}) << true;
        QTest::newRow("lists in another order") << Json::array({"a", 1}) << Json::array({1, "a"}) << false;
        QTest::newRow("null and null") << Json() << Json() << true;
        // A missing value is not an empty text, so going from one to the other counts as a change.
        QTest::newRow("null and text") << Json() << Json("") << false;
    }

    void same()
    {
        QFETCH(Json, a);
        QFETCH(Json, b);
        QFETCH(bool, same);
        QCOMPARE(Session::_same(a, b), same);
        // The swapped call checks that the answer does not depend on which value comes first, for
        // instance with an integer on one side and a real on the other.
        QCOMPARE(Session::_same(b, a), same);
    }

    // The rows vary the path and the metadata separately, because either can rule a node out: the
    // same float is undoable below root\app, but not below root\settings or with a segment that
    // starts with an underscore.
    void undoable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("meta");
        QTest::addColumn<bool>("undoable");
        const QString floatMeta = QStringLiteral(R"({"value":0.5,"type":"float","min":0,"max":1})");
        QTest::newRow("float below root\\app") << "root\\app\\amp\\gain" << floatMeta << true;
        QTest::newRow("float outside root\\app") << "root\\settings\\input\\gain1" << floatMeta << false;
        QTest::newRow("underscore segment") << "root\\app\\amp\\_cpu" << floatMeta << false;
        // The type is plist, just as for the amp's model further down, which is undoable. The
        // loaded preset is therefore left out because of its path, not its type.
        QTest::newRow("the loaded preset") << "root\\app\\preset"
                                           << R"({"value":"A","type":"plist"})" << false;
        // The router and the controller link carry no type at all, so they are accepted by their
        // paths.
        QTest::newRow("the router") << "root\\app\\router"
                                    << R"({"value":[[]]})" << true;
        QTest::newRow("controller link") << "root\\app\\output\\pst\\ctl1\\lnk2\\lnk"
                                         << R"({"value":""})" << true;
        // The action_type overrides the float type: a node that triggers something has no earlier
        // value to go back to.
        QTest::newRow("action") << "root\\app\\amp\\reset"
                                << R"({"value":0,"type":"float","action_type":"run"})" << false;
        QTest::newRow("enum") << "root\\app\\amp\\mode"
                              << R"({"value":"A","type":"enum","options":["A"]})" << true;
        QTest::newRow("list choice") << "root\\app\\amp\\model"
                                     << R"({"value":"A","type":"plist"})" << true;
        QTest::newRow("colour item") << "root\\app\\output\\pst\\color"
                                     << R"({"value":"ff0000","type":"item","item_type":"color"})" << true;
        // For items the item_type decides: a colour can be undone, a plain text cannot.
        QTest::newRow("text item") << "root\\app\\amp\\label"
                                   << R"({"value":"x","type":"item","item_type":"string"})" << false;
    }

    void undoable()
    {
        QFETCH(QString, path);
        QFETCH(QString, meta);
        QFETCH(bool, undoable);
        QCOMPARE(Session::_undoable(ZarvoNode(path, json::parse(meta))), undoable);
    }

    // A controller link is the lnk leaf of a lnk folder inside a controller folder, and the
    // controller must sit in a place that holds controllers: root\settings\misc counts, root\app
    // directly does not. The min leaf beside the link is no link.
    void controllerPaths()
    {
        QVERIFY(Session::isControllerLink(QStringLiteral("root\\settings\\misc\\ctl0\\lnk3\\lnk")));
        QVERIFY(!Session::isControllerLink(QStringLiteral("root\\settings\\misc\\ctl0\\lnk3\\min")));
        QVERIFY(!Session::isControllerLink(QStringLiteral("root\\app\\ctl0\\lnk3\\lnk")));
        QVERIFY(Session::_controllerPath().match(QStringLiteral("root\\app\\output\\pst\\ctl7")).hasMatch());
        // The controller number is a single digit, and ctl10 must not pass as ctl1 with something
        // left over.
        QVERIFY(!Session::_controllerPath().match(QStringLiteral("root\\app\\output\\pst\\ctl10")).hasMatch());
        QVERIFY(Session::_ccPath().match(QStringLiteral("root\\_cc102")).hasMatch());
        // The _cc nodes are recognised directly below root, so the same name deeper down does not
        // match.
        QVERIFY(!Session::_ccPath().match(QStringLiteral("root\\settings\\_cc1")).hasMatch());
    }

    // A setting is writable when several conditions hold together: it lies under a settings root,
    // no rule excludes its path, it is neither read-only nor hidden, and its type gives the app
    // enough to offer a sensible value. Each refused row breaks one of these.
    void settingWritable_data()
    {
        QTest::addColumn<ZarvoNode>("setting");
        QTest::addColumn<bool>("writable");
        const char *floatMeta = R"({"value":3.0,"type":"float","min":-20.0,"max":20.0})";
        QTest::newRow("pedal name") << node(QStringLiteral("root\\sys\\alias"),
                                            R"({"value":"Stage","type":"item","item_type":"string"})")
                                    << true;
        // The metadata equals that of the pedal name above, which is writable; the password is
        // refused because of its path.
        QTest::newRow("password") << node(QStringLiteral("root\\sys\\pwd"),
                                          R"({"value":"","type":"item","item_type":"string"})")
                                  << false;
        QTest::newRow("controller minimum")
            << node(QStringLiteral("root\\settings\\misc\\ctl1\\lnk1\\min"), floatMeta) << false;
        QTest::newRow("float") << node(QStringLiteral("root\\settings\\input\\gain1"), floatMeta) << true;
        // With min and max both 1 there is no range to move in, so the float is refused although
        // it has a value.
        QTest::newRow("float without a range")
            << node(QStringLiteral("root\\settings\\input\\gain1"), R"({"value":3.0,"type":"float","min":1,"max":1})")
            << false;
        QTest::newRow("float without a value")
            << node(QStringLiteral("root\\settings\\input\\gain1"), R"({"type":"float","min":-1,"max":1})") << false;
        QTest::newRow("enum with options") << node(QStringLiteral("root\\settings\\misc\\lift"),
                                                   R"({"value":"ON","type":"enum","options":["OFF","ON"]})")
                                           << true;
        QTest::newRow("enum without options")
            << node(QStringLiteral("root\\settings\\misc\\lift"), R"({"value":"ON","type":"enum","options":[]})")
            << false;
        // Two spellings of the flag occur, readonly here and read_only in the next row, and either
        // one must block the write.
        QTest::newRow("read-only") << node(QStringLiteral("root\\settings\\input\\gain1"),
                                           R"({"value":3.0,"type":"float","min":-20,"max":20,"readonly":true})")
                                   << false;
        QTest::newRow("read_only") << node(QStringLiteral("root\\settings\\input\\gain1"),
                                           R"({"value":3.0,"type":"float","min":-20,"max":20,"read_only":true})")
                                   << false;
        QTest::newRow("action") << node(QStringLiteral("root\\settings\\misc\\factory"),
                                        R"({"value":"","type":"action"})")
                                << false;
        QTest::newRow("Wi-Fi") << node(QStringLiteral("root\\sys\\wifi\\ssid"),
                                       R"({"value":"x","type":"item","item_type":"string"})")
                               << false;
        // Both this row and the next lie under root\app\output with the same metadata; the pst
        // folder belongs to the preset and is refused, while the output volume is allowed.
        QTest::newRow("preset values") << node(QStringLiteral("root\\app\\output\\pst\\level"), floatMeta) << false;
        QTest::newRow("output volume") << node(QStringLiteral("root\\app\\output\\vol"), floatMeta) << true;
        QTest::newRow("underscore") << node(QStringLiteral("root\\settings\\_hidden"), floatMeta) << false;
        QTest::newRow("serial number") << node(QStringLiteral("root\\sys\\_id"),
                                               R"({"value":"x","type":"item","item_type":"string"})")
                                       << false;
        QTest::newRow("outside the roots") << node(QStringLiteral("root\\app\\amp\\gain"), floatMeta) << false;
        QTest::newRow("colour item") << node(QStringLiteral("root\\settings\\display\\color"),
                                             R"({"value":"ff9900","type":"item","item_type":"color"})")
                                     << true;
        QTest::newRow("file item") << node(QStringLiteral("root\\settings\\display\\logo"),
                                           R"({"value":"x","type":"item","item_type":"file"})")
                                   << false;
        // The float itself would be writable. It is refused because its folder has visible set to
        // false, which the node learns only from being placed in a tree.
        QTest::newRow("hidden folder") << inTree(
            {{QStringLiteral("root\\settings\\adv"), R"({"value":null,"visible":false})"},
             {QStringLiteral("root\\settings\\adv\\gain"), floatMeta}},
            QStringLiteral("root\\settings\\adv\\gain"))
                                       << false;
    }

    void settingWritable()
    {
        QFETCH(ZarvoNode, setting);
        QFETCH(bool, writable);
        QCOMPARE(Session::settingWritable(setting), writable);
    }

    // The roots added to a session widen what canWriteSetting accepts for that session. The same
    // node is refused before the root is added and accepted after.
    void furtherSettingsRoots()
    {
        Pedal pedal;
        const ZarvoNode setting =
            node(QStringLiteral("root\\fx\\mode"), R"({"value":"A","type":"enum","options":["A","B"]})");
        QVERIFY(!pedal.session.canWriteSetting(setting));
        pedal.session.extraSettingsRoots = {QStringLiteral("root\\fx")};
        QVERIFY(pedal.session.canWriteSetting(setting));
        // The path starts with the text root\fx but lies in another folder, so a further root also
        // has to match whole segments.
        QVERIFY(!pedal.session.canWriteSetting(
            node(QStringLiteral("root\\fxx\\mode"), R"({"value":"A","type":"enum","options":["A"]})")));
    }

    void headerChoiceOf()
    {
        Pedal pedal;
        // These two lists run in parallel by index: the gate at 0 has no choice, the amp at 1 has
        // its model. They must be filled with equal length and in the same order.
        pedal.session._mapped.blockPaths = {QStringLiteral("root\\app\\gate"), QStringLiteral("root\\app\\amp")};
        pedal.session._mapped.choicePaths = {std::nullopt, QStringLiteral("root\\app\\amp\\model")};
        QCOMPARE(pedal.session.headerChoiceOf(QStringLiteral("root\\app\\amp")),
                 QStringLiteral("root\\app\\amp\\model"));
        QCOMPARE(pedal.session.headerChoiceOf(QStringLiteral("root\\app\\gate")), std::nullopt);
        // A block that is not in the list gives the same empty answer as a known block without a
        // choice.
        QCOMPARE(pedal.session.headerChoiceOf(QStringLiteral("root\\app\\ir")), std::nullopt);
    }

    // An empty problem column means that the name is accepted. The length limit is tested on both
    // sides, with 31 and 32 characters.
    void presetNameProblem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        // The blanks around the name cause no complaint, while a name of blanks alone, two rows
        // below, counts as no name at all.
        QTest::newRow("letters, blank, digit, blanks around") << "  Lead 2  " << QString();
        QTest::newRow("every allowed sign") << "a_b-c.d(e)+#1" << QString();
        QTest::newRow("blank") << "   "
                               << "Type a name.";
        QTest::newRow("31 characters") << QString(31, u'a') << QString();
        QTest::newRow("32 characters") << QString(32, u'a') << "At most 31 characters.";
        QTest::newRow("slash and accent")
            << "Rock/Café"
            << "Special characters are not allowed: / é. Use letters, numbers, spaces and "
               "- _ . ( ) + #";
        // The guitar sign takes two UTF-16 units and occurs twice, yet the message must show it
        // once and whole. Going through the name unit by unit would split it into two broken
        // halves.
        QTest::newRow("each character once, a pair as one")
            << QStringLiteral("a\U0001F3B8b\U0001F3B8c!")
            << QStringLiteral("Special characters are not allowed: "
                              "\U0001F3B8 !. Use letters, numbers, spaces "
                              "and - _ . ( ) + #");
    }

    void presetNameProblem()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        // No problem comes back as an empty optional, which is turned into an empty string here to
        // match the table.
        QCOMPARE(Session::presetNameProblem(name).value_or(QString()), problem);
    }

    // Lengths from 4 to 32 are accepted, with rows on both sides of each limit.
    void passwordError_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("problem");
        QTest::newRow("three letters") << "abc"
                                       << "Use at least 4 characters";
        QTest::newRow("four letters") << "abcd" << QString();
        QTest::newRow("a blank inside") << "ab cd"
                                        << "No spaces or control characters";
        QTest::newRow("a tab") << "ab\tcd"
                               << "No spaces or control characters";
        QTest::newRow("delete") << QStringLiteral("abcd\x7f") << "No spaces or control characters";
        QTest::newRow("no-break space") << QStringLiteral("ab\u00a0cd") << "No spaces or control characters";
        QTest::newRow("32 characters") << QString(32, u'x') << QString();
        QTest::newRow("33 characters") << QString(33, u'x') << "Use at most 32 characters";
        // With its blank the text has four characters and passes the length check, so the blank is
        // what gets reported. Trimming first would leave three characters and a different message.
        QTest::newRow("not trimmed") << " abc"
                                     << "No spaces or control characters";
    }

    void passwordError()
    {
        QFETCH(QString, password);
        QFETCH(QString, problem);
        QCOMPARE(Session::passwordError(password).value_or(QString()), problem);
    }

    // The top byte of the 32-bit colour is dropped, whether it is FF or 00, and the other three
    // become six lower-case digits. Leading zeros stay, so 0xFF00000F gives 00000f.
    void colorHex()
    {
        QCOMPARE(Session::colorHex(0xFFE8641E), QStringLiteral("e8641e"));
        QCOMPARE(Session::colorHex(0xFF00000F), QStringLiteral("00000f"));
        QCOMPARE(Session::colorHex(0xFF000000), QStringLiteral("000000"));
        QCOMPARE(Session::colorHex(0x00ABCDEF), QStringLiteral("abcdef"));
    }

    // The table holds one two-digit text per byte value, and the index is the byte itself.
    void hexTable()
    {
        QCOMPARE(Session::_hex().size(), 256);
        QCOMPARE(Session::_hex().first(), QStringLiteral("00"));
        QCOMPARE(Session::_hex().at(0x0a), QStringLiteral("0a"));
        QCOMPARE(Session::_hex().last(), QStringLiteral("ff"));
    }

    void contains()
    {
        // An empty text to look for is found everywhere, even in empty data.
        QVERIFY(Session::_contains("firmware", ""));
        QVERIFY(Session::_contains("", ""));
        QVERIFY(!Session::_contains("ab", "abc"));
        QVERIFY(Session::_contains("xxQVPxx", "QVP"));
        QVERIFY(Session::_contains("QQVP", "QVP")); // a first byte that matches and fails before the match
        // The first two bytes match twice, at 0 and at 2, but P never follows, so a partial match
        // must not count.
        QVERIFY(!Session::_contains("QVQVX", "QVP"));
    }

    // QStringList compares item by item, so the order is checked as well as the content. Being
    // under one of these roots is not enough to be writable: root\sys\_id and root\sys\pwd are
    // listed, yet settingWritable refuses them.
    void settingsRootsInOrder()
    {
        QCOMPARE(Session::settingsRoots(),
                 (QStringList{"root\\settings", "root\\usb", "root\\sys\\wifi", "root\\sys\\alias", "root\\app\\output",
                              "root\\sys\\_id", "root\\sys\\pwd"}));
    }
};

// Runs the slots with a core application, without a GUI. The .moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestQuintavellorRules)
#include "tst_quintavellor_rules.moc"
