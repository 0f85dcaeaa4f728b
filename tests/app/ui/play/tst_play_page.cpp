#include "../screen_host.h"
#include "app_state_rigs.h"
#include "ui/play/play_page.h"

#include <QTest>

using play_layout::Mode;
Q_DECLARE_METATYPE(Mode)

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
        QTest::newRow("999 wide: no preset pane") << QSize(999, 800) << Mode::column << 0 << 404;
        QTest::newRow("1000 wide: a narrow preset pane") << QSize(1000, 800) << Mode::withPresets << 230 << 404;
        QTest::newRow("1179 wide") << QSize(1179, 800) << Mode::withPresets << 230 << 404;
        QTest::newRow("1180 wide: a wide preset pane") << QSize(1180, 800) << Mode::withPresets << 280 << 404;
        QTest::newRow("600 wide") << QSize(600, 800) << Mode::column << 0 << 404;
        QTest::newRow("599 wide scrolls") << QSize(599, 800) << Mode::scrolling << 0 << 404;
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
            return found && found->isVisibleTo(host.window.get());
        };
        QVERIFY(shown(QStringLiteral("play-presets")));
        QCOMPARE(host.find(QStringLiteral("play-presets"))->width(), 280);
        QVERIFY(shown(QStringLiteral("chain-panel")));
        QVERIFY(shown(QStringLiteral("block-editor")));
        QVERIFY(!shown(QStringLiteral("play-scroll")));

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
};

QTEST_MAIN(TestPlayPage)
#include "tst_play_page.moc"
