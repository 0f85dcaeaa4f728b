#include "../screen_host.h"
#include "app_state_rigs.h"
#include "grown_pedal.h"
#include "ui/app_scope.h"
#include "ui/play/block_editor_cards.h"
#include "ui/play/block_editor_controls.h"
#include "ui/play/param_menu.h"
#include "ui/play/usb_block_editor.h"
#include "ui/widgets/arc_knob.h"
#include "ui/widgets/list_tile.h"
#include "ui/widgets/param_menu_button.h"
#include "ui/widgets/switch_button.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

using namespace simtest;

namespace {

// The editor of one block of the rig's pedal, under the rig's app state.
struct Shown
{
    Shown(PedalRig &rig, const QString &path) : scope(&rig.state)
    {
        editor = new UsbBlockEditor(rig.service, path, false);
        scope.layout()->addWidget(editor);
        scope.resize(900, 1400);
        scope.show();
        rig.advance(0);
    }

    template<typename T>
    T *find(const QString &name) const
    {
        return editor->findChild<T *>(name);
    }

    AppScope scope;
    UsbBlockEditor *editor;
};

// Selects the block, so that the pedal's poll reads it every time.
void focus(PedalRig &rig, const QString &path)
{
    for (qsizetype i = 0; i < rig.state.blocks().size(); ++i) {
        if (rig.state.blocks().at(i).nodePath == path)
            rig.state.select(i);
    }
    rig.advance(0);
}

// A folder of the amplifier that is switched on and off: a boost with its own level and tone.
void addBoost(pedalsim::PedalTree &tree)
{
    tree.putNode(QStringLiteral("root\\app\\amp\\boost"),
                 Json{{"type", "item"}, {"item_type", "vfolder"}, {"desc", "Boost"}, {"value", nullptr}});
    tree.putNode(QStringLiteral("root\\app\\amp\\boost\\on_off"),
                 Json{{"type", "enum"}, {"desc", "On"}, {"options", {"OFF", "ON"}}, {"value", "OFF"}});
    tree.putNode(QStringLiteral("root\\app\\amp\\boost\\level"),
                 Json{{"type", "float"}, {"desc", "Level"}, {"min", 0.0}, {"max", 10.0}, {"value", 4.0}});
}

// Counts the paint events and layout requests of every widget under a root from the moment it is
// made: a widget is found again by its address.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *root)
    {
        for (QWidget *widget : root->findChildren<QWidget *>())
            widget->installEventFilter(this);
        root->installEventFilter(this);
    }

    QHash<QObject *, int> painted;
    int layoutRequests = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++painted[watched];
        else if (event->type() == QEvent::LayoutRequest)
            ++layoutRequests;
        return false;
    }
};

// Whether `widget` is `changed`, lies inside it, or lies behind it (an ancestor paints the
// background of a changed child's area).
bool coversChange(const QWidget *widget, const QWidget *changed)
{
    return widget == changed || changed->isAncestorOf(widget) || widget->isAncestorOf(changed);
}

} // namespace

class TestUsbBlockEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyBlockOfThePedalOpens()
    {
        PedalRig rig;
        QStringList blocks;
        for (const ZarvoNode &node : rig.service->_tree.nodes()) {
            if (node.path().count(QLatin1Char('\\')) == 2 && json::stringMember(node.meta(), "item_type") == "block")
                blocks << node.path();
        }
        QCOMPARE(blocks.size(), 14);
        for (const QString &path : blocks) {
            Shown shown(rig, path);
            QVERIFY2(!shown.editor->plan().noSettings, qPrintable(path));
            QVERIFY2(!shown.editor->findChildren<QWidget *>().isEmpty(), qPrintable(path));
        }
        Shown amp(rig, QStringLiteral("root\\app\\amp"));
        // The model choice is the editor frame's; the block's switch too.
        QVERIFY(!amp.find<QComboBox>(QStringLiteral("menu-root\\app\\amp\\model")));
        QVERIFY(!amp.find<QComboBox>(QStringLiteral("menu-root\\app\\amp\\on_off")));
        QVERIFY(amp.find<ArcKnob>(QStringLiteral("root\\app\\amp\\gain")));
        QVERIFY(amp.find<BlockReading>(QStringLiteral("reading-root\\app\\amp\\_cpu")));
        Shown eq(rig, QStringLiteral("root\\app\\eq"));
        QVERIFY(eq.find<SectionCard>(QStringLiteral("section-root\\app\\eq\\b2")));
    }

    void aBlockWithoutSettingsSaysSo()
    {
        PedalRig rig([](pedalsim::PedalTree &tree) {
            for (const QString &path : tree.subtree(QStringLiteral("root\\app\\chorus"))) {
                if (path.count(QLatin1Char('\\')) == 3 && !path.endsWith(QLatin1String("on_off")))
                    tree.removeNode(path);
            }
        });
        Shown chorus(rig, QStringLiteral("root\\app\\chorus"));
        QVERIFY(chorus.editor->plan().noSettings);
        QVERIFY(chorus.editor->emptyText()->isVisible());
        QCOMPARE(chorus.editor->emptyText()->text(), QStringLiteral("This block has no settings on the pedal."));
    }

    void turningAKnobWritesThePedalsValue()
    {
        PedalRig rig;
        Shown delay(rig, QStringLiteral("root\\app\\delay"));
        auto *time = delay.find<ArcKnob>(QStringLiteral("root\\app\\delay\\time"));
        QVERIFY(time);
        time->stepBy(10);
        QCOMPARE(time->shownParam().value, 390.0);
        rig.advance(100);
        QCOMPARE(rig.pedalValue(QStringLiteral("root\\app\\delay\\time")), QByteArray("390.0"));

        // A stepped pfloat knob writes the wire value: 2.5 of 0..10 is 0.25.
        Shown drive(rig, QStringLiteral("root\\app\\drive"));
        auto *tone = drive.find<ArcKnob>(QStringLiteral("root\\app\\drive\\tone"));
        tone->stepBy(-3500);
        rig.advance(100);
        QCOMPARE(rig.pedalValue(QStringLiteral("root\\app\\drive\\tone")), QByteArray("0.25"));
    }

    void thePedalsOwnChangeShowsInTheEditor()
    {
        PedalRig rig;
        focus(rig, QStringLiteral("root\\app\\delay"));
        Shown delay(rig, QStringLiteral("root\\app\\delay"));
        auto *time = delay.find<ArcKnob>(QStringLiteral("root\\app\\delay\\time"));
        auto *sync = delay.find<QComboBox>(QStringLiteral("menu-root\\app\\delay\\sync"));
        QCOMPARE(time->shownParam().value, 380.0);
        QCOMPARE(sync->currentText(), QStringLiteral("OFF"));
        rig.pedal.engine->tree().setValue(QStringLiteral("root\\app\\delay\\time"), 500.0);
        rig.pedal.engine->tree().setValue(QStringLiteral("root\\app\\delay\\sync"), "ON");
        for (int i = 0; i < 10 && time->shownParam().value != 500.0; ++i)
            rig.advance(QuintavellorUsbService::pollIntervalMs);
        QCOMPARE(time->shownParam().value, 500.0);
        QCOMPARE(sync->currentText(), QStringLiteral("ON"));
        // The same controls show the new values.
        QCOMPARE(delay.find<ArcKnob>(QStringLiteral("root\\app\\delay\\time")), time);
        QCOMPARE(delay.find<QComboBox>(QStringLiteral("menu-root\\app\\delay\\sync")), sync);
    }

    void aKnobTurnHoldsAgainstThePedalsEcho()
    {
        PedalRig rig;
        focus(rig, QStringLiteral("root\\app\\delay"));
        Shown delay(rig, QStringLiteral("root\\app\\delay"));
        auto *feedback = delay.find<ArcKnob>(QStringLiteral("root\\app\\delay\\feedback"));
        feedback->stepBy(5);
        rig.advance(100);
        QCOMPARE(rig.pedalValue(QStringLiteral("root\\app\\delay\\feedback")), QByteArray("40.0"));
        // An older state comes back from the pedal while the turn is fresh: the knob keeps the
        // user's value for 1.5 s, then shows the pedal's.
        rig.pedal.engine->tree().setValue(QStringLiteral("root\\app\\delay\\feedback"), 35.0);
        rig.advance(QuintavellorUsbService::pollIntervalMs);
        rig.advance(QuintavellorUsbService::pollIntervalMs);
        QCOMPARE(rig.service->_tree.node(QStringLiteral("root\\app\\delay\\feedback"))->value(), Json(35.0));
        QCOMPARE(feedback->shownParam().value, 40.0);
        rig.advance(1000);
        QCOMPARE(feedback->shownParam().value, 35.0);
    }

    void aKnobStepRepaintsOnlyTheKnob()
    {
        PedalRig rig;
        focus(rig, QStringLiteral("root\\app\\amp"));
        Shown amp(rig, QStringLiteral("root\\app\\amp"));
        auto *gain = amp.find<ArcKnob>(QStringLiteral("root\\app\\amp\\gain"));
        QVERIFY(gain);
        QVERIFY(QTest::qWaitForWindowExposed(&amp.scope));
        rig.advance(100);
        QCoreApplication::processEvents();

        PaintCounter counter(&amp.scope);
        for (int step = 0; step < 5; ++step) {
            gain->stepBy(1);
            QCoreApplication::processEvents();
            rig.advance(100);
            QCoreApplication::processEvents();
        }
        QVERIFY(counter.painted.value(gain) > 0);
        QStringList needless;
        for (auto it = counter.painted.cbegin(); it != counter.painted.cend(); ++it) {
            auto *widget = static_cast<QWidget *>(it.key());
            if (!coversChange(widget, gain))
                needless << QStringLiteral("%1 %2 (%3)")
                                .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName())
                                .arg(it.value());
        }
        QVERIFY2(needless.isEmpty(), qPrintable(needless.join(QStringLiteral(", "))));
        QCOMPARE(counter.layoutRequests, 0);
    }

    // A pedal that confirms writes slowly: a knob turned twice keeps the user's latest value
    // until the pedal has confirmed it, however long that takes, and never shows an older one.
    void aKnobTurnedTwiceOnASlowLinkNeverGoesBack()
    {
        const QString gainPath = QStringLiteral("root\\app\\amp\\gain");
        PedalRig rig;
        rig.pedal.engine->addFault(pedalsim::Fault::parse(QStringLiteral("delay,prefix=write,ms=300")));
        Shown amp(rig, QStringLiteral("root\\app\\amp"));
        auto *gain = amp.find<ArcKnob>(gainPath);
        gain->stepBy(100);
        rig.clock.advance(QuintavellorUsbService::writeDelayMs);
        QVERIFY(LiveSession::waitFor([&] { return rig.writes().size() == 1; }));
        gain->stepBy(100);
        QCOMPARE(gain->shownParam().value, 5.7);
        // Past the editor's hold, the first write still on the link.
        rig.clock.advance(2 * block_editor::BlockEditorModel::holdMs);
        LiveSession::settle();
        QCOMPARE(gain->shownParam().value, 5.7);
        QVERIFY(LiveSession::waitFor([&] { return sessionIdle(*rig.service); }));
        LiveSession::settle();
        QCOMPARE(rig.writes(), (QStringList{gainPath + "=0.56", gainPath + "=0.57"}));
        QCOMPARE(gain->shownParam().value, 5.7);
        QCOMPARE(rig.pedalValue(gainPath), QByteArray("0.57"));
    }

    void menusWriteTheChosenText()
    {
        PedalRig rig;
        Shown delay(rig, QStringLiteral("root\\app\\delay"));
        auto *sync = delay.find<QComboBox>(QStringLiteral("menu-root\\app\\delay\\sync"));
        // The model choice is shown by the editor frame.
        QVERIFY(!delay.find<QComboBox>(QStringLiteral("menu-root\\app\\delay\\mode")));
        rig.mark();
        sync->activated(sync->findText(QStringLiteral("OFF")));
        rig.advance(100);
        QVERIFY(rig.writes().isEmpty());
        sync->activated(sync->findText(QStringLiteral("ON")));
        rig.advance(100);
        QCOMPARE(rig.pedalValue(QStringLiteral("root\\app\\delay\\sync")), QByteArray("\"ON\""));

        // A stepped pfloat's menu writes the label's position.
        Shown drive(rig, QStringLiteral("root\\app\\drive"));
        auto *bright = drive.find<QComboBox>(QStringLiteral("menu-root\\app\\drive\\bright"));
        QCOMPARE(bright->currentText(), QStringLiteral("Off"));
        bright->activated(bright->findText(QStringLiteral("On")));
        rig.advance(100);
        QCOMPARE(rig.pedalValue(QStringLiteral("root\\app\\drive\\bright")), QByteArray("1.0"));
    }

    void listMenusOfferTheListWithAnEmptyEntryThatCannotBeChosen()
    {
        PedalRig rig;
        Shown amp(rig, QStringLiteral("root\\app\\amp"));
        auto *pmodel = amp.find<QComboBox>(QStringLiteral("menu-root\\app\\amp\\pmodel"));
        QVERIFY(pmodel);
        QCOMPARE(pmodel->currentText(), QStringLiteral("—"));
        QCOMPARE(pmodel->itemText(0), QStringLiteral("—"));
        QCOMPARE(pmodel->count(), 3);
        QCOMPARE(pmodel->itemText(1), QStringLiteral("Marrow Param"));
        rig.mark();
        pmodel->activated(0);
        rig.advance(100);
        QVERIFY(rig.writes().isEmpty());
    }

    void parameterMenuButtonsFollowTheKnobSize()
    {
        PedalRig rig([](pedalsim::PedalTree &tree) {
            const QString decay = QStringLiteral("root\\app\\reverb\\decay");
            Json meta = *tree.meta(decay);
            meta.erase("def");
            tree.putNode(decay, meta);
        });
        Shown amp(rig, QStringLiteral("root\\app\\amp"));
        // "link" true: a button with a separator beside a 72 px knob.
        auto *gain = amp.find<ParamMenuButton>(QStringLiteral("param-menu-root\\app\\amp\\gain"));
        QVERIFY(gain && gain->isVisible());
        QVERIFY(gain->sizeHint().width() > gain->button()->sizeHint().width());
        // Beside a 52 px knob: a smaller button without separator.
        const ParamMenuButton small(rig.service, QStringLiteral("root\\app\\amp\\gain"), std::nullopt, {}, false, true);
        QVERIFY(small.node());
        QCOMPARE(small.sizeHint().width(), small.button()->sizeHint().width());
        QVERIFY(small.button()->sizeHint().width() < gain->button()->sizeHint().width());
        // A default: a button too. No default and no link: none.
        QVERIFY(amp.find<ParamMenuButton>(QStringLiteral("param-menu-root\\app\\amp\\bass")));
        Shown reverb(rig, QStringLiteral("root\\app\\reverb"));
        QVERIFY(!reverb.find<ParamMenuButton>(QStringLiteral("param-menu-root\\app\\reverb\\decay")));
    }

    void theParameterMenuSetsTheDefaultValue()
    {
        PedalRig rig;
        Shown amp(rig, QStringLiteral("root\\app\\amp"));
        auto *bass = amp.find<ArcKnob>(QStringLiteral("root\\app\\amp\\bass"));
        bass->stepBy(20);
        rig.advance(100);
        QCOMPARE(rig.pedalValue(QStringLiteral("root\\app\\amp\\bass")), QByteArray("0.502"));
        auto *more = amp.find<ParamMenuButton>(QStringLiteral("param-menu-root\\app\\amp\\bass"));
        QCOMPARE(defaultValueText(*more->node()), QStringLiteral("5.000"));
        more->button()->click();
        ListTile *setDefault = nullptr;
        QTRY_VERIFY((setDefault = amp.scope.findChild<ListTile *>(QStringLiteral("param-menu-default"))));
        setDefault->click();
        rig.advance(100);
        QCOMPARE(rig.pedalValue(QStringLiteral("root\\app\\amp\\bass")), QByteArray("0.5"));
    }

    void defaultValueTexts_data()
    {
        QTest::addColumn<Json>("meta");
        QTest::addColumn<QString>("text");
        QTest::newRow("unit") << Json{{"type", "float"}, {"min", 0},     {"max", 10},
                                      {"def", 2.5},      {"unit", "dB"}, {"dec", 1}}
                              << QStringLiteral("2.5 dB");
        QTest::newRow("no unit") << Json{{"type", "float"}, {"min", 0}, {"max", 10}, {"def", 3}, {"dec", 0}}
                                 << QStringLiteral("3");
        QTest::newRow("switch") << Json{{"type", "pfloat"},
                                        {"min", 0},
                                        {"max", 1},
                                        {"def", 1},
                                        {"style", "vname: Mode; vmin: 0; vmax: 1; vtype: [\"Off\",\"On\"]"}}
                                << QStringLiteral("On");
        QTest::newRow("text") << Json{{"type", "enum"}, {"options", {"A", "B"}}, {"def", "B"}} << QStringLiteral("B");
        QTest::newRow("none") << Json{{"type", "float"}, {"min", 0}, {"max", 1}} << QString();
    }

    void defaultValueTexts()
    {
        QFETCH(Json, meta);
        QFETCH(QString, text);
        QCOMPARE(defaultValueText(ZarvoNode(QStringLiteral("root\\app\\x\\y"), meta)), text);
    }

    void aSwitchCardSwitchesItsFolder()
    {
        PedalRig rig(addBoost);
        Shown amp(rig, QStringLiteral("root\\app\\amp"));
        auto *card = amp.find<SwitchCard>(QStringLiteral("part-root\\app\\amp\\boost"));
        QVERIFY(card);
        QVERIFY(!card->isExpanded());
        QVERIFY(!card->expandButton()->isEnabled());
        QVERIFY(!card->switchButton()->isChecked());
        card->switchButton()->click();
        rig.advance(100);
        QCOMPARE(rig.pedalValue(QStringLiteral("root\\app\\amp\\boost\\on_off")), QByteArray("\"ON\""));
        QVERIFY(card->switchButton()->isChecked());
        QVERIFY(card->isExpanded());
        // Inside a switch card the knobs are the small ones.
        QCOMPARE(amp.find<ArcKnob>(QStringLiteral("root\\app\\amp\\boost\\level"))->width(),
                 amp.find<ArcKnob>(QStringLiteral("root\\app\\amp\\gain"))->width() - 20);

        // Folded by the user, it stays folded when switched off and on again.
        card->expandButton()->click();
        QVERIFY(!card->isExpanded());
        card->switchButton()->click();
        rig.advance(100);
        card->switchButton()->click();
        rig.advance(100);
        QVERIFY(card->switchButton()->isChecked());
        QVERIFY(!card->isExpanded());
    }

    void theEditorFitsItsWidth_data()
    {
        QTest::addColumn<QString>("block");
        QTest::addColumn<int>("width");
        for (const char *block : {"eq", "amp", "delay2", "drive"}) {
            for (const int width : {360, 420, 600})
                QTest::addRow("%s at %d", block, width) << QString::fromLatin1(block) << width;
        }
    }

    void theEditorFitsItsWidth()
    {
        QFETCH(QString, block);
        QFETCH(int, width);
        PedalRig rig(growModules);
        ScreenHost host(rig.state, {width, 900});
        auto *editor = host.show(new UsbBlockEditor(rig.service, QStringLiteral("root\\app\\") + block));
        rig.advance(0);
        ScreenHost::settle();
        QVERIFY(editor->width() <= width);
        auto *area = editor->findChild<QScrollArea *>();
        QWidget *content = area->widget();
        const int room = area->viewport()->width();
        QVERIFY2(content->width() <= room, qPrintable(QStringLiteral("%1 > %2").arg(content->width()).arg(room)));
        int controls = 0;
        for (const QWidget *control : content->findChildren<QWidget *>()) {
            if (!control->isVisibleTo(content))
                continue;
            const int left = control->mapTo(content, QPoint(0, 0)).x();
            QVERIFY2(left >= 0 && left + control->width() <= room,
                     qPrintable(QStringLiteral("%1 %2 spans %3 to %4 of %5")
                                    .arg(QString::fromLatin1(control->metaObject()->className()), control->objectName())
                                    .arg(left)
                                    .arg(left + control->width())
                                    .arg(room)));
            controls += qobject_cast<const ArcKnob *>(control) || qobject_cast<const QComboBox *>(control) ? 1 : 0;
        }
        QVERIFY(controls > 0);
    }

    void numberFieldsTakeNumbersWithinTheRange_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("submitted"); // NaN: nothing
        QTest::newRow("comma") << "1,5" << 1.5;
        QTest::newRow("with unit") << "-3.5 dB" << -3.5;
        QTest::newRow("no digits") << "loud" << qQNaN();
        QTest::newRow("outside") << "13" << qQNaN();
    }

    void numberFieldsTakeNumbersWithinTheRange()
    {
        QFETCH(QString, typed);
        QFETCH(double, submitted);
        const Param band{.name = "100", .value = 0, .min = -12, .max = 12, .unit = "dB", .decimals = 1};
        QList<double> got;
        NumberField field(QStringLiteral("100"), band, [&](double value) { got << value; });
        QCOMPARE(field.field()->text(), QStringLiteral("0.0"));
        field.field()->setText(typed);
        QTest::keyClick(field.field(), Qt::Key_Return);
        if (qIsNaN(submitted)) {
            QVERIFY(got.isEmpty());
            QVERIFY(field.isWrong());
            QCOMPARE(field.field()->property("error").toBool(), true);
        } else {
            QCOMPARE(got, QList<double>{submitted});
            QVERIFY(!field.isWrong());
        }
    }
};

QTEST_MAIN(TestUsbBlockEditor)
#include "tst_usb_block_editor.moc"
