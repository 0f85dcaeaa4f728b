#include "app_state_rigs.h"
#include "l10n/l10n.h"
#include "screen_host.h"
#include "ui/settings/settings_cards.h"
#include "ui/settings/settings_page.h"
#include "ui/shell.h"
#include "ui/shell_pages.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace simtest;

namespace {

// Every text and tooltip of the labels and buttons shown under `root`, sorted.
QStringList shownTexts(const QWidget *root)
{
    QStringList texts;
    for (const QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(root))
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            texts << QStringLiteral("label: ") + label->text();
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            texts << QStringLiteral("button: ") + button->text();
        if (!widget->toolTip().isEmpty())
            texts << QStringLiteral("tooltip: ") + widget->toolTip();
    }
    texts.sort();
    return texts;
}

// The lines of `texts` missing from `others`, for a readable failure.
QStringList missing(QStringList texts, const QStringList &others)
{
    for (const QString &text : others)
        texts.removeOne(text);
    return texts;
}

// A shell over `state` in a window of `size`, on `page`.
struct ShellWindow
{
    ShellWindow(AppState &state, Clock *clock, int page, QSize size)
        : host(state, size), shell(host.show(new Shell(clock, host.frame)))
    {
        shell->_go(page);
        ScreenHost::settle();
    }

    SettingsPage *settings() const { return host.find<SettingsPage>(QStringLiteral("settings-page")); }
    // Where the user has gone on the settings page: the demo's appearance section, the pedal's
    // appearance card.
    void openAppearance() const
    {
        if (SettingsPage *page = settings())
            page->pick(SettingsSection::appearance);
        if (auto *card = host.find<CollapsibleCard>(QStringLiteral("pedal-settings-appearance")))
            card->setOpen(true);
        ScreenHost::settle();
    }

    ScreenHost host;
    Shell *shell;
};

// The demo pedal, or the real pedal over the simulated one.
struct AnyRig
{
    explicit AnyRig(bool real)
    {
        if (real)
            pedal = std::make_unique<PedalRig>();
        else
            demo = std::make_unique<DemoRig>();
    }

    AppState &state() const { return pedal ? pedal->state : demo->state; }
    Clock *clock() const { return pedal ? static_cast<Clock *>(&pedal->clock) : &demo->clock; }
    // Moves the clock on and lets the screens follow.
    void advance() const
    {
        if (pedal)
            pedal->advance();
        else
            demo->advance();
        ScreenHost::settle();
    }

    std::unique_ptr<DemoRig> demo;
    std::unique_ptr<PedalRig> pedal;
};

// Where the user is, as the app state and the shell keep it.
struct Place
{
    int page;
    qint64 current;
    qint64 selected;
    const void *session;
    bool operator==(const Place &) const = default;
};

Place placeOf(const ShellWindow &screen, AppState &state)
{
    return {screen.shell->page(), state.current(), state.selected(), state.session.get()};
}

} // namespace

// A change of language rebuilds every screen of the shell at once: each page then shows what a
// shell built afresh in the new language shows, and the user stays where they were.
class TestShellLanguage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { Language::set(QStringLiteral("en")); }
    void cleanupTestCase() { Language::set(std::nullopt); }

    void everyPageChangesLanguageAtOnce_data()
    {
        QTest::addColumn<bool>("real");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("width");
        QTest::newRow("play") << false << int(shell_pages::play) << 1280;
        QTest::newRow("presets") << false << int(shell_pages::presets) << 1280;
        QTest::newRow("library") << false << int(shell_pages::library) << 1280;
        QTest::newRow("devices") << false << int(shell_pages::devices) << 1280;
        QTest::newRow("settings") << false << int(shell_pages::settings) << 1280;
        QTest::newRow("settings, one column") << false << int(shell_pages::settings) << 600;
        QTest::newRow("stage") << false << int(shell_pages::stage) << 1280;
        QTest::newRow("play, narrow") << false << int(shell_pages::play) << 420;
        QTest::newRow("pedal play") << true << int(shell_pages::play) << 1280;
        QTest::newRow("pedal settings") << true << int(shell_pages::settings) << 1280;
    }

    void everyPageChangesLanguageAtOnce()
    {
        QFETCH(bool, real);
        QFETCH(int, page);
        QFETCH(int, width);
        AnyRig rig(real);
        AppState *state = &rig.state();
        Clock *clock = rig.clock();
        state->select(1);
        rig.advance();

        ShellWindow english(*state, clock, page, {width, 800});
        const QString english0 = shownTexts(english.shell->content()).join(QLatin1Char('\n'));
        english.openAppearance();
        const Place place = placeOf(english, *state);
        QPointer<QWidget> formerPage =
            english.host.find(QStringLiteral("page-box"))->findChildren<QWidget *>().value(0);
        QVERIFY(formerPage);

        // The page's own work (the pedal's reads) finishes after the switch.
        Language::set(QStringLiteral("fr"));
        rig.advance();
        rig.advance();
        QTRY_VERIFY(!formerPage);
        QCOMPARE(placeOf(english, *state), place);

        ShellWindow french(*state, clock, page, {width, 800});
        rig.advance();
        french.openAppearance();
        if (SettingsPage *settings = english.settings()) {
            QCOMPARE(settings->selected(), french.settings()->selected());
            QCOMPARE(bool(settings->pushed()), bool(french.settings()->pushed()));
        }
        const QStringList switched = shownTexts(english.shell->content());
        const QStringList fresh = shownTexts(french.shell->content());
        QVERIFY2(switched == fresh,
                 qPrintable(QStringLiteral("only after the switch:\n%1\nonly when built in French:\n%2")
                                .arg(missing(switched, fresh).join(QLatin1Char('\n')),
                                     missing(fresh, switched).join(QLatin1Char('\n')))));
        QVERIFY(switched.join(QLatin1Char('\n')) != english0);
        QVERIFY(switched.contains(QStringLiteral("button: Réglages")));
    }

    // The picker that chose the language goes with its page, once its own key press has returned.
    void choosingFromThePickerRebuildsAroundIt()
    {
        DemoRig rig;
        ShellWindow screen(rig.state, &rig.clock, shell_pages::settings, {1280, 800});
        screen.openAppearance();
        QPointer<QComboBox> picker = screen.host.find<QComboBox>(QStringLiteral("language-picker"));
        QCOMPARE(picker->currentText(), QStringLiteral("English"));
        picker->setFocus();
        QTest::keyClick(picker, Qt::Key_Down);
        QCOMPARE(Language::current(), QStringLiteral("it"));
        QTRY_VERIFY(!picker);
        QCOMPARE(screen.settings()->selected(), SettingsSection::appearance);
        QCOMPARE(screen.host.find<QComboBox>(QStringLiteral("language-picker"))->currentText(),
                 QStringLiteral("Italiano"));
        QCOMPARE(screen.host.find<QLabel>(QStringLiteral("settings-heading"))->text(),
                 sectionTitle(SettingsSection::appearance));
        QVERIFY(shownTexts(screen.shell->content()).contains(QStringLiteral("button: Impostazioni")));
    }

    // The welcome frame is rebuilt behind the open demo, whose own root rebuilds the demo; the
    // demo's bar is translated in place.
    void theWelcomeFrameAndTheDemo()
    {
        DemoRig rig;
        ShellWindow screen(rig.state, &rig.clock, shell_pages::play, {1280, 800});
        rig.state.disconnect(rig.session);
        ScreenHost::settle();
        QTest::mouseClick(screen.host.find<QPushButton>(QStringLiteral("explore-demo")), Qt::LeftButton);
        QPointer<QWidget> welcome = screen.shell->content();

        Language::set(QStringLiteral("de"));
        QTRY_VERIFY(!welcome);
        QCOMPARE(screen.shell->frame(), Shell::Frame::welcome);
        QVERIFY(!screen.shell->content()->isVisibleTo(screen.host.window.get()));
        QCOMPARE(screen.host.find<QLabel>(QStringLiteral("demo-title"))->text(),
                 QStringLiteral("Demo · simulierte Pedale"));
        QCOMPARE(screen.shell->content()->findChild<QPushButton *>(QStringLiteral("explore-demo"))->text(),
                 QStringLiteral("Demo erkunden"));

        QTest::mouseClick(screen.host.find<QPushButton>(QStringLiteral("demo-back")), Qt::LeftButton);
        QTRY_VERIFY(!screen.host.find(QStringLiteral("demo-page")));
        QVERIFY(screen.shell->content()->isVisible());
    }

    // The demo's section in two panes, and the pedal's list, which fills in only once the new page
    // has read the pedal's settings again.
    void theSettingsPageKeepsItsScrollPosition_data()
    {
        QTest::addColumn<bool>("real");
        QTest::addColumn<QString>("area");
        QTest::newRow("demo") << false << "settings-detail";
        QTest::newRow("pedal") << true << "pedal-settings-list";
    }

    void theSettingsPageKeepsItsScrollPosition()
    {
        QFETCH(bool, real);
        QFETCH(QString, area);
        AnyRig rig(real);
        AppState &state = rig.state();
        ShellWindow screen(state, rig.clock(), shell_pages::settings, {1280, 500});
        rig.advance();
        if (SettingsPage *settings = screen.settings())
            settings->pick(SettingsSection::footswitches);
        ScreenHost::settle();
        auto *scrolled = screen.host.find<QAbstractScrollArea>(area);
        const int value = scrolled->verticalScrollBar()->maximum() - 10;
        QVERIFY(value > 100);
        scrolled->verticalScrollBar()->setValue(value);

        Language::set(QStringLiteral("de"));
        ScreenHost::settle();
        QTRY_VERIFY(screen.host.find<QAbstractScrollArea>(area) != scrolled);
        rig.advance();
        rig.advance();
        scrolled = screen.host.find<QAbstractScrollArea>(area);
        if (SettingsPage *settings = screen.settings())
            QCOMPARE(settings->selected(), SettingsSection::footswitches);
        QTRY_COMPARE(scrolled->verticalScrollBar()->value(), value);
    }
};

QTEST_MAIN(TestShellLanguage)
#include "tst_shell_language.moc"
