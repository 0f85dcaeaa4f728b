#include "../screen_host.h"
#include "app_state_rigs.h"
#include "ui/play/stage_page.h"

#include <QPushButton>
#include <QSlider>
#include <QTest>

using namespace simtest;

namespace {

// The stage page of `state` in a window of `size`.
struct Stage
{
    explicit Stage(AppState &state, QSize size = {1000, 800}) : host(state, size)
    {
        page = host.show(new StagePage([this] { ++editors; }, [this] { ++palettes; }));
        ScreenHost::settle();
    }

    QAbstractButton *button(const QString &key) const { return host.find<QAbstractButton>(key); }
    bool shown(const QString &key) const { return host.find(key) && host.find(key)->isVisibleTo(host.window.get()); }
    QList<QAbstractButton *> tiles(const QString &prefix) const
    {
        QList<QAbstractButton *> found;
        for (QAbstractButton *button : host.window->findChildren<QAbstractButton *>())
            if (button->objectName().startsWith(prefix))
                found.append(button);
        std::sort(found.begin(), found.end(),
                  [](QAbstractButton *a, QAbstractButton *b) { return a->objectName() < b->objectName(); });
        return found;
    }

    ScreenHost host;
    StagePage *page;
    int editors = 0;
    int palettes = 0;
};

} // namespace

class TestStagePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void slotsShown_data()
    {
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("standard");
        QTest::addColumn<QList<qint64>>("shown");
        QTest::newRow("bank cut at the end") << 6LL << 7LL << false << QList<qint64>{6};
        QTest::newRow("middle of a bank") << 4LL << 7LL << false << QList<qint64>{3, 4, 5};
        QTest::newRow("first bank") << 0LL << 7LL << false << QList<qint64>{0, 1, 2};
        QTest::newRow("standard: the one slot") << 4LL << 7LL << true << QList<qint64>{4};
        QTest::newRow("no presets") << 0LL << 0LL << false << QList<qint64>{};
    }

    void slotsShown()
    {
        QFETCH(qint64, current);
        QFETCH(qint64, count);
        QFETCH(bool, standard);
        QFETCH(QList<qint64>, shown);
        QCOMPARE(stage::slotsShown(current, count, standard), shown);
    }

    void tileWidths_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("slot");
        QTest::addColumn<double>("block");
        QTest::newRow("379") << 379 << 379.0 << 379.0;
        QTest::newRow("380") << 380 << 380.0 << 180.0;
        QTest::newRow("599") << 599 << 599.0 << 180.0;
        QTest::newRow("600") << 600 << 192.0 << 180.0;
    }

    void tileWidths()
    {
        QFETCH(int, width);
        QFETCH(double, slot);
        QFETCH(double, block);
        QCOMPARE(stage::slotTileWidth(width, false), slot);
        QCOMPARE(stage::slotTileWidth(width, true), double(width));
        QCOMPARE(stage::blockTileWidth(width), block);
        DemoRig rig;
        // Tall enough for the whole list: no scroll bar takes from the width.
        Stage screen(rig.state, {width, 2400});
        QWidget *list = screen.host.find(QStringLiteral("stage-slots"));
        QVERIFY(list);
        QCOMPARE(list->width(), width);
        QCOMPARE(screen.tiles(QStringLiteral("stage-slot-")).first()->width(), int(slot));
        QCOMPARE(screen.tiles(QStringLiteral("stage-block-")).first()->width(), int(block));
        QCOMPARE(screen.tiles(QStringLiteral("stage-slot-")).first()->height(), 120);
    }

    void theVolumeRowOnNarrowWindows_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("shown");
        QTest::newRow("519") << 519 << true;
        QTest::newRow("520") << 520 << false;
    }

    void theVolumeRowOnNarrowWindows()
    {
        QFETCH(int, width);
        QFETCH(bool, shown);
        DemoRig rig;
        Stage screen(rig.state, {width, 800});
        QCOMPARE(screen.shown(QStringLiteral("stage-volume-row")), shown);
        auto *slider = screen.host.find<QSlider>(QStringLiteral("stage-master-volume"));
        QCOMPARE(slider->value(), int(rig.state.settings().masterVolume));
        slider->setValue(42);
        QCOMPARE(rig.state.settings().masterVolume, 42);
        QCOMPARE(slider->accessibleDescription(), QStringLiteral("42%"));
    }

    void slotsAndBlocksOnTheDemo()
    {
        DemoRig rig;
        Stage screen(rig.state);
        QVERIFY(!screen.shown(QStringLiteral("standard-next-preset")));
        const qint64 current = rig.state.current();
        const QList<QAbstractButton *> shownSlots = screen.tiles(QStringLiteral("stage-slot-"));
        QCOMPARE(shownSlots.size(), 3);
        QCOMPARE(shownSlots.at(0)->objectName(), QStringLiteral("stage-slot-%1").arg(current / 3 * 3));
        // Another slot of the bank loads its preset.
        QAbstractButton *other =
            screen.button(QStringLiteral("stage-slot-%1").arg(current / 3 * 3 + (current % 3 == 0)));
        QTest::mouseClick(other, Qt::LeftButton);
        for (int i = 0; i < 10; ++i)
            rig.advance(200);
        QCOMPARE(rig.state.current(), current / 3 * 3 + (current % 3 == 0));
        // A block tile switches its block and reports it as toggled.
        QAbstractButton *first = screen.button(QStringLiteral("stage-block-1"));
        const bool on = rig.state.blocks().at(1).on;
        QCOMPARE(first->isChecked(), on);
        QTest::mouseClick(first, Qt::LeftButton);
        QCOMPARE(rig.state.blocks().at(1).on, !on);
        ScreenHost::settle();
        QCOMPARE(screen.button(QStringLiteral("stage-block-1"))->isChecked(), !on);
        // Editor and Commands run the shell's actions.
        QTest::mouseClick(screen.button(QStringLiteral("stage-editor")), Qt::LeftButton);
        QTest::mouseClick(screen.button(QStringLiteral("stage-commands-button")), Qt::LeftButton);
        QCOMPARE(screen.editors, 1);
        QCOMPARE(screen.palettes, 1);
    }

    void undoAndRedoSitBetweenEditorAndCommands()
    {
        DemoRig rig;
        Stage screen(rig.state);
        const QList<QAbstractButton *> row = {
            screen.button(QStringLiteral("stage-editor")), screen.button(QStringLiteral("history-undo")),
            screen.button(QStringLiteral("history-redo")), screen.button(QStringLiteral("stage-commands-button"))};
        for (qsizetype i = 1; i < row.size(); ++i)
            QVERIFY(row.at(i - 1)->mapTo(screen.host.window.get(), QPoint()).x()
                    < row.at(i)->mapTo(screen.host.window.get(), QPoint()).x());
        // A block switched from its tile is undone from the stage.
        const bool on = rig.state.blocks().at(1).on;
        QTest::mouseClick(screen.button(QStringLiteral("stage-block-1")), Qt::LeftButton);
        ScreenHost::settle();
        QVERIFY(row.at(1)->isEnabled());
        QTest::mouseClick(row.at(1), Qt::LeftButton);
        for (int i = 0; i < 10; ++i)
            rig.advance(200);
        QCOMPARE(rig.state.blocks().at(1).on, on);
    }

    void theTunerTakesThePage()
    {
        DemoRig rig;
        Stage screen(rig.state);
        QTest::mouseClick(screen.button(QStringLiteral("stage-tuner")), Qt::LeftButton);
        QVERIFY(rig.state.tunerOn);
        ScreenHost::settle();
        QVERIFY(screen.shown(QStringLiteral("tuner")));
        QVERIFY(!screen.shown(QStringLiteral("stage-preset-name")));
        QVERIFY(!screen.shown(QStringLiteral("stage-slots")));
        QVERIFY(!screen.shown(QStringLiteral("stage-blocks")));
    }

    void tapTempoOnTheDemo()
    {
        DemoRig rig;
        Stage screen(rig.state);
        QAbstractButton *tap = screen.button(QStringLiteral("stage-tap"));
        for (int i = 0; i < 4; ++i) {
            QTest::mouseClick(tap, Qt::LeftButton);
            rig.clock.advance(1000);
        }
        ScreenHost::settle();
        QCOMPARE(tap->text(), QStringLiteral("Tap tempo · 60 BPM"));
    }

    void nothingChangesWhileEditingIsNotAllowed()
    {
        DemoRig rig;
        Stage screen(rig.state);
        rig.session->movingPresets = true;
        rig.state.notifyListeners();
        ScreenHost::settle();
        QVERIFY(!rig.state.canEdit());
        QVERIFY(screen.button(QStringLiteral("stage-editor"))->isEnabled());
        QVERIFY(screen.button(QStringLiteral("stage-commands-button"))->isEnabled());
        QVERIFY(!screen.button(QStringLiteral("stage-tuner"))->isEnabled());
        QVERIFY(!screen.button(QStringLiteral("stage-tap"))->isEnabled());
        QVERIFY(!screen.button(QStringLiteral("stage-block-0"))->isEnabled());
        for (QAbstractButton *slot : screen.tiles(QStringLiteral("stage-slot-")))
            QVERIFY(!slot->isEnabled());
    }

    void steppingAndSwitchingOnTheRealPedal()
    {
        PedalRig rig;
        Stage screen(rig.state);
        const qint64 current = rig.state.current();
        const QList<QAbstractButton *> shownSlots = screen.tiles(QStringLiteral("stage-slot-"));
        QVERIFY(!shownSlots.isEmpty());
        QAbstractButton *target = nullptr;
        for (QAbstractButton *slot : shownSlots)
            if (slot->objectName() != QStringLiteral("stage-slot-%1").arg(current) && slot->isEnabled())
                target = slot;
        QVERIFY(target);
        const qint64 wanted = target->objectName().section(QLatin1Char('-'), -1).toLongLong();
        QTest::mouseClick(target, Qt::LeftButton);
        for (int i = 0; i < 30 && rig.state.current() != wanted; ++i)
            rig.advance(200);
        QCOMPARE(rig.state.current(), wanted);
        ScreenHost::settle();
        QVERIFY(screen.host.find(QStringLiteral("stage-slot-%1").arg(wanted)));

        // A block tile switches the block on the pedal.
        qint64 index = -1;
        for (qint64 i = 0; i < rig.state.blocks().size(); ++i)
            if (rig.state.canToggleBlock(i) && index < 0)
                index = i;
        QVERIFY(index >= 0);
        const Block block = rig.state.blocks().at(index);
        rig.mark();
        QTest::mouseClick(screen.button(QStringLiteral("stage-block-%1").arg(index)), Qt::LeftButton);
        for (int i = 0; i < 10 && rig.writes().isEmpty(); ++i)
            rig.advance(100);
        QVERIFY2(!rig.writes().isEmpty() && rig.writes().first().startsWith(block.nodePath),
                 qPrintable(rig.writes().join(' ')));
        QCOMPARE(rig.state.blocks().at(index).on, !block.on);
    }
};

QTEST_MAIN(TestStagePage)
#include "tst_stage_page.moc"
