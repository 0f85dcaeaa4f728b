#include "../screen_host.h"
#include "app_state_rigs.h"
#include "l10n/l10n.h"
#include "ui/presets/preset_list.h"
#include "ui/presets/presets_page.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/slot_codes.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace simtest;
using namespace presets_page;

namespace {

// The presets page under the rig's app state, in a themed window of the given size.
struct Shown : ScreenHost
{
    Shown(AppState &state, int width, int height = 800) : ScreenHost(state, {width, height})
    {
        page = show(new PresetsPage([this] { ++openedPlay; }));
    }

    QLineEdit *name() const { return find<QLineEdit>(QStringLiteral("preset-detail-name")); }
    PresetDetail *detail() const { return find<PresetDetail>(QStringLiteral("preset-detail")); }

    PresetsPage *page;
    int openedPlay = 0;
};

} // namespace

class TestPresetsPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theListHeightInNarrowWindows_data()
    {
        QTest::addColumn<int>("available"); // -1: unbounded
        QTest::addColumn<int>("height");
        QTest::newRow("tall") << 1000 << 850;
        QTest::newRow("just above 380") << 381 << 323;
        QTest::newRow("low") << 300 << 380;
        QTest::newRow("unbounded") << -1 << 380;
    }
    void theListHeightInNarrowWindows()
    {
        QFETCH(int, available);
        QFETCH(int, height);
        QCOMPARE(narrowListHeight(available < 0 ? std::nullopt : std::optional(available)), height);
    }

    void demoNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem");
        QTest::newRow("plain") << "Lead 2"
                               << "";
        QTest::newRow("with spaces around") << "  Lead  "
                                            << "";
        QTest::newRow("blank") << "   "
                               << "Give the preset a name";
        QTest::newRow("an exclamation mark") << "Lead!"
                                             << "Remove special characters, they can break the connection";
    }
    void demoNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        QCOMPARE(demoNameProblem(name).value_or(QString()), problem);
    }

    void layoutsByWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("level");
        QTest::newRow("900: side by side") << 900 << 0 << true;
        QTest::newRow("899: the compact card") << 899 << 1 << true;
        QTest::newRow("480: with levels") << 480 << 1 << true;
        QTest::newRow("479: without levels") << 479 << 2 << false;
    }
    void layoutsByWidth()
    {
        QFETCH(int, width);
        QFETCH(int, kind);
        QFETCH(bool, level);
        DemoRig rig;
        Shown shown(rig.state, width);
        QCOMPARE(shown.page->layoutKind(), kind);
        QCOMPARE(shown.detail() != nullptr, kind == 0);
        QCOMPARE(shown.find(QStringLiteral("presets-now-playing")) != nullptr, kind != 0);
        const auto *list = shown.find<PresetList>(QString());
        QVERIFY(list && !list->rows().isEmpty());
        QCOMPARE(list->rows().first()->content().showLevel, level);
    }

    void theDetailCaptionNamesTheSlotInTheChosenLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("word");
        QTest::newRow("en") << "en"
                            << "SLOT";
        QTest::newRow("fr") << "fr"
                            << "EMPLACEMENT";
        QTest::newRow("de") << "de"
                            << "SPEICHERPLATZ";
    }
    void theDetailCaptionNamesTheSlotInTheChosenLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, word);
        Language::set(language);
        DemoRig rig;
        Shown shown(rig.state, 900);
        const DeviceInfo info = rig.state.session->service->info();
        const QString caption = shown.find<QLabel>(QStringLiteral("preset-detail-slot"))->text();
        Language::set(QStringLiteral("en"));
        QCOMPARE(caption, word + QLatin1Char(' ') + slotCodeOf(rig.state.current(), &info).toUpper());
    }

    void theCompactCardOpensTheDetail()
    {
        DemoRig rig;
        Shown shown(rig.state, 600);
        const Preset preset = *rig.state.preset();
        auto *line = shown.find<QLabel>(QStringLiteral("presets-now-playing-line"));
        QCOMPARE(line->text(), QString::number(preset.bpm) + " BPM · " + formatDb(preset.level));
        shown.find<QPushButton>(QStringLiteral("presets-now-playing-edit"))->click();
        QTRY_VERIFY(shown.detail() && shown.detail()->isVisible());
        shown.find<QPushButton>(QStringLiteral("preset-detail-edit"))->click();
        QCOMPARE(shown.openedPlay, 1);
        QTRY_VERIFY(!shown.detail());
    }

    void movesStopAtTheEnds()
    {
        DemoRig rig;
        rig.state.setCurrent(0);
        Shown shown(rig.state, 1200);
        auto *up = shown.find<QPushButton>(QStringLiteral("preset-detail-up"));
        auto *down = shown.find<QPushButton>(QStringLiteral("preset-detail-down"));
        QVERIFY(!up->isEnabled() && down->isEnabled());
        rig.state.setCurrent(rig.state.presets().size() - 1);
        rig.state.notifyListeners();
        // Another preset record: a fresh detail.
        QTRY_VERIFY(shown.find<QPushButton>(QStringLiteral("preset-detail-up")) != up);
        QTRY_VERIFY(shown.find<QPushButton>(QStringLiteral("preset-detail-up")));
        QVERIFY(shown.find<QPushButton>(QStringLiteral("preset-detail-up"))->isEnabled());
        QVERIFY(!shown.find<QPushButton>(QStringLiteral("preset-detail-down"))->isEnabled());
    }

    void demoNamesAreCheckedAsTyped()
    {
        DemoRig rig;
        Shown shown(rig.state, 1200);
        const QString before = rig.state.preset()->name;
        shown.name()->setText(QStringLiteral("Lead!"));
        QCOMPARE(shown.detail()->errorText(),
                 QStringLiteral("Remove special characters, they can break the connection"));
        QCOMPARE(rig.state.preset()->name, before);
        shown.name()->setText(QStringLiteral(" Lead "));
        QCOMPARE(shown.detail()->errorText(), QString());
        QCOMPARE(rig.state.preset()->name, QStringLiteral(" Lead "));
    }

    void aColourOutsideTheSwatchesGetsItsOwn()
    {
        DemoRig rig;
        rig.state.updatePreset([](Preset &preset) { preset.color = 0xFF123456; });
        Shown shown(rig.state, 1200);
        QVERIFY(shown.find(QStringLiteral("preset-detail-swatch-own")));
        qobject_cast<QAbstractButton *>(shown.find(QStringLiteral("preset-detail-swatch-2")))->click();
        QCOMPARE(rig.state.preset()->color, Argb(0xFFE24B4A));
        QTRY_VERIFY(!shown.find(QStringLiteral("preset-detail-swatch-own")));
    }

    void theChainSummaryCountsTheBlocksThatAreOn()
    {
        DemoRig rig;
        Shown shown(rig.state, 1200);
        const QList<Block> &blocks = rig.session->blocks;
        const qsizetype on = std::count_if(blocks.begin(), blocks.end(), [](const Block &block) { return block.on; });
        QCOMPARE(shown.find<QLabel>(QStringLiteral("preset-detail-chain-count"))->text(),
                 QStringLiteral("%1 of %2 on").arg(on).arg(blocks.size()));
        QVERIFY(shown.find(QStringLiteral("preset-detail-chain-%1").arg(on - 1)));
        QVERIFY(!shown.find(QStringLiteral("preset-detail-chain-%1").arg(on)));
        for (Block &block : rig.session->blocks)
            block.on = false;
        rig.state.notifyListeners();
        QTRY_COMPARE(shown.find<QLabel>(QStringLiteral("preset-detail-chain-count"))->text(),
                     QStringLiteral("0 of %1 on").arg(blocks.size()));
        QVERIFY(!shown.find(QStringLiteral("preset-detail-chain-0")));
    }

    void chainBlockNamesFitTheirColumn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cut");
        QTest::newRow("one short word") << "Amp" << false;
        QTest::newRow("two words on two lines") << "Noise Gate" << false;
        QTest::newRow("more than two lines hold") << "Stereo Chorus Ensemble Deluxe" << true;
    }
    void chainBlockNamesFitTheirColumn()
    {
        QFETCH(QString, name);
        QFETCH(bool, cut);
        DemoRig rig;
        rig.session->blocks.first().on = true;
        rig.session->blocks.first().name = name;
        Shown shown(rig.state, 1200);
        auto *label = shown.find<FitLabel>(QStringLiteral("preset-detail-chain-0-name"));
        QVERIFY(label);
        QTRY_VERIFY(label->isVisible());
        QCOMPARE(label->text(), name);
        QCOMPARE(label->width(), 64);
        // The line gives the name the height of the lines it takes.
        QVERIFY(label->height() >= label->heightForWidth(64));
        QCOMPARE(label->toolTip(), cut ? name : QString());
    }

    void theActionsStayInsideTheDetail_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("1280: beside the list") << 1280;
        QTest::newRow("899: a page of its own") << 899;
        QTest::newRow("420: a page of its own") << 420;
    }
    void theActionsStayInsideTheDetail()
    {
        QFETCH(int, width);
        PedalRig rig;
        Shown shown(rig.state, width);
        if (width < wideWidth)
            shown.find<QPushButton>(QStringLiteral("presets-now-playing-edit"))->click();
        QTRY_VERIFY(shown.detail() && shown.detail()->isVisible());
        PresetDetail *detail = shown.detail();
        QVERIFY(detail->width() <= detail->parentWidget()->width());
        const QRect inside = detail->rect().marginsRemoved(QMargins(16, 0, 16, 0));
        for (const char *key : {"preset-file-save", "preset-file-load", "preset-detail-edit", "preset-detail-export"}) {
            auto *button = shown.find<QPushButton>(QLatin1String(key));
            QVERIFY2(button, key);
            QTRY_VERIFY2(button->isVisible(), key);
            QTRY_VERIFY2(inside.contains(QRect(button->mapTo(detail, QPoint()), button->size())), key);
        }
    }

    void theListsCaptionsStandOverTheirColumns_data()
    {
        QTest::addColumn<bool>("pedal");
        QTest::addColumn<int>("width");
        for (const bool pedal : {false, true})
            for (const int width : {1280, 899, 420})
                QTest::addRow("%s at %d", pedal ? "real pedal" : "demo", width) << pedal << width;
    }
    void theListsCaptionsStandOverTheirColumns()
    {
        QFETCH(bool, pedal);
        QFETCH(int, width);
        std::unique_ptr<DemoRig> demo = pedal ? nullptr : std::make_unique<DemoRig>();
        std::unique_ptr<PedalRig> real = pedal ? std::make_unique<PedalRig>() : nullptr;
        Shown shown(pedal ? real->state : demo->state, width);
        const auto *list = shown.find<PresetList>(QString());
        QTRY_VERIFY(list && !list->rows().isEmpty());
        const PresetRow *row = list->rows().first();
        const auto rightEdge = [](const QWidget *widget) {
            return widget->mapToGlobal(QPoint(widget->width(), 0)).x();
        };
        const auto labelIn = [](const QWidget *parent, const QString &text) -> QLabel * {
            for (QLabel *label : parent->findChildren<QLabel *>())
                if (label->text() == text && label->isVisible())
                    return label;
            return nullptr;
        };
        const auto *captions = shown.find(QStringLiteral("preset-list-captions"));
        QVERIFY(captions);
        // The rows overflow: their scroll bar takes its width from them.
        QTRY_VERIFY(list->findChild<QScrollArea *>()->verticalScrollBar()->isVisible());
        QTRY_COMPARE(rightEdge(labelIn(captions, QStringLiteral("BPM"))),
                     rightEdge(labelIn(row, row->content().tempo)));
        if (row->content().showLevel)
            QCOMPARE(rightEdge(labelIn(captions, QStringLiteral("LEVEL"))),
                     rightEdge(labelIn(row, row->content().level)));
    }

    void aUsedSlotIsDeletedAfterAsking()
    {
        PedalRig rig;
        Shown shown(rig.state, 1200);
        QVERIFY(!shown.find(QStringLiteral("preset-delete-3"))->isVisible());
        auto *remove = shown.find<QPushButton>(QStringLiteral("preset-delete-4"));
        QTRY_VERIFY(remove->isVisible());
        remove->click();
        QPushButton *confirm = nullptr;
        QTRY_VERIFY((confirm = shown.find<QPushButton>(QStringLiteral("delete-file-dialog-delete"))));
        confirm->click();
        for (int i = 0; i < 100 && !rig.service->presetSlots().at(4).isEmpty(); ++i)
            rig.advance(50);
        QCOMPARE(rig.service->presetSlots().at(4), QString());
        QTRY_COMPARE(MessageHost::of(shown.page).currentText(), QStringLiteral("Deleted “Ambient Wash”."));
    }

    void theRealPedalRenamesOnThePedal()
    {
        PedalRig rig;
        Shown shown(rig.state, 1200);
        QLineEdit *name = shown.name();
        QCOMPARE(name->maxLength(), 31);
        auto *rename = shown.find<QPushButton>(QStringLiteral("preset-detail-rename"));
        QVERIFY(!rename->isEnabled());
        name->setText(QStringLiteral("   "));
        QCOMPARE(shown.detail()->errorText(), QStringLiteral("Type a name."));
        QVERIFY(!rename->isEnabled());
        name->setText(QStringLiteral("Crunch"));
        QVERIFY(rename->isEnabled());
        QTest::keyClick(name, Qt::Key_Return);
        for (int i = 0; i < 100 && shown.detail() && shown.detail()->errorText().isEmpty()
                        && MessageHost::of(shown.page).currentText().isEmpty();
             ++i)
            rig.advance(50);
        // Another slot bears the name: the pedal service refuses it, shown under the field.
        QCOMPARE(shown.detail()->errorText(), QStringLiteral("A preset with this name already exists."));
        shown.name()->setText(QStringLiteral("Bright Sparkle"));
        shown.find<QPushButton>(QStringLiteral("preset-detail-rename"))->click();
        for (int i = 0; i < 100 && MessageHost::of(shown.page).currentText().isEmpty(); ++i)
            rig.advance(50);
        QCOMPARE(MessageHost::of(shown.page).currentText(), QStringLiteral("Preset renamed “Bright Sparkle”"));
        QCOMPARE(rig.pedal.engine->tree().listSlots(QStringLiteral("root\\presets")).at(0).name,
                 QStringLiteral("Bright Sparkle"));
    }

    void theLedSectionFollowsThePedalsNode_data()
    {
        QTest::addColumn<bool>("node");
        QTest::newRow("with the colour node") << true;
        QTest::newRow("without it") << false;
    }
    void theLedSectionFollowsThePedalsNode()
    {
        QFETCH(bool, node);
        PedalRig rig([node](pedalsim::PedalTree &tree) {
            if (!node)
                tree.removeNode(QStringLiteral("root\\app\\output\\pst\\color"));
        });
        Shown shown(rig.state, 1200);
        rig.advance(100);
        QCOMPARE(shown.find(QStringLiteral("preset-detail-swatches"))->isVisibleTo(shown.page), node);
    }

    void exportingUnsavedEditsAsksFirst()
    {
        PedalRig rig;
        Shown shown(rig.state, 1200);
        rig.service->setNode(QStringLiteral("root\\app\\drive\\gain"), 0.9);
        rig.advance(200);
        QVERIFY(rig.state.dirty());
        rig.mark();
        shown.find<QPushButton>(QStringLiteral("preset-detail-export"))->click();
        QPushButton *cancel = nullptr;
        QTRY_VERIFY((cancel = shown.find<QPushButton>(QStringLiteral("confirm-dialog-cancel"))));
        cancel->click();
        rig.advance(200);
        QVERIFY(rig.pedal.engine->commands().filter(QStringLiteral("dread")).isEmpty());
    }
};

QTEST_MAIN(TestPresetsPage)
#include "tst_presets_page.moc"
