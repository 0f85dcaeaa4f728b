#include "app_state_rigs.h"

#include <QSignalSpy>
#include <QTest>

using namespace simtest;

namespace {

const QString kPreset = QStringLiteral("root\\app\\preset");
const QString kPresetList = QStringLiteral("root\\presets");
const QString kTunerSwitch = QStringLiteral("root\\settings\\tuner\\on_off");

QStringList presetNames(const QList<Preset> &presets)
{
    QStringList names;
    for (const Preset &preset : presets)
        names.append(preset.name);
    return names;
}

QList<double> valuesOf(const QList<Block> &blocks)
{
    QList<double> values;
    for (const Block &block : blocks) {
        values.append(block.on ? 1 : 0);
        for (const Param &param : block.params)
            values.append(param.value);
    }
    return values;
}

// Runs an operation of the demo's app state to its end.
template<typename T>
Outcome<T> finish(DemoRig &rig, QCoro::Task<T> task, qint64 ms = 1000)
{
    Running<T> running = startTask(std::move(task));
    rig.advance(ms);
    return running.wait(2000);
}

} // namespace

// Presets, history, compare, tempo, tuner, settings, uploads and firmware through the app state,
// on the demo pedal and on the real pedal's session with the simulated pedal.
class TestAppStatePresets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ---- the demo ----

    void loadingAPresetOnTheDemo()
    {
        DemoRig rig;
        const qint64 count = rig.state.presets().size();
        QCOMPARE(count, 60);
        rig.state.setParam(0, 0);
        rig.state.toggleCompare();
        // The chain sent meanwhile reaches the pedal before the load.
        rig.advance();
        QSignalSpy notified(&rig.state, &AppState::changed);

        // The list shows the new preset at once; the chain follows with the pedal's answer.
        Running<void> loading = startTask(rig.state.loadPreset(-1));
        QCOMPARE(rig.state.current(), count - 1);
        QCOMPARE(rig.state.preset()->name, rig.state.presets().last().name);
        QVERIFY(!rig.state.dirty());
        QVERIFY(!rig.state.comparing());
        QVERIFY(!rig.session->compare);
        QCOMPARE(notified.size(), 1);
        rig.advance();
        QVERIFY(loading.wait(2000).ok());
        const DeviceSnapshot pedal = rig.pedalState();
        QCOMPARE(pedal.current, count - 1);
        QCOMPARE(rig.state.blocks(), pedal.blocks);
        QCOMPARE(rig.session->saved, pedal.blocks);
        QCOMPARE(rig.session->demoHead, pedal.blocks);
        QVERIFY(rig.session->undo.isEmpty());
        QVERIFY(!rig.state.canUndo());
        QVERIFY(rig.state.selected() < rig.state.blocks().size());

        // Stepping wraps round the list.
        rig.state.step(1);
        QCOMPARE(rig.state.current(), 0);
        rig.advance();
        rig.state.step(-2);
        QCOMPARE(rig.state.current(), count - 2);
        rig.advance();
        QCOMPARE(rig.pedalState().current, count - 2);
    }

    void aLaterLoadOvertakesAnEarlierOne()
    {
        DemoRig rig;
        const QList<double> before = valuesOf(rig.state.blocks());
        Running<void> first = startTask(rig.state.loadPreset(20));
        // The second load goes out while the pedal takes the first; the first answer comes back
        // before the second one.
        rig.advance(1);
        Running<void> second = startTask(rig.state.loadPreset(40));
        rig.advance(1);
        QVERIFY(first.done());
        QVERIFY(!second.done());
        QCOMPARE(rig.state.current(), 40);
        QCOMPARE(valuesOf(rig.state.blocks()), before);
        rig.advance();
        QVERIFY(second.done());
        QCOMPARE(rig.state.blocks(), rig.pedalState().blocks);
        QCOMPARE(rig.pedalState().current, 40);
    }

    void savingAndComparingOnTheDemo()
    {
        DemoRig rig;
        const qint64 amp = rig.state.selected();
        const Param *level = &rig.state.block()->params.first();
        const QList<double> saved = valuesOf(rig.state.blocks());
        rig.state.setParam(0, level->min);
        rig.state.toggleBlock();
        rig.state.select(0);
        rig.state.setParam(0, rig.state.block()->params.first().max);
        const QList<double> edits = valuesOf(rig.state.blocks());
        QVERIFY(edits != saved);
        QVERIFY(rig.state.dirty());

        // The saved chain is shown and sent; back again, the very same edited blocks return.
        rig.state.toggleCompare();
        QVERIFY(rig.state.comparing());
        QCOMPARE(valuesOf(rig.state.blocks()), saved);
        rig.advance();
        QCOMPARE(valuesOf(rig.pedalState().blocks), saved);
        rig.state.toggleCompare();
        QVERIFY(!rig.state.comparing());
        QVERIFY(!rig.session->compare);
        QCOMPARE(valuesOf(rig.state.blocks()), edits);
        QCOMPARE(&rig.state.blocks()[amp].params.first(), level);
        rig.advance();
        QCOMPARE(valuesOf(rig.pedalState().blocks), edits);

        // Saving while comparing keeps the edits.
        rig.state.toggleCompare();
        rig.state.save();
        QVERIFY(!rig.state.comparing());
        QVERIFY(!rig.state.dirty());
        QCOMPARE(valuesOf(rig.session->saved), edits);
        rig.advance();
        // The pedal kept them: away and back, the preset holds the edits.
        const qint64 current = rig.state.current();
        QVERIFY(finish(rig, rig.state.loadPreset(current + 1)).ok());
        QVERIFY(finish(rig, rig.state.loadPreset(current)).ok());
        QCOMPARE(valuesOf(rig.state.blocks()), edits);
        rig.state.toggleCompare();
        QCOMPARE(valuesOf(rig.state.blocks()), edits);
    }

    void undoAndRedoOnTheDemo()
    {
        DemoRig rig;
        const QList<double> start = valuesOf(rig.state.blocks());
        rig.state.setParam(0, 0);
        const QList<double> one = valuesOf(rig.state.blocks());
        rig.state.toggleBlock();
        const QList<double> two = valuesOf(rig.state.blocks());
        QVERIFY(rig.state.canUndo());
        QVERIFY(!rig.state.canRedo());

        QVERIFY(finish(rig, rig.state.undoEdit()).ok());
        QCOMPARE(valuesOf(rig.state.blocks()), one);
        QVERIFY(finish(rig, rig.state.undoEdit()).ok());
        QCOMPARE(valuesOf(rig.state.blocks()), start);
        QVERIFY(!rig.state.canUndo());
        QVERIFY(rig.state.dirty());
        QCOMPARE(valuesOf(rig.pedalState().blocks), start);
        // Nothing left to undo.
        QVERIFY(finish(rig, rig.state.undoEdit()).ok());
        QCOMPARE(valuesOf(rig.state.blocks()), start);

        QVERIFY(finish(rig, rig.state.undoEdit(true)).ok());
        QVERIFY(finish(rig, rig.state.undoEdit(true)).ok());
        QCOMPARE(valuesOf(rig.state.blocks()), two);
        QCOMPARE(valuesOf(rig.session->demoHead), two);
        QVERIFY(!rig.state.canRedo());
        QCOMPARE(valuesOf(rig.pedalState().blocks), two);

        // A new edit clears what could be redone.
        QVERIFY(finish(rig, rig.state.undoEdit()).ok());
        QVERIFY(rig.state.canRedo());
        rig.state.setParam(0, 1);
        QVERIFY(!rig.state.canRedo());
    }

    void presetDetailsOnTheDemo()
    {
        DemoRig rig;
        rig.state.updatePreset([](Preset &preset) {
            preset.name = QStringLiteral("Sunday set");
            preset.bpm = 96;
        });
        QCOMPARE(rig.state.preset()->name, QStringLiteral("Sunday set"));
        QVERIFY(!rig.state.dirty());
        rig.advance();
        QCOMPARE(rig.pedalState().presets.at(rig.state.current()).bpm, 96);
    }

    void movingPresetsOnTheDemo_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("moved");
        QTest::newRow("the current one moves back") << 1 << 5 << 2 << true;
        QTest::newRow("the current one itself") << 3 << 0 << 0 << true;
        QTest::newRow("one after it to before it") << 4 << 1 << 4 << true;
        QTest::newRow("one before it onto its place") << 1 << 3 << 2 << true;
        QTest::newRow("beyond the end: to the last place") << 2 << 99 << 2 << true;
        QTest::newRow("to its own place") << 5 << 5 << 3 << true;
        QTest::newRow("from outside the list") << 60 << 1 << 3 << false;
    }

    void movingPresetsOnTheDemo()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, current);
        QFETCH(bool, moved);
        DemoRig rig;
        QVERIFY(finish(rig, rig.state.loadPreset(3)).ok());
        QStringList order = presetNames(rig.state.presets());
        if (from < order.size() && from != to)
            order.move(from, std::min<int>(to, order.size() - 1));

        QVERIFY(rig.state.canMovePresets());
        const Outcome<bool> outcome = finish(rig, rig.state.movePreset(from, to));
        QCOMPARE(outcome.value, std::optional(moved));
        QCOMPARE(rig.state.current(), current);
        QCOMPARE(presetNames(rig.state.presets()), order);
        QCOMPARE(presetNames(rig.pedalState().presets), order);
    }

    void tapTempo_data()
    {
        QTest::addColumn<QList<int>>("taps");
        QTest::addColumn<QList<int>>("left");
        QTest::addColumn<int>("bpm");
        QTest::newRow("half a second apart") << QList<int>{0, 500, 1000, 1500} << QList<int>{3, 2, 1, 0} << 120;
        QTest::newRow("a pause starts over")
            << QList<int>{0, 500, 1000, 1500, 4000} << QList<int>{3, 2, 1, 0, 3} << 120;
        QTest::newRow("too fast") << QList<int>{0, 100, 200, 300} << QList<int>{3, 2, 1, 0} << 240;
        QTest::newRow("too slow: never a tempo") << QList<int>{0, 3000, 6000, 9000} << QList<int>{3, 3, 3, 3} << 77;
        QTest::newRow("over every tap") << QList<int>{0, 400, 1000, 1500, 2000} << QList<int>{3, 2, 1, 0, 0} << 120;
        QTest::newRow("rounded") << QList<int>{0, 700, 1400, 2100} << QList<int>{3, 2, 1, 0} << 86;
        QTest::newRow("all at once") << QList<int>{0, 0, 0, 0} << QList<int>{3, 2, 1, 0} << 240;
    }

    void tapTempo()
    {
        QFETCH(QList<int>, taps);
        QFETCH(QList<int>, left);
        QFETCH(int, bpm);
        DemoRig rig;
        rig.state.setBpm(77);
        int now = 0;
        for (qsizetype i = 0; i < taps.size(); ++i) {
            rig.clock.advance(taps.at(i) - now);
            now = taps.at(i);
            rig.state.tap();
            QCOMPARE(rig.state.tapsLeft, left.at(i));
        }
        QCOMPARE(rig.state.bpm(), bpm);
    }

    void tunerAndSettingsOnTheDemo()
    {
        DemoRig rig;
        rig.state.selectIo(IoPort::input);
        rig.state.toggleTuner();
        QVERIFY(rig.state.tunerOn);
        QVERIFY(!rig.state.io());
        rig.state.toggleTuner();
        QVERIFY(!rig.state.tunerOn);
        // The demo has no tuner reference to set.
        QVERIFY(finish(rig, rig.state.setTunerRef(QStringLiteral("442"))).ok());
        QCOMPARE(rig.state.settings().tunerRef, 440);

        rig.state.setInputGain(20);
        rig.state.setInput2Gain(-20);
        rig.state.setMasterVolume(-5);
        QCOMPARE(rig.state.settings().input1Gain, 15);
        QCOMPARE(rig.state.settings().input2Gain, -15);
        QCOMPARE(rig.state.settings().masterVolume, 0);
        rig.state.setMasterVolume(101);
        QCOMPARE(rig.state.settings().masterVolume, 100);
    }

    void uploadsOnTheDemo()
    {
        DemoRig rig;
        Running<void> uploading = startTask(rig.state.uploadFile(
            rig.session, QStringLiteral("Clean.WAV"), QByteArray(2048, 'x'), Source::local, LibraryKind::irs));
        QCOMPARE(rig.state.transfers().size(), 1);
        QCOMPARE(rig.state.transfers().first().progress, 0);
        QList<double> seen;
        QObject::connect(&rig.state, &AppState::changed, &rig.state,
                         [&] { seen.append(rig.state.transfers().last().progress); });
        // A second upload comes in at the front; each keeps its own progress.
        Running<void> second = startTask(rig.state.uploadFile(
            rig.session, QStringLiteral("Lead.nam"), QByteArray(10, 'x'), Source::tone3000, LibraryKind::amps));
        rig.advance(5000);
        QVERIFY(uploading.wait(2000).ok());
        QVERIFY(second.wait(2000).ok());
        QCOMPARE(rig.state.transfers().at(0).name, QStringLiteral("Lead.nam"));
        QCOMPARE(rig.state.transfers().at(1).name, QStringLiteral("Clean.WAV"));
        QCOMPARE(rig.state.transfers().at(1).progress, 1.0);
        QVERIFY(!rig.state.transfers().at(1).error);
        QVERIFY(seen.size() > 3);
        QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
        // Below 1 until the pedal has the whole file.
        QVERIFY(std::none_of(seen.cbegin(), seen.cend(), [](double p) { return p > 0.99 && p < 1; }));
        const LibraryItem &added = rig.session->library.value(LibraryKind::irs).last();
        QCOMPARE(added, (LibraryItem{.name = QStringLiteral("Clean"),
                                     .source = Source::local,
                                     .format = QStringLiteral("WAV"),
                                     .size = QStringLiteral("2048 B"),
                                     .onPedal = true}));

        // A pedal whose link is lost takes no upload.
        Q_EMIT rig.session->service->events(LinkLost::instance());
        FakeClock::settle();
        const Outcome<void> refused =
            finish(rig, rig.state.uploadFile(rig.session, QStringLiteral("Late.wav"), QByteArray(1, 'x'), Source::local,
                                             LibraryKind::irs));
        QCOMPARE(refused.errorText(), QStringLiteral("Pedal not connected"));
        QCOMPARE(rig.state.transfers().size(), 2);
    }

    void guessKind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<LibraryKind>("kind");
        QTest::newRow("impulse response") << "Clean.WAV" << LibraryKind::irs;
        QTest::newRow("preset") << "Lead.pst" << LibraryKind::presets;
        QTest::newRow("parametric amp") << "Brit.v2.pnam" << LibraryKind::parametricAmps;
        QTest::newRow("amp model file") << "Brit.zramp" << LibraryKind::zramps;
        QTest::newRow("a capture") << "Warm stack.nam" << LibraryKind::amps;
        QTest::newRow("no extension") << "Warm stack" << LibraryKind::amps;
    }

    void guessKind()
    {
        QFETCH(QString, name);
        QFETCH(LibraryKind, kind);
        QCOMPARE(AppState::guessKind(name), kind);
    }

    void firmwareAndNoticesOnTheDemo()
    {
        DemoRig rig;
        QList<double> seen;
        QObject::connect(&rig.state, &AppState::changed, &rig.state, [&] {
            if (rig.session->firmwareProgress)
                seen.append(*rig.session->firmwareProgress);
        });
        Running<void> updating = startTask(rig.state.updateFirmware());
        QCOMPARE(rig.session->firmwareProgress, 0.0);
        // One update at a time.
        Running<void> again = startTask(rig.state.updateFirmware());
        QVERIFY(again.done());
        rig.advance(5000);
        QVERIFY(updating.wait(2000).ok());
        QVERIFY(!rig.session->firmwareProgress);
        QVERIFY(rig.session->firmwareNoticeClosed);
        QCOMPARE(seen.last(), 1.0);
        QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
        const DeviceInfo updated = rig.session->service->info();
        QCOMPARE(std::optional(updated.firmware), updated.latestFirmware);

        QSignalSpy notified(&rig.state, &AppState::changed);
        rig.state.closeAppNotice();
        QVERIFY(rig.state.appNoticeClosed);
        rig.session->firmwareNoticeClosed = false;
        rig.state.closeFirmwareNotice();
        QVERIFY(rig.session->firmwareNoticeClosed);
        // No pedal waits in update mode.
        rig.state.closeUpdate();
        QCOMPARE(notified.size(), 2);
    }

    // ---- the real pedal ----

    void loadingAndSteppingOnThePedal()
    {
        PedalRig rig;
        QCOMPARE(rig.service->presetSlots().mid(0, 7),
                 (QStringList{QStringLiteral("Clean Sparkle"), QStringLiteral("Crunch"), QStringLiteral("Lead Boost"),
                              QString(), QStringLiteral("Ambient Wash"), QStringLiteral("Blues Edge"), QString()}));
        QCOMPARE(rig.state.current(), 0);
        rig.state.setParam(0, 0);
        rig.advance();
        QVERIFY(rig.state.dirty());

        QVERIFY(rig.drive(rig.state.loadPreset(2)).ok());
        QCOMPARE(rig.state.current(), 2);
        QCOMPARE(rig.pedalValue(kPreset), QByteArray("\"Lead Boost\""));
        QVERIFY(!rig.state.dirty());
        QCOMPARE(rig.state.preset()->name, QStringLiteral("Lead Boost"));

        // Empty slots are stepped over, and the list wraps round.
        rig.state.step(1);
        QCOMPARE(rig.state.current(), 4);
        rig.advance(500);
        QCOMPARE(rig.pedalValue(kPreset), QByteArray("\"Ambient Wash\""));
        rig.state.step(1);
        rig.advance(500);
        rig.state.step(1);
        QCOMPARE(rig.state.current(), 0);
        rig.advance(500);
        QCOMPARE(rig.pedalValue(kPreset), QByteArray("\"Clean Sparkle\""));
        rig.state.step(-1);
        QCOMPARE(rig.state.current(), 5);
    }

    void steppingWithOnePresetReloadsIt()
    {
        PedalRig rig([](pedalsim::PedalTree &tree) {
            for (const int slot : {1, 2, 4, 5})
                tree.setSlot(kPresetList, slot, {});
        });
        rig.state.setParam(0, 0);
        rig.advance();
        QVERIFY(rig.state.dirty());
        rig.mark();
        rig.state.step(1);
        QCOMPARE(rig.state.current(), 0);
        rig.advance(500);
        QVERIFY(rig.writes().isEmpty());
        QCOMPARE(rig.state.current(), 0);
        QVERIFY(!rig.state.dirty());
    }

    void undoAndRedoOnThePedal()
    {
        PedalRig rig;
        const QString gain = QStringLiteral("root\\app\\amp\\gain");
        const QString bass = QStringLiteral("root\\app\\amp\\bass");
        const QByteArray bassBefore = rig.pedalValue(bass);
        const Param &shown = rig.state.block()->params.at(1);
        QVERIFY(!rig.state.canUndo());
        rig.state.setParam(0, 8);
        rig.advance();
        rig.state.setParam(1, 3);
        rig.advance();
        QVERIFY(rig.state.canUndo());
        QVERIFY(!rig.state.canRedo());

        QVERIFY(rig.drive(rig.state.undoEdit()).ok());
        QCOMPARE(rig.pedalValue(bass), bassBefore);
        QCOMPARE(rig.pedalValue(gain), QByteArray("0.8"));
        QCOMPARE(shown.value, 10 * json::parse(bassBefore).get<double>());
        QVERIFY(rig.state.canRedo());
        QVERIFY(rig.state.dirty());
        QVERIFY(rig.drive(rig.state.undoEdit(true)).ok());
        QCOMPARE(rig.pedalValue(bass), QByteArray("0.3"));
        QCOMPARE(shown.value, 3.0);
        QVERIFY(!rig.state.canRedo());
        QVERIFY(!rig.state.notice);

        // A write the pedal refuses: its message alone becomes the notice.
        rig.pedal.engine->addFault(pedalsim::Fault::parse(QStringLiteral("refuse,prefix=write ") + bass));
        QVERIFY(rig.drive(rig.state.undoEdit()).ok());
        QVERIFY(rig.state.notice);
        QVERIFY2(rig.state.notice->startsWith(QStringLiteral("The pedal returned 0.3 for Bass")),
                 qPrintable(*rig.state.notice));
        QVERIFY(!rig.session->linkLost);
        QCOMPARE(rig.pedalValue(bass), QByteArray("0.3"));
    }

    void savingOnThePedal()
    {
        PedalRig rig;
        rig.state.setParam(0, 8);
        rig.advance();
        QVERIFY(rig.state.dirty());
        const Outcome<bool> saved = rig.drive(rig.state.savePresetOnPedal());
        QCOMPARE(saved.value, std::optional(true));
        QVERIFY(!rig.state.dirty());
        QVERIFY(!rig.state.notice);
        QCOMPARE(rig.state.preset()->name, QStringLiteral("Clean Sparkle"));
        const QByteArray stored = rig.pedal.engine->tree().listSlots(kPresetList).at(0).data;
        QVERIFY(stored.contains(R"(root\app\amp\gain:{"value":0.8})"));

        // The demo saves through its own copies.
        DemoRig demo;
        QCOMPARE(finish(demo, demo.state.savePresetOnPedal()).value, std::optional(false));
    }

    void movingPresetsOnThePedal()
    {
        PedalRig rig;
        QVERIFY(rig.state.canMovePresets());
        Running<bool> moving = startTask(rig.state.movePreset(0, 2));
        QVERIFY(rig.session->movingPresets);
        QVERIFY(!rig.state.canEdit());
        QVERIFY(!rig.state.canMovePresets());
        while (!moving.done())
            rig.advance(50);
        QCOMPARE(moving.outcome->value, std::optional(true));
        QVERIFY(!rig.session->movingPresets);
        QVERIFY(rig.state.canEdit());
        rig.advance();
        const QList<pedalsim::ListSlot> onPedal = rig.pedal.engine->tree().listSlots(kPresetList);
        QCOMPARE(onPedal.at(0).name, QStringLiteral("Crunch"));
        QCOMPARE(onPedal.at(2).name, QStringLiteral("Clean Sparkle"));
        QCOMPARE(
            presetNames(rig.state.presets()).mid(0, 3),
            (QStringList{QStringLiteral("Crunch"), QStringLiteral("Lead Boost"), QStringLiteral("Clean Sparkle")}));
        QCOMPARE(rig.state.preset()->name, QStringLiteral("Clean Sparkle"));

        // An empty slot does not move; the refusal is false and the pedal's notice.
        Running<bool> refused = startTask(rig.state.movePreset(3, 0));
        while (!refused.done())
            rig.advance(50);
        QCOMPARE(refused.outcome->value, std::optional(false));
        QVERIFY(!rig.session->movingPresets);
        QCOMPARE(rig.pedal.engine->tree().listSlots(kPresetList).at(0).name, QStringLiteral("Crunch"));

        // A pedal without a preset list offers no moves.
        PedalRig listless([](pedalsim::PedalTree &tree) { tree.removeNode(kPreset); });
        QVERIFY(!listless.state.canMovePresets());
        QCOMPARE(listless.drive(listless.state.movePreset(0, 1)).value, std::optional(false));
    }

    void presetDetailsAndSettingsOnThePedal()
    {
        PedalRig rig;
        rig.state.updatePreset([](Preset &preset) {
            preset.level = 3;
            preset.bpm = 100;
        });
        QCOMPARE(rig.state.preset()->bpm, 100);
        rig.advance(200);
        QCOMPARE(rig.pedalValue(QStringLiteral("root\\app\\output\\pst\\level")), QByteArray("3.0"));
        QCOMPARE(rig.pedalValue(QStringLiteral("root\\app\\output\\pst\\tmp")), QByteArray("100.0"));
        QVERIFY(rig.state.dirty());

        rig.state.setInputGain(20);
        rig.advance(200);
        QCOMPARE(rig.pedalValue(QStringLiteral("root\\settings\\input\\gain1")), QByteArray("15.0"));
        QCOMPARE(rig.state.settings().input1Gain, 15);

        // Tap tempo goes to the pedal.
        for (int i = 0; i < 4; ++i) {
            rig.clock.advance(i ? 600 : 0);
            rig.state.tap();
        }
        QCOMPARE(rig.state.bpm(), 100);
        rig.advance(200);
        QCOMPARE(rig.pedalValue(QStringLiteral("root\\app\\output\\tempo_bpm")), QByteArray("100.0"));
        QVERIFY(!rig.state.notice);
    }

    void tunerOnThePedal()
    {
        PedalRig rig;
        rig.state.toggleTuner();
        QVERIFY(rig.state.tunerOn);
        rig.advance(200);
        QCOMPARE(rig.pedalValue(kTunerSwitch), QByteArray("\"ON\""));
        QVERIFY(rig.service->tunerTimer);

        QVERIFY(rig.drive(rig.state.setTunerRef(QStringLiteral("442"))).ok());
        QCOMPARE(rig.pedalValue(QStringLiteral("root\\settings\\tuner\\tuner\\ref")), QByteArray("\"442\""));
        QCOMPARE(rig.state.settings().tunerRef, 442);
        // A reference the pedal does not offer.
        QVERIFY(rig.drive(rig.state.setTunerRef(QStringLiteral("500"))).ok());
        QVERIFY(rig.state.notice);
        QVERIFY(rig.state.notice->startsWith(QStringLiteral("Tuner reference not set: ")));
        QCOMPARE(rig.state.settings().tunerRef, 442);

        rig.state.toggleTuner();
        QVERIFY(!rig.state.tunerOn);
        rig.advance(200);
        QCOMPARE(rig.pedalValue(kTunerSwitch), QByteArray("\"OFF\""));
    }

    void aTunerThatDoesNotStart()
    {
        PedalRig rig([](pedalsim::PedalTree &tree) { tree.removeNode(QStringLiteral("root\\settings\\tuner")); });
        rig.state.toggleTuner();
        rig.advance(200);
        QVERIFY(!rig.state.tunerOn);
        QVERIFY(rig.state.notice);
        QVERIFY2(rig.state.notice->startsWith(QStringLiteral("The tuner did not start: ")),
                 qPrintable(*rig.state.notice));
    }

    void demoFunctionsOnThePedal()
    {
        PedalRig rig;
        rig.state.setParam(0, 0);
        rig.advance();
        rig.mark();
        rig.state.toggleCompare();
        QVERIFY(!rig.state.comparing());
        rig.state.notice.reset();
        rig.state.save();
        QCOMPARE(rig.state.notice,
                 QStringLiteral("This function is not available with the pedal yet. The effect controls work."));
        rig.advance();
        QVERIFY(rig.writes().isEmpty());
        QVERIFY(rig.state.dirty());
    }

    void uploadsOnThePedal()
    {
        PedalRig rig;
        const Outcome<void> failed = rig.drive(rig.state.uploadFile(rig.session, QStringLiteral("Empty.wav"),
                                                                    QByteArray(), Source::local, LibraryKind::irs));
        QVERIFY(failed.error);
        QCOMPARE(rig.state.transfers().size(), 1);
        QCOMPARE(rig.state.transfers().first().error, failed.errorText());
        QVERIFY(rig.state.transfers().first().progress < 1);
    }
};

QTEST_GUILESS_MAIN(TestAppStatePresets)
#include "tst_app_state_presets.moc"
