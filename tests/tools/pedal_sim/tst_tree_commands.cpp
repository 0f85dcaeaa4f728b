#include "pedal_sim_support.h"

#include <QTest>

using namespace pedalsim;
using namespace simtest;

class TestTreeCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void browseGivesTheNodeFirstThenItsSubtree()
    {
        auto pedal = realisticPedal();
        const QList<QByteArray> lines = reply(*pedal, QStringLiteral("browse root\\app\\eq")).split('\n');
        QCOMPARE(lines.last(), QByteArray());
        QVERIFY(lines[0].startsWith("root\\app\\eq:{\"value\":null,"));
        QVERIFY(lines[1].startsWith("root\\app\\eq\\on_off:"));
        QVERIFY(lines[2].startsWith("root\\app\\eq\\b1:"));
        QVERIFY(lines[3].startsWith("root\\app\\eq\\b1\\gain:"));
        QCOMPARE(lines.size() - 1, pedal->tree().subtree(QStringLiteral("root\\app\\eq")).size());
        for (const QByteArray &line : lines.mid(0, lines.size() - 1))
            QVERIFY2(line.startsWith("root\\app\\eq:") || line.startsWith("root\\app\\eq\\"), line.constData());
    }

    void browseOfTheWholeTreeListsEveryNode()
    {
        auto pedal = realisticPedal();
        QCOMPARE(reply(*pedal, QStringLiteral("browse root")).count('\n'), pedal->tree().paths().size());
    }

    void browseOfWhatThePedalLacksIsBlank_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("unknown path") << "browse root\\app\\nothing";
        QTest::newRow("a path's prefix is not its parent") << "browse root\\app\\am";
        QTest::newRow("not a path") << "browse root\\app amp";
        QTest::newRow("no path") << "browse";
        QTest::newRow("unknown command") << "explode root";
    }
    void browseOfWhatThePedalLacksIsBlank()
    {
        QFETCH(QString, command);
        auto pedal = realisticPedal();
        QCOMPARE(bytesFor(*pedal, command), QByteArray(1, '\0'));
    }

    void writeIsCheckedAgainstTheNode_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("stored");

        QTest::newRow("float in range, stored as a real") << "root\\app\\delay\\time"
                                                          << R"({"value":500})"
                                                          << "500.0";
        QTest::newRow("float at its maximum") << "root\\app\\delay\\time"
                                              << R"({"value":2000.0})"
                                              << "2000.0";
        QTest::newRow("float above its maximum") << "root\\app\\delay\\time"
                                                 << R"({"value":2000.5})"
                                                 << "380.0";
        QTest::newRow("float as text") << "root\\app\\delay\\time"
                                       << R"({"value":"500"})"
                                       << "380.0";
        QTest::newRow("pfloat wire value") << "root\\app\\amp\\gain"
                                           << R"({"value":0.8})"
                                           << "0.8";
        QTest::newRow("pfloat beyond the wire range") << "root\\app\\amp\\gain"
                                                      << R"({"value":1.5})"
                                                      << "0.55";
        QTest::newRow("enum option") << "root\\app\\delay\\mode"
                                     << R"({"value":"Tape"})"
                                     << R"("Tape")";
        QTest::newRow("enum, not an option") << "root\\app\\delay\\mode"
                                             << R"({"value":"Fuzz"})"
                                             << R"("Analog")";
        QTest::newRow("block switch") << "root\\app\\comp\\on_off"
                                      << R"({"value":"ON"})"
                                      << R"("ON")";
        QTest::newRow("list choice") << "root\\app\\amp\\model"
                                     << R"({"value":"Ferro Modern"})"
                                     << R"("Ferro Modern")";
        QTest::newRow("list choice not in the list") << "root\\app\\amp\\model"
                                                     << R"({"value":"Nope"})"
                                                     << R"("Marrow 1968")";
        QTest::newRow("empty list choice") << "root\\app\\amp\\model"
                                           << R"({"value":""})"
                                           << R"("")";
        QTest::newRow("colour, kept in lower case") << "root\\app\\output\\pst\\color"
                                                    << R"({"value":"C0392B"})"
                                                    << R"("c0392b")";
        QTest::newRow("not a colour") << "root\\app\\output\\pst\\color"
                                      << R"({"value":"red"})"
                                      << R"("e8641e")";
        QTest::newRow("text setting") << "root\\sys\\alias"
                                      << R"({"value":"Front of house"})"
                                      << R"("Front of house")";
        QTest::newRow("text with a control character") << "root\\sys\\alias"
                                                       << R"({"value":"a\u0001"})"
                                                       << R"("Stage left")";
        QTest::newRow("read-only") << "root\\sys\\_name"
                                   << R"({"value":"Other"})"
                                   << R"("Quintavellor PRO")";
        QTest::newRow("underscore segment") << "root\\settings\\tuner\\tuner\\_freq"
                                            << R"({"value":100.0})"
                                            << "0.0";
        QTest::newRow("list node") << "root\\presets"
                                   << R"({"value":[]})"
                                   << "";
        QTest::newRow("controller link, single backslashes") << "root\\app\\output\\pst\\ctl1\\lnk2\\lnk"
                                                             << R"({"value":"root\app\reverb\mix"})"
                                                             << R"("root\\app\\reverb\\mix")";
        QTest::newRow("controller link cleared") << "root\\app\\output\\pst\\ctl0\\lnk1\\lnk"
                                                 << R"({"value":""})"
                                                 << R"("")";
        QTest::newRow("controller link to a parameter that can't be linked")
            << "root\\app\\output\\pst\\ctl1\\lnk2\\lnk"
            << R"({"value":"root\app\delay\feedback"})"
            << R"("")";
        QTest::newRow("controller link to nothing") << "root\\app\\output\\pst\\ctl1\\lnk2\\lnk"
                                                    << R"({"value":"root\app\nothing"})"
                                                    << R"("")";
        QTest::newRow("program change table") << "root\\cpst"
                                              << R"({"value":[3,2,1,0,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,127]})"
                                              << "[3,2,1,0,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,127]";
        QTest::newRow("program change table of another length") << "root\\cpst"
                                                                << R"({"value":[1,2]})"
                                                                << "[0,1,2,-1,4,5,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1]";
        QTest::newRow("program change beyond 127") << "root\\cpst"
                                                   << R"({"value":[128,1,2,-1,4,5,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1]})"
                                                   << "[0,1,2,-1,4,5,-1,-1,-1,-1,-1,-1,-1,-1,-1,-1]";
        QTest::newRow("action with another value") << "root\\settings\\misc\\factory"
                                                   << R"({"value":"stop"})"
                                                   << R"("")";
        QTest::newRow("no value key") << "root\\app\\delay\\time"
                                      << R"({"val":500})"
                                      << "380.0";
        QTest::newRow("not JSON") << "root\\app\\delay\\time"
                                  << R"({"value":5)"
                                  << "380.0";
    }
    void writeIsCheckedAgainstTheNode()
    {
        QFETCH(QString, path);
        QFETCH(QString, payload);
        QFETCH(QString, stored);
        auto pedal = realisticPedal();
        const QByteArray answer = reply(*pedal, QStringLiteral("write %1:%2").arg(path, payload));
        // The pedal confirms with the node's one line, whether it took the value or not.
        QCOMPARE(answer, pedal->tree().line(path));
        if (!stored.isEmpty())
            QCOMPARE(js(pedal->tree().value(path)), stored.toUtf8());
    }

    void routerWritesKeepTheChainWhole_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("taken");
        const QString gate = QStringLiteral("\"root\\\\app\\\\gate\"");
        const QString tail = QStringLiteral(R"("s","root\\app\\ir","s","root\\app\\eq","s","root\\app\\mod",)"
                                            R"("s","root\\app\\delay","p","root\\app\\reverb","s","","s","","s",""])");
        QTest::newRow("blocks reordered")
            << "[" + gate + R"(,"s","root\\app\\amp","s","root\\app\\drive","s","root\\app\\comp",)" + tail << true;
        QTest::newRow("a spare block placed")
            << "[" + gate + R"(,"s","root\\app\\pitch","s","root\\app\\drive","s","root\\app\\amp",)" + tail << true;
        QTest::newRow("a block removed") << "[" + gate + R"(,"s","","s","root\\app\\drive","s","root\\app\\amp",)"
                                                + tail
                                         << true;
        QTest::newRow("locked block moved")
            << R"(["root\\app\\comp","s","root\\app\\gate","s","root\\app\\drive","s","root\\app\\amp",)" + tail
            << false;
        QTest::newRow("locked connector changed")
            << "[" + gate + R"(,"p","root\\app\\comp","s","root\\app\\drive","s","root\\app\\amp",)" + tail << false;
        QTest::newRow("a block twice") << "[" + gate
                                              + R"(,"s","root\\app\\amp","s","root\\app\\drive","s","root\\app\\amp",)"
                                              + tail
                                       << false;
        QTest::newRow("unknown connector")
            << "[" + gate + R"(,"s","root\\app\\comp","x","root\\app\\drive","s","root\\app\\amp",)" + tail << false;
        QTest::newRow("not a block") << "[" + gate
                                            + R"(,"s","root\\app\\output","s","root\\app\\drive","s","root\\app\\amp",)"
                                            + tail
                                     << false;
        QTest::newRow("shorter row") << "[" + gate + R"(,"s","root\\app\\comp"])" << false;
    }
    void routerWritesKeepTheChainWhole()
    {
        QFETCH(QString, row);
        QFETCH(bool, taken);
        auto pedal = realisticPedal();
        const QString path = QStringLiteral("root\\app\\router");
        const QByteArray before = js(pedal->tree().value(path));
        reply(*pedal, QStringLiteral("write %1:{\"value\":[%2]}").arg(path, row));
        const QByteArray after = js(pedal->tree().value(path));
        QCOMPARE(after != before, taken);
        if (taken)
            QCOMPARE(after, QByteArray("[" + row.toUtf8() + "]"));
    }

    void writeToAPathThePedalLacksIsBlank()
    {
        auto pedal = realisticPedal();
        QCOMPARE(bytesFor(*pedal, QStringLiteral("write root\\app\\nothing:{\"value\":1}")), QByteArray(1, '\0'));
        QCOMPARE(bytesFor(*pedal, QStringLiteral("write root\\app\\delay\\time")), QByteArray(1, '\0'));
    }

    void refuseAndAnswerFaultsChangeWhatIsTaken()
    {
        auto pedal = realisticPedal();
        const QString path = QStringLiteral("root\\app\\amp\\gain");
        pedal->addFault(Fault::parse(QStringLiteral("refuse")));
        QCOMPARE(reply(*pedal, QStringLiteral("write %1:{\"value\":0.9}").arg(path)), pedal->tree().line(path));
        QCOMPARE(js(pedal->tree().value(path)), QByteArray("0.55"));
        pedal->addFault(Fault::parse(QStringLiteral("answer,value=0.5002")));
        QVERIFY(reply(*pedal, QStringLiteral("write %1:{\"value\":0.5}").arg(path)).contains("\"value\":0.5002"));
        QCOMPARE(js(pedal->tree().value(path)), QByteArray("0.5002"));
        // Both were used up.
        reply(*pedal, QStringLiteral("write %1:{\"value\":0.25}").arg(path));
        QCOMPARE(js(pedal->tree().value(path)), QByteArray("0.25"));
    }

    void writingAPresetNameLoadsThatSlot()
    {
        auto pedal = realisticPedal();
        const QByteArray answer = reply(*pedal, QStringLiteral("write root\\app\\preset:{\"value\":\"Crunch\"}"));
        QCOMPARE(
            answer,
            QByteArray(R"(root\app\preset:{"value":"Crunch","type":"plist","ref":"root\\presets","desc":"Preset"})"));
        QCOMPARE(js(pedal->tree().value(QStringLiteral("root\\app\\drive\\gain"))), QByteArray("0.65"));
        QCOMPARE(js(pedal->tree().value(QStringLiteral("root\\app\\output\\pst\\color"))), QByteArray(R"("c0392b")"));
        QVERIFY(!js(pedal->tree().value(QStringLiteral("root\\app\\router"))).contains("root\\\\app\\\\comp"));

        reply(*pedal, QStringLiteral("write root\\app\\preset:{\"value\":\"Nowhere\"}"));
        QCOMPARE(js(pedal->tree().value(QStringLiteral("root\\app\\preset"))), QByteArray(R"("Crunch")"));
        reply(*pedal, QStringLiteral("write root\\app\\preset:{\"value\":\"\"}"));
        QCOMPARE(js(pedal->tree().value(QStringLiteral("root\\app\\preset"))), QByteArray(R"("Crunch")"));
    }

    void savingStoresTheEditBuffer()
    {
        auto pedal = realisticPedal();
        const QString gain = QStringLiteral("root\\app\\amp\\gain");
        reply(*pedal, QStringLiteral("write %1:{\"value\":0.95}").arg(gain));
        reply(*pedal,
              QStringLiteral("write root\\app\\output\\pst\\ctl1\\lnk2\\lnk:{\"value\":\"root\\app\\amp\\master\"}"));
        // In place: the loaded preset's own slot.
        reply(*pedal, QStringLiteral("write root\\app\\preset:{\"value\":\"\",\"save\":\"save\"}"));
        const QByteArray saved = pedal->tree().listSlots(QStringLiteral("root\\presets"))[0].data;
        QVERIFY(saved.contains("root\\app\\amp\\gain:{\"value\":0.95}\r\n"));
        QVERIFY(saved.contains("root\\app\\output\\pst\\ctl1\\lnk2\\lnk:{\"value\":\"root\\app\\amp\\master\"}\r\n"));
        QVERIFY(!saved.contains("_cpu"));
        QVERIFY(!saved.contains("root\\app\\output\\vol"));
        reply(*pedal, QStringLiteral("write root\\app\\preset:{\"value\":\"Crunch\"}"));
        reply(*pedal, QStringLiteral("write root\\app\\preset:{\"value\":\"Clean Sparkle\"}"));
        QCOMPARE(js(pedal->tree().value(gain)), QByteArray("0.95"));
        QCOMPARE(js(pedal->tree().value(QStringLiteral("root\\app\\output\\pst\\ctl1\\lnk2\\lnk"))),
                 QByteArray(R"("root\\app\\amp\\master")"));

        // Under a new name: the first empty slot, which becomes the loaded preset.
        reply(*pedal, QStringLiteral("write root\\app\\preset:{\"value\":\"My Tone\",\"save\":\"save\"}"));
        QCOMPARE(js(pedal->tree().value(QStringLiteral("root\\presets"))[3]), QByteArray(R"("My Tone")"));
        QCOMPARE(js(pedal->tree().value(QStringLiteral("root\\app\\preset"))), QByteArray(R"("My Tone")"));

        // Under the name of another slot: that slot.
        reply(*pedal, QStringLiteral("write root\\app\\preset:{\"value\":\"Lead Boost\",\"save\":\"save\"}"));
        QCOMPARE(pedal->tree().listSlots(QStringLiteral("root\\presets"))[2].data,
                 pedal->tree().listSlots(QStringLiteral("root\\presets"))[3].data);
        QCOMPARE(js(pedal->tree().value(QStringLiteral("root\\presets"))[5]), QByteArray(R"("Blues Edge")"));
    }

    void savingWithoutAnEmptySlotIsRefused()
    {
        auto pedal = realisticPedal();
        for (int slot = 0; slot < 16; ++slot)
            pedal->tree().setSlot(QStringLiteral("root\\presets"), slot, {QStringLiteral("P%1").arg(slot), "x"});
        reply(*pedal, QStringLiteral("write root\\app\\preset:{\"value\":\"Extra\",\"save\":\"save\"}"));
        QCOMPARE(js(pedal->tree().value(QStringLiteral("root\\app\\preset"))), QByteArray(R"("Clean Sparkle")"));
    }

    void chainCommandsChangeTheChainAndABlock()
    {
        auto pedal = realisticPedal();
        reply(*pedal, QStringLiteral("write root\\app\\eq\\flat:{\"value\":\"run\"}"));
        for (const char *band : {"b1", "b2", "b3"})
            QCOMPARE(js(pedal->tree().value(QStringLiteral("root\\app\\eq\\%1\\gain").arg(band))), QByteArray("0.0"));
        QCOMPARE(js(pedal->tree().value(QStringLiteral("root\\app\\eq\\b1\\freq"))), QByteArray("120.0"));

        // The locked first place and its connector stay; every other place empties.
        reply(*pedal, QStringLiteral("write root\\app\\clear:{\"value\":\"run\"}"));
        const Json row = pedal->tree().value(QStringLiteral("root\\app\\router"))[0];
        QCOMPARE(js(row[0]), QByteArray(R"("root\\app\\gate")"));
        QCOMPARE(js(row[2]), QByteArray(R"("")"));
        QCOMPARE(js(row[15]), QByteArray(R"("s")"));
    }

    void factoryResetBringsBackTheTreeAsLoaded()
    {
        auto pedal = realisticPedal();
        reply(*pedal, QStringLiteral("write root\\sys\\alias:{\"value\":\"Mine\"}"));
        reply(*pedal, QStringLiteral("write root\\presets:{\"value\":[]}"));
        reply(*pedal, QStringLiteral("dswap root\\presets:{\"index\":0,\"index2\":1}"));
        reply(*pedal, QStringLiteral("write root\\settings\\misc\\factory:{\"value\":\"run\"}"));
        QCOMPARE(js(pedal->tree().value(QStringLiteral("root\\sys\\alias"))), QByteArray(R"("Stage left")"));
        QCOMPARE(js(pedal->tree().value(QStringLiteral("root\\presets"))[0]), QByteArray(R"("Clean Sparkle")"));
    }
};

QTEST_GUILESS_MAIN(TestTreeCommands)
#include "tst_tree_commands.moc"
