#include "../screen_host.h"
#include "app_state_rigs.h"
#include "ui/play/io_editor.h"
#include "ui/play/output_processors.h"
#include "ui/widgets/arc_knob.h"

#include <QTest>

using namespace simtest;

namespace {

const QString kGain1 = QStringLiteral("root\\settings\\input\\gain1");

QStringList keysOf(const QList<std::pair<QString, Param>> &knobs)
{
    QStringList keys;
    for (const auto &knob : knobs)
        keys.append(knob.first);
    return keys;
}

} // namespace

class TestIoEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void knobsOfEachSide()
    {
        DemoRig demo;
        QCOMPARE(keysOf(IoEditor::knobsFor(demo.state, IoPort::output)),
                 (QStringList{"io-preset-volume", "io-master"}));
        QCOMPARE(keysOf(IoEditor::knobsFor(demo.state, IoPort::input)), (QStringList{"io-in1", "io-in2"}));
        const Param master = IoEditor::knobsFor(demo.state, IoPort::output).at(1).second;
        QCOMPARE(master.name, QStringLiteral("Master"));
        QCOMPARE(master.max, 100.0);
        QCOMPARE(master.defaultValue, 80.0);
        // No presets: no preset volume.
        demo.session->presets.clear();
        QCOMPARE(keysOf(IoEditor::knobsFor(demo.state, IoPort::output)), QStringList{"io-master"});

        PedalRig real;
        QCOMPARE(keysOf(IoEditor::knobsFor(real.state, IoPort::output)),
                 (QStringList{"io-preset-volume", "io-master"}));
        const auto inputs = IoEditor::knobsFor(real.state, IoPort::input);
        QCOMPARE(keysOf(inputs), (QStringList{"io-in1", "io-in2"}));
        QCOMPARE(inputs.at(0).second.unit, QStringLiteral("dB"));
        QVERIFY(inputs.at(0).second.isSigned);
    }

    void aGainNodeWithoutDefault()
    {
        PedalRig rig([](pedalsim::PedalTree &tree) {
            Json meta = *tree.meta(kGain1);
            meta.erase("def");
            tree.putNode(kGain1, meta);
            tree.removeNode(QStringLiteral("root\\settings\\input\\gain2"));
        });
        const auto inputs = IoEditor::knobsFor(rig.state, IoPort::input);
        QCOMPARE(keysOf(inputs), QStringList{"io-in1"});
        QCOMPARE(inputs.at(0).second.defaultValue, 0.0);
    }

    void theDemoRoundsTheRealPedalDoesNot()
    {
        DemoRig demo;
        IoEditor::turn(demo.state, QStringLiteral("io-in1"), 3.6);
        QCOMPARE(demo.state.settings().input1Gain, 4);
        IoEditor::turn(demo.state, QStringLiteral("io-master"), 66.4);
        QCOMPARE(demo.state.settings().masterVolume, 66);

        PedalRig real;
        real.mark();
        IoEditor::turn(real.state, QStringLiteral("io-in1"), 3.6);
        real.advance(200);
        QCOMPARE(real.writes(), QStringList{kGain1 + QStringLiteral("=3.6")});
    }

    void sideBySideFrom640_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("row");
        QTest::newRow("639") << 639 << false;
        QTest::newRow("640") << 640 << true;
    }

    void sideBySideFrom640()
    {
        QFETCH(int, width);
        QFETCH(bool, row);
        DemoRig rig;
        ScreenHost host(rig.state, {width, 700});
        host.show(new IoEditor(IoPort::output, false));
        QWidget *levels = host.find(QStringLiteral("io-levels"));
        QWidget *knobs = host.find(QStringLiteral("io-knobs"));
        QCOMPARE(host.find(QStringLiteral("io-body"))->width(), width);
        QCOMPARE(levels->width() == 300, row);
        QCOMPARE(levels->y() == knobs->y(), row);
    }

    void theOutputSideWrites()
    {
        DemoRig rig;
        ScreenHost host(rig.state, {900, 700});
        host.show(new IoEditor(IoPort::output, true));
        auto *master = host.find<ArcKnob>(QStringLiteral("io-master"));
        master->stepBy(3);
        QCOMPARE(rig.state.settings().masterVolume, 83);
        QTest::mouseClick(host.find(QStringLiteral("io-ground-lift")), Qt::LeftButton);
        QVERIFY(rig.state.settings().groundLift);
        QVERIFY(host.find(QStringLiteral("io-headphones")));
        // The meters of the output side, and no input caption.
        QVERIFY(!host.find(QStringLiteral("io-in1")));
    }

    void outputProcessingOnTheRealPedalsOutputSideOnly()
    {
        PedalRig real;
        {
            ScreenHost host(real.state, {900, 700});
            host.show(new IoEditor(IoPort::output, true));
            QCOMPARE(host.window->findChildren<OutputProcessors *>().size(), 1);
            // Below the knobs and levels.
            auto *processors = host.window->findChild<OutputProcessors *>();
            QWidget *body = host.find(QStringLiteral("io-body"));
            QVERIFY(processors->mapTo(host.window.get(), QPoint()).y()
                    >= body->mapTo(host.window.get(), QPoint()).y() + body->height());
        }
        {
            ScreenHost host(real.state, {900, 700});
            host.show(new IoEditor(IoPort::input, true));
            QVERIFY(!host.window->findChild<OutputProcessors *>());
        }
        DemoRig demo;
        ScreenHost host(demo.state, {900, 700});
        host.show(new IoEditor(IoPort::output, true));
        QVERIFY(!host.window->findChild<OutputProcessors *>());
    }

    // The pedal confirms slowly: the preset volume knob shows each step at once, so a second
    // step goes on from the first, and keeps the user's value until the pedal has confirmed it.
    void aPedalValueKnobShowsTheUsersValueUntilConfirmed()
    {
        const QString level = QStringLiteral("root\\app\\output\\pst\\level");
        PedalRig rig;
        rig.pedal.engine->addFault(pedalsim::Fault::parse(QStringLiteral("delay,prefix=write,ms=300")));
        ScreenHost host(rig.state, {900, 700});
        host.show(new IoEditor(IoPort::output, true));
        auto *volume = host.find<ArcKnob>(QStringLiteral("io-preset-volume"));
        QCOMPARE(volume->shownParam().value, -2.0);
        volume->stepBy(10);
        QCOMPARE(volume->shownParam().value, -1.0);
        rig.clock.advance(QuintavellorUsbService::globalsDelayMs);
        QVERIFY(LiveSession::waitFor([&] { return rig.writes().size() == 1; }));
        volume->stepBy(10);
        QCOMPARE(volume->shownParam().value, 0.0);
        // The screen refreshes for another reason while the pedal still holds the first value.
        rig.state.select(0);
        QCOMPARE(volume->shownParam().value, 0.0);
        rig.clock.advance(QuintavellorUsbService::globalsDelayMs);
        QVERIFY(LiveSession::waitFor([&] { return sessionIdle(*rig.service); }));
        ScreenHost::settle();
        QCOMPARE(rig.writes(), (QStringList{level + "=-1.0", level + "=0.0"}));
        QCOMPARE(volume->shownParam().value, 0.0);
        QCOMPARE(rig.pedalValue(level), QByteArray("0.0"));
    }

    void theCloseButtonGoesBack()
    {
        DemoRig rig;
        rig.state.selectIo(IoPort::input);
        ScreenHost host(rig.state, {900, 700});
        host.show(new IoEditor(IoPort::input, true));
        QWidget *close = host.find(QStringLiteral("io-close"));
        QCOMPARE(close->toolTip(), QStringLiteral("Back to ") + rig.state.block()->name);
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!rig.state.io());
        rig.session->blocks.clear();
        rig.state.selectIo(IoPort::input);
        ScreenHost::settle();
        QCOMPARE(close->toolTip(), QStringLiteral("Back"));
    }
};

QTEST_MAIN(TestIoEditor)
#include "tst_io_editor.moc"
