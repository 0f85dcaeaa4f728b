/*
 * Drives a ChainPanel inside a themed frame by clicks, key presses and direct state changes, then
 * checks its texts, its geometry and what reaches the simulated pedal. A test builds a DemoRig or
 * PedalRig, mounts the panel with showPanel() where it needs one, and looks widgets up by object
 * name. Changes made straight in the session or service become visible after a notification, and
 * pedal traffic is examined after rig.advance() has moved the simulation on. QTRY_ macros are used
 * where a result arrives through the event loop, plain QCOMPARE where it must hold at once. The
 * fixture holds one scope and one panel at a time, which cleanup() clears between tests.
 */
#include "app_state_rigs.h"
#include "l10n/l10n.h"
#include "services/async.h"
#include "themed_frame.h"
#include "ui/play/add_block_sheets.h"
#include "ui/play/chain_actions_button.h"
#include "ui/play/chain_panel.h"
#include "ui/play/history_buttons.h"
#include "ui/play/signal_chain.h"
#include "ui/widgets/effect_symbol.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/list_tile.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/pill_search.h"

#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using simtest::DemoRig;
using simtest::PedalRig;

namespace {

// Node paths are separated by single backslashes, doubled here only by the C++ escape. The menu,
// confirmation and closing tests share this path, and the menu's action carries it behind the
// prefix chain-action-.
const QString kClear = QStringLiteral("root\\app\\clear");

// The braces fill the struct by position: available, category, ids, name. Name and category are
// both QString, so swapping them would still compile and only show up as wrong search results.
// Leaving out available gives an entry with no free instance.
BlockCatalogueEntry entry(const QString &name, const QString &category, QStringList ids, QStringList available = {})
{
    return {std::move(available), category, std::move(ids), name};
}

// The pedal without chain commands.
void withoutCommands(pedalsim::PedalTree &tree)
{
    // meta() can yield null, so the pointer is tested before its type is read. Nodes of type
    // "action" are what the commands menu is made from; once they are gone the panel has no reason
    // to create that button.
    for (const QString &path : tree.paths())
        if (const Json *meta = tree.meta(path); meta && json::stringMember(*meta, "type") == QStringLiteral("action"))
            tree.removeNode(path);
}

// Stands in for the chain view: as tall as it asks to be.
class ChainView : public QWidget
{
public:
    ChainView() { setObjectName(QStringLiteral("chain-view")); }
    // The height is read from the member at every call, so a test can change it later, but the
    // layout asks again only after updateGeometry().
    QSize sizeHint() const override { return {600, preferredHeight}; }
    // 260 lies below showPanel()'s default limit of 300, so the chain is shown uncut unless a test
    // raises this value.
    int preferredHeight = 260;
};

} // namespace

class TestChainPanel : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppScope> m_scope;
    // Not an owning pointer: adding the panel to the frame's layout gives it a parent inside
    // m_scope. It must be set to null whenever the panel is destroyed, since message() and
    // topLayer() go through it.
    ChainPanel *m_panel = nullptr;

    ChainPanel *showPanel(AppState &state, int width = 900, QWidget *chainView = nullptr, int maxChainHeight = 300)
    {
        m_scope = shownScope(state, {width, 700});
        m_panel = new ChainPanel(maxChainHeight);
        m_panel->setChainView(chainView ? chainView : new ChainView);
        m_scope->findChild<AppFrame *>()->layout()->addWidget(m_panel);
        // On failure QTRY_VERIFY executes a bare return, which would not compile in a function
        // returning a pointer. The lambda gives it a void function to leave; showPanel() itself
        // then carries on, with the failure already recorded.
        [&] { QTRY_VERIFY(m_panel->isVisible()); }();
        // Lets the event loop run briefly so that pending layout work is done before a test reads
        // positions and sizes.
        QTest::qWait(10);
        return m_panel;
    }
    // Searches the whole scope, not just the panel, and gives null when no such widget exists.
    // Tests rely on that difference: a null result means the widget was not created, while
    // isVisible() tells whether an existing one is hidden.
    template<typename T>
    T *find(const QString &name) const
    {
        return m_scope->findChild<T *>(name);
    }
    QString line() const { return m_panel->headerLineLabel()->text(); }
    // Empty while no message is showing, which the waiting loops below use as their sign to go on.
    QString message() const { return MessageHost::of(m_panel).currentText(); }
    // Null while no sheet or dialog is open, so !topLayer() is the check that one has closed.
    ModalLayer *topLayer() const { return ModalHost::of(m_panel).top(); }

private Q_SLOTS:
    // Qt Test calls this after every test function and every data row, also when a check has
    // failed and returned early. That is why the language is put back here and not at the end of
    // the test that changes it: the other tests compare English texts.
    void cleanup()
    {
        // Destroying the scope takes the panel with it, so the raw pointer is cleared right
        // afterwards.
        m_scope.reset();
        m_panel = nullptr;
        Language::set(QStringLiteral("en"));
    }

    void summaryOfTheChain_data()
    {
        // Column names and types must match the QFETCH lines of the test function with the same
        // name minus _data; a mismatch is found only when the test runs.
        QTest::addColumn<QString>("chain");
        QTest::addColumn<QString>("summary");
        QTest::newRow("seven in series") << "A B C D E F G"
                                         << "7 blocks";
        QTest::newRow("one block") << "A"
                                   << "1 blocks";
        QTest::newRow("one section of three paths") << "A B C@1.0 D@1.1 E@1.2 F G H I"
                                                    << "9 blocks · 1 parallel section (3 paths)";
        // With several sections the path counts are joined in chain order: section 1 has paths 0
        // and 1, section 2 has 0 to 2, giving "2 + 3 paths".
        QTest::newRow("two sections") << "A B@1.0 C@1.1 D E@2.0 F@2.1 G@2.2 H I"
                                      << "9 blocks · 2 parallel sections (2 + 3 paths)";
    }

    void summaryOfTheChain()
    {
        QFETCH(QString, chain);
        QFETCH(QString, summary);
        DemoRig rig;
        rig.session->blocks = simtest::chainOf(chain);
        // summary() is static, so no panel is mounted. The blocks are put into the session, but
        // count and segments are read back through the state, which also exercises its split into
        // sections.
        QCOMPARE(ChainPanel::summary(rig.state.blocks().size(), rig.state.segments()), summary);
    }

    // Dragging outranks the other two conditions: the drop text appears even when the chain is
    // hidden and the header narrow. Otherwise the hint needs both a shown chain and a width of at
    // least 760, and the bare summary remains when either is missing.
    void headerLineRules_data()
    {
        QTest::addColumn<bool>("dragging");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("line");
        const QString drop = QStringLiteral("Drop on a gap to move · drop on “Parallel” for a new path");
        const QString hint =
            QStringLiteral("7 blocks · drag a block to move it, drop it under another to run in parallel");
        QTest::newRow("dragging") << true << true << 900.0 << drop;
        QTest::newRow("dragging, hidden, narrow") << true << false << 400.0 << drop;
        // 760 and 759 sit on both sides of the limit, so a change from "at least" to "more than"
        // would fail here.
        QTest::newRow("wide") << false << true << 760.0 << hint;
        QTest::newRow("narrower than 760") << false << true << 759.0 << "7 blocks";
        QTest::newRow("hidden") << false << false << 1200.0 << "7 blocks";
    }

    void headerLineRules()
    {
        QFETCH(bool, dragging);
        QFETCH(bool, shown);
        QFETCH(double, width);
        QFETCH(QString, line);
        QCOMPARE(ChainPanel::headerLine(QStringLiteral("7 blocks"), dragging, shown, width), line);
    }

    // The header breaks into two rows below 520 px. The 760 row shows that the limit for the
    // longer texts does not alter the header's height.
    void headerRowsFollowThePanelsWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("headerHeight");
        QTest::addColumn<bool>("captionRow");
        QTest::newRow("519: two rows") << 519 << ChainPanel::twoRowHeight << true;
        QTest::newRow("520: one row") << 520 << ChainPanel::oneRowHeight << false;
        QTest::newRow("760: one row") << 760 << ChainPanel::oneRowHeight << false;
    }

    void headerRowsFollowThePanelsWidth()
    {
        QFETCH(int, width);
        QFETCH(int, headerHeight);
        QFETCH(bool, captionRow);
        DemoRig rig;
        showPanel(rig.state, width);
        // Makes sure the frame passed its full width on to the panel; with any margin the rows
        // around 520 would be testing a different width.
        QCOMPARE(m_panel->width(), width);
        const auto *caption = find<QLabel>(QStringLiteral("chain-caption"));
        const QPoint captionAt = caption->mapTo(m_panel, QPoint(0, 0));
        const QPoint zoomAt = find<QPushButton>(QStringLiteral("chain-zoom-toggle"))->mapTo(m_panel, QPoint(0, 0));
        const QPoint addAt = find<QPushButton>(QStringLiteral("chain-add-block"))->mapTo(m_panel, QPoint(0, 0));
        // When the caption ends at or above the top of the zoom button the two are on separate
        // rows. In a single row their vertical extents overlap and the comparison is false, as
        // expected for 520 and 760.
        QCOMPARE(captionAt.y() + caption->height() <= zoomAt.y(), captionRow);
        // The add button stays at the right edge in both arrangements: at 519 px its left side
        // must lie beyond x = 459.
        QVERIFY(addAt.x() > width - 60);
        // QLabel is a QFrame as well, so this nameless lookup depends on the divider being closer
        // to the panel than any label: findChild returns the most direct match. Putting a label or
        // frame straight under the panel could change what it finds.
        const QWidget *divider = m_panel->findChild<QFrame *>();
        // The divider starts at headerHeight + 1, so one pixel beyond the header's own height
        // comes before it.
        QCOMPARE(divider->mapTo(m_panel, QPoint(0, 0)).y(), headerHeight + 1);
    }

    void theDemoShowsNeitherMidiNorCommands()
    {
        DemoRig rig;
        showPanel(rig.state);
        // Both MIDI buttons exist but stay hidden, hence the visibility check, whereas the
        // commands button is not created at all and its lookup gives null.
        QVERIFY(!find<QPushButton>(QStringLiteral("chain-midi"))->isVisible());
        QVERIFY(!find<QPushButton>(QStringLiteral("chain-midi-labelled"))->isVisible());
        QVERIFY(!find<ChainActionsButton>(QStringLiteral("chain-actions")));
        // At the default 900 px with the chain shown, the drag hint is appended to the summary.
        QCOMPARE(line(), QStringLiteral("12 blocks · 1 parallel section (2 paths) · drag a block to move it, drop it "
                                        "under another to run in parallel"));
    }

    // The MIDI label appears from the same 760 px on as the header's drag hint.
    void theRealPedalShowsMidiAndItsCommands_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("labelled");
        QTest::newRow("760 wide") << 760 << true;
        QTest::newRow("759 wide") << 759 << false;
    }

    void theRealPedalShowsMidiAndItsCommands()
    {
        QFETCH(int, width);
        QFETCH(bool, labelled);
        PedalRig rig;
        showPanel(rig.state, width);
        // The two forms are separate buttons, and exactly one may be visible at a given width. The
        // one without text explains itself through its tooltip; the labelled one has none.
        auto *midi = find<QPushButton>(labelled ? QStringLiteral("chain-midi-labelled") : QStringLiteral("chain-midi"));
        QVERIFY(midi->isVisible());
        QVERIFY(!find<QPushButton>(labelled ? QStringLiteral("chain-midi") : QStringLiteral("chain-midi-labelled"))
                     ->isVisible());
        QCOMPARE(midi->text(), labelled ? QStringLiteral("MIDI") : QString());
        QCOMPARE(midi->toolTip(), labelled ? QString() : QStringLiteral("MIDI: Program Change, CC, controllers"));
        QVERIFY(find<ChainActionsButton>(QStringLiteral("chain-actions"))->isVisible());

        // Starts as null so that the final comparison also fails when the signal is not emitted.
        // Comparing pointers shows that the panel hands over this rig's service.
        QuintavellorUsbService *asked = nullptr;
        connect(m_panel, &ChainPanel::midiPanelRequested, this,
                [&asked](QuintavellorUsbService *pedal) { asked = pedal; });
        QTest::mouseClick(midi, Qt::LeftButton);
        QCOMPARE(asked, rig.service);
    }

    void aRealPedalWithoutCommandsHasNoCommandsMenu()
    {
        PedalRig rig(withoutCommands);
        showPanel(rig.state);
        // The MIDI button must survive the removal of the actions: its presence depends on the
        // real pedal, not on the pedal having commands.
        QVERIFY(find<QPushButton>(QStringLiteral("chain-midi-labelled"))->isVisible());
        QVERIFY(!find<ChainActionsButton>(QStringLiteral("chain-actions")));
    }

    void whileABlockIsDraggedTheLineShowsTheDropHint()
    {
        DemoRig rig;
        showPanel(rig.state);
        auto *zoom = find<QPushButton>(QStringLiteral("chain-zoom-toggle"));
        rig.state.setDragging(true);
        QCOMPARE(line(), QStringLiteral("Drop on a gap to move · drop on “Parallel” for a new path"));
        // The zoom is locked during a drag and must become usable again when the drag ends, which
        // the second half checks together with the return of the hint.
        QVERIFY(!zoom->isEnabled());
        rig.state.setDragging(false);
        QVERIFY(line().endsWith(QStringLiteral("drop it under another to run in parallel")));
        QVERIFY(zoom->isEnabled());
    }

    void theZoomToggleFlipsTheChainFit()
    {
        DemoRig rig;
        showPanel(rig.state);
        auto *zoom = find<QPushButton>(QStringLiteral("chain-zoom-toggle"));
        QCOMPARE(zoom->toolTip(), QStringLiteral("Fit entire chain"));
        QTest::mouseClick(zoom, Qt::LeftButton);
        // One click has to reach three places: the flag in the shared state, the button's checked
        // look with its tooltip, and the chain view.
        QVERIFY(rig.state.chainFit);
        QVERIFY(zoom->isChecked());
        QCOMPARE(zoom->toolTip(), QStringLiteral("Show large blocks"));
        // ChainView declares no such property, so the value read here is a dynamic one. The panel
        // can thus pass the fit on to a view whose class it need not know.
        QCOMPARE(m_panel->chainView()->property("fit"), QVariant(true));
    }

    void hidingTheChainLeavesTheHeader()
    {
        DemoRig rig;
        showPanel(rig.state);
        auto *showHide = find<QPushButton>(QStringLiteral("chain-show-hide"));
        QCOMPARE(showHide->toolTip(), QStringLiteral("Hide the chain"));
        const int shown = m_panel->sizeHint().height();
        // A lower bound, since the hint also includes the pixels of the panel's divider and edges
        // around header and chain.
        QVERIFY(shown >= ChainPanel::oneRowHeight + 260);
        QTest::mouseClick(showHide, Qt::LeftButton);
        QVERIFY(!m_panel->chainShown());
        QCOMPARE(showHide->toolTip(), QStringLiteral("Show the chain"));
        QVERIFY(!m_panel->findChild<QFrame *>()->isVisible());
        // Only the header and two extra pixels remain once the chain is gone. The summary below
        // also loses its drag hint although the panel is still 900 px wide.
        QTRY_COMPARE(m_panel->sizeHint().height(), ChainPanel::oneRowHeight + 2);
        QCOMPARE(line(), QStringLiteral("12 blocks · 1 parallel section (2 paths)"));
        QTest::mouseClick(showHide, Qt::LeftButton);
        QTRY_COMPARE(m_panel->sizeHint().height(), shown);

        // Nothing remembers the choice: a panel made anew shows the chain.
        QTest::mouseClick(showHide, Qt::LeftButton);
        QVERIFY(!m_panel->chainShown());
        QVERIFY(ChainPanel(300).chainShown());
    }

    // The real chain view: rows 88 px high, one pixel more for the antialiased edges, 6 px above
    // and 16 px below at full size (the scroll bar included), 6 px above and below when fitted.
    void theChainAreaTakesWhatTheChainNeeds_data()
    {
        QTest::addColumn<QString>("chain");
        QTest::addColumn<bool>("fit");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("scrollsDown");
        // The height is 88 per path of the widest section plus a fixed part: 23 is 1 + 6 + 16 at
        // full size, 13 is 1 + 6 + 6 when fitted. Three paths thus need 264 + 23 = 287, just under
        // the limit of 300.
        QTest::newRow("series chain") << "A B C D" << false << 300 << 88 + 23 << false;
        QTest::newRow("two paths") << "A B@1.0 C@1.1 D" << false << 300 << 176 + 23 << false;
        QTest::newRow("three paths") << "A B@1.0 C@1.1 D@1.2" << false << 300 << 264 + 23 << false;
        // Four paths need 352 + 23 = 375. With a limit of 300 the area is cut there and scrolls;
        // the next row raises the limit to 404 and the same chain fits without scrolling.
        QTest::newRow("four paths stop at the limit") << "A B@1.0 C@1.1 D@1.2 E@1.3" << false << 300 << 300 << true;
        QTest::newRow("four paths under the page's greatest limit")
            << "A B@1.0 C@1.1 D@1.2 E@1.3" << false << 404 << 352 + 23 << false;
        QTest::newRow("fitted short chain") << "A B C D" << true << 300 << 88 + 13 << false;
        // Unscaled this chain would need 352 + 13 = 365. A fitted chain is made smaller to stay
        // within 300 instead of scrolling.
        QTest::newRow("fitted four paths") << "A B@1.0 C@1.1 D@1.2 E@1.3" << true << 300 << 300 << false;
    }

    void theChainAreaTakesWhatTheChainNeeds()
    {
        QFETCH(QString, chain);
        QFETCH(bool, fit);
        QFETCH(int, limit);
        QFETCH(int, height);
        QFETCH(bool, scrollsDown);
        DemoRig rig;
        rig.session->blocks = simtest::chainOf(chain);
        // State and view are given the same mode before the panel is mounted, so the expected
        // height belongs to one mode from the start.
        rig.state.chainFit = fit;
        auto *view = new SignalChain(fit);
        showPanel(rig.state, 900, view, limit);
        QTRY_COMPARE(view->height(), height);
        if (fit) {
            const auto *row = view->findChild<QWidget *>(QStringLiteral("signal-chain-content"));
            // The row's last pixel is its antialiased edge.
            QVERIFY(row->geometry().bottom() + 6 <= height);
        } else {
            const auto *scroll = view->findChild<QScrollArea *>(QStringLiteral("signal-chain-large-scroll"));
            // A scroll bar's maximum is above 0 exactly when the content is larger than the
            // viewport, so this detects scrolling without looking at the bar's visibility.
            QTRY_COMPARE(scroll->verticalScrollBar()->maximum() > 0, scrollsDown);
        }
    }

    // A fitted chain is scaled to the panel's width, and its area follows: the row fills it with
    // 6 px above and below.
    void aFittedChainFollowsThePanelsWidth()
    {
        DemoRig rig;
        rig.state.chainFit = true;
        auto *view = new SignalChain(true);
        showPanel(rig.state, 1200, view, 404);
        // The row is looked up afresh at each use, so no pointer to it has to stay valid across
        // the resize.
        const auto row = [view] { return view->findChild<QWidget *>(QStringLiteral("signal-chain-content")); };
        QTRY_VERIFY(row());
        // QRect::bottom() is the last row of pixels inside the rectangle, so + 1 gives the first
        // one below it and + 6 adds the margin.
        QTRY_COMPARE(view->height(), row()->geometry().bottom() + 1 + 6);
        const int wide = view->height();
        // The demo chain has one section of two paths, so its unscaled height is 2 × 88 + 13 =
        // 189. Fitting may shrink it but must not enlarge it.
        QVERIFY(wide <= 176 + 13);
        // The window is resized, not the panel, so that the new width arrives through the layout
        // as it would for a user.
        m_scope->findChild<AppFrame *>()->window()->resize(700, 700);
        QTRY_VERIFY(view->height() < wide);
        QTRY_COMPARE(view->height(), row()->geometry().bottom() + 1 + 6);
        QCOMPARE(row()->y(), 6);
    }

    // The area follows the chain as blocks come and go, the zoom flips, the drop slots open and
    // the page moves the limit.
    void theChainAreaFollowsTheChain()
    {
        DemoRig rig;
        rig.session->blocks = simtest::chainOf(QStringLiteral("A B C D"));
        auto *view = new SignalChain(false);
        showPanel(rig.state, 900, view, 404);
        QTRY_COMPARE(view->height(), 88 + 23);

        rig.session->blocks = simtest::chainOf(QStringLiteral("A B@1.0 C@1.1 D@1.2"));
        // Assigning to the session's blocks tells nobody; without this call the view would keep
        // the height of the old chain.
        rig.state.notifyListeners();
        QTRY_COMPARE(view->height(), 264 + 23);

        rig.state.setDragging(true);
        // The open drop slots add 40 px: 264 + 40 + 23 = 327, which stays below the limit of 404
        // and so shows up in full.
        QTRY_COMPARE(view->height(), 264 + 40 + 23);
        rig.state.setDragging(false);
        QTRY_COMPARE(view->height(), 264 + 23);

        m_panel->setMaxChainHeight(150);
        // Lowering the limit under the 287 px needed must take effect before the call returns,
        // hence no waiting here. Raising it again gives the chain back its own height, not the
        // limit.
        QCOMPARE(view->height(), 150);
        m_panel->setMaxChainHeight(404);
        QTRY_COMPARE(view->height(), 264 + 23);

        QTest::mouseClick(find<QPushButton>(QStringLiteral("chain-zoom-toggle")), Qt::LeftButton);
        // Three rows fit 900 px unscaled, so only the space below changes, from 16 to 6 px: 287
        // becomes 277.
        QTRY_COMPARE(view->height(), 264 + 13);

        rig.session->blocks = simtest::chainOf(QStringLiteral("A"));
        rig.state.notifyListeners();
        QTRY_VERIFY(view->height() <= 88 + 13);
    }

    void theChainAreaStopsAtTheMaximumHeight()
    {
        DemoRig rig;
        showPanel(rig.state);
        static_cast<ChainView *>(m_panel->chainView())->preferredHeight = 500;
        // Changing the member alone goes unnoticed; this makes the layout ask for the size hint
        // again. The requested 500 then has to be cut to the default limit of 300.
        m_panel->chainView()->updateGeometry();
        QTRY_COMPARE(m_panel->chainView()->height(), 300);
    }

    void catalogueSearch_data()
    {
        // The entries are chosen to match through different fields: "delay" is in the first one's
        // name and category but only in the id of Tape Echo. Two of them have no free instance, so
        // the search is also shown not to drop such blocks.
        const QList<BlockCatalogueEntry> catalogue{
            entry("Stereo Delay", "Delay", {"root\\app\\dly1", "root\\app\\dly2"}, {"root\\app\\dly2"}),
            entry("Plate", "Reverb", {"root\\app\\rev1"}, {"root\\app\\rev1"}),
            entry("Tape Echo", "Time", {"root\\app\\delay3"}), entry("Boost", "", {"root\\app\\drv1"})};
        QTest::addColumn<QList<BlockCatalogueEntry>>("catalogue");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("empty") << catalogue << "" << QStringList{"Stereo Delay", "Plate", "Tape Echo", "Boost"};
        QTest::newRow("blanks only") << catalogue << " \t "
                                     << QStringList{"Stereo Delay", "Plate", "Tape Echo", "Boost"};
        QTest::newRow("a category") << catalogue << "time" << QStringList{"Tape Echo"};
        // Surrounding blanks and letter case are ignored, and matches keep the catalogue's order.
        QTest::newRow("a word with blanks, any case")
            << catalogue << "  DeLaY " << QStringList{"Stereo Delay", "Tape Echo"};
        // Every word must match, in any order and with any number of blanks between them. Tape
        // Echo contains "delay" in its id but not "stereo", so it falls out.
        QTest::newRow("two words") << catalogue << "delay  stereo" << QStringList{"Stereo Delay"};
        QTest::newRow("an id's last segment") << catalogue << "drv1" << QStringList{"Boost"};
        QTest::newRow("nothing") << catalogue << "chorus" << QStringList{};
    }

    void catalogueSearch()
    {
        QFETCH(QList<BlockCatalogueEntry>, catalogue);
        QFETCH(QString, query);
        QFETCH(QStringList, names);
        QStringList found;
        for (const BlockCatalogueEntry &shown : matchingBlocks(catalogue, query))
            found << shown.name;
        QCOMPARE(found, names);
    }

    void theDemoSheetAddsABlock()
    {
        DemoRig rig;
        showPanel(rig.state);
        const qsizetype before = rig.state.blocks().size();
        QTest::mouseClick(find<QPushButton>(QStringLiteral("chain-add-block")), Qt::LeftButton);
        QVERIFY(topLayer());
        QCOMPARE(topLayer()->objectName(), QStringLiteral("add-block-layer"));
        QCOMPARE(topLayer()->findChildren<ListTile *>().size(), 5);
        auto *row = topLayer()->findChild<ListTile *>(QStringLiteral("add-block-Delay 2"));
        QVERIFY(row);
        QTest::mouseClick(row, Qt::LeftButton);
        QTRY_VERIFY(!topLayer());
        // The app's own list grows by the time the sheet has closed; the pedal's copy is compared
        // only after the simulation has advanced.
        QCOMPARE(rig.state.blocks().size(), before + 1);
        rig.advance(500);
        QStringList names;
        for (const Block &block : rig.pedalState().blocks)
            names << block.name;
        QCOMPARE(names.size(), before + 1);
        // The block the app has selected must also be known to the pedal by name.
        QVERIFY(names.contains(rig.state.block()->name));
    }

    void thePedalSheetListsSearchesAndAddsABlock()
    {
        PedalRig rig;
        showPanel(rig.state);
        QTest::mouseClick(find<QPushButton>(QStringLiteral("chain-add-block")), Qt::LeftButton);
        QCOMPARE(topLayer()->objectName(), QStringLiteral("add-pedal-block-layer"));
        const QList<BlockCatalogueEntry> catalogue = rig.service->blockCatalogue();
        QCOMPARE(topLayer()->findChildren<ListTile *>().size(), catalogue.size());
        // Picks one block with a free instance and one with none from the rig's own catalogue, so
        // the test names no particular block. The checks against cend() come before the iterators
        // are used.
        const auto spare = std::find_if(catalogue.cbegin(), catalogue.cend(),
                                        [](const BlockCatalogueEntry &entry) { return !entry.available.isEmpty(); });
        QVERIFY(spare != catalogue.cend());
        const auto placed = std::find_if(catalogue.cbegin(), catalogue.cend(),
                                         [](const BlockCatalogueEntry &entry) { return entry.available.isEmpty(); });
        QVERIFY(placed != catalogue.cend());
        // A row is named after the instance it would add, or after the block's first id when none
        // is free. A fully used block stays listed but disabled, with its count reading 0 of its
        // total.
        auto *full = topLayer()->findChild<ListTile *>(QStringLiteral("add-") + placed->ids.first());
        QVERIFY(!full->isEnabled());
        QCOMPARE(full->trailingIcon(), QStringLiteral("check_circle_outline"));
        QCOMPARE(full->subtitle(), QStringLiteral("Available instances: 0/%1").arg(placed->ids.size()));

        auto *search = topLayer()->findChild<PillSearch *>(QStringLiteral("pedal-block-search"));
        QTest::keyClicks(search, QStringLiteral("no such block"));
        QCOMPARE(topLayer()->findChildren<ListTile *>().size(), 0);
        QCOMPARE(topLayer()->findChild<QLabel *>(QStringLiteral("add-pedal-block-empty"))->text(),
                 QStringLiteral("No matching blocks"));
        // setText() replaces the earlier query that matched nothing. The row is searched for only
        // now, because the list has been emptied in between.
        search->setText(spare->name);
        auto *row = topLayer()->findChild<ListTile *>(QStringLiteral("add-") + spare->available.first());
        QVERIFY(row && row->isEnabled());
        QCOMPARE(row->trailingIcon(), QStringLiteral("add_circle_outline"));

        rig.mark();
        QTest::mouseClick(row, Qt::LeftButton);
        QVERIFY(!topLayer());
        rig.advance(500);
        const QStringList writes = rig.writes();
        QVERIFY2(std::any_of(writes.cbegin(), writes.cend(),
                             [&spare](const QString &write) {
                                 // section with -1 takes the part after the last backslash, so
                                 // root\app\dly2 gives dly2. The router write has to contain that
                                 // short name; on failure the collected writes are printed.
                                 return write.startsWith(QStringLiteral("root\\app\\router="))
                                        && write.contains(spare->available.first().section(u'\\', -1));
                             }),
                 qPrintable(writes.join(u'\n')));
    }

    void theCommandsMenuListsThePedalsCommands()
    {
        PedalRig rig;
        showPanel(rig.state);
        auto *commands = find<ChainActionsButton>(QStringLiteral("chain-actions"));
        QCOMPARE(commands->size(), QSize(36, 40));
        QCOMPARE(commands->toolTip(), QStringLiteral("Pedal commands for the chain"));
        QCOMPARE(commands->iconSize(), QSize(20, 20));
        QTest::mouseClick(commands, Qt::LeftButton);
        QMenu *menu = commands->menu();
        // The menu must be on screen before its actions are measured, as their geometry comes from
        // the menu's layout.
        QTRY_VERIFY(menu->isVisible());
        QStringList listed;
        for (QAction *action : menu->actions()) {
            listed << action->objectName();
            QCOMPARE(menu->actionGeometry(action).height(), 48);
        }
        QStringList offered;
        for (const ZarvoNode &action : rig.service->chainActions())
            offered << QStringLiteral("chain-action-") + action.path();
        // Compares order as well as content with what the service offers. The following check on
        // kClear keeps two empty lists from passing.
        QCOMPARE(listed, offered);
        QVERIFY(listed.contains(QStringLiteral("chain-action-") + kClear));
        menu->close();
    }

    void aPedalWithoutBlocksToOfferSaysSo()
    {
        PedalRig rig([](pedalsim::PedalTree &tree) {
            for (const QString &path : tree.paths())
                if (const Json *meta = tree.meta(path);
                    meta && json::stringMember(*meta, "item_type") == QStringLiteral("block")) {
                    // The metadata is reached through a const pointer, so a copy is altered and
                    // put back under the same path. Without item_type the node no longer counts as
                    // a block, which empties the catalogue.
                    Json plain = *meta;
                    plain.erase("item_type");
                    tree.putNode(path, plain);
                }
        });
        QVERIFY(rig.service->blockCatalogue().isEmpty());
        showPanel(rig.state);
        QTest::mouseClick(find<QPushButton>(QStringLiteral("chain-add-block")), Qt::LeftButton);
        QCOMPARE(topLayer()->findChildren<ListTile *>().size(), 0);
        QCOMPARE(topLayer()->findChild<QLabel *>(QStringLiteral("add-pedal-block-empty"))->text(),
                 QStringLiteral("Every block of the pedal is already in the chain."));
        QTest::keyClicks(topLayer()->findChild<PillSearch *>(QStringLiteral("pedal-block-search")),
                         QStringLiteral("delay"));
        // An empty catalogue keeps its own explanation even with a query typed in; "No matching
        // blocks" is for a search that leaves nothing of a filled catalogue.
        QCOMPARE(topLayer()->findChild<QLabel *>(QStringLiteral("add-pedal-block-empty"))->text(),
                 QStringLiteral("Every block of the pedal is already in the chain."));
    }

    // At most 560 px wide, 80 % of the window's height as the window changes; each row leads with
    // the block's 36 px framed icon, lit while an instance is left.
    void thePedalSheetsShape()
    {
        PedalRig rig;
        showPanel(rig.state, 900);
        QTest::mouseClick(find<QPushButton>(QStringLiteral("chain-add-block")), Qt::LeftButton);
        ModalLayer *layer = topLayer();
        auto *sheet = layer->findChild<QWidget *>(QStringLiteral("add-pedal-block-sheet"));
        QWidget *window = m_panel->window();
        QCOMPARE(layer->width(), 560);
        // With the window at 700 px this is 560, the same number as the width limit above by
        // coincidence only.
        QCOMPARE(sheet->height(), int(0.8 * window->height()));
        // bottom() is inclusive, so height - 1 means the sheet touches the lower edge of the
        // window.
        QCOMPARE(layer->geometry().bottom(), window->height() - 1);

        const QList<BlockCatalogueEntry> catalogue = rig.service->blockCatalogue();
        for (const BlockCatalogueEntry &entry : catalogue) {
            const bool available = !entry.available.isEmpty();
            const QString id = available ? entry.available.first() : entry.ids.first();
            auto *row = layer->findChild<ListTile *>(QStringLiteral("add-") + id);
            QVERIFY2(row, qPrintable(id));
            auto *icon = row->findChild<EffectIcon *>();
            QCOMPARE(icon->size(), QSize(36, 36));
            // Inside the frame, clear of the symbol: the tile's colour, grey when none is left.
            const QColor fill = icon->grab().toImage().pixelColor(3, 18);
            // The expected colour is derived from the first id whichever instance the row stands
            // for. Comparing the equality with available checks both directions: lit when one is
            // left, not lit otherwise.
            const QColor lit(EffectSymbolColors::background(effectSymbolFor(entry.ids.first(), entry.name)));
            QCOMPARE(fill == lit, available);
        }

        // Narrower than 560, so the sheet takes the full 420 px, and its height follows to 0.8 ×
        // 500 = 400 while it stays open.
        window->resize(420, 500);
        QTRY_COMPARE(sheet->height(), 400);
        QCOMPARE(layer->width(), 420);
    }

    void aConfirmedChainCommandRunsOnlyAfterRun_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Escape") << true;
    }

    void aConfirmedChainCommandRunsOnlyAfterRun()
    {
        QFETCH(bool, escape);
        PedalRig rig;
        showPanel(rig.state);
        auto *commands = find<ChainActionsButton>(QStringLiteral("chain-actions"));
        QTest::mouseClick(commands, Qt::LeftButton);
        QAction *clear = commands->menu()->findChild<QAction *>(QStringLiteral("chain-action-") + kClear);
        QVERIFY(clear);
        QCOMPARE(clear->text(), QStringLiteral("Clear chain"));
        // The action belongs to the menu and can be triggered with the menu closed, which keeps
        // the popup out of the way of the dialog.
        commands->menu()->close();

        rig.mark();
        clear->trigger();
        QTRY_VERIFY(topLayer());
        QCOMPARE(topLayer()->findChild<QLabel *>(QStringLiteral("confirm-dialog-title"))->text(),
                 QStringLiteral("Clear chain"));
        QCOMPARE(topLayer()->findChild<QLabel *>(QStringLiteral("confirm-dialog-text"))->text(),
                 QStringLiteral("Run “Clear chain” on the pedal? The loaded preset changes (it is saved only if you "
                                "save it)."));
        auto *run = topLayer()->findChild<QPushButton *>(QStringLiteral("confirm-dialog-confirm"));
        QCOMPARE(run->text(), QStringLiteral("Run"));
        if (escape)
            QTest::keyClick(topLayer(), Qt::Key_Escape);
        else
            QTest::mouseClick(topLayer()->findChild<QPushButton *>(QStringLiteral("confirm-dialog-cancel")),
                              Qt::LeftButton);
        QTRY_VERIFY(!topLayer());
        rig.advance(200);
        // Dismissing the dialog must leave the pedal alone and show no message. The simulation is
        // advanced first so that a late write would be seen.
        QVERIFY(!rig.writes().contains(kClear + "=\"run\""));
        QCOMPARE(message(), QString());

        // The same action is triggered again, which also shows that a cancelled command can still
        // be run.
        clear->trigger();
        QTRY_VERIFY(topLayer());
        QTest::mouseClick(topLayer()->findChild<QPushButton *>(QStringLiteral("confirm-dialog-confirm")),
                          Qt::LeftButton);
        // Advances in steps of 100, at most 50 times, and stops at the first message. If none
        // comes the loop still ends and the comparison after it fails with an empty text.
        for (int step = 0; step < 50 && message().isEmpty(); ++step)
            rig.advance(100);
        QCOMPARE(message(), QStringLiteral("Done: Clear chain"));
        const QStringList writes = rig.writes();
        QVERIFY2(std::any_of(writes.cbegin(), writes.cend(),
                             [](const QString &write) { return write.startsWith(kClear + u'='); }),
                 qPrintable(writes.join(u'\n')));
    }

    void aCommandWithoutConfirmationRunsAtOnce()
    {
        PedalRig rig;
        showPanel(rig.state);
        auto *commands = find<ChainActionsButton>(QStringLiteral("chain-actions"));
        const ZarvoNode flat = *rig.service->_tree.node(QStringLiteral("root\\app\\eq\\flat"));
        rig.mark();
        // _run() is called directly instead of through the menu, and runDetached() starts it
        // without waiting for the result. The outcome is therefore picked up through the message.
        runDetached(commands->_run(flat));
        QVERIFY(!topLayer());
        for (int step = 0; step < 50 && message().isEmpty(); ++step)
            rig.advance(100);
        QCOMPARE(message(), QStringLiteral("Done: Flat"));
    }

    // The pedal refuses the command: its text is shown without the kind of failure in front.
    void aRefusedCommandShowsTheReason()
    {
        PedalRig rig;
        showPanel(rig.state);
        auto *commands = find<ChainActionsButton>(QStringLiteral("chain-actions"));
        const QString path = QStringLiteral("root\\app\\output\\factory");
        runDetached(commands->_run(*rig.service->_tree.node(path)));
        QTRY_VERIFY(topLayer());
        // This command asks first, so the refusal can only come after the dialog has been
        // confirmed.
        QTest::mouseClick(topLayer()->findChild<QPushButton *>(QStringLiteral("confirm-dialog-confirm")),
                          Qt::LeftButton);
        for (int step = 0; step < 50 && message().isEmpty(); ++step)
            rig.advance(100);
        QCOMPARE(message(), QStringLiteral("This command can’t be run: ") + path);
    }

    void aCommandRunningWhenThePanelCloses()
    {
        PedalRig rig;
        showPanel(rig.state);
        auto *commands = find<ChainActionsButton>(QStringLiteral("chain-actions"));
        ZarvoNode clear = *rig.service->_tree.node(kClear);
        // The rig's own clear node asks for confirmation. Rebuilding it with only value, type and
        // description gives a command that starts at once, so it is under way when the panel is
        // deleted.
        clear = ZarvoNode(clear.path(),
                          json::parse(QStringLiteral(R"({"value": "", "type": "action", "desc": "Clear chain"})")));
        runDetached(commands->_run(clear));
        // Deleting a widget takes it out of its parent, so the scope will not delete it a second
        // time. The pointer is cleared because cleanup() is still to come.
        delete m_panel;
        m_panel = nullptr;
        rig.advance(500);
        // message() would go through the deleted panel, so the host is reached from the frame,
        // which outlives it. The finished command must leave no message there.
        QCOMPARE(MessageHost::of(m_scope->findChild<AppFrame *>()).currentText(), QString());
    }

    void historyButtonsUndoAndRedo()
    {
        DemoRig rig;
        showPanel(rig.state);
        auto *undo = find<QPushButton>(QStringLiteral("history-undo"));
        auto *redo = find<QPushButton>(QStringLiteral("history-redo"));
        QCOMPARE(undo->toolTip(), QStringLiteral("Undo · Ctrl/Cmd+Z"));
        QCOMPARE(redo->toolTip(), QStringLiteral("Redo · Ctrl/Cmd+Shift+Z"));
        QVERIFY(!undo->isEnabled() && !redo->isEnabled());
        const double before = rig.state.block()->params.first().value;
        // The edit enables undo at once, while the values after undo and redo are waited for.
        // Going back and forth between before and before + 1 shows that both steps restore the
        // exact value.
        rig.state.setParam(0, before + 1);
        QVERIFY(undo->isEnabled());
        QTest::mouseClick(undo, Qt::LeftButton);
        QTRY_COMPARE(rig.state.block()->params.first().value, before);
        QVERIFY(redo->isEnabled());
        QTest::mouseClick(redo, Qt::LeftButton);
        QTRY_COMPARE(rig.state.block()->params.first().value, before + 1);
    }

    void historyTooltipsKeepTheirShortcutsInEveryLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("undo");
        QTest::addColumn<QString>("redo");
        QTest::newRow("en") << "en"
                            << "Undo"
                            << "Redo";
        QTest::newRow("it") << "it"
                            << "Annulla"
                            << "Ripeti";
        QTest::newRow("fr") << "fr"
                            << "Annuler"
                            << "Rétablir";
        QTest::newRow("de") << "de"
                            << "Rückgängig"
                            << "Wiederholen";
    }

    void historyTooltipsKeepTheirShortcutsInEveryLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, undo);
        QFETCH(QString, redo);
        Language::set(language);
        // Built after the language is set and without panel or state: the tooltips are ready on
        // construction. Only the word is translated; the shortcut part is the same in every row.
        const HistoryButtons buttons;
        QCOMPARE(buttons.findChild<QPushButton *>(QStringLiteral("history-undo"))->toolTip(),
                 undo + QStringLiteral(" · Ctrl/Cmd+Z"));
        QCOMPARE(buttons.findChild<QPushButton *>(QStringLiteral("history-redo"))->toolTip(),
                 redo + QStringLiteral(" · Ctrl/Cmd+Shift+Z"));
    }

    void historyButtonsFollowTheRealPedal()
    {
        PedalRig rig;
        showPanel(rig.state);
        auto *undo = find<QPushButton>(QStringLiteral("history-undo"));
        QVERIFY(!undo->isEnabled());
        const Param &first = rig.state.block()->params.first();
        // Moves the parameter to its maximum, or to its minimum if it is already there, so that
        // the edit is a real change and not a repeat of the present value.
        rig.state.setParam(0, first.value == first.max ? first.min : first.max);
        rig.advance(500);
        rig.state.notifyListeners();
        QVERIFY(undo->isEnabled());
        rig.service->replaying = true;
        // The flag is set straight on the service, so listeners must be told before the button can
        // react. Undo has to rest during a replay although there is still something to undo.
        rig.state.notifyListeners();
        QVERIFY(!undo->isEnabled());
        rig.service->replaying = false;
    }

    void historyButtonsRestWhileTheSessionCannotBeEdited_data()
    {
        QTest::addColumn<QString>("reason");
        // The strings select the flag to raise in the test body, where anything other than
        // linkLost means movingPresets.
        QTest::newRow("link lost") << "linkLost";
        QTest::newRow("moving presets") << "movingPresets";
    }

    void historyButtonsRestWhileTheSessionCannotBeEdited()
    {
        QFETCH(QString, reason);
        DemoRig rig;
        showPanel(rig.state);
        auto *undo = find<QPushButton>(QStringLiteral("history-undo"));
        auto *redo = find<QPushButton>(QStringLiteral("history-redo"));
        const double before = rig.state.block()->params.first().value;
        rig.state.setParam(0, before + 1);
        // Two edits and one undo leave a step in both directions, so both buttons are enabled
        // beforehand. Without that, finding them disabled at the end would prove nothing.
        rig.state.setParam(0, before + 2);
        QTest::mouseClick(undo, Qt::LeftButton);
        QTRY_VERIFY(undo->isEnabled() && redo->isEnabled());
        // The flag is changed inside update(), after which the buttons must already have followed;
        // no separate notification is sent here.
        rig.state.update([&] {
            bool &flag = reason == QStringLiteral("linkLost") ? rig.session->linkLost : rig.session->movingPresets;
            flag = true;
        });
        QVERIFY(!rig.state.canEdit());
        QVERIFY(!undo->isEnabled());
        QVERIFY(!redo->isEnabled());
    }
};

// Supplies main(). The moc file is included below it because the Q_OBJECT class is defined in this
// source file and the generated code needs its full definition.
QTEST_MAIN(TestChainPanel)
#include "tst_chain_panel.moc"
