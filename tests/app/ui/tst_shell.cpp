#include "app_state_rigs.h"
#include "screen_host.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/brevado_app.h"
#include "ui/command_palette.h"
#include "ui/navigation.h"
#include "ui/shell.h"
#include "ui/top_bar.h"
#include "ui/update/firmware_update_page.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/pointer_shield.h"
#include "update_pedal.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace simtest;

namespace {

// What the shortcuts and commands change, to tell one key's effect from another's.
struct Seen
{
    int page = 0;
    bool tuner = false;
    qint64 current = 0;
    QStringList presets;
    bool canUndo = false;
    bool palette = false;
    QString message;
};

QStringList namesOf(const QList<Preset> &presets)
{
    QStringList names;
    for (const Preset &preset : presets)
        names.append(preset.name);
    return names;
}

// Whether a label under `root` shows `text`.
bool hasLabel(const QWidget *root, const QString &text)
{
    const QList<QLabel *> labels = root->findChildren<QLabel *>();
    return std::any_of(labels.begin(), labels.end(), [&text](const QLabel *label) { return label->text() == text; });
}

} // namespace

// The shell: which frame fills the window, the main frame's layout at each size, its navigation
// and shortcuts, the command palette's commands and the save action, on the demo pedal and on the
// real pedal over the simulated one.
class TestShell : public QObject
{
    Q_OBJECT

    // A shell over `state` in a window of `size`.
    struct Screen
    {
        Screen(AppState &state, Clock *clock, QSize size = {1280, 800})
            : host(state, size), shell(host.show(new Shell(clock, host.frame)))
        {
            host.window->activateWindow();
            if (!QTest::qWaitForWindowActive(host.window.get()))
                qWarning("the window did not become active");
            ScreenHost::settle();
        }

        template<typename T = QWidget>
        T *find(const QString &key) const
        {
            return host.find<T>(key);
        }
        bool shown(const QString &key) const { return find(key) && find(key)->isVisibleTo(host.window.get()); }
        QWidget *page() const { return find(QStringLiteral("page-box"))->findChildren<QWidget *>().value(0); }
        QString message() const { return MessageHost::of(host.frame).currentText(); }
        ModalLayer *layer() const { return ModalHost::of(host.frame).top(); }
        // Presses a key where the keyboard focus is (the frame itself when nothing holds it).
        void press(Qt::Key key, Qt::KeyboardModifiers modifiers)
        {
            QWidget *focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : shell->content(), key, modifiers);
            ScreenHost::settle();
        }
        Seen seen(AppState &state) const
        {
            return {shell->page(),
                    state.tunerOn,
                    state.session ? state.current() : -1,
                    state.session ? namesOf(state.presets()) : QStringList(),
                    state.session && state.canUndo(),
                    ModalHost::of(host.frame).isOpen(),
                    message()};
        }

        ScreenHost host;
        Shell *shell;
    };

    // The differences between two moments, as words.
    static QString effect(const Seen &before, const Seen &after)
    {
        QStringList words;
        if (after.page != before.page)
            words << QStringLiteral("page %1").arg(after.page);
        if (after.tuner != before.tuner)
            words << (after.tuner ? QStringLiteral("tuner on") : QStringLiteral("tuner off"));
        if (after.presets != before.presets)
            words << QStringLiteral("moved");
        else if (after.current != before.current)
            words << QStringLiteral("preset %1").arg(after.current);
        if (after.canUndo != before.canUndo)
            words << (after.canUndo ? QStringLiteral("undo on") : QStringLiteral("undo off"));
        if (after.palette != before.palette)
            words << QStringLiteral("palette");
        if (after.message != before.message)
            words << QStringLiteral("message: ") + after.message;
        return words.join(QStringLiteral(", "));
    }

private Q_SLOTS:
    void theFrameFollowsTheAppState()
    {
        DemoRig rig;
        Screen screen(rig.state, &rig.clock);
        QCOMPARE(screen.shell->frame(), Shell::Frame::main);
        QVERIFY(screen.shown(QStringLiteral("play-page")));

        screen.shell->_go(2);
        rig.state.disconnect(rig.session);
        ScreenHost::settle();
        QCOMPARE(screen.shell->frame(), Shell::Frame::welcome);
        // The welcome frame: the top bar, the notices, Explore demo and the devices page.
        QWidget *welcome = screen.shell->content();
        QCOMPARE(welcome->objectName(), QStringLiteral("welcome-frame"));
        QLayout *column = welcome->layout();
        QCOMPARE(column->itemAt(0)->widget()->objectName(), QStringLiteral("preset-top-bar"));
        QCOMPARE(column->itemAt(1)->widget()->objectName(), QStringLiteral("notice-area"));
        QCOMPARE(column->itemAt(2)->widget()->objectName(), QStringLiteral("explore-demo"));
        QCOMPARE(screen.find<QPushButton>(QStringLiteral("explore-demo"))->text(), QStringLiteral("Explore demo"));
        QVERIFY(column->itemAt(3)->layout()->itemAt(0)->widget()->objectName() == QStringLiteral("devices-page"));
        QVERIFY(!screen.find(QStringLiteral("navigation-rail")));

        // Back with a session: the page it left.
        Running<DeviceSessionPtr> connecting = startTask(rig.state.connect(demoPedals().first(), Transport::usb));
        rig.advance(MockDeviceManager::connectDelayMs + 200);
        QVERIFY(connecting.wait(2000).value.value_or(nullptr));
        ScreenHost::settle();
        QCOMPARE(screen.shell->frame(), Shell::Frame::main);
        QCOMPARE(screen.shell->page(), 2);
        QVERIFY(screen.find(QStringLiteral("library-page")));
    }

    void aPedalInUpdateModeFillsTheWindow()
    {
        DemoRig rig;
        UpdatePedal pedal;
        QVERIFY(pedal.start());
        Screen screen(rig.state, &rig.clock);
        screen.shell->_go(1);
        rig.state.update([&] { rig.state.updater = pedal.service; });
        ScreenHost::settle();
        // Even with a session, and without the top bar, the navigation or the shortcuts.
        QCOMPARE(screen.shell->frame(), Shell::Frame::update);
        auto *page = qobject_cast<FirmwareUpdatePage *>(screen.shell->content());
        QVERIFY(page);
        QCOMPARE(page->pedal(), pedal.service.get());
        QVERIFY(!screen.find(QStringLiteral("preset-top-bar")));
        QVERIFY(!screen.find(QStringLiteral("navigation-rail")));
        screen.press(Qt::Key_K, Qt::ControlModifier);
        QVERIFY(!ModalHost::of(screen.host.frame).isOpen());

        // The same pedal keeps its page; closing it brings the frame back on its page.
        rig.state.notifyListeners();
        QCOMPARE(screen.shell->content(), page);
        QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("firmware-close")), Qt::LeftButton);
        ScreenHost::settle();
        QCOMPARE(screen.shell->frame(), Shell::Frame::main);
        QCOMPARE(screen.shell->page(), 1);
    }

    void theLayoutFollowsTheFrameSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("wide");
        QTest::newRow("1280 x 800") << QSize(1280, 800) << true;
        QTest::newRow("840 x 560") << QSize(840, 560) << true;
        QTest::newRow("839 x 800") << QSize(839, 800) << false;
        QTest::newRow("840 x 559") << QSize(840, 559) << false;
        QTest::newRow("2560 x 559") << QSize(2560, 559) << false;
        QTest::newRow("420 x 800") << QSize(420, 800) << false;
    }

    void theLayoutFollowsTheFrameSize()
    {
        QFETCH(QSize, size);
        QFETCH(bool, wide);
        QCOMPARE(Shell::isWide(size), wide);
        DemoRig rig;
        Screen screen(rig.state, &rig.clock, size);
        QCOMPARE(screen.shell->content()->size(), size);
        QCOMPARE(screen.shown(QStringLiteral("navigation-rail")), wide);
        QCOMPARE(screen.shown(QStringLiteral("navigation-divider")), wide);
        QCOMPARE(screen.shown(QStringLiteral("navigation-bar")), !wide);
        QCOMPARE(screen.find<TopBar>(QStringLiteral("preset-top-bar"))->compact(), !wide);
        const QMargins margins = screen.find(QStringLiteral("page-box"))->layout()->contentsMargins();
        QCOMPARE(margins, wide ? QMargins(12, 12, 12, 12) : QMargins(10, 10, 10, 0));
        if (wide) {
            auto *rail = screen.find<Navigation>(QStringLiteral("navigation-rail"));
            QVERIFY(rail->width() >= Navigation::railMinWidth);
            QCOMPARE(rail->button(0)->text(), QStringLiteral("Play"));
            QVERIFY(rail->button(5)->labelShown());
        } else {
            auto *bar = screen.find<Navigation>(QStringLiteral("navigation-bar"));
            QCOMPARE(bar->height(), 64);
            QVERIFY(bar->button(0)->labelShown());
            QVERIFY(!bar->button(1)->labelShown());
        }
    }

    // At the smallest window that has the rail, its items give up spare height so that all six
    // destinations show without scrolling; larger windows give them their full height.
    void theRailShowsEveryDestination_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("squeezed");
        QTest::newRow("900 x 600") << QSize(900, 600) << true;
        QTest::newRow("1280 x 800") << QSize(1280, 800) << false;
    }

    void theRailShowsEveryDestination()
    {
        QFETCH(QSize, size);
        QFETCH(bool, squeezed);
        DemoRig rig;
        Screen screen(rig.state, &rig.clock, size);
        auto *scroll = screen.find<QScrollArea>(QStringLiteral("navigation-rail-scroll"));
        auto *rail = screen.find<Navigation>(QStringLiteral("navigation-rail"));
        QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
        for (int i = 0; i < 6; ++i) {
            NavigationButton *button = rail->button(i);
            const QRect shown(button->mapTo(scroll->viewport(), QPoint()), button->size());
            QVERIFY2(scroll->viewport()->rect().contains(shown), qPrintable(button->text()));
            QVERIFY(button->height() >= NavigationButton::railItemMinHeight);
            QCOMPARE(button->height() < NavigationButton::railItemHeight, squeezed);
        }
    }

    void theNavigationSelectsPages_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("navigation");
        QTest::newRow("rail") << 1280 << "navigation-rail";
        QTest::newRow("bar") << 420 << "navigation-bar";
    }

    void theNavigationSelectsPages()
    {
        QFETCH(int, width);
        QFETCH(QString, navigation);
        DemoRig rig;
        Screen screen(rig.state, &rig.clock, {width, 800});
        auto *chooser = screen.find<Navigation>(navigation);
        const QStringList icons{"graphic_eq", "queue_music", "library_music", "cable", "settings", "grid_view"};
        // Each page by its element key (the library page is checked by its own tests).
        const QMap<int, QString> built{
            {0, "play-page"}, {1, "presets-page"}, {3, "devices-page"}, {4, "settings-page"}, {5, "stage-page"}};
        for (int page : {5, 4, 3, 1, 0}) {
            QCOMPARE(chooser->button(page)->icon(), icons.at(page));
            QTest::mouseClick(chooser->button(page), Qt::LeftButton);
            QCOMPARE(screen.shell->page(), page);
            QCOMPARE(chooser->selected(), page);
            QVERIFY(chooser->button(page)->isChecked());
            QVERIFY(screen.page()->findChild<QWidget *>(built.value(page))
                    || screen.page()->objectName() == built.value(page));
        }
    }

    void thePlayPageIgnoresThePointerWhileNothingCanBeEdited()
    {
        DemoRig rig;
        Screen screen(rig.state, &rig.clock);
        QVERIFY(!screen.page()->findChild<PointerShield *>());
        rig.state.update([&] { rig.session->linkLost = true; });
        ScreenHost::settle();
        QWidget *page = screen.page();
        auto *shield = page->findChild<PointerShield *>();
        QVERIFY(shield);
        QVERIFY(page->isVisible());
        QCOMPARE(shield->geometry(), page->rect());
        // Only the Play page.
        screen.shell->_go(1);
        QVERIFY(!screen.page()->findChild<PointerShield *>());
        screen.shell->_go(0);
        rig.state.update([&] { rig.session->linkLost = false; });
        QVERIFY(!screen.page()->findChild<PointerShield *>());
        // A rebuild keeps the page itself.
        QWidget *kept = screen.page();
        rig.state.notifyListeners();
        QCOMPARE(screen.page(), kept);
    }

    void shortcuts_data()
    {
        QTest::addColumn<int>("start"); // the page shown before the key
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("effect");
        const auto alt = Qt::KeyboardModifiers(Qt::AltModifier);
        const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
        const auto meta = Qt::KeyboardModifiers(Qt::MetaModifier);
        const auto shift = Qt::KeyboardModifiers(Qt::ShiftModifier);
        QTest::newRow("Ctrl+K") << 0 << int(Qt::Key_K) << ctrl << "palette";
        QTest::newRow("Meta+K") << 0 << int(Qt::Key_K) << meta << "palette";
        QTest::newRow("Ctrl+Shift+K") << 0 << int(Qt::Key_K) << (ctrl | shift) << "";
        for (int page = 0; page < 6; ++page) {
            QTest::addRow("Alt+%d", page + 1)
                << (page == 2 ? 3 : 2) << int(Qt::Key_1 + page) << alt << QStringLiteral("page %1").arg(page);
            QTest::addRow("Alt+keypad %d", page + 1)
                << (page == 2 ? 3 : 2) << int(Qt::Key_1 + page) << (alt | Qt::KeypadModifier) << "";
        }
        QTest::newRow("Ctrl+Alt+1") << 2 << int(Qt::Key_1) << (ctrl | alt) << "";
        QTest::newRow("Alt+T on Presets") << 1 << int(Qt::Key_T) << alt << "page 0, tuner on";
        QTest::newRow("Alt+T on Stage") << 5 << int(Qt::Key_T) << alt << "tuner on";
        QTest::newRow("Shift+Alt+T") << 1 << int(Qt::Key_T) << (alt | shift) << "";
        QTest::newRow("Ctrl+Z") << 0 << int(Qt::Key_Z) << ctrl << "undo off";
        QTest::newRow("Meta+Z") << 0 << int(Qt::Key_Z) << meta << "undo off";
        QTest::newRow("Alt+Z") << 0 << int(Qt::Key_Z) << alt << "";
        // Loading another preset starts a new history.
        QTest::newRow("Alt+Left") << 0 << int(Qt::Key_Left) << alt << "preset %previous, undo off";
        QTest::newRow("Alt+Right") << 0 << int(Qt::Key_Right) << alt << "preset %next, undo off";
        QTest::newRow("Ctrl+Right") << 0 << int(Qt::Key_Right) << ctrl << "";
        QTest::newRow("Alt+Down") << 0 << int(Qt::Key_Down) << alt << "moved";
        QTest::newRow("Alt+Up") << 0 << int(Qt::Key_Up) << alt << "moved";
        QTest::newRow("Shift+Alt+Up") << 0 << int(Qt::Key_Up) << (alt | shift) << "";
        QTest::newRow("Ctrl+S") << 0 << int(Qt::Key_S) << ctrl << "message: Preset saved on %name";
        QTest::newRow("Meta+S") << 0 << int(Qt::Key_S) << meta << "message: Preset saved on %name";
        QTest::newRow("Ctrl+Shift+S") << 0 << int(Qt::Key_S) << (ctrl | shift) << "";
    }

    void shortcuts()
    {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, effect);
        DemoRig rig;
        Screen screen(rig.state, &rig.clock);
        screen.shell->_go(start);
        // An edit to undo and save.
        rig.state.setParam(0, 0);
        rig.advance();
        effect.replace(QStringLiteral("%previous"), QString::number(rig.state.current() - 1));
        effect.replace(QStringLiteral("%next"), QString::number(rig.state.current() + 1));
        effect.replace(QStringLiteral("%name"), rig.state.device().info().name);
        // Wherever the focus lies in the frame.
        screen.find(QStringLiteral("main-frame"))->setFocus();
        const Seen before = screen.seen(rig.state);
        screen.press(Qt::Key(key), modifiers);
        rig.advance(500);
        QCOMPARE(TestShell::effect(before, screen.seen(rig.state)), effect);
    }

    void redoAndAutoRepeat_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        const auto shift = Qt::KeyboardModifiers(Qt::ShiftModifier);
        QTest::newRow("Ctrl+Shift+Z") << int(Qt::Key_Z) << (Qt::ControlModifier | shift);
        QTest::newRow("Meta+Shift+Z") << int(Qt::Key_Z) << (Qt::MetaModifier | shift);
        QTest::newRow("Ctrl+Y") << int(Qt::Key_Y) << Qt::KeyboardModifiers(Qt::ControlModifier);
    }

    void redoAndAutoRepeat()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        DemoRig rig;
        Screen screen(rig.state, &rig.clock);
        const double start = rig.state.block()->params.first().value;
        rig.state.setParam(0, 0);
        rig.advance();
        rig.state.setParam(0, 1);
        rig.advance();
        screen.press(Qt::Key_Z, Qt::ControlModifier);
        rig.advance();
        // Held down: the key repeats, each repeat undoes once more.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, QString(), true);
        QApplication::sendEvent(QApplication::focusWidget(), &repeat);
        rig.advance();
        QCOMPARE(rig.state.block()->params.first().value, start);
        QVERIFY(rig.state.canRedo());
        screen.press(Qt::Key(key), modifiers);
        rig.advance();
        QCOMPARE(rig.state.block()->params.first().value, 0.0);
    }

    void shortcutsOutliveTheFocusedWidget_data()
    {
        QTest::addColumn<QString>("before"); // what takes the focus away
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("effect");
        const auto alt = Qt::KeyboardModifiers(Qt::AltModifier);
        const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
        // After removing a block there is an edit to save and to undo; after Alt+6 there is none.
        const QString removed = QStringLiteral("remove a block");
        QTest::addRow("remove a block, Ctrl+K") << removed << int(Qt::Key_K) << ctrl << "palette";
        QTest::addRow("remove a block, Ctrl+S")
            << removed << int(Qt::Key_S) << ctrl << "message: Preset saved on %name";
        QTest::addRow("remove a block, Alt+Right") << removed << int(Qt::Key_Right) << alt << "preset %next, undo off";
        QTest::addRow("remove a block, Alt+T") << removed << int(Qt::Key_T) << alt << "tuner on";
        const QString stage = QStringLiteral("Alt+6 from Presets");
        QTest::addRow("Alt+6 from Presets, Ctrl+K") << stage << int(Qt::Key_K) << ctrl << "palette";
        QTest::addRow("Alt+6 from Presets, Ctrl+S") << stage << int(Qt::Key_S) << ctrl << "message: No changes to save";
        QTest::addRow("Alt+6 from Presets, Alt+Right") << stage << int(Qt::Key_Right) << alt << "preset %next";
        QTest::addRow("Alt+6 from Presets, Alt+T") << stage << int(Qt::Key_T) << alt << "tuner on";
    }

    void shortcutsOutliveTheFocusedWidget()
    {
        QFETCH(QString, before);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, effect);
        DemoRig rig;
        Screen screen(rig.state, &rig.clock);
        QWindow *window = screen.host.window->windowHandle();
        if (before == QLatin1String("remove a block")) {
            // The remove button, focused, removes its block and goes with the editor's header.
            const QList<Block> &blocks = rig.state.blocks();
            rig.state.select(std::find_if(blocks.begin(), blocks.end(), [](const Block &b) { return !b.fixed; })
                             - blocks.begin());
            ScreenHost::settle();
            QPointer<QPushButton> remove = screen.find<QPushButton>(QStringLiteral("block-remove"));
            QVERIFY(remove);
            remove->setFocus();
            QTest::keyClick(window, Qt::Key_Space);
            rig.advance();
            QVERIFY(!remove);
        } else {
            // A control of the presets page holds the focus when Alt+6 replaces the page.
            screen.shell->_go(1);
            QWidget *control = nullptr;
            for (QWidget *each : screen.page()->findChildren<QWidget *>())
                if (!control && each->isVisible() && each->focusPolicy() == Qt::StrongFocus)
                    control = each;
            QVERIFY(control);
            control->setFocus();
            QTest::keyClick(window, Qt::Key_6, Qt::AltModifier);
            rig.advance();
            QCOMPARE(screen.shell->page(), 5);
        }
        ScreenHost::settle();
        effect.replace(QStringLiteral("%next"), QString::number(rig.state.current() + 1));
        effect.replace(QStringLiteral("%name"), rig.state.device().info().name);
        // The keys go where the window sends them, without a click first.
        const Seen seen = screen.seen(rig.state);
        QTest::keyClick(window, Qt::Key(key), modifiers);
        rig.advance(500);
        QCOMPARE(TestShell::effect(seen, screen.seen(rig.state)), effect);
    }

    void noShortcutsWithoutASession()
    {
        DemoRig rig;
        Screen screen(rig.state, &rig.clock);
        rig.state.disconnect(rig.session);
        ScreenHost::settle();
        QCOMPARE(screen.shell->frame(), Shell::Frame::welcome);
        const Seen before = screen.seen(rig.state);
        for (const auto &[key, modifiers] :
             {std::pair{Qt::Key_S, Qt::ControlModifier}, std::pair{Qt::Key_1, Qt::AltModifier},
              std::pair{Qt::Key_K, Qt::ControlModifier}, std::pair{Qt::Key_T, Qt::AltModifier}})
            screen.press(key, modifiers);
        QCOMPARE(effect(before, screen.seen(rig.state)), QString());
    }

    void theTopBarsTunerSelectsPlayFromEveryPage()
    {
        DemoRig rig;
        Screen screen(rig.state, &rig.clock);
        screen.shell->_go(5);
        screen.shell->_toggleTuner(true);
        QCOMPARE(screen.shell->page(), 0);
        QVERIFY(rig.state.tunerOn);
    }

    void theCommands()
    {
        DemoRig rig;
        Screen screen(rig.state, &rig.clock);
        QList<PaletteCommand> commands = screen.shell->_commandList();
        QStringList labels, shortcuts;
        QList<bool> enabled;
        for (const PaletteCommand &command : commands) {
            labels << command.label;
            shortcuts << command.shortcut;
            enabled << command.enabled;
        }
        QStringList expected{"Play", "Presets",     "Library", "Devices",   "Settings",        "Stage",      "Undo",
                             "Redo", "Save preset", "Tuner",   "Tap tempo", "Previous preset", "Next preset"};
        for (const Block &block : rig.state.blocks())
            expected << QStringLiteral("Edit ") + block.name;
        QCOMPARE(labels, expected);
        QCOMPARE(shortcuts.mid(0, 13), (QStringList{"Alt+1", "Alt+2", "Alt+3", "Alt+4", "Alt+5", "Alt+6", "Ctrl/Cmd+Z",
                                                    "Ctrl/Cmd+Shift+Z", "Ctrl/Cmd+S", "Alt+T", "", "Alt+←", "Alt+→"}));
        QVERIFY(shortcuts.mid(13).join(QString()).isEmpty());
        QCOMPARE(enabled.mid(0, 8), (QList<bool>{true, true, true, true, true, true, false, false}));
        QVERIFY(!enabled.mid(8).contains(false));

        // Taken once, when the palette opens.
        rig.state.setParam(0, 0);
        QVERIFY(!commands.at(6).enabled);
        QVERIFY(screen.shell->_commandList().at(6).enabled);

        // Nothing to edit: only the pages.
        rig.state.update([&] { rig.session->linkLost = true; });
        enabled.clear();
        for (const PaletteCommand &command : screen.shell->_commandList())
            enabled << command.enabled;
        QCOMPARE(enabled.mid(0, 6), QList<bool>(6, true));
        QVERIFY(!enabled.mid(6).contains(true));
    }

    void runningCommands()
    {
        DemoRig rig;
        Screen screen(rig.state, &rig.clock);
        const qsizetype last = rig.state.blocks().size() - 1;
        auto run = [&](const QString &label) {
            for (const PaletteCommand &command : screen.shell->_commandList())
                if (command.label == label)
                    command.run();
            rig.advance();
        };
        run(QStringLiteral("Edit ") + rig.state.blocks().at(last).name);
        QCOMPARE(rig.state.selected(), last);
        QCOMPARE(screen.shell->page(), 0);
        screen.shell->_go(5);
        run(QStringLiteral("Tuner"));
        QCOMPARE(screen.shell->page(), 5);
        QVERIFY(rig.state.tunerOn);
        const qint64 current = rig.state.current();
        run(QStringLiteral("Next preset"));
        QCOMPARE(rig.state.current(), current + 1);
        run(QStringLiteral("Presets"));
        QCOMPARE(screen.shell->page(), 1);
        run(QStringLiteral("Save preset"));
        QCOMPARE(screen.message(), QStringLiteral("No changes to save"));
    }

    void thePaletteRunsTheFirstEnabledMatch()
    {
        DemoRig rig;
        Screen screen(rig.state, &rig.clock);
        screen.press(Qt::Key_K, Qt::ControlModifier);
        auto *search = screen.find<QLineEdit>(QStringLiteral("palette-search"));
        QVERIFY(search);
        QTRY_COMPARE(QApplication::focusWidget(), search);
        QTest::keyClicks(search, QStringLiteral("pre"));
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(!ModalHost::of(screen.host.frame).isOpen());
        // The command runs once the palette has gone.
        QTRY_COMPARE(screen.shell->page(), 1);
        // Shortcuts are off while the palette is open.
        screen.press(Qt::Key_K, Qt::ControlModifier);
        QTest::keyClick(screen.find<QLineEdit>(QStringLiteral("palette-search")), Qt::Key_2, Qt::AltModifier);
        QCOMPARE(screen.shell->page(), 1);
        QCOMPARE(ModalHost::of(screen.host.frame).layers().size(), 1);
    }

    void savingOnTheDemo()
    {
        DemoRig rig;
        Screen screen(rig.state, &rig.clock);
        screen.shell->_save(screen.shell);
        QCOMPARE(screen.message(), QStringLiteral("No changes to save"));
        rig.state.setParam(0, 0);
        screen.shell->_save(screen.shell);
        QCOMPARE(screen.message(), QStringLiteral("Preset saved on ") + rig.state.device().info().name);
        QVERIFY(!rig.state.dirty());
        rig.state.toggleCompare();
        QVERIFY(rig.state.comparing());
        screen.shell->_save(screen.shell);
        QVERIFY(!rig.state.comparing());
    }

    void theSaveDialogOfThePedal_data()
    {
        QTest::addColumn<QString>("loaded"); // the name in the pedal's preset node; "-": no list
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<bool>("slotEnabled");
        const QStringList all{"cancel", "file", "slot", "over"};
        QTest::newRow("in its slot") << "Clean Sparkle"
                                     << "Save “Clean Sparkle” in its current slot or choose a destination on the pedal."
                                     << all << true;
        QTest::newRow("not in the list") << "Studio"
                                         << "Choose slot…" << QStringList{"cancel", "file", "slot"} << true;
        QTest::newRow("no name") << ""
                                 << "Choose slot…" << QStringList{"cancel", "file", "slot"} << true;
        QTest::newRow("no preset list") << "-"
                                        << "Save “Clean Sparkle” in its current slot or choose a destination "
                                           "on the pedal."
                                        << all << false;
    }

    void theSaveDialogOfThePedal()
    {
        QFETCH(QString, loaded);
        QFETCH(QString, text);
        QFETCH(QStringList, buttons);
        QFETCH(bool, slotEnabled);
        PedalRig rig([&loaded](pedalsim::PedalTree &tree) {
            if (loaded == QStringLiteral("-"))
                tree.removeNode(QStringLiteral("root\\presets"));
            else
                tree.setValue(QStringLiteral("root\\app\\preset"), json::toStd(loaded));
        });
        if (rig.state.presets().isEmpty())
            rig.state.presets().append({QStringLiteral("Clean Sparkle")});
        Screen screen(rig.state, &rig.clock);
        screen.press(Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(screen.layer());
        QCOMPARE(screen.find<QLabel>(QStringLiteral("save-preset-dialog-title"))->text(),
                 QStringLiteral("Save preset"));
        QVERIFY(hasLabel(screen.layer(), text));
        QStringList shown;
        for (const QString key : {"cancel", "file", "slot", "over"})
            if (screen.find(QStringLiteral("save-preset-dialog-") + key))
                shown << key;
        QCOMPARE(shown, buttons);
        QCOMPARE(screen.find(QStringLiteral("save-preset-dialog-slot"))->isEnabled(), slotEnabled);
        screen.layer()->dismiss();
    }

    void savingInPlaceOnThePedal()
    {
        PedalRig rig;
        rig.state.setParam(0, 0);
        rig.advance();
        Screen screen(rig.state, &rig.clock);
        rig.mark();
        screen.shell->_save(screen.shell);
        QTRY_VERIFY(screen.find(QStringLiteral("save-preset-dialog-over")));
        QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("save-preset-dialog-over")), Qt::LeftButton);
        QTRY_COMPARE(screen.message(), QStringLiteral("Preset saved on ") + rig.service->info().name);
        QVERIFY(!rig.state.dirty());
        QCOMPARE(rig.pedal.engine->commands().filter(QStringLiteral("\"save\"")).size(), 1);
    }

    void nothingIsSavedWhenTheLoadedPresetChangedMeanwhile()
    {
        PedalRig rig;
        Screen screen(rig.state, &rig.clock);
        rig.mark();
        screen.shell->_save(screen.shell);
        QTRY_VERIFY(screen.find(QStringLiteral("save-preset-dialog-over")));
        rig.state.update([&] { rig.state.presets()[rig.state.current()].name = QStringLiteral("Renamed"); });
        QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("save-preset-dialog-over")), Qt::LeftButton);
        rig.advance(500);
        QVERIFY(screen.message().isEmpty());
        QVERIFY(rig.pedal.engine->commands().filter(QStringLiteral("\"save\"")).isEmpty());
    }

    void exploringTheDemo()
    {
        DemoRig rig;
        Screen screen(rig.state, &rig.clock);
        rig.state.disconnect(rig.session);
        ScreenHost::settle();
        QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("explore-demo")), Qt::LeftButton);
        QWidget *demo = screen.find(QStringLiteral("demo-page"));
        QVERIFY(demo);
        QVERIFY(!screen.shell->content()->isVisible());
        QVERIFY(hasLabel(demo, QStringLiteral("Demo · simulated pedals")));
        auto *nested = demo->findChild<BrevadoApp *>();
        QVERIFY(nested);
        QVERIFY(&nested->state() != &rig.state);
        QCOMPARE(nested->shell().frame(), Shell::Frame::welcome);
        QPointer<AppState> nestedState(&nested->state());

        QTest::mouseClick(screen.find<QPushButton>(QStringLiteral("demo-back")), Qt::LeftButton);
        QTRY_VERIFY(!screen.find(QStringLiteral("demo-page")));
        QVERIFY(!nestedState);
        QVERIFY(screen.shell->content()->isVisible());
    }
};

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
