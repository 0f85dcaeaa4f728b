#include "app_state_rigs.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_scope.h"
#include "ui/settings/midi_card.h"
#include "ui/widgets/modal_host.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace simtest;
using namespace midi_card;

namespace {

// The simulated pedal with a MIDI clock reading and three fixed Control Change numbers.
void addMidi(pedalsim::PedalTree &tree)
{
    tree.putNode(QStringLiteral("root\\midi_tempo"),
                 Json{{"type", "float"}, {"desc", "MIDI clock"}, {"min", 0}, {"max", 300}, {"value", 0.0}});
    tree.putNode(QStringLiteral("root\\_cc1"),
                 Json{{"type", "int"}, {"value", 80}, {"ref", "root\\app\\delay\\on_off"}});
    tree.putNode(QStringLiteral("root\\_cc2"), Json{{"type", "int"}, {"value", 7}, {"ref", "root\\app\\output\\vol"}});
    tree.putNode(QStringLiteral("root\\_cc3"), Json{{"type", "int"}, {"value", 22}, {"ref", "root\\sys\\pst_up"}});
}

// The panel of the rig's pedal under its app state.
struct Shown
{
    explicit Shown(PedalRig &rig, int width = 760) : scope(&rig.state)
    {
        card = new MidiCard(rig.service);
        scope.layout()->addWidget(card);
        scope.resize(width, 700);
        scope.show();
        for (int i = 0; i < 30 && !card->settings() && !card->error(); ++i)
            rig.advance(100);
    }

    template<typename T>
    T *find(const QString &name) const
    {
        return card->findChild<T *>(name);
    }
    QPushButton *chip(MidiCard::Section section) const
    {
        return find<QPushButton>(QStringLiteral("midi-section-%1").arg(int(section)));
    }

    AppScope scope;
    MidiCard *card;
};

ZarvoNode ccNode(const char *ref)
{
    Json meta{{"type", "int"}, {"value", 1}};
    if (ref)
        meta["ref"] = ref;
    return ZarvoNode(QStringLiteral("root\\_cc9"), meta);
}

// The MIDI panel of the simulated pedal, opened in a window of a width.
struct OpenPanel
{
    explicit OpenPanel(int width) : window(&rig.state)
    {
        window.resize(width, 1000);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("the window was not shown");
        open = std::make_unique<QCoro::Task<>>(showMidiPanel(&window, rig.service));
        layer = ModalHost::of(&window).top();
    }

    PedalRig rig;
    AppScope window;
    std::unique_ptr<QCoro::Task<>> open;
    QPointer<ModalLayer> layer;
};

} // namespace

class TestMidiCard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void channelEntries_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("entries");
        QStringList zeroBased, oneBased;
        for (int i = 0; i < 16; ++i) {
            zeroBased << QString::number(i);
            oneBased << QString::number(i + 1);
        }
        QTest::newRow("0 to 15 read 1 to 16") << zeroBased << oneBased;
        QTest::newRow("1 to 16 unchanged") << oneBased << oneBased;
        QStringList omni = zeroBased;
        omni[8] = QStringLiteral("Omni");
        QStringList omniShown = oneBased;
        omniShown[8] = QStringLiteral("Omni");
        QTest::newRow("a word stays") << omni << omniShown;
        QTest::newRow("other options") << QStringList{"A", "B"} << QStringList{"A", "B"};
    }

    void channelEntries()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, entries);
        QCOMPARE(midi_card::channelEntries(options), entries);
    }

    void clockTexts_data()
    {
        QTest::addColumn<double>("bpm");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0.0 << QStringLiteral("Not received");
        QTest::newRow("one decimal") << 120.04 << QStringLiteral("120.0 BPM received");
        QTest::newRow("slow") << 62.5 << QStringLiteral("62.5 BPM received");
    }

    void clockTexts()
    {
        QFETCH(double, bpm);
        QFETCH(QString, text);
        QCOMPARE(clockText(bpm), text);
    }

    void ccLabels_data()
    {
        QTest::addColumn<QByteArray>("ref");
        QTest::addColumn<QString>("label");
        QTest::newRow("preset up") << QByteArray("root\\sys\\pst_up") << QStringLiteral("Preset up");
        QTest::newRow("preset down") << QByteArray("root\\sys\\pst_down") << QStringLiteral("Preset down");
        QTest::newRow("volume") << QByteArray("root\\app\\output\\vol") << QStringLiteral("Master volume");
        QTest::newRow("tuner") << QByteArray("root\\settings\\tuner\\on_off") << QStringLiteral("Tuner");
        QTest::newRow("a block's switch") << QByteArray("root\\app\\delay\\on_off") << QStringLiteral("Delay on/off");
        QTest::newRow("a block the tree lacks")
            << QByteArray("root\\app\\octaver\\on_off") << QStringLiteral("octaver on/off");
        QTest::newRow("a parameter") << QByteArray("root\\app\\amp\\gain") << QStringLiteral("Gain");
        QTest::newRow("no ref") << QByteArray() << QString();
    }

    void ccLabels()
    {
        QFETCH(QByteArray, ref);
        QFETCH(QString, label);
        const ZarvoNodeMap nodes{
            ZarvoNode(QStringLiteral("root\\app\\delay"), Json{{"type", "item"}, {"desc", "Delay"}}),
            ZarvoNode(QStringLiteral("root\\app\\amp\\gain"), Json{{"type", "float"}, {"desc", "Gain"}}),
        };
        const ZarvoTree parameters(nodes, {});
        QCOMPARE(ccLabel(ccNode(ref.isEmpty() ? nullptr : ref.constData()), parameters), label);
    }

    void fixedNumbersInOrder()
    {
        const ZarvoNodeMap nodes{
            ZarvoNode(QStringLiteral("root\\cpst"), Json{{"type", "list"}, {"value", {0, 1, 2}}}),
            ZarvoNode(QStringLiteral("root\\_cc1"), Json{{"type", "int"}, {"value", 80}}),
            ZarvoNode(QStringLiteral("root\\_cc2"), Json{{"type", "int"}, {"value", 7}}),
            ZarvoNode(QStringLiteral("root\\_cc3"), Json{{"type", "int"}, {"value", "off"}}),
        };
        const ZarvoTree midi(nodes, {});
        QStringList paths;
        for (const ZarvoNode &node : fixedNumbers(midi))
            paths << node.path();
        QCOMPARE(paths, (QStringList{"root\\_cc2", "root\\_cc1"}));
        QCOMPARE(programChangeTable(midi), std::optional(QList<qint64>{0, 1, 2}));
        const ZarvoTree mixed(ZarvoNodeMap{ZarvoNode(QStringLiteral("root\\cpst"), Json{{"value", {0, "x"}}})}, {});
        QCOMPARE(programChangeTable(mixed), std::nullopt);
    }

    void thePanelShowsAndWritesThePedalsMidiSetup()
    {
        PedalRig rig(addMidi);
        Shown shown(rig);
        QVERIFY(shown.card->settings());
        QVERIFY(!shown.card->error());
        QVERIFY(shown.chip(MidiCard::Section::connection)->isVisible());
        QVERIFY(shown.chip(MidiCard::Section::fixed)->isVisible());
        auto *channel = shown.find<QComboBox>(QStringLiteral("midi-channel"));
        QCOMPARE(channel->count(), 16);
        QCOMPARE(channel->currentText(), QStringLiteral("1"));
        QVERIFY(channel->isEnabled());
        auto *clock = shown.find<QLabel>(QStringLiteral("midi-clock"));
        QCOMPARE(clock->text(), QStringLiteral("Not received"));

        // The channel is written as the option's text and the returned tree shown.
        rig.mark();
        channel->setCurrentIndex(4);
        Q_EMIT channel->activated(4);
        for (int i = 0; i < 30 && shown.card->busy(); ++i)
            rig.advance(100);
        QCOMPARE(rig.pedalValue(QStringLiteral("root\\settings\\misc\\midi_a")), QByteArray("\"5\""));
        QCOMPARE(channel->currentText(), QStringLiteral("5"));

        // The clock follows the pedal every second while the Connection section is shown.
        rig.pedal.engine->setValue(QStringLiteral("root\\midi_tempo"), 120.04);
        rig.advance(1000);
        rig.advance(100);
        QTRY_COMPARE(clock->text(), QStringLiteral("120.0 BPM received"));

        // The fixed numbers, lowest first, with what they do.
        shown.chip(MidiCard::Section::fixed)->click();
        QCOMPARE(shown.card->selectedSection(), MidiCard::Section::fixed);
        QStringList rows;
        for (const QString cc : {"_cc2", "_cc3", "_cc1"}) {
            auto *row = shown.find<QWidget>(QStringLiteral("midi-cc-") + cc);
            QVERIFY(row);
            QStringList texts;
            for (const QLabel *label : row->findChildren<QLabel *>())
                texts << label->text();
            rows << texts.join(QLatin1Char(' '));
        }
        QCOMPARE(rows, (QStringList{"CC 7 Master volume", "CC 22 Preset up", "CC 80 Delay on/off"}));

        // Elsewhere the clock is not read.
        rig.mark();
        rig.advance(1000);
        rig.advance(1000);
        QVERIFY(!rig.pedal.engine->commands().join(QLatin1Char('\n')).contains(QLatin1String("midi_tempo")));
    }

    void aPedalWithoutMidiExtrasOffersTheConnectionOnly()
    {
        PedalRig rig([](pedalsim::PedalTree &tree) {
            for (const char *path : {"root\\midi_tempo", "root\\_cc1", "root\\_cc2"})
                tree.removeNode(QString::fromLatin1(path));
        });
        Shown shown(rig);
        QVERIFY(shown.card->settings());
        QVERIFY(shown.chip(MidiCard::Section::connection)->isVisible());
        QVERIFY(!shown.chip(MidiCard::Section::fixed)->isVisible());
        QVERIFY(!shown.find<QLabel>(QStringLiteral("midi-clock"))->isVisible());
    }

    void theChipsWrapWithinANarrowPanel()
    {
        PedalRig rig(addMidi);
        Shown shown(rig, 420);
        QVERIFY(shown.card->settings());
        int rows = 0;
        int lastTop = -1;
        for (MidiCard::Section section : {MidiCard::Section::connection, MidiCard::Section::controllers,
                                          MidiCard::Section::presets, MidiCard::Section::fixed}) {
            QPushButton *chip = shown.chip(section);
            QVERIFY(chip->isVisible());
            QCOMPARE(chip->width(), chip->sizeHint().width());
            const QRect inCard(chip->mapTo(shown.card, QPoint(0, 0)), chip->size());
            QVERIFY2(shown.card->contentsRect().contains(inCard), qPrintable(QString::number(inCard.right())));
            if (inCard.top() != lastTop)
                ++rows;
            lastTop = inCard.top();
        }
        QCOMPARE(rows, 2);
    }

    void theProgramChangeSectionWritesThroughThePanel_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("a free number") << 9;
        QTest::newRow("the highest program") << 127;
    }
    void theProgramChangeSectionWritesThroughThePanel()
    {
        QFETCH(int, number);
        PedalRig rig;
        Shown shown(rig);
        QVERIFY(shown.chip(MidiCard::Section::presets)->isVisible());
        shown.chip(MidiCard::Section::presets)->click();
        auto *third = shown.find<QComboBox>(QStringLiteral("pc-2"));
        QVERIFY(third && third->isVisible());
        QCOMPARE(third->currentText(), QStringLiteral("PC 2"));

        // The write runs as the panel's action: every control waits for it.
        const int entry = third->findData(number);
        QVERIFY(entry >= 0);
        third->setCurrentIndex(entry);
        Q_EMIT third->activated(entry);
        QVERIFY(shown.card->busy());
        QVERIFY(!third->isEnabled());
        for (int i = 0; i < 30 && shown.card->busy(); ++i)
            rig.advance(100);
        QVERIFY(!shown.card->error());
        QVERIFY(third->isEnabled());
        QCOMPARE(rig.pedal.engine->tree().value(QStringLiteral("root\\cpst")).at(2).get<int>(), number);
        QCOMPARE(third->currentText(), QStringLiteral("PC %1").arg(number));
    }

    void aPedalWithoutAProgramChangeTableOffersNoSection()
    {
        PedalRig rig([](pedalsim::PedalTree &tree) { tree.removeNode(QStringLiteral("root\\cpst")); });
        Shown shown(rig);
        QVERIFY(shown.card->settings());
        QVERIFY(!shown.chip(MidiCard::Section::presets)->isVisible());
    }

    void aFailedFirstLoadOffersAnotherTry()
    {
        PedalRig rig;
        rig.service->closed = true;
        Shown shown(rig);
        QCOMPARE(shown.card->error(), std::optional<QString>(QStringLiteral("Connection closed")));
        QVERIFY(shown.find<QLabel>(QStringLiteral("midi-error"))->isVisible());
        QVERIFY(!shown.find<QWidget>(QStringLiteral("midi-loading"))->isVisible());
        auto *refresh = shown.find<QPushButton>(QStringLiteral("midi-refresh"));
        QVERIFY(refresh->isVisible());
        rig.service->closed = false;
        refresh->click();
        for (int i = 0; i < 30 && !shown.card->settings(); ++i)
            rig.advance(100);
        QVERIFY(shown.card->settings());
        QVERIFY(!shown.card->error());
        QVERIFY(!refresh->isVisible());
    }

    void aDialogOrASheetByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("sheet");
        QTest::newRow("759") << 759 << true;
        QTest::newRow("760") << 760 << false;
    }

    void aDialogOrASheetByWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, sheet);
        OpenPanel panel(width);
        ModalLayer *layer = panel.layer;
        QVERIFY(layer);
        QCOMPARE(layer->options().placement, sheet ? ModalPlacement::bottom : ModalPlacement::centre);
        QWidget *content = layer->content();
        if (sheet)
            QCOMPARE(content->height(), 920);
        else
            QCOMPARE(content->maximumSize(), QSize(dialogWidth, dialogHeight));
        layer->dismiss();
        panel.rig.advance(100);
    }

    void onlyTheScrimClosesThePanel_data() { aDialogOrASheetByWidth_data(); }

    void onlyTheScrimClosesThePanel()
    {
        QFETCH(int, width);
        OpenPanel panel(width);
        const QPointer<ModalLayer> &layer = panel.layer;
        QVERIFY(layer);
        // Clicks on the panel's own empty places: its corners and the middle of its edges.
        const QRect inside = layer->rect().adjusted(2, 2, -3, -3);
        for (const QPoint at :
             {inside.topLeft(), inside.topRight(), inside.bottomLeft(), inside.bottomRight(),
              QPoint(inside.center().x(), inside.top()), QPoint(inside.left(), inside.center().y())}) {
            QWidget *under = layer->childAt(at);
            QTest::mouseClick(under ? under : layer.data(), Qt::LeftButton, {}, under ? under->mapFrom(layer, at) : at);
            QVERIFY2(layer && !layer->isClosed(), qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
        }
        // The scrim closes it.
        QTest::mouseClick(&ModalHost::of(&panel.window), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!layer || layer->isClosed());
        panel.rig.advance(100);
    }
};

QTEST_MAIN(TestMidiCard)
#include "tst_midi_card.moc"
