#include "app_state_rigs.h"
#include "ui/app_scope.h"
#include "ui/presets/new_preset_dialog.h"
#include "ui/presets/preset_list.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/pill_search.h"
#include "ui/widgets/pointer_shield.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

using namespace simtest;
using namespace preset_list;

namespace {

// A preset list under the rig's app state, in a window of the given width.
struct Shown
{
    Shown(AppState &state, int width, bool showHeader = true) : scope(&state)
    {
        list = new PresetList(true, showHeader, [this] { ++created; });
        scope.layout()->addWidget(list);
        scope.resize(width, 900);
        scope.show();
        QTest::qWait(0);
    }

    PresetRow *row(qint64 index) const
    {
        return list->findChild<PresetRow *>(QStringLiteral("preset-row-%1").arg(index));
    }
    QString footer() const { return list->findChild<QLabel *>(QStringLiteral("preset-list-footer"))->text(); }
    QList<qint64> indexes() const
    {
        QList<qint64> shown;
        for (const PresetRow *row : list->rows())
            shown << row->index();
        return shown;
    }
    void search(const QString &text) const
    {
        list->findChild<PillSearch *>(QStringLiteral("preset-search"))->setText(text);
    }

    // Drags the row at place `from` by its handle and drops it on the upper half of the row at
    // place `to` (below the last row when `to` is the count).
    void drag(qint64 from, qint64 to) const
    {
        QWidget *handle = list->rows().at(from)->handle();
        const QPoint start = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        const QList<PresetRow *> rows = list->rows();
        const QPoint target = to < rows.size() ? rows.at(to)->mapToGlobal(QPoint(10, 4))
                                               : rows.last()->mapToGlobal(QPoint(10, rows.last()->height() - 2));
        QTest::mouseMove(handle, handle->mapFromGlobal(target));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(target));
    }

    AppScope scope;
    PresetList *list;
    int created = 0;
};

QStringList names(const QList<Preset> &presets)
{
    QStringList all;
    for (const Preset &preset : presets)
        all << preset.name;
    return all;
}

} // namespace

class TestPresetList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dropsBecomeMoves_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("place");
        QTest::addColumn<int>("to"); // -1: nothing moves
        QTest::newRow("down") << 2 << 5 << 4;
        QTest::newRow("up") << 5 << 2 << 2;
        QTest::newRow("onto itself") << 3 << 3 << -1;
        QTest::newRow("just below itself") << 3 << 4 << -1;
        QTest::newRow("to the end") << 0 << 6 << 5;
        QTest::newRow("to the top") << 4 << 0 << 0;
    }

    void dropsBecomeMoves()
    {
        QFETCH(int, from);
        QFETCH(int, place);
        QFETCH(int, to);
        QCOMPARE(moveTarget(from, place), to < 0 ? std::nullopt : std::optional<qint64>(to));
    }

    void rowsOfTheSameNameStayApart()
    {
        const QList<Preset> presets{{.name = "Lead"}, {.name = ""}, {.name = "Lead"}, {.name = ""}, {.name = "Solo"}};
        QCOMPARE(rowKeys(QStringLiteral("QV123"), presets),
                 QStringList({"QV123/Lead/0", "QV123//0", "QV123/Lead/1", "QV123//1", "QV123/Solo/0"}));
    }

    void searching_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QList<qint64>>("found");
        QTest::newRow("capitals") << QStringLiteral("CRUNCH") << QList<qint64>{1};
        QTest::newRow("inside a word") << QStringLiteral("ee") << QList<qint64>{2, 5};
        QTest::newRow("nothing") << QStringLiteral("zz") << QList<qint64>{};
        QTest::newRow("empty: all") << QString() << QList<qint64>{0, 1, 2, 3, 4, 5};
    }

    void searching()
    {
        QFETCH(QString, search);
        QFETCH(QList<qint64>, found);
        const QList<Preset> presets{{.name = "Clean"}, {.name = "Crunch"}, {.name = "Steel"},
                                    {.name = "Wash"},  {.name = "Blues"},  {.name = "Green"}};
        QCOMPARE(matching(presets, search), found);
    }

    void theDemoListSearchesAndReorders()
    {
        DemoRig rig;
        Shown shown(rig.state, 1000);
        const QStringList before = names(rig.state.presets());
        QCOMPARE(shown.list->rows().size(), before.size());
        QVERIFY(shown.row(0)->handle()->isVisible());
        QCOMPARE(shown.footer(), QStringLiteral("Drag ⠿ to move a preset · Alt+↑/↓ moves the loaded one"));

        shown.search(before.at(1).toUpper().mid(1, 3));
        QVERIFY(shown.indexes().contains(1));
        QVERIFY(!shown.row(1)->handle()->isVisible());
        QCOMPARE(shown.footer(), QStringLiteral("Clear the search to reorder"));
        shown.search(QStringLiteral("no such preset"));
        QVERIFY(shown.list->findChild<QLabel *>(QStringLiteral("preset-list-no-match"))->isVisible());
        shown.search(QString());
        QCOMPARE(shown.list->rows().size(), before.size());

        shown.drag(1, 4);
        rig.advance(1000);
        QStringList after = before;
        after.move(1, 3);
        QCOMPARE(names(rig.state.presets()), after);
        QCOMPARE(shown.list->rows().at(3)->content().name, before.at(1));
    }

    void aTapLoadsThePreset()
    {
        DemoRig rig;
        Shown shown(rig.state, 1000);
        QTest::mouseClick(shown.row(2), Qt::LeftButton);
        rig.advance(1000);
        QCOMPARE(rig.state.current(), 2);
        QTRY_VERIFY(shown.row(2)->content().current);
        QVERIFY(!shown.row(0)->content().current);
    }

    void narrowWindowsDragOnALongPress_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("handles");
        QTest::newRow("839") << 839 << false;
        QTest::newRow("840") << 840 << true;
    }

    void narrowWindowsDragOnALongPress()
    {
        QFETCH(int, width);
        QFETCH(bool, handles);
        DemoRig rig;
        Shown shown(rig.state, width);
        QCOMPARE(shown.row(0)->handle()->isVisible(), handles);
        QCOMPARE(shown.list->narrow(), !handles);
        if (handles)
            return;
        QCOMPARE(shown.footer(), QStringLiteral("Long-press a preset to move it"));
        const QStringList before = names(rig.state.presets());
        const QString loaded = rig.state.preset()->name;
        PresetRow *row = shown.row(0);
        QTest::mousePress(row, Qt::LeftButton, {}, QPoint(20, 10));
        QVERIFY(!shown.list->findChild<QLabel *>(QStringLiteral("preset-drag")));
        QTRY_VERIFY_WITH_TIMEOUT(shown.list->findChild<QLabel *>(QStringLiteral("preset-drag")), longPressMs + 5000);
        const QPoint target = row->mapFromGlobal(shown.row(3)->mapToGlobal(QPoint(20, 4)));
        QTest::mouseMove(row, target);
        QTest::mouseRelease(row, Qt::LeftButton, {}, target);
        rig.advance(1000);
        QStringList after = before;
        after.move(0, 2);
        QCOMPARE(names(rig.state.presets()), after);
        QCOMPARE(rig.state.preset()->name, loaded); // a drag is no tap
    }

    // The play page's preset pane is 230 or 280 px wide in a wide window: the names give way, and
    // each row's delete or add button and its drag handle stay in sight.
    void aNarrowPaneKeepsEveryRowsEndInSight_data()
    {
        QTest::addColumn<int>("paneWidth");
        QTest::newRow("230") << 230;
        QTest::newRow("280") << 280;
    }
    void aNarrowPaneKeepsEveryRowsEndInSight()
    {
        QFETCH(int, paneWidth);
        PedalRig rig;
        Shown shown(rig.state, 1280, false);
        shown.list->setFixedWidth(paneWidth);
        rig.advance(0);
        QTRY_VERIFY(!shown.list->rows().isEmpty() && shown.list->rows().first()->handle()->isVisible());
        const QWidget *viewport = shown.list->findChild<QScrollArea *>()->viewport();
        for (PresetRow *row : shown.list->rows()) {
            QWidget *end =
                row->content().trailing == PresetRow::Trailing::remove ? row->removeButton() : row->createButton();
            for (const QWidget *part : {end, row->handle()}) {
                QVERIFY(part->isVisible());
                const QRect inViewport(part->mapTo(viewport, QPoint(0, 0)), part->size());
                QVERIFY2(inViewport.right() < viewport->width(),
                         qPrintable(row->content().name + QStringLiteral(" ends at %1").arg(inViewport.right())));
            }
        }
    }

    void bankLinesOnlyOnOtherModels()
    {
        DemoRig rig;
        Shown shown(rig.state, 1000);
        const bool standard = isStandardQuintavellorModel(rig.session->service->info().model);
        for (PresetRow *row : shown.list->rows())
            QCOMPARE(row->content().bankLine, !standard && row->index() > 0 && row->index() % 3 == 0);
    }

    void movingAPresetOnThePedalByDragging()
    {
        PedalRig rig;
        Shown shown(rig.state, 1000);
        const QStringList before = rig.service->presetSlots().mid(0, 6);
        QCOMPARE(before, QStringList({"Clean Sparkle", "Crunch", "Lead Boost", "", "Ambient Wash", "Blues Edge"}));
        // The empty slot: no dragging, its own name and an add button, no tempo or level.
        PresetRow *empty = shown.row(3);
        QCOMPARE(empty->content().name, QStringLiteral("Empty slot"));
        QCOMPARE(empty->content().handle, PresetRow::Handle::fixed);
        QVERIFY(empty->createButton()->isVisible());
        QVERIFY(empty->content().tempo.isEmpty() && empty->content().level.isEmpty());
        // A used slot offers deleting instead of creating.
        QVERIFY(shown.row(0)->removeButton()->isVisible());
        QVERIFY(!shown.row(0)->createButton()->isVisible());

        shown.drag(1, 3);
        for (int i = 0;
             i < 40 && rig.service->presetSlots().mid(0, 3) != QStringList({"Clean Sparkle", "Lead Boost", "Crunch"});
             ++i)
            rig.advance(100);
        QCOMPARE(rig.service->presetSlots().mid(0, 6),
                 QStringList({"Clean Sparkle", "Lead Boost", "Crunch", "", "Ambient Wash", "Blues Edge"}));
        QTRY_COMPARE(shown.list->rows().at(2)->content().name, QStringLiteral("Crunch"));
        QVERIFY(!shown.list->findChild<QProgressBar *>(QStringLiteral("preset-list-moving"))->isVisible());
    }

    // The list asks through the library's delete flow wherever it stands, so the play page's
    // preset pane deletes as the presets page does.
    void deletingAUsedSlotAsksFirst()
    {
        PedalRig rig;
        Shown shown(rig.state, 1000);
        rig.advance(0);
        QVERIFY(!shown.row(3)->removeButton()->isVisible());
        QVERIFY(shown.row(4)->removeButton()->isVisible());
        shown.row(4)->removeButton()->click();
        QWidget *body = nullptr;
        QTRY_VERIFY((body = shown.list->window()->findChild<QWidget *>(QStringLiteral("delete-file-body"))));
        const QStringList texts = [&] {
            QStringList all;
            for (const QLabel *label : shown.list->window()->findChildren<QLabel *>())
                all << label->text();
            return all;
        }();
        QVERIFY(texts.contains(QStringLiteral("Delete “Ambient Wash”?")));
        QVERIFY(texts.contains(QStringLiteral("Presets · Slot 5")));
        auto *cancel = shown.list->window()->findChild<QPushButton *>(QStringLiteral("delete-file-dialog-cancel"));
        QVERIFY(cancel);
        cancel->click();
        rig.advance(100);
        QCOMPARE(rig.service->presetSlots().at(4), QStringLiteral("Ambient Wash"));
    }

    void theNewPresetNameIsFreeForTheList_data()
    {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("suggested");
        QTest::newRow("free") << QStringList() << QStringLiteral("Preset 02A");
        QTest::newRow("taken") << QStringList{"Preset 02A"} << QStringLiteral("_Preset 02A");
        QTest::newRow("taken twice") << QStringList{"Preset 02A", "_Preset 02A"} << QStringLiteral("__Preset 02A");
    }

    void theNewPresetNameIsFreeForTheList()
    {
        QFETCH(QStringList, taken);
        QFETCH(QString, suggested);
        PedalRig rig([&taken](pedalsim::PedalTree &tree) {
            const QString presets = QStringLiteral("root\\presets");
            for (qsizetype i = 0; i < taken.size(); ++i)
                tree.setSlot(presets, int(6 + i), {taken.at(i), tree.listSlots(presets).at(0).data});
        });
        QCOMPARE(suggestedPresetName(*rig.service, 3), suggested);
        QCOMPARE(newPresetNameProblem(*rig.service, QStringLiteral("Crunch")),
                 std::optional<QString>(QStringLiteral("A preset with this name already exists.")));
        QCOMPARE(newPresetNameProblem(*rig.service, QStringLiteral("Crunch 2")), std::nullopt);
    }

    void creatingAPresetInAnEmptySlot()
    {
        PedalRig rig;
        Shown shown(rig.state, 1000);
        shown.row(3)->createButton()->click();
        QLineEdit *name = nullptr;
        QTRY_VERIFY((name = shown.scope.findChild<QLineEdit *>(QStringLiteral("new-preset-name"))));
        QCOMPARE(name->text(), QStringLiteral("Preset 02A"));
        auto *create = shown.scope.findChild<QPushButton *>(QStringLiteral("new-preset-create"));
        name->setText(QStringLiteral("Crunch"));
        QVERIFY(!create->isEnabled());
        name->setText(QStringLiteral("Fresh Start"));
        QVERIFY(create->isEnabled());
        create->click();
        QVERIFY(!shown.scope.findChild<QPushButton *>(QStringLiteral("new-preset-cancel"))->isEnabled());
        for (int i = 0; i < 60 && shown.scope.findChild<QLineEdit *>(QStringLiteral("new-preset-name")); ++i)
            rig.advance(100);
        QCOMPARE(rig.service->presetSlots().at(3), QStringLiteral("Fresh Start"));
        QTRY_COMPARE(shown.created, 1);
    }

    void aRefusedCreationStaysOpenForAnotherTry()
    {
        PedalRig rig;
        Shown shown(rig.state, 1000);
        shown.row(3)->createButton()->click();
        QPushButton *create = nullptr;
        QTRY_VERIFY((create = shown.scope.findChild<QPushButton *>(QStringLiteral("new-preset-create"))));
        // Another editor fills the slot meanwhile.
        const QString presets = QStringLiteral("root\\presets");
        pedalsim::PedalTree &tree = rig.pedal.engine->tree();
        tree.setSlot(presets, 3, {QStringLiteral("Taken Meanwhile"), tree.listSlots(presets).at(0).data});
        create->click();
        auto *error = shown.scope.findChild<QLabel *>(QStringLiteral("new-preset-error"));
        for (int i = 0; i < 60 && error->text().isEmpty(); ++i)
            rig.advance(100);
        QCOMPARE(error->text(), QStringLiteral("The preset or destination changed. Choose the slot again."));
        QVERIFY(error->isVisible());
        QVERIFY(shown.scope.findChild<QLineEdit *>(QStringLiteral("new-preset-name")));
        QVERIFY(create->isEnabled());
        QCOMPARE(shown.created, 0);
    }
};

QTEST_MAIN(TestPresetList)
#include "tst_preset_list.moc"
