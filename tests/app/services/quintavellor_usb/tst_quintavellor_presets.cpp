#include "live_session.h"

#include <QTest>

using simtest::LiveSession;
using Session = QuintavellorUsbService;

// Preset slots and saving against the simulated pedal over TCP: saving into a chosen slot (with
// the swap after the pedal's first-empty-slot rule), saving in place, free names, the baseline,
// and the controller-link repair of the PRO's firmware 2.4.4.
namespace {

const QString kPresets = QStringLiteral("root\\presets");
const QString kPreset = QStringLiteral("root\\app\\preset");
const QString kAmpGain = QStringLiteral("root\\app\\amp\\gain");
const QString kChanged = QStringLiteral("The preset or destination changed. Choose the slot again.");
const QString kNotConfirmed = QStringLiteral("The pedal did not confirm the saved file.");

QString saveOf(const QString &value)
{
    return QStringLiteral(R"(write root\app\preset:{"value":"%1","save":"save"})").arg(value);
}

QString swapOf(int a, int b)
{
    return QStringLiteral(R"(dswap root\presets:{"index":%1,"index2":%2})").arg(a).arg(b);
}

// The fixture's slot names with `changes` ("index=name") made.
QStringList slotsWith(const QStringList &changes)
{
    QStringList names{"Clean Sparkle", "Crunch", "Lead Boost", "", "Ambient Wash", "Blues Edge"};
    while (names.size() < 16)
        names << QString();
    for (const QString &change : changes)
        names[change.section(u'=', 0, 0).toInt()] = change.section(u'=', 1);
    return names;
}

// The list commands and preset writes the session sent.
QStringList presetCommands(const LiveSession &live)
{
    return live.sent().filter(QRegularExpression(QStringLiteral(R"(^(dswap |write root\\app\\preset))")));
}

} // namespace

class TestQuintavellorPresets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aPresetIsSavedIntoTheChosenSlot_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("seenSlot");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("expectedSlots");
        QTest::newRow("an empty slot after the first empty one: saved there, then swapped")
            << 6 << "My Tone"
            << "" << QStringList{saveOf("My Tone"), swapOf(3, 6)} << slotsWith({"6=My Tone"});
        QTest::newRow("the first empty slot: no swap")
            << 3 << "My Tone"
            << "" << QStringList{saveOf("My Tone")} << slotsWith({"3=My Tone"});
        QTest::newRow("the loaded preset over its own slot: in place")
            << 0 << "Clean Sparkle"
            << "Clean Sparkle" << QStringList{saveOf("")} << slotsWith({});
        QTest::newRow("over another preset under its name")
            << 2 << "Lead Boost"
            << "Lead Boost" << QStringList{saveOf("Lead Boost")} << slotsWith({});
    }
    void aPresetIsSavedIntoTheChosenSlot()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, seenSlot);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, expectedSlots);
        LiveSession live;
        QVERIFY(live.start());
        // An edit still queued is written before the save, so the saved preset holds it.
        live.session->setNode(kAmpGain, 0.95);
        QVERIFY(live.session->history.undo.isEmpty());
        const auto saved = live.drive(live.session->savePresetToSlot(index, name, seenSlot, "Clean Sparkle"), 20);
        QVERIFY2(saved.ok(), qPrintable(saved.errorText()));
        QCOMPARE(presetCommands(live), commands);
        QCOMPARE(live.slotNames(kPresets), expectedSlots);
        QVERIFY(live.engine->tree().listSlots(kPresets)[index].data.contains(R"(root\app\amp\gain:{"value":0.95})"));
        QCOMPARE(live.pedalValue(kPreset), simtest::js(json::toStd(name)));
        // The session reads the pedal again and takes the saved preset as the baseline.
        QCOMPARE(live.session->presetSlots(), expectedSlots);
        QCOMPARE(simtest::js(live.session->baselinePreset), simtest::js(json::toStd(name)));
        QVERIFY(!live.session->modified() && !live.session->presetEdited);
        QVERIFY(live.session->history.undo.isEmpty());
        QVERIFY(!live.session->exclusiveBusy);
        LiveSession::settle();
        QCOMPARE(live.lastSnapshot()->presets.at(index).name, name);
    }

    void aSaveThatCannotBeDoneWritesNothing_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("seenSlot");
        QTest::addColumn<QString>("seenLoaded");
        QTest::addColumn<QString>("error");
        QTest::newRow("another name over an occupied slot") << 1 << "Crunchier"
                                                            << "Crunch"
                                                            << "Clean Sparkle"
                                                            << "Invalid value for Name";
        QTest::newRow("a quote in the name") << 1 << "Cr\"unch"
                                             << "Cr\"unch"
                                             << "Clean Sparkle"
                                             << "Invalid value for Name";
        QTest::newRow("special characters for an empty slot")
            << 3 << "Tone/2"
            << ""
            << "Clean Sparkle"
            << "Special characters are not allowed: /. Use letters, numbers, spaces and - _ . ( ) + #";
        QTest::newRow("the slot changed under the user") << 3 << "Mine"
                                                         << ""
                                                         << "Clean Sparkle"
                                                         << "";
        QTest::newRow("another preset loaded meanwhile") << 6 << "Mine"
                                                         << ""
                                                         << "Crunch" << kChanged;
        QTest::newRow("a slot beyond the list") << 40 << "Mine"
                                                << ""
                                                << "Clean Sparkle" << kChanged;
        QTest::newRow("a name another slot holds") << 6 << "Crunch"
                                                   << ""
                                                   << "Clean Sparkle"
                                                   << "A preset with this name already exists.";
    }
    void aSaveThatCannotBeDoneWritesNothing()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, seenSlot);
        QFETCH(QString, seenLoaded);
        QFETCH(QString, error);
        LiveSession live;
        QVERIFY(live.start());
        if (error.isEmpty()) {
            // Someone saved into the empty slot from the pedal itself.
            live.engine->tree().setSlot(kPresets, index, {QStringLiteral("Pedal Made"), "x"});
            error = kChanged;
        }
        const QStringList before = live.slotNames(kPresets);
        const auto saved = live.drive(live.session->savePresetToSlot(index, name, seenSlot, seenLoaded), 20);
        QCOMPARE(saved.errorText(), error);
        QVERIFY(live.writeCommands().isEmpty());
        QCOMPARE(live.slotNames(kPresets), before);
        QVERIFY(!live.session->exclusiveBusy && !live.session->failed);
    }

    void aSaveThePedalDoesNotConfirmIsReported_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("expectedSlots");
        QTest::newRow("the swap is not made")
            << "refuse,prefix=dswap"
            << "The copy is in slot 4. The pedal did not move it to the selected slot." << slotsWith({"3=My Tone"});
        QTest::newRow("the save is not made")
            << "refuse,prefix=write root\\app\\preset" << kNotConfirmed << slotsWith({});
    }
    void aSaveThePedalDoesNotConfirmIsReported()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        QFETCH(QStringList, expectedSlots);
        LiveSession live;
        QVERIFY(live.start());
        live.engine->addFault(pedalsim::Fault::parse(fault));
        const auto saved = live.drive(live.session->savePresetToSlot(6, "My Tone", "", "Clean Sparkle"), 20);
        QCOMPARE(saved.errorText(), error);
        QCOMPARE(live.slotNames(kPresets), expectedSlots);
        // The session shows what the pedal holds.
        QCOMPARE(live.session->presetSlots(), expectedSlots);
        QCOMPARE(simtest::js(live.session->baselinePreset), live.pedalValue(kPreset));
        QVERIFY(!live.session->exclusiveBusy && !live.session->failed);
    }

    void aLinkLostDuringASaveEndsTheSession()
    {
        LiveSession live;
        QVERIFY(live.start());
        live.engine->addFault(pedalsim::Fault::parse(QStringLiteral("close,prefix=dswap")));
        const auto saved = live.drive(live.session->savePresetToSlot(6, "My Tone", "", "Clean Sparkle"), 20);
        QVERIFY(!saved.ok());
        QVERIFY(live.session->failed);
        QVERIFY(LiveSession::waitFor([&] { return live.eventTexts().contains(QStringLiteral("LinkLost")); }));
    }

    void theLoadedPresetIsSavedInPlace_data()
    {
        QTest::addColumn<QString>("prepare");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QString>("failure");
        QTest::newRow("in its slot") << "" << true << QStringList{saveOf("")} << "";
        QTest::newRow("a loaded preset in no slot") << "renamed" << false << QStringList{} << "";
        QTest::newRow("a library operation runs") << "busy" << false << QStringList{} << "";
        QTest::newRow("the pedal loads another preset instead")
            << "answer" << false << QStringList{saveOf("")}
            << "DeviceFailure: The preset was not saved: " + kNotConfirmed;
        QTest::newRow("a pedal without a preset list") << "no list" << true << QStringList{saveOf("")} << "";
    }
    void theLoadedPresetIsSavedInPlace()
    {
        QFETCH(QString, prepare);
        QFETCH(bool, result);
        QFETCH(QStringList, commands);
        QFETCH(QString, failure);
        LiveSession live([&](pedalsim::PedalTree &tree) {
            if (prepare == "renamed")
                tree.setSlot(kPresets, 0, {QStringLiteral("Renamed"), tree.listSlots(kPresets)[0].data});
            if (prepare == "no list")
                tree.putNode(kPreset, Json::object({{"value", "Clean Sparkle"}, {"type", "item"}, {"desc", "Preset"}}));
        });
        QVERIFY(live.start());
        live.session->setNode(kAmpGain, 0.95);
        live.advance(Session::writeDelayMs);
        QVERIFY(live.session->presetEdited);
        live.mark();
        live.session->exclusiveBusy = prepare == "busy";
        if (prepare == "answer")
            live.engine->addFault(
                pedalsim::Fault::parse(QStringLiteral("answer,prefix=write root\\app\\preset,value=\"Crunch\"")));
        const auto saved = live.drive(live.session->savePreset(0), 20);
        QVERIFY(saved.ok());
        QCOMPARE(*saved.value, result);
        QCOMPARE(presetCommands(live), commands);
        // Saved, the preset counts as unchanged; the other preset the pedal loaded is new too.
        QCOMPARE(live.session->presetEdited, !result && prepare != "answer");
        LiveSession::settle();
        QCOMPARE(live.eventTexts().filter(QStringLiteral("DeviceFailure")),
                 failure.isEmpty() ? QStringList() : QStringList{failure});
    }

    void anEmptyPresetKeepsTheLockedBlocksAndTheDefaults()
    {
        LiveSession live;
        QVERIFY(live.start());
        const auto created = live.drive(live.session->createEmptyPreset(6, "Blank", "Clean Sparkle"), 20);
        QVERIFY2(created.ok(), qPrintable(created.errorText()));
        QCOMPARE(live.slotNames(kPresets), slotsWith({"6=Blank"}));
        const QByteArray file = live.engine->tree().listSlots(kPresets)[6].data;
        QVERIFY(file.startsWith(R"(root\app\router:{"value":[["root\\app\\gate","s","","s","","s",)"));
        for (const char *line : {R"(root\app\amp\gain:{"value":0.5})", R"(root\app\amp\model:{"value":""})",
                                 R"(root\app\pitch\shift:{"value":0.0})", R"(root\app\output\pst\level:{"value":0.0})",
                                 R"(root\app\output\pst\color:{"value":"ffffff"})"})
            QVERIFY2(file.contains(QByteArray(line) + "\r\n"), line);
        QVERIFY(!file.contains("root\\app\\output\\vol"));
        QVERIFY(!file.contains("_cpu"));
        // The new preset is loaded and is the baseline.
        QCOMPARE(live.pedalValue(kPreset), QByteArray(R"("Blank")"));
        QCOMPARE(live.pedalValue(QStringLiteral("root\\app\\amp\\gain")), QByteArray("0.5"));
        QCOMPARE(live.session->presetSlots(), slotsWith({"6=Blank"}));
        QCOMPARE(simtest::js(live.session->baselinePreset), QByteArray(R"("Blank")"));
        QVERIFY(!live.session->modified());
        LiveSession::settle();
        QCOMPARE(live.lastSnapshot()->blocks.size(), 1);
    }

    void anEmptyPresetThatCannotBeMadeWritesNothing_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("seenLoaded");
        QTest::addColumn<QString>("error");
        QTest::newRow("an unusable name") << 6 << "  "
                                          << "Clean Sparkle"
                                          << "Type a name.";
        QTest::newRow("an occupied slot") << 1 << "Blank"
                                          << "Clean Sparkle" << kChanged;
        QTest::newRow("another preset loaded meanwhile") << 6 << "Blank"
                                                         << "Crunch" << kChanged;
        QTest::newRow("a name in the list") << 6 << "Crunch"
                                            << "Clean Sparkle"
                                            << "A preset with this name already exists.";
        QTest::newRow("the loaded preset's name") << 6 << "Clean Sparkle"
                                                  << "Clean Sparkle"
                                                  << "A preset with this name already exists.";
    }
    void anEmptyPresetThatCannotBeMadeWritesNothing()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, seenLoaded);
        QFETCH(QString, error);
        LiveSession live;
        QVERIFY(live.start());
        const auto created = live.drive(live.session->createEmptyPreset(index, name, seenLoaded), 20);
        QCOMPARE(created.errorText(), error);
        QVERIFY(live.sent().filter(QStringLiteral("dwrite")).isEmpty());
        QCOMPARE(live.slotNames(kPresets), slotsWith({}));
        QVERIFY(!live.session->exclusiveBusy && !live.session->failed);
    }

    void linksSavedWithDoubledBackslashesAreRepaired_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("2.4.4: written again with single backslashes") << "2.4.4"
                                                                      << ""
                                                                      << ""
                                                                      << "" << true;
        QTest::newRow("another firmware: not read back") << "2.5.3"
                                                         << ""
                                                         << ""
                                                         << "" << false;
        QTest::newRow("a link line missing from the file")
            << "2.4.4"
            << ""
            << QString::fromLatin1("corrupt,prefix=dread,find=" + QByteArray("ctl1\\lnk1\\lnk:").toHex()
                                   + ",replace=" + QByteArray("ctl1\\lnk1\\lnx:").toHex())
            << kNotConfirmed << false;
        QTest::newRow("a link target holding a quote") << "2.4.4"
                                                       << "root\\app\\amp\\ga\"in"
                                                       << "" << kNotConfirmed << false;
        QTest::newRow("a link target that is no path") << "2.4.4"
                                                       << R"(root\app\amp gain)"
                                                       << ""
                                                       << "Percorso Zarvo non valido" << false;
    }
    void linksSavedWithDoubledBackslashesAreRepaired()
    {
        QFETCH(QString, firmware);
        QFETCH(QString, link);
        QFETCH(QString, fault);
        QFETCH(QString, error);
        QFETCH(bool, rewritten);
        const QString linkPath = QStringLiteral("root\\app\\output\\pst\\ctl0\\lnk2\\lnk");
        LiveSession live([&](pedalsim::PedalTree &tree) {
            tree.setValue(QStringLiteral("root\\sys\\_ver"), json::toStd(firmware));
            if (!link.isEmpty())
                tree.setValue(linkPath, json::toStd(link));
        });
        live.info.firmware = firmware;
        QVERIFY(live.start());
        if (!fault.isEmpty())
            live.engine->addFault(pedalsim::Fault::parse(fault));
        const auto saved = live.drive(live.session->savePresetToSlot(3, "Linked", "", "Clean Sparkle"), 20);
        QCOMPARE(saved.errorText(), error);
        // The preset is saved either way.
        QCOMPARE(live.slotNames(kPresets), slotsWith({"3=Linked"}));
        const QByteArray file = live.engine->tree().listSlots(kPresets)[3].data;
        const QByteArray single = R"(root\app\output\pst\ctl0\lnk1\lnk:{"value":"root\app\amp\gain"})";
        QCOMPARE(file.contains(single + "\r\n"), rewritten || firmware != "2.4.4");
        QCOMPARE(!live.sent().filter(QStringLiteral("dwrite")).isEmpty(), rewritten);
        QCOMPARE(!live.sent().filter(QStringLiteral("dread")).isEmpty(), firmware == "2.4.4");
        QVERIFY(!live.session->exclusiveBusy && !live.session->failed);
    }

    void aValueTurnedBackIsNoChange_data()
    {
        QTest::addColumn<double>("back");
        QTest::addColumn<bool>("modified");
        QTest::newRow("the saved value") << 0.55 << false;
        QTest::newRow("within 0.0001") << 0.55008 << false;
        QTest::newRow("another value") << 0.56 << true;
    }
    void aValueTurnedBackIsNoChange()
    {
        QFETCH(double, back);
        QFETCH(bool, modified);
        LiveSession live;
        QVERIFY(live.start());
        live.session->setNode(kAmpGain, 0.9);
        live.advance(1000);
        live.session->setNode(kAmpGain, back);
        live.advance(1000);
        QVERIFY(live.session->presetEdited);
        QCOMPARE(live.session->modified(), modified);
        QCOMPARE(live.session->modifiedPath(), modified ? std::optional<QString>(kAmpGain) : std::nullopt);
    }

    void aTakenNameGetsLeadingUnderscores_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("free");
        const QString longName = QStringLiteral("A").repeated(30);
        QTest::newRow("free") << " Mine "
                              << "Mine";
        QTest::newRow("taken") << "Crunch"
                               << "_Crunch";
        QTest::newRow("taken with one underscore too") << "Lead Boost"
                                                       << "__Lead Boost";
        QTest::newRow("no free form within 31 characters") << longName << "";
        QTest::newRow("an unusable name") << "Tone/2"
                                          << "";
    }
    void aTakenNameGetsLeadingUnderscores()
    {
        QFETCH(QString, name);
        QFETCH(QString, free);
        const QString longName = QStringLiteral("A").repeated(30);
        LiveSession live([&](pedalsim::PedalTree &tree) {
            tree.setSlot(kPresets, 6, {QStringLiteral("_Lead Boost"), "x"});
            tree.setSlot(kPresets, 7, {longName, "x"});
            tree.setSlot(kPresets, 8, {u'_' + longName, "x"});
        });
        QVERIFY(live.start());
        QCOMPARE(live.session->presetNameForPedal(name), free);
    }
};

QTEST_GUILESS_MAIN(TestQuintavellorPresets)
#include "tst_quintavellor_presets.moc"
