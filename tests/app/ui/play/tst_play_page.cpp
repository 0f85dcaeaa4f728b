/*
 * Drives the play page's widgets against a simulated pedal and checks both what the page shows and
 * what reaches the pedal. The layout arithmetic is tested alone through planFor and
 * chainHeightFor, then on a live page that is resized. The interaction tests share one pattern:
 * PedalPage builds the rig, the window and the page, tap selects a block or a jack, settle lets
 * the widgets catch up, and pumpUntil waits on the rig's clock for pedal effects before they are
 * compared. Widgets are looked up by string keys, so renaming one in the page breaks the lookups
 * here. Each interaction test builds its own rig, so no pedal state passes between them.
 */
#include "../screen_host.h"
#include "app_state_rigs.h"
#include "l10n/l10n.h"
#include "library_files.h"
#include "ui/library/upload_library_file.h"
#include "ui/play/play_page.h"
#include "ui/play/usb_block_editor.h"
#include "ui/presets/preset_list.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/message_host.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace simtest;
using play_layout::Mode;
// Test data columns travel through Qt's meta-type system, so both types are declared to it for
// addColumn and QFETCH.
Q_DECLARE_METATYPE(Mode)
Q_DECLARE_METATYPE(LibraryKind)

namespace {

const QString kAmp = QStringLiteral("root\\app\\amp");

// The bytes are taken by value so that the coroutine frame owns its copy; a reference could dangle
// if the task were resumed after the caller's array is gone.
QCoro::Task<QByteArray> bytesOf(QByteArray bytes)
{
    co_return bytes;
}

// The play page over the simulated pedal, wide enough for its preset pane, used as a user does:
// by clicking what it shows.
struct PedalPage
{
    PedalPage() : host(rig.state, {1280, 800}), page(host.show(new PlayPage)) { settle(); }

    template<typename T = QWidget>
    T *find(const QString &key) const
    {
        return host.find<T>(key);
    }
    // Clicks the chain view's tile of a block (by its tree path) or a jack ("in", "out").
    void tap(const QString &target)
    {
        const bool jack = target == QLatin1String("in") || target == QLatin1String("out");
        // Jacks and tiles have separate key prefixes: "in" becomes chain-jack-in, while the amp's
        // path becomes chain-face-root\app\amp.
        QWidget *shown = find(jack ? QStringLiteral("chain-jack-") + target : QStringLiteral("chain-face-") + target);
        // A failure here returns from tap alone. The test is marked as failed, but the calling
        // test function carries on, so further failures after this one may only be its
        // consequences.
        QVERIFY2(shown, qPrintable(target));
        // A jack is clicked at its centre, the default position, and a tile at the fixed point
        // (44, 30) from its top left corner.
        if (jack)
            QTest::mouseClick(shown, Qt::LeftButton);
        else
            QTest::mouseClick(shown, Qt::LeftButton, {}, {44, 30});
        settle();
    }
    // The wait between the two passes runs the event loop, so short timers and deleteLater
    // deletions are handled; the second pass then settles whatever those changed. The check that
    // an old editor is gone depends on this.
    static void settle()
    {
        ScreenHost::settle();
        QTest::qWait(1);
        ScreenHost::settle();
    }
    QString blockName() const
    {
        auto *name = find<QLabel>(QStringLiteral("block-name"));
        // A label that is missing or hidden gives an empty name, which is what the rows that end
        // on a jack expect.
        return name && name->isVisibleTo(host.window.get()) ? name->text() : QString();
    }
    // The tree-driven editors on the page, by the path they edit.
    QStringList pedalEditors() const
    {
        QStringList paths;
        // Cutting the prefix leaves the tree path: block-editor-root\app\amp gives root\app\amp.
        // The list is empty while a jack is being edited.
        for (const UsbBlockEditor *editor : host.window->findChildren<UsbBlockEditor *>())
            paths << editor->objectName().mid(QStringLiteral("block-editor-").size());
        return paths;
    }
    // The block editor header's model choice.
    QComboBox *modelChoice() const
    {
        const QList<QComboBox *> found =
            host.window->findChildren<QComboBox *>(QRegularExpression(QStringLiteral("^type-")));
        // With no match or several the choice would be ambiguous, so the result is null and
        // callers must check it.
        return found.size() == 1 ? found.first() : nullptr;
    }
    QString message() const { return MessageHost::of(page).currentText(); }

    // The order of these members matters: host is built from rig.state and page from host, and
    // members are initialised in declaration order. Destruction runs backwards, so the window goes
    // before the rig it uses.
    PedalRig rig;
    ScreenHost host;
    PlayPage *page;
};

QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

class TestPlayPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theAreasFollowThePageSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<int>("presetWidth");
        QTest::addColumn<int>("chainHeight");
        // The heights in the rows that don't scroll agree with the page height less 204, held
        // between 100 and 404: 420 gives 216, 500 gives 296, and 700 would give 496 but stops at
        // 404. The widths sit on both sides of each switch, at 600, 1000 and 1180.
        QTest::newRow("999 wide: no preset pane") << QSize(999, 800) << Mode::column << 0 << 404;
        QTest::newRow("1000 wide: a narrow preset pane") << QSize(1000, 800) << Mode::withPresets << 230 << 404;
        QTest::newRow("1179 wide") << QSize(1179, 800) << Mode::withPresets << 230 << 404;
        QTest::newRow("1180 wide: a wide preset pane") << QSize(1180, 800) << Mode::withPresets << 280 << 404;
        QTest::newRow("600 wide") << QSize(600, 800) << Mode::column << 0 << 404;
        QTest::newRow("599 wide scrolls") << QSize(599, 800) << Mode::scrolling << 0 << 404;
        // A scrolling page isn't squeezed to fit, so the chain keeps its full 404 here, where 419
        // less 204 would leave just 215.
        QTest::newRow("419 high scrolls") << QSize(1400, 419) << Mode::scrolling << 0 << 404;
        QTest::newRow("420 high: the least chain") << QSize(1400, 420) << Mode::withPresets << 280 << 216;
        QTest::newRow("500 high") << QSize(800, 500) << Mode::column << 0 << 296;
        QTest::newRow("700 high: the most chain") << QSize(800, 700) << Mode::column << 0 << 404;
    }

    void theAreasFollowThePageSize()
    {
        QFETCH(QSize, size);
        QFETCH(Mode, mode);
        QFETCH(int, presetWidth);
        QFETCH(int, chainHeight);
        const play_layout::Plan plan = play_layout::planFor(size);
        QCOMPARE(plan.mode, mode);
        QCOMPARE(plan.presetWidth, presetWidth);
        QCOMPARE(plan.chainHeight, chainHeight);
    }

    void theChainHeightIsBounded_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("chainHeight");
        // 300 less 204 is 96, which the lower bound lifts to 100. planFor can't show this bound in
        // the rows above, because pages that low scroll.
        QTest::newRow("300: the lower bound") << 300.0 << 100;
        QTest::newRow("500") << 500.0 << 296;
        QTest::newRow("700: the upper bound") << 700.0 << 404;
    }

    void theChainHeightIsBounded()
    {
        QFETCH(double, height);
        QFETCH(int, chainHeight);
        QCOMPARE(play_layout::chainHeightFor(height), chainHeight);
    }

    // The page on the demo pedal: the preset pane comes and goes with the width, the chain panel
    // and the block editor stay, and the narrow page scrolls.
    void thePageShowsItsAreas()
    {
        simtest::DemoRig rig;
        ScreenHost host(rig.state, {1280, 800});
        auto *page = host.show(new PlayPage);
        ScreenHost::settle();
        const auto shown = [&](const QString &key) {
            QWidget *found = host.find(key);
            // A widget that doesn't exist and one that is hidden both count as not shown, so the
            // checks hold whether the page removes an area or only hides it.
            return found && found->isVisibleTo(host.window.get());
        };
        QVERIFY(shown(QStringLiteral("play-presets")));
        QCOMPARE(host.find(QStringLiteral("play-presets"))->width(), 280);
        QVERIFY(shown(QStringLiteral("chain-panel")));
        QVERIFY(shown(QStringLiteral("block-editor")));
        QVERIFY(!shown(QStringLiteral("play-scroll")));

        // 800 lies between the limits of 600 and 1000, so the preset pane goes but nothing scrolls
        // yet; 420, further down, is below the lower limit.
        host.window->resize(800, 800);
        ScreenHost::settle();
        QCOMPARE(page->plan().mode, Mode::column);
        QVERIFY(!shown(QStringLiteral("play-presets")));
        QVERIFY(shown(QStringLiteral("chain-panel")));
        QVERIFY(shown(QStringLiteral("block-editor")));

        host.window->resize(420, 800);
        ScreenHost::settle();
        QCOMPARE(page->plan().mode, Mode::scrolling);
        QVERIFY(shown(QStringLiteral("play-scroll")));
        QVERIFY(shown(QStringLiteral("block-editor")));
    }

    // A click in the chain shows the block, or the port, in the editor below it; another block
    // gets an editor of its own.
    void theChainsSelectionIsEdited_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("then");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("editor");
        QTest::newRow("a block, then another") << "root\\app\\drive"
                                               << "root\\app\\amp"
                                               << "Amp"
                                               << "amp";
        QTest::newRow("a block in a parallel section") << "root\\app\\amp"
                                                       << "root\\app\\reverb"
                                                       << "Reverb"
                                                       << "reverb";
        QTest::newRow("the input after a block") << "root\\app\\amp"
                                                 << "in"
                                                 << ""
                                                 << "io-editor-input";
        QTest::newRow("the output after the input") << "in"
                                                    << "out"
                                                    << ""
                                                    << "io-editor-output";
        QTest::newRow("a block after the output") << "out"
                                                  << "root\\app\\delay"
                                                  << "Delay"
                                                  << "delay";
    }

    void theChainsSelectionIsEdited()
    {
        QFETCH(QString, first);
        QFETCH(QString, then);
        QFETCH(QString, name);
        QFETCH(QString, editor);
        PedalPage shown;
        shown.tap(first);
        // QPointer turns null when its object is destroyed, so the old editor can be checked later
        // without touching freed memory. If the first tap was on a jack there is no such editor
        // and this starts out null.
        QPointer<UsbBlockEditor> before = shown.host.window->findChild<UsbBlockEditor *>();
        shown.tap(then);
        QCOMPARE(shown.blockName(), name);
        // Jack rows end here: they expect the port's own editor and no tree-driven one, so the
        // block checks below don't apply to them.
        if (editor.startsWith(QLatin1String("io-editor-"))) {
            QVERIFY(shown.find(editor));
            QCOMPARE(shown.pedalEditors(), QStringList());
            return;
        }
        QCOMPARE(shown.pedalEditors(), QStringList{QStringLiteral("root\\app\\") + editor});
        // Once the old editor is destroyed, before.data() is null and this line proves that a new
        // editor exists; the next one proves that the old editor was not kept alive beside it.
        QVERIFY(shown.host.window->findChild<UsbBlockEditor *>() != before.data());
        QVERIFY(!before);
        QCOMPARE(shown.rig.state.block()->nodePath, then);
    }

    // A tap on a preset in the page's own preset pane loads it on the pedal, and the chain
    // follows: this preset has neither compressor nor modulation.
    void aPresetTappedInThePaneIsLoaded()
    {
        PedalPage shown;
        // The compressor has to be in the chain at the start, or its absence later would prove
        // nothing about the preset.
        QVERIFY(shown.find(QStringLiteral("chain-face-root\\app\\comp")));
        auto *crunch = shown.find<PresetRow>(QStringLiteral("preset-row-1"));
        QVERIFY(crunch && crunch->isVisibleTo(shown.host.window.get()));
        QCOMPARE(crunch->content().name, QStringLiteral("Crunch"));
        QTest::mouseClick(crunch, Qt::LeftButton);
        // Loading takes several steps on the pedal, so the test waits for the compressor's tile to
        // vanish as the sign that the chain has followed.
        QVERIFY(pumpUntil(shown.rig.clock, [&shown] {
            shown.settle();
            return !shown.find(QStringLiteral("chain-face-root\\app\\comp"));
        }));
        // Pedal values are compared as JSON text, which is why the expected bytes include the
        // quotes around the name.
        QCOMPARE(shown.rig.pedalValue(QStringLiteral("root\\app\\preset")), QByteArray("\"Crunch\""));
        QVERIFY(!shown.find(QStringLiteral("chain-face-root\\app\\mod")));
        QVERIFY(shown.find(QStringLiteral("chain-face-root\\app\\amp")));
        QCOMPARE(shown.rig.state.current(), 1);
        // The row is looked up afresh on each try instead of through crunch, so the check doesn't
        // depend on the earlier widget outliving the load.
        QTRY_VERIFY(shown.find<PresetRow>(QStringLiteral("preset-row-1"))->content().current);
    }

    // A model put on the pedal from the play page is offered by the block that plays it, and
    // choosing it there sets the pedal's block to it.
    void anUploadedModelIsOfferedByItsBlock_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<LibraryKind>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("type"); // what the block plays first, as the message asks
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("message");
        // The amp and drive rows upload the same bytes, so only the kind passed along decides
        // which list and which block receive the model.
        const QByteArray model = libtest::modelOfLength(2500, "WaveNet");
        QTest::newRow("an amp model") << "Harbor Lead.nam" << model << LibraryKind::amps << "Harbor Lead"
                                      << "root\\nam_amp"
                                      << "root\\app\\amp"
                                      << ""
                                      << "model"
                                      << "Saved on the pedal in Amps: Harbor Lead";
        // The upper-case extension shows that it is stripped whatever its case: the proposed name
        // is still "Velvet Fuzz".
        QTest::newRow("a drive model") << "Velvet Fuzz.NAM" << model << LibraryKind::drives << "Velvet Fuzz"
                                       << "root\\nam_drive"
                                       << "root\\app\\drive"
                                       << ""
                                       << "model"
                                       << "Saved on the pedal in Drives: Velvet Fuzz";
        // The name is already in use on the pedal, so the dialog is expected to propose it with "
        // (2)" added. This row also sets a type, because the block has to play Parametric NAM
        // before a parametric model can be chosen for it.
        QTest::newRow("a parametric model under a taken name")
            << "Marrow Param.pnam" << js(libtest::pnamContainer()) << LibraryKind::parametricAmps << "Marrow Param (2)"
            << "root\\nam_pamp"
            << "root\\app\\amp"
            << "Parametric NAM"
            << "pmodel"
            << "Saved in Parametric Amps. In the Amp block, choose Parametric NAM and select “Marrow Param (2)”.";
    }

    void anUploadedModelIsOfferedByItsBlock()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(LibraryKind, kind);
        QFETCH(QString, name);
        QFETCH(QString, list);
        QFETCH(QString, block);
        QFETCH(QString, type);
        QFETCH(QString, choice);
        QFETCH(QString, message);
        // The expected messages are English text, so the language is fixed before the page is
        // built.
        Language::set(QStringLiteral("en"));
        PedalPage shown;
        shown.tap(block);
        // The header offers the block's models; the tree-driven editor its parametric ones.
        const auto offered = [&shown, &block, &choice]() -> QComboBox * {
            // The box is looked up on each call and never stored, since the editor may be rebuilt
            // while the test waits. A null result means that the menu isn't there at that moment.
            return choice == QLatin1String("model")
                       ? shown.modelChoice()
                       : shown.find<QComboBox>(QStringLiteral("menu-") + block + QStringLiteral("\\pmodel"));
        };
        QVERIFY(offered());
        // The name must be absent before the upload, so that finding it afterwards can only come
        // from the upload.
        QVERIFY(!itemsOf(offered()).contains(name));

        // The task runs alongside the test: it stops at its dialog, which the test then answers
        // with a click, and the outcome can be read only once done() is true.
        Running<std::optional<LibraryKind>> upload = startTask(uploadLibraryFile(
            shown.find(QStringLiteral("block-editor")), shown.rig.session, file, Source::local,
            [bytes] { return bytesOf(bytes); }, kind));
        QTRY_VERIFY(shown.find(QStringLiteral("put-on-pedal-dialog-put")));
        QCOMPARE(shown.find<LabeledField>(QStringLiteral("put-on-pedal-name"))->field()->text(), name);
        QTest::mouseClick(shown.find<QPushButton>(QStringLiteral("put-on-pedal-dialog-put")), Qt::LeftButton);
        QVERIFY(pumpUntil(shown.rig.clock, [&upload] { return upload.done(); }));
        QCOMPARE(upload.outcome->errorText(), QString());
        QCOMPARE(*upload.outcome->value, std::optional(kind));
        QCOMPARE(shown.message(), message);
        const QStringList stored = shown.rig.slotNames(list);
        QVERIFY2(stored.contains(name), qPrintable(stored.join(u',')));

        // The upload finishing doesn't mean that the menus have been refreshed, so this waits
        // until the new name is really on offer. offered() is tested first because it can be null.
        QVERIFY(pumpUntil(shown.rig.clock, [&] {
            shown.settle();
            return offered() && itemsOf(offered()).contains(name);
        }));
        if (!type.isEmpty()) {
            const QString typeNode = block + QStringLiteral("\\type");
            auto *types = shown.find<QComboBox>(QStringLiteral("menu-") + typeNode);
            // activated is emitted by hand because Qt sends it only for a user's choice; setting
            // the current index from code would not trigger it.
            types->activated(types->findText(type));
            QVERIFY(pumpUntil(shown.rig.clock, [&] {
                ScreenHost::settle();
                // Besides the pedal's new type, the menu itself must be present, because it is
                // dereferenced right after the wait.
                return shown.rig.pedalValue(typeNode) == js(Json(type.toStdString())) && offered();
            }));
        }
        // Marking after the type change keeps that write out of the list compared below, which
        // must hold the model's write alone.
        shown.rig.mark();
        QComboBox *models = offered();
        models->activated(models->findText(name));
        const QString node = block + u'\\' + choice;
        QVERIFY(pumpUntil(shown.rig.clock, [&] { return shown.rig.pedalValue(node) == js(Json(name.toStdString())); }));
        // Comparing the whole list also catches extra or repeated writes. The amp row expects the
        // single entry root\app\amp\model="Harbor Lead".
        QCOMPARE(shown.rig.writes(), QStringList{node + u'=' + QString::fromUtf8(js(Json(name.toStdString())))});
        shown.settle();
        QCOMPARE(offered()->currentText(), name);
        if (!type.isEmpty()) {
            const auto *editor = shown.find<UsbBlockEditor>(QStringLiteral("block-editor-") + block);
            QVERIFY(editor->plan().root->profile);
            QCOMPARE(editor->plan().root->profile->model, std::optional(name));
        }
    }

    // While the pedal takes no edits neither history button can be pressed, though both have
    // something to do.
    void theHistoryWaitsForEditing_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::newRow("the pedal replays its edits") << "replaying";
        QTest::newRow("the pedal applies values") << "applying";
        QTest::newRow("the link is lost") << "linkLost";
        QTest::newRow("presets are being moved") << "movingPresets";
    }

    void theHistoryWaitsForEditing()
    {
        QFETCH(QString, reason);
        PedalPage shown;
        shown.tap(kAmp);
        const Param &gain = shown.rig.state.block()->params.first();
        // The value goes to whichever end of the range it isn't at already, so the edit is a real
        // change that the history has to record.
        shown.rig.state.setParam(0, gain.value == gain.max ? gain.min : gain.max);
        // The pause keeps the two edits apart as separate history steps. Merged into one, a single
        // undo would leave nothing further to undo, and the wait for both buttons would fail.
        shown.rig.advance(500);
        const Param &bass = shown.rig.state.block()->params.at(1);
        shown.rig.state.setParam(1, bass.value == bass.max ? bass.min : bass.max);
        shown.rig.advance(500);
        auto *undo = shown.find<QPushButton>(QStringLiteral("history-undo"));
        auto *redo = shown.find<QPushButton>(QStringLiteral("history-redo"));
        QVERIFY(pumpUntil(shown.rig.clock, [&] {
            shown.settle();
            return undo->isEnabled();
        }));
        QTest::mouseClick(undo, Qt::LeftButton);
        QVERIFY(pumpUntil(shown.rig.clock, [&] {
            shown.settle();
            return undo->isEnabled() && redo->isEnabled();
        }));

        QuintavellorUsbService &pedal = *shown.rig.service;
        DeviceSession &session = *shown.rig.session;
        // Each branch is a bool field and therefore an lvalue, so the reference binds to the field
        // itself and the assignments below change the pedal's or the session's real state.
        bool &flag = reason == QLatin1String("replaying")  ? pedal.replaying
                     : reason == QLatin1String("applying") ? pedal.applying
                     : reason == QLatin1String("linkLost") ? session.linkLost
                                                           : session.movingPresets;
        flag = true;
        // Writing the field directly tells nobody, so listeners are notified by hand. The checks
        // follow without settling, so the buttons have to react within this call.
        shown.rig.state.notifyListeners();
        QVERIFY(!shown.rig.state.canEdit());
        QVERIFY(!undo->isEnabled());
        QVERIFY(!redo->isEnabled());
        flag = false;
        // Clearing the flag must bring both buttons back, which shows that the history was held
        // and not lost.
        shown.rig.state.notifyListeners();
        QVERIFY(undo->isEnabled() && redo->isEnabled());
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// it.
QTEST_MAIN(TestPlayPage)
#include "tst_play_page.moc"
