#include "app_state_rigs.h"
#include "screen_host.h"
#include "ui/settings/settings_cards.h"
#include "ui/shell.h"
#include "ui/widgets/message_host.h"

#include <QImage>
#include <QScrollArea>

using namespace simtest;

namespace {

AppFrame::Settings themed(ThemeMode mode)
{
    return {.light = buildTheme(Brightness::light, QStringLiteral("graphite")),
            .dark = buildTheme(Brightness::dark, QStringLiteral("graphite")),
            .mode = mode,
            .reducedMotion = true};
}

// The main frame of an app state on one page, in a frame of one theme mode.
struct ShellFrame
{
    ShellFrame(AppState &state, Clock *clock, ThemeMode mode, int page, QSize size) : host(state, size)
    {
        host.frame->rebuild(themed(mode));
        shell = host.show(new Shell(clock, host.frame));
        shell->_go(page);
        ScreenHost::settle();
    }

    QImage picture() const
    {
        ScreenHost::settle();
        return host.window->grab().toImage();
    }

    ScreenHost host;
    Shell *shell = nullptr;
};

// How two pictures differ, as words: nothing when they are the same.
QString difference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return QStringLiteral("sizes differ");
    int count = 0;
    QPoint first;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && count++ == 0)
                first = {x, y};
    if (count == 0)
        return {};
    return QStringLiteral("%1 pixels differ, first at %2,%3: %4 against %5")
        .arg(count)
        .arg(first.x())
        .arg(first.y())
        .arg(a.pixel(first), 8, 16)
        .arg(b.pixel(first), 8, 16);
}

const QStringList pageNames{"play", "presets", "library", "devices", "settings", "stage"};

} // namespace

// A screen built in one theme and switched to the other shows what a screen built in the other
// theme shows: every widget that takes colours from the theme follows a switch at once.
class TestThemeSwitch : public QObject
{
    Q_OBJECT

    // Builds `page` in the theme opposite to `toLight`'s, switches it, builds it afresh in the
    // theme switched to, lets `prepare` act on each frame, and compares the two pictures.
    static void compare(AppState &state, Clock *clock, int page, bool toLight, QSize size,
                        const std::function<void(ShellFrame &)> &prepare)
    {
        const ThemeMode to = toLight ? ThemeMode::light : ThemeMode::dark;
        ShellFrame switched(state, clock, toLight ? ThemeMode::dark : ThemeMode::light, page, size);
        prepare(switched);
        switched.host.frame->rebuild(themed(to));
        ShellFrame fresh(state, clock, to, page, size);
        prepare(fresh);
        QCOMPARE(difference(switched.picture(), fresh.picture()), QString());
    }

    static void addRows(const QList<QSize> &sizes)
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("toLight");
        QTest::addColumn<QSize>("size");
        for (int page = 0; page < int(pageNames.size()); ++page)
            for (const bool toLight : {true, false})
                for (const QSize size : sizes)
                    QTest::addRow("%s %s %dx%d", qPrintable(pageNames.at(page)), toLight ? "to light" : "to dark",
                                  size.width(), size.height())
                        << page << toLight << size;
    }

private Q_SLOTS:
    // The demo pedal's pages in the wide frame and in the narrow one (compact top bar).
    void demoPages_data() { addRows({QSize(1280, 800), QSize(760, 600)}); }
    void demoPages()
    {
        QFETCH(int, page);
        QFETCH(bool, toLight);
        QFETCH(QSize, size);
        DemoRig rig;
        compare(rig.state, &rig.clock, page, toLight, size, [&rig](ShellFrame &) { rig.advance(); });
    }

    // The real pedal's pages (its settings page with the factory reset card) over the simulated
    // pedal, loaded.
    void pedalPages_data() { addRows({QSize(1280, 800)}); }
    void pedalPages()
    {
        QFETCH(int, page);
        QFETCH(bool, toLight);
        QFETCH(QSize, size);
        PedalRig rig;
        compare(rig.state, &rig.clock, page, toLight, size, [&rig](ShellFrame &frame) {
            for (int i = 0; i < 5; ++i)
                rig.advance(200);
            if (frame.shell->page() != 4)
                return;
            // The backup card open and scrolled to, with the factory reset card's button.
            frame.host.find<CollapsibleCard>(QStringLiteral("pedal-settings-backup"))->setOpen(true);
            ScreenHost::settle();
            frame.host.find<QScrollArea>(QStringLiteral("pedal-settings-list"))
                ->ensureWidgetVisible(frame.host.find(QStringLiteral("factory-reset-start")));
            QVERIFY(frame.host.shown(QStringLiteral("factory-reset-start")));
        });
    }

    // A message shown while the theme changes.
    void aMessageFollows_data()
    {
        QTest::addColumn<bool>("toLight");
        QTest::newRow("to light") << true;
        QTest::newRow("to dark") << false;
    }
    void aMessageFollows()
    {
        QFETCH(bool, toLight);
        DemoRig rig;
        compare(rig.state, &rig.clock, 0, toLight, {1280, 800}, [&rig](ShellFrame &frame) {
            MessageHost::of(frame.host.frame).showText(QStringLiteral("Preset saved on the pedal"));
            rig.advance();
        });
    }
};

QTEST_MAIN(TestThemeSwitch)
#include "tst_theme_switch.moc"
