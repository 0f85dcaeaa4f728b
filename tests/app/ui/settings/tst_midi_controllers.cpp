#include "app_state_rigs.h"
#include "pedal_sim/midi_input.h"
#include "ui/app_scope.h"
#include "ui/settings/midi_card.h"
#include "ui/settings/midi_controllers.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

using namespace simtest;

namespace {

const QString kPst0 = QStringLiteral("root\\app\\output\\pst\\ctl0");
const QString kPst1 = QStringLiteral("root\\app\\output\\pst\\ctl1");
const QString kGlobal = QStringLiteral("root\\settings\\misc\\ctl0");

// The MIDI panel of the rig's pedal with its Controllers section shown.
struct Panel
{
    explicit Panel(PedalRig &rig) : rig(rig), scope(&rig.state)
    {
        card = new MidiCard(rig.service);
        scope.layout()->addWidget(card);
        scope.resize(760, 1200);
        scope.show();
        for (int i = 0; i < 30 && !card->settings(); ++i)
            rig.advance(100);
        find<QPushButton>(QStringLiteral("midi-section-%1").arg(int(MidiCard::Section::controllers)))->click();
        controllers = card->findChild<MidiControllersSection *>();
    }

    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        return scope.findChild<T *>(name);
    }
    // Lets the panel's action end.
    void idle()
    {
        for (int i = 0; i < 50 && card->busy(); ++i)
            rig.advance(100);
    }
    // One second of the panel's clock: its poll runs.
    void second()
    {
        rig.advance(1000);
        for (int i = 0; i < 5; ++i)
            rig.advance(20);
        idle();
    }
    void startLearn(const QString &controller)
    {
        find<QPushButton>(controller)->click();
        second();
        find<QPushButton>(controller + QStringLiteral("\\lrn"))->click();
        idle();
    }

    PedalRig &rig;
    AppScope scope;
    MidiCard *card;
    MidiControllersSection *controllers = nullptr;
};

} // namespace

class TestMidiControllers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theControllersInTheirGroups()
    {
        PedalRig rig;
        Panel panel(rig);
        QVERIFY(panel.controllers && panel.controllers->isVisible());
        const auto header = [&panel](const QString &controller) {
            QStringList texts;
            for (const QLabel *label : panel.find<QPushButton>(controller)->findChildren<QLabel *>())
                texts.append(label->text());
            return texts;
        };
        QCOMPARE(header(kPst0), (QStringList{"Expression", "Expression pedal"}));
        QCOMPARE(header(kPst1), (QStringList{"Footswitch CC", "MIDI CC · CC 20"}));

        // The expression pedal's card: no CC number and no learn while the pedal does not learn.
        panel.find<QPushButton>(kPst0)->click();
        panel.second();
        QVERIFY(!panel.find(kPst0 + QStringLiteral("\\opt1_address"))->isVisibleTo(panel.card));
        QVERIFY(!panel.find(kPst0 + QStringLiteral("\\lrn"))->isVisibleTo(panel.card));
        QCOMPARE(panel.find<QComboBox>(kPst0 + QStringLiteral("\\lnk1\\lnk"))->currentData().toString(),
                 QStringLiteral("root\\app\\amp\\gain"));
        QVERIFY(panel.find(kPst0 + QStringLiteral("\\lnk1\\min"))->isVisibleTo(panel.card));
        QVERIFY(!panel.find(kPst0 + QStringLiteral("\\lnk2\\min"))->isVisibleTo(panel.card));

        // On MIDI CC with its own number 11, which no other controller holds: written at once.
        auto *source = panel.find<QComboBox>(kPst0 + QStringLiteral("\\src"));
        source->setCurrentIndex(source->findData(QStringLiteral("MIDI CC")));
        Q_EMIT source->activated(source->currentIndex());
        panel.idle();
        QVERIFY2(!panel.card->error(), qPrintable(panel.card->error().value_or(QString())));
        QCOMPARE(rig.pedalValue(kPst0 + QStringLiteral("\\src")), QByteArray("\"MIDI CC\""));
        QTRY_VERIFY(panel.find(kPst0 + QStringLiteral("\\opt1_address"))->isVisibleTo(panel.card));
    }

    void linksAndLimits()
    {
        const QString odd = QStringLiteral("root\\app\\delay\\mode");
        PedalRig rig([&odd](pedalsim::PedalTree &tree) {
            tree.setValue(kPst1 + QStringLiteral("\\lnk2\\lnk"), json::toStd(odd));
            tree.setValue(kPst1 + QStringLiteral("\\_st"), 42.0);
            tree.putNode(kPst1 + QStringLiteral("\\lnk1\\min"),
                         Json{{"type", "float"}, {"value", 0.0}, {"min", 50.0}, {"max", 50.0}, {"dec", 1}});
        });
        Panel panel(rig);
        panel.find<QPushButton>(kPst1)->click();
        panel.second();
        const QList<QProgressBar *> bars = panel.controllers->findChildren<QProgressBar *>();
        const auto shownBar = std::find_if(bars.cbegin(), bars.cend(),
                                           [&panel](QProgressBar *bar) { return bar->isVisibleTo(panel.card); });
        QVERIFY(shownBar != bars.cend());
        QCOMPARE((*shownBar)->value(), 420);
        // A path that can't be linked is shown, not offered.
        auto *second = panel.find<QComboBox>(kPst1 + QStringLiteral("\\lnk2\\lnk"));
        QCOMPARE(second->currentData().toString(), odd);
        QCOMPARE(second->itemText(0), QStringLiteral("— none —"));
        const auto *entries = qobject_cast<const QStandardItemModel *>(second->model());
        QVERIFY(entries && !entries->item(1)->isEnabled());
        // A limit without a range is left out.
        QVERIFY(!panel.find(kPst1 + QStringLiteral("\\lnk1\\min"))->isVisibleTo(panel.card));
        QVERIFY(panel.find(kPst1 + QStringLiteral("\\lnk1\\max"))->isVisibleTo(panel.card));

        second->setCurrentIndex(0);
        Q_EMIT second->activated(0);
        panel.idle();
        QVERIFY2(!panel.card->error(), qPrintable(panel.card->error().value_or(QString())));
        QCOMPARE(rig.pedalValue(kPst1 + QStringLiteral("\\lnk2\\lnk")), QByteArray("\"\""));
        QTRY_COMPARE(second->currentIndex(), 0);
    }

    void learnEndsAtItsDeadline()
    {
        PedalRig rig;
        Panel panel(rig);
        panel.startLearn(kPst1);
        QCOMPARE(rig.pedalValue(kPst1 + QStringLiteral("\\lrn")), QByteArray("\"ON\""));
        QCOMPARE(panel.controllers->learning(), kPst1);
        QCOMPARE(panel.find<QPushButton>(kPst1 + QStringLiteral("\\lrn"))->text(), QStringLiteral("Stop learn"));
        QVERIFY(!panel.find(kPst1 + QStringLiteral("\\src"))->isEnabled());
        for (int s = 0; s < 18; ++s)
            panel.second();
        QCOMPARE(rig.pedalValue(kPst1 + QStringLiteral("\\lrn")), QByteArray("\"ON\""));
        for (int s = 0; s < 4; ++s)
            panel.second();
        QCOMPARE(rig.pedalValue(kPst1 + QStringLiteral("\\lrn")), QByteArray("\"OFF\""));
        QVERIFY(!panel.controllers->learning());
        QCOMPARE(panel.find<QPushButton>(kPst1 + QStringLiteral("\\lrn"))->text(), QStringLiteral("Start learn"));
    }

    void aFreeNumberArrives()
    {
        PedalRig rig;
        Panel panel(rig);
        panel.startLearn(kPst1);
        rig.pedal.engine->midi().receiveCc(45);
        panel.second();
        panel.second();
        QVERIFY(!panel.controllers->learning());
        QCOMPARE(rig.pedalValue(kPst1 + QStringLiteral("\\opt1_address")), QByteArray("45.0"));
        QVERIFY(!panel.find(QStringLiteral("midi-assignment")));
    }

    void aNumberOthersHoldIsOfferedThroughTheDialog()
    {
        PedalRig rig;
        Panel panel(rig);
        panel.startLearn(kGlobal);
        // CC 20 drives the footswitch controller's links.
        rig.pedal.engine->midi().receiveCc(20);
        panel.second();
        for (int i = 0; i < 50 && !panel.find(QStringLiteral("midi-assignment-cancel")); ++i)
            rig.advance(50);
        QVERIFY(panel.find(QStringLiteral("midi-assignment-cancel")));
        QCOMPARE(rig.pedalValue(kGlobal + QStringLiteral("\\opt1_address")), QByteArray("30.0"));
        QTest::mouseClick(panel.find<QPushButton>(QStringLiteral("midi-assignment-cancel")), Qt::LeftButton);
        panel.idle();
        QVERIFY(!panel.controllers->learning());
        QCOMPARE(rig.pedalValue(kGlobal + QStringLiteral("\\opt1_address")), QByteArray("30.0"));
        QCOMPARE(rig.pedalValue(kPst1 + QStringLiteral("\\opt1_address")), QByteArray("20.0"));
    }

    void aNumberLearnedAfterAnotherPresetLoadedStays()
    {
        PedalRig rig;
        Panel panel(rig);
        panel.startLearn(kGlobal);
        QVERIFY(rig.drive(rig.state.loadPreset(2)).ok());
        QCOMPARE(rig.state.preset()->name, QStringLiteral("Lead Boost"));
        rig.pedal.engine->midi().receiveCc(20);
        panel.second();
        panel.second();
        QVERIFY(!panel.controllers->learning());
        QVERIFY(!panel.find(QStringLiteral("midi-assignment")));
        QCOMPARE(rig.pedalValue(kGlobal + QStringLiteral("\\opt1_address")), QByteArray("20.0"));
    }

    void closingThePanelEndsTheLearn()
    {
        PedalRig rig;
        Panel panel(rig);
        panel.startLearn(kGlobal);
        rig.pedal.engine->midi().receiveCc(20);
        QCOMPARE(rig.pedalValue(kGlobal + QStringLiteral("\\opt1_address")), QByteArray("20.0"));
        // Closed before the poll saw it: the colliding number is put back without asking.
        panel.card->finish();
        for (int i = 0; i < 20; ++i)
            rig.advance(100);
        QCOMPARE(rig.pedalValue(kGlobal + QStringLiteral("\\lrn")), QByteArray("\"OFF\""));
        QCOMPARE(rig.pedalValue(kGlobal + QStringLiteral("\\opt1_address")), QByteArray("30.0"));
        QVERIFY(!panel.find(QStringLiteral("midi-assignment")));
    }

    void closingWhileThePedalStillLearns()
    {
        PedalRig rig;
        Panel panel(rig);
        panel.startLearn(kPst1);
        panel.card->finish();
        for (int i = 0; i < 10; ++i)
            rig.advance(100);
        QCOMPARE(rig.pedalValue(kPst1 + QStringLiteral("\\lrn")), QByteArray("\"OFF\""));
        QCOMPARE(rig.pedalValue(kPst1 + QStringLiteral("\\opt1_address")), QByteArray("20.0"));
    }
};

QTEST_MAIN(TestMidiControllers)
#include "tst_midi_controllers.moc"
