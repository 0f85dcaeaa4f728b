#include "live_session.h"
#include "services/quintavellor_usb/session_shared.h"

#include <QTest>

using simtest::LiveSession;
using namespace pedal_content;

// The full backup and its restore against the simulated pedal over TCP: what the backup ZIP
// holds, its progress, slots that cannot be read, a link that goes, and writing a backup's
// settings and presets back, round trip included.
namespace {

const QString kAmpGain = QStringLiteral("root\\app\\amp\\gain");
const QString kLink = QStringLiteral("root\\app\\output\\pst\\ctl0\\lnk1\\lnk");
// A link that would close its quotes and write another node.
const QString kQuotedLink = QStringLiteral(R"(root\app\amp\gain"} write root\sys\pwd:{"value":"x)");
// A pedal that keeps a link with its backslashes doubled.
const QString kDoublingPedal =
    QStringLiteral(R"(answer,prefix=write root\app\output\pst\ctl0\lnk1\lnk,value="root\\\\app\\\\amp\\\\master")");

struct Step
{
    double fraction;
    QString text;
};

// The pedal's tree as browsing it shows, without what a restore leaves out: passwords and
// keys, Wi-Fi, read-only nodes and live readings.
QStringList restorablePart(pedalsim::PedalEngine &engine)
{
    QStringList lines;
    const QList<QByteArray> browsed = simtest::reply(engine, QStringLiteral("browse root")).split('\n');
    for (const QByteArray &line : browsed) {
        const QString text = QString::fromUtf8(line);
        const QString path = text.section(QLatin1Char(':'), 0, 0);
        const QString leaf = path.section(QLatin1Char('\\'), -1).toLower();
        if (path.contains(QLatin1String("\\wifi")) || leaf == QLatin1String("pwd") || leaf == QLatin1String("password")
            || text.contains(QLatin1String("\"readonly\":true")) || anySegmentStartsWith(path, u"_"))
            continue;
        lines << text;
    }
    return lines;
}

} // namespace

class TestQuintavellorBackup : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aBackupHoldsTheSettingsTheListsAndEveryOccupiedSlot()
    {
        LiveSession pedal([](pedalsim::PedalTree &tree) {
            tree.setSlot(QStringLiteral("root\\nam_drive"), 2, {QStringLiteral("Green Wasp"), "{}"});
            tree.setSlot(QStringLiteral("root\\nam_amp"), 5, {QStringLiteral("Fuzz: v2/b"), "{}"});
        });
        QVERIFY(pedal.start());
        QList<Step> steps;
        const auto backup = awaitTask(pedal.session->fullBackup([&steps](double fraction, QString text) {
            steps.append({fraction, text});
        }),
                                      60'000);
        QVERIFY2(backup.ok(), qPrintable(backup.errorText()));
        const ZipEntries entries = unzipStoreChecked(backup.value->zip);
        QCOMPARE(entries.names().mid(0, 7),
                 (QStringList{"settings.json", "presets/01 - Clean Sparkle.pst", "presets/02 - Crunch.pst",
                              "presets/03 - Lead Boost.pst", "presets/05 - Ambient Wash.pst",
                              "presets/06 - Blues Edge.pst", "amps/Marrow 1968.nam"}));
        QVERIFY(entries.contains(QStringLiteral("amps/Fuzz_ v2_b.nam")));
        QVERIFY(entries.contains(QStringLiteral("drives/Green Wasp (2).nam")));
        QVERIFY(entries.contains(QStringLiteral("irs/Cellar 1x15.wav")));
        QCOMPARE(entries.value(QStringLiteral("presets/02 - Crunch.pst")),
                 pedal.engine->tree().listSlots(QStringLiteral("root\\presets"))[1].data);
        QList<std::pair<LibraryKind, int>> counts = {{LibraryKind::presets, 5},
                                                     {LibraryKind::amps, 5},
                                                     {LibraryKind::drives, 3},
                                                     {LibraryKind::parametricAmps, 2},
                                                     {LibraryKind::parametricDrives, 0},
                                                     {LibraryKind::zramps, 2},
                                                     {LibraryKind::irs, 4}};
        QCOMPARE(backup.value->counts, counts);
        QVERIFY(backup.value->failed.isEmpty());
        QCOMPARE(entries.size(), qsizetype(1 + 5 + 5 + 3 + 2 + 2 + 4));

        const Json settings = Json::parse(entries.value(kBackupSettings).toStdString());
        QVERIFY(settings["format"] == Json("brevado-backup"));
        QVERIFY(settings["pedal"]["name"] == Json("Stage left"));
        QVERIFY(settings["settings"]["root\\app\\preset"] == Json("Clean Sparkle"));
        QVERIFY(settings["settings"].contains("root\\settings\\input\\gain1"));
        QVERIFY(settings["settings"].contains("root\\sys\\alias"));
        for (const char *left : {"root\\sys\\pwd", "root\\sys\\wifi\\password", "root\\app\\amp\\gain",
                                 "root\\sys\\_id", "root\\settings\\misc\\factory", "root\\presets"})
            QVERIFY2(!settings["settings"].contains(left), left);
        QVERIFY(settings["lists"]["root\\presets"][3] == Json(""));

        QCOMPARE(steps.first().fraction, 0.0);
        QCOMPARE(steps.first().text, QStringLiteral("Reading settings"));
        QCOMPARE(steps[1].text, QStringLiteral("1 of 21: Clean Sparkle"));
        QCOMPARE(steps.last().fraction, 1.0);
        QCOMPARE(steps.last().text, QStringLiteral("Done"));
        QVERIFY(std::is_sorted(steps.begin(), steps.end(),
                               [](const Step &a, const Step &b) { return a.fraction < b.fraction; }));
        QVERIFY(!pedal.session->exclusiveBusy && !pedal.session->backupRunning);
        QVERIFY(pedal.sent().filter(QRegularExpression(QStringLiteral("^(write|dwrite) "))).isEmpty());
    }

    void aPedalWithEmptyListsGivesTheSettingsAlone()
    {
        LiveSession pedal([](pedalsim::PedalTree &tree) {
            for (const QString &path : tree.paths())
                if (tree.isList(path))
                    for (int slot = 0; slot < tree.listSlots(path).size(); ++slot)
                        tree.setSlot(path, slot, {});
        });
        QVERIFY(pedal.start());
        QList<double> fractions;
        const auto backup = awaitTask(
            pedal.session->fullBackup([&fractions](double fraction, QString) { fractions.append(fraction); }));
        QVERIFY2(backup.ok(), qPrintable(backup.errorText()));
        QCOMPARE(unzipStoreChecked(backup.value->zip).names(), QStringList{"settings.json"});
        for (const auto &[kind, count] : backup.value->counts)
            QCOMPARE(count, 0);
        QCOMPARE(fractions, (QList<double>{0.0, 1.0}));
    }

    void aSlotThatCannotBeReadIsListedAndTheBackupGoesOn()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        pedal.engine->addFault(pedalsim::Fault::parse(QStringLiteral(R"(blank,prefix=dread root\nam_amp:{"index":2)")));
        const auto backup = awaitTask(pedal.session->fullBackup({}), 60'000);
        QVERIFY2(backup.ok(), qPrintable(backup.errorText()));
        QCOMPARE(backup.value->failed, QStringList{"amps/Ferro Modern: The pedal did not send the file: —"});
        QCOMPARE(backup.value->count(LibraryKind::amps), 3);
        QVERIFY(!unzipStoreChecked(backup.value->zip).contains(QStringLiteral("amps/Ferro Modern.nam")));
        QVERIFY(!pedal.session->failed);
    }

    void aLinkThatGoesEndsTheBackupAndTheSession()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        pedal.engine->addFault(pedalsim::Fault::parse(QStringLiteral(R"(close,bytes=5,prefix=dread root\nam_amp)")));
        const auto backup = awaitTask(pedal.session->fullBackup({}), 60'000);
        QVERIFY(!backup.ok());
        QVERIFY(pedal.session->failed);
        QVERIFY(!pedal.session->exclusiveBusy && !pedal.session->backupRunning);
        QCOMPARE(awaitTask(pedal.session->fullBackup({})).errorText(), QStringLiteral("Pedal not connected"));
    }

    void oneBackupOrLibraryOperationAtATime()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        auto first = startTask(pedal.session->fullBackup({}));
        QCOMPARE(awaitTask(pedal.session->fullBackup({})).errorText(), QStringLiteral("Already in progress"));
        QCOMPARE(awaitTask(pedal.session->downloadPresetSlot(0)).errorText(), QStringLiteral("Already in progress"));
        QVERIFY(!awaitTask(pedal.session->applyPresetValues(Json::object())).value.value_or(true));
        QVERIFY(LiveSession::waitFor([&first] { return first.done(); }));
        QVERIFY(first.outcome->ok());
    }

    void aBackupRestoredBringsThePedalBack()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        const QStringList original = restorablePart(*pedal.engine);
        const auto backup = awaitTask(pedal.session->fullBackup({}), 60'000);
        QVERIFY(backup.ok());

        // The pedal changed afterwards: settings, the loaded preset's values, a controller link.
        for (const auto &[path, value] : QList<std::pair<QString, Json>>{{"root\\settings\\input\\gain1", -4.5},
                                                                         {"root\\settings\\misc\\headp", "MONO L"},
                                                                         {"root\\settings\\tuner\\tuner\\ref", "442"},
                                                                         {"root\\usb\\rec_lvl", 6.0},
                                                                         {"root\\sys\\alias", "Practice"},
                                                                         {"root\\sys\\wifi\\ssid", "Elsewhere"},
                                                                         {kAmpGain, 0.1},
                                                                         {"root\\app\\amp\\model", "Parlor Clean"},
                                                                         {"root\\app\\delay\\mode", "Tape"},
                                                                         {"root\\app\\output\\pst\\level", -12.0},
                                                                         {kLink, ""}})
            QVERIFY2(pedal.engine->setValue(path, value), qPrintable(path));
        QVERIFY(awaitTask(pedal.session->refresh()).ok());
        QVERIFY(restorablePart(*pedal.engine) != original);

        const Json read = readBackup(backup.value->zip);
        const auto settings = pedal.drive(pedal.session->restoreSettings(read), 50, 400);
        QVERIFY2(settings.ok(), qPrintable(settings.errorText()));
        QCOMPARE(settings.value->written, 5);
        QVERIFY(settings.value->refused.isEmpty());
        QVERIFY(read["presets"][0]["slot"] == Json(0));
        const auto applied = pedal.drive(pedal.session->applyPresetValues(read["presets"][0]["values"]), 50, 400);
        QVERIFY(applied.ok() && *applied.value);
        pedal.advance(1000);

        // The pedal saves a controller link with single backslashes, which is not JSON: the
        // preset's values leave that line out, so the link stays as it was changed.
        QVERIFY(!read["presets"][0]["values"].contains(json::toStd(kLink)));
        QCOMPARE(pedal.pedalValue(kLink), QByteArray("\"\""));
        QVERIFY(pedal.engine->setValue(kLink, "root\\app\\amp\\gain"));
        QCOMPARE(restorablePart(*pedal.engine), original);
        QCOMPARE(pedal.pedalValue(QStringLiteral("root\\sys\\wifi\\ssid")), QByteArray("\"Elsewhere\""));
    }

    void settingsAreRestoredOnlyWhereThePedalTakesThem_data()
    {
        QTest::addColumn<QByteArray>("settings"); // the member "settings", as JSON text
        QTest::addColumn<int>("written");
        QTest::addColumn<QStringList>("refused");
        QTest::newRow("changed values") << QByteArray(
            R"({"root\\settings\\input\\gain1":-2.0,"root\\usb\\direct":"ON"})")
                                        << 2 << QStringList{};
        QTest::newRow("equal within 0.0001")
            << QByteArray(R"({"root\\settings\\input\\gain1":3.00005})") << 0 << QStringList{};
        QTest::newRow("what is not a writable setting")
            << QByteArray(R"({"root\\sys\\wifi\\ssid":"Other","root\\sys\\_id":"X","root\\sys\\pwd":"secret",
               "root\\settings\\misc\\ctl0\\opt1_address":3.0,"root\\settings\\misc\\factory":"run",
               "root\\app\\amp\\gain":0.2,"root\\nothing":1.0,"root\\settings\\input\\gain2":null})")
            << 0 << QStringList{};
        QTest::newRow("values the nodes cannot take")
            << QByteArray(R"({"root\\settings\\input\\gain1":99.0,"root\\settings\\misc\\headp":"QUAD",
               "root\\sys\\alias":7})")
            << 0 << QStringList{"Input 1 gain", "Headphones", "Pedal name"};
    }
    void settingsAreRestoredOnlyWhereThePedalTakesThem()
    {
        QFETCH(QByteArray, settings);
        QFETCH(int, written);
        QFETCH(QStringList, refused);
        LiveSession pedal;
        QVERIFY(pedal.start());
        const auto restored =
            pedal.drive(pedal.session->restoreSettings(
                            Json{{"format", "brevado-backup"}, {"settings", Json::parse(settings.toStdString())}}),
                        50, 400);
        QVERIFY2(restored.ok(), qPrintable(restored.errorText()));
        QCOMPARE(restored.value->written, written);
        QCOMPARE(restored.value->refused, refused);
        QCOMPARE(pedal.writeCommands().size(), written);
    }

    void aSettingThePedalKeepsOtherwiseIsRefused()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        pedal.engine->addFault(pedalsim::Fault::parse(QStringLiteral(R"(refuse,prefix=write root\usb\direct)")));
        const Json backup =
            Json::parse(R"({"settings":{"root\\usb\\direct":"ON","root\\settings\\input\\gain1":-1.0}})");
        const auto restored = pedal.drive(pedal.session->restoreSettings(backup), 50, 400);
        QVERIFY(restored.ok());
        QCOMPARE(restored.value->refused, QStringList{"Direct monitor"});
        QCOMPARE(restored.value->written, 1);
    }

    void aSettingTooLongForACommandIsRefusedAndTheRestoreGoesOn_data()
    {
        // "write root\sys\alias:{"value":"<name>"}" takes 33 bytes besides the name.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fits");
        QTest::newRow("8,999 bytes") << QString(8966, u'n') << true;
        QTest::newRow("9,000 bytes") << QString(8967, u'n') << false;
        QTest::newRow("9,000 bytes in fewer characters")
            << QString(2989, u'é') + QString(8967 - 2 * 2989, u'n') << false;
        QTest::newRow("far beyond") << QString(200'000, u'n') << false;
    }
    void aSettingTooLongForACommandIsRefusedAndTheRestoreGoesOn()
    {
        QFETCH(QString, name);
        QFETCH(bool, fits);
        LiveSession pedal;
        QVERIFY(pedal.start());
        Json settings = Json::object();
        settings["root\\sys\\alias"] = json::toStd(name);
        settings["root\\settings\\input\\gain1"] = -2.0;
        const auto restored = pedal.drive(pedal.session->restoreSettings(Json{{"settings", settings}}), 50, 400);
        QVERIFY2(restored.ok(), qPrintable(restored.errorText()));
        QCOMPARE(restored.value->refused, fits ? QStringList{} : QStringList{"Pedal name"});
        QCOMPARE(restored.value->written, fits ? 2 : 1);
        QCOMPARE(pedal.writeCommands().filter(QStringLiteral("alias")).size(), fits ? 1 : 0);
        QCOMPARE(pedal.pedalValue(QStringLiteral("root\\settings\\input\\gain1")), QByteArray("-2.0"));
        QVERIFY(!pedal.session->client->closed());
        QVERIFY(!pedal.session->failed && !pedal.session->closed);
        // The session still talks to the pedal.
        QVERIFY(awaitTask(pedal.session->refresh()).ok());
    }

    void aBackupWithoutSettingsReadsNothing_data()
    {
        QTest::addColumn<QByteArray>("backup");
        QTest::newRow("missing") << QByteArray(R"({"format":"brevado-backup"})");
        QTest::newRow("a list") << QByteArray(R"({"format":"brevado-backup","settings":[]})");
    }
    void aBackupWithoutSettingsReadsNothing()
    {
        QFETCH(QByteArray, backup);
        LiveSession pedal;
        QVERIFY(pedal.start());
        QCOMPARE(awaitTask(pedal.session->restoreSettings(Json::parse(backup.toStdString()))).errorText(),
                 QStringLiteral("Backup without settings"));
        QVERIFY(pedal.sent().isEmpty());
    }

    void presetValuesStopAtALinkThePedalDoesNotKeep_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("linkSent");
        QTest::newRow("a quote in the link") << kQuotedLink << "" << false;
        QTest::newRow("no tree path") << "root\\app\\amp gain"
                                      << "" << false;
        QTest::newRow("read back otherwise") << "root\\app\\amp\\master" << kDoublingPedal << true;
    }
    void presetValuesStopAtALinkThePedalDoesNotKeep()
    {
        QFETCH(QString, link);
        QFETCH(QString, fault);
        QFETCH(bool, linkSent);
        LiveSession pedal;
        QVERIFY(pedal.start());
        if (!fault.isEmpty())
            pedal.engine->addFault(pedalsim::Fault::parse(fault));
        Json values = Json::object();
        values["root\\app\\amp\\model"] = "Parlor Clean";
        values[json::toStd(kLink)] = json::toStd(link);
        values[json::toStd(kAmpGain)] = 0.2;
        const auto applied = pedal.drive(pedal.session->applyPresetValues(values), 50, 400);
        QVERIFY(applied.ok());
        QVERIFY(!*applied.value);
        // The list choice before the link stays; the value after it was not written.
        QCOMPARE(pedal.pedalValue(QStringLiteral("root\\app\\amp\\model")), QByteArray("\"Parlor Clean\""));
        QCOMPARE(pedal.pedalValue(kAmpGain), QByteArray("0.55"));
        QCOMPARE(pedal.writeCommands().filter(kLink).size(), linkSent ? 1 : 0);
        QVERIFY(pedal.writeCommands().filter(QStringLiteral("pwd")).isEmpty());
        QVERIFY(!pedal.session->failed && !pedal.session->busy);
    }

    void presetValuesKeepToThePresetsOwnNodes()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        Json values = Json::object();
        values["root\\app\\preset"] = "Crunch";
        values["root\\settings\\misc\\ctl0\\lnk1\\lnk"] = "";
        values["root\\settings\\input\\gain1"] = 9.0;
        values["root\\app\\delay\\mode"] = "Warp";
        values["root\\app\\delay\\mix"] = 0.5;
        values["root\\app\\ir\\ir"] = "";
        const auto applied = pedal.drive(pedal.session->applyPresetValues(values), 50, 400);
        QVERIFY(applied.ok() && *applied.value);
        QCOMPARE(pedal.writes(), QStringList{"root\\app\\delay\\mix=0.5"});
    }
};

QTEST_GUILESS_MAIN(TestQuintavellorBackup)
#include "tst_quintavellor_backup.moc"
