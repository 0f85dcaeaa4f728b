#include "app_state.h"
#include "await_task.h"
#include "fake_clock.h"
#include "l10n/l10n.h"
#include "services/app_appearance.h"
#include "services/app_paths.h"
#include "services/errors.h"
#include "services/mock_device.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"
#include "ui/brevado_app.h"
#include "ui/platform_display.h"
#include "ui/shell.h"

#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

QRgb windowColour(const QWidget &widget)
{
    return widget.palette().color(QPalette::Window).rgba();
}

QRgb surfaceOf(Brightness brightness, const QString &style = QStringLiteral("graphite"))
{
    return buildTheme(brightness, style).colors.surface;
}

} // namespace

class TestBrevadoApp : public QObject
{
    Q_OBJECT

    QTemporaryDir m_support;
    FakeClock m_clock;
    std::unique_ptr<BrevadoApp> m_root;

    AppFrame &frame() { return m_root->frame(); }
    // The frame's body text size in logical pixels.
    double bodyPixels() { return frame().font().pointSizeF() * frame().logicalDpiY() / 72.0; }

    // A demo pedal connected in the root view's state.
    DeviceSessionPtr connectDemo()
    {
        QCoro::Task<DeviceSessionPtr> task = m_root->state().connect(demoPedals().at(0));
        m_clock.advance(MockDeviceManager::connectDelayMs + 100);
        return awaitTask(std::move(task), 2000).value.value_or(nullptr);
    }

private Q_SLOTS:
    void initTestCase() { app_paths::overrideSupportDir(m_support.path()); }

    void init()
    {
        AppAppearance::mode().set(ThemeMode::dark);
        AppAppearance::style().set(QStringLiteral("graphite"));
        AppAppearance::reducedMotion().set(true);
        Language::set(std::nullopt);
        m_root = std::make_unique<BrevadoApp>(new MockDeviceManager(&m_clock), &m_clock);
        m_root->resize(1280, 800);
    }

    void cleanup()
    {
        m_root.reset();
        awaitTask(Language::storesDone());
    }

    void startsInTheAppearanceChosen()
    {
        QCOMPARE(m_root->windowTitle(), QStringLiteral("Brevado"));
        QCOMPARE(&m_root->state().themeMode(), &AppAppearance::mode());
        QCOMPARE(windowColour(frame()), surfaceOf(Brightness::dark));
        QCOMPARE(frame().theme().brightness, Brightness::dark);
        QCOMPARE(frame().settings().light, buildTheme(Brightness::light, QStringLiteral("graphite")));
        QCOMPARE(frame().settings().dark, buildTheme(Brightness::dark, QStringLiteral("graphite")));
        QVERIFY(!frame().styleSheet().isEmpty());
        // The frame shows the home screen, nothing else.
        QCOMPARE(frame().findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly),
                 QList<QWidget *>{&m_root->shell()});
    }

    void appearanceChangesRebuildTheFrameAndKeepTheState()
    {
        const DeviceSessionPtr session = connectDemo();
        QVERIFY(session);
        AppState *state = &m_root->state();

        AppAppearance::mode().set(ThemeMode::light);
        QCOMPARE(windowColour(frame()), surfaceOf(Brightness::light));
        QCOMPARE(frame().theme().brightness, Brightness::light);

        AppAppearance::style().set(QStringLiteral("green"));
        QCOMPARE(windowColour(frame()), surfaceOf(Brightness::light, QStringLiteral("green")));
        QCOMPARE(frame().settings().dark, buildTheme(Brightness::dark, QStringLiteral("green")));

        AppAppearance::mode().set(ThemeMode::system);
        const Brightness platform = platform_display::brightness();
        QCOMPARE(frame().theme().brightness, platform);
        QCOMPARE(windowColour(frame()), surfaceOf(platform, QStringLiteral("green")));

        // Sessions and connections survive every rebuild.
        QCOMPARE(&m_root->state(), state);
        QCOMPARE(state->sessions, QList<DeviceSessionPtr>{session});
        QCOMPARE(state->session, session);
    }

    void stockWidgetsFollowTheTheme()
    {
        // Widgets added under the frame's style sheet at any time, shown or not, take the theme's
        // colours and body font, and change with it.
        auto *page = new QWidget;
        frame().layout()->addWidget(page);
        m_root->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_root.get()));
        auto *late = new QLabel(QStringLiteral("late"), page);
        late->show();
        const auto text = [late] { return late->palette().color(QPalette::WindowText).rgba(); };
        QCOMPARE(text(), buildTheme(Brightness::dark, QStringLiteral("graphite")).colors.onSurface);
        QCOMPARE(QFontInfo(late->font()).family(), QStringLiteral("Roboto"));
        AppAppearance::mode().set(ThemeMode::light);
        QCOMPARE(text(), buildTheme(Brightness::light, QStringLiteral("graphite")).colors.onSurface);
        auto *later = new QLabel(QStringLiteral("later"), page);
        QCOMPARE(later->palette().color(QPalette::WindowText).rgba(),
                 buildTheme(Brightness::light, QStringLiteral("graphite")).colors.onSurface);
    }

    void languageChangesTheLocale()
    {
        Language::set(QStringLiteral("it"));
        QCOMPARE(frame().locale().language(), QLocale::Italian);
        Language::set(QStringLiteral("de"));
        QCOMPARE(frame().locale().language(), QLocale::German);
        // No choice: the system's language (English when it is not one of the four).
        Language::set(std::nullopt);
        QCOMPARE(frame().locale(), QLocale(Language::system()));
    }

    void themeSwitchFades()
    {
        m_root->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_root.get()));
        AppAppearance::reducedMotion().set(false);
        QVERIFY(frame().animationsEnabled());
        AppAppearance::mode().set(ThemeMode::light);
        // The new theme applies at once, under a picture of the old one that fades out.
        QCOMPARE(windowColour(frame()), surfaceOf(Brightness::light));
        const auto shown = [this] { return frame().grab().toImage().pixel(5, 5); };
        QCOMPARE(shown(), surfaceOf(Brightness::dark));
        QTRY_COMPARE(shown(), surfaceOf(Brightness::light));
    }

    void reducedMotionTurnsAnimationsOff()
    {
        QVERIFY(!frame().animationsEnabled());
        QSignalSpy display(&frame(), &AppFrame::displayChanged);
        AppAppearance::reducedMotion().set(false);
        QVERIFY(frame().animationsEnabled());
        QCOMPARE(display.size(), 1);
    }

    void textFollowsTheWindowWidth()
    {
        QSignalSpy display(&frame(), &AppFrame::displayChanged);
        m_root->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_root.get()));
        QCOMPARE(frame().textScaler().factor, 1.0);
        QCOMPARE(bodyPixels(), 14.0);

        m_root->resize(1700, 900);
        QTRY_COMPARE(frame().width(), 1700);
        QCOMPARE(frame().textScaler().factor, 1.1);
        QCOMPARE(bodyPixels(), 15.4);
        QCOMPARE(display.size(), 1);

        m_root->resize(2400, 900);
        QTRY_COMPARE(frame().width(), 2400);
        QCOMPARE(frame().textScaler().factor, 1.2);
        QCOMPARE(bodyPixels(), 16.8);
        // Widths that keep the factor change nothing.
        m_root->resize(2500, 900);
        QTRY_COMPARE(frame().width(), 2500);
        QCOMPARE(display.size(), 2);
    }

    void screensReadTheStateThroughTheScope()
    {
        auto *screen = new QWidget(&frame());
        auto *other = new QWidget(&frame());
        int refreshed = 0;
        QCOMPARE(&AppScope::of(screen, [&refreshed] { ++refreshed; }), &m_root->state());
        QCOMPARE(&AppScope::read(other), &m_root->state());
        // A second registration replaces the first.
        AppScope::of(screen, [&refreshed] { refreshed += 10; });
        m_root->state().update([this] { m_root->state().notice = QStringLiteral("Hello"); });
        QCOMPARE(refreshed, 10);

        delete screen;
        m_root->state().notifyListeners();
        QCOMPARE(refreshed, 10);

        QWidget outside;
        QVERIFY_THROWS_EXCEPTION(StateError, AppScope::read(&outside));
    }

    void destroyingTheRootViewDisposesItsState()
    {
        const DeviceSessionPtr session = connectDemo();
        DeviceService &service = *session->service;
        QSignalSpy levels(&service.levels(), &ObservableBase::changed);
        m_clock.advance(1000);
        QVERIFY(!levels.isEmpty());
        m_root.reset();
        levels.clear();
        m_clock.advance(5000);
        QVERIFY(levels.isEmpty());
    }
};

QTEST_MAIN(TestBrevadoApp)
#include "tst_brevado_app.moc"
