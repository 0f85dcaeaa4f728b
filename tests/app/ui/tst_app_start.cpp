#include "app_state.h"
#include "await_task.h"
#include "fake_clock.h"
#include "l10n/l10n.h"
#include "services/app_appearance.h"
#include "services/app_paths.h"
#include "services/quintavellor_usb/quintavellor_manager.h"
#include "ui/app_frame.h"
#include "ui/app_start.h"
#include "ui/brevado_app.h"
#include "ui/shell.h"

#include <QDir>
#include <QFile>
#include <QLayout>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

QCoro::Task<UsbPortTargets> noPorts()
{
    co_return UsbPortTargets{};
}

QCoro::Task<QList<DiscoveredPedal>> nobodyOnTheNetwork()
{
    co_return QList<DiscoveredPedal>{};
}

QCoro::Task<std::optional<AppRelease>> newerRelease(int *checks)
{
    ++*checks;
    co_return AppRelease{QStringLiteral("5.1.0"), QStringLiteral("Notes"),
                         QStringLiteral("https://example.com/setup.exe")};
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestAppStart : public QObject
{
    Q_OBJECT

    QTemporaryDir m_support;

private Q_SLOTS:
    void initTestCase() { app_paths::overrideSupportDir(m_support.path()); }

    void choicesAreLoadedBeforeTheFirstFrame()
    {
        QVERIFY(writeFile(QDir(m_support.path()).filePath(QStringLiteral("language.txt")), "fr"));
        QVERIFY(writeFile(QDir(m_support.path()).filePath(QStringLiteral("appearance.json")),
                          R"({"mode":"light","style":"green","reducedMotion":true})"));
        QVERIFY(awaitTask(app_start::loadChoices()).ok());
        QCOMPARE(Language::choice().value(), QStringLiteral("fr"));
        QCOMPARE(AppAppearance::mode().value(), ThemeMode::light);
        QCOMPARE(AppAppearance::style().value(), QStringLiteral("green"));
        QVERIFY(AppAppearance::reducedMotion().value());
    }

    void theUpdateCheckRunsFourSecondsAfterStart()
    {
        FakeClock clock;
        int checks = 0;
        QuintavellorUsbManager::Platform platform;
        platform.listPortTargets = [] { return noPorts(); };
        platform.discover = [] { return nobodyOnTheNetwork(); };
        platform.checkAppUpdate = [&checks] { return newerRelease(&checks); };
        platform.bluetooth = false;
        platform.clock = &clock;
        auto *manager = new QuintavellorUsbManager(platform);

        QWidget content;
        BrevadoApp *root = app_start::showRootView(&content, manager, &clock);
        QCOMPARE(content.layout()->indexOf(root), 0);
        QCOMPARE(root->manager(), manager);
        // The welcome frame: no pedal is connected.
        QCOMPARE(root->shell().frame(), Shell::Frame::welcome);
        QVERIFY(root->shell().content()->findChild<QWidget *>(QStringLiteral("devices-page")));
        QSignalSpy changed(&root->state(), &AppState::changed);

        clock.advance(app_start::updateCheckDelayMs - 1);
        QCOMPARE(checks, 0);
        clock.advance(1);
        QTRY_VERIFY(root->state().appUpdate().has_value());
        QCOMPARE(checks, 1);
        QCOMPARE(root->state().appUpdate()->version, QStringLiteral("5.1.0"));
        QVERIFY(!changed.isEmpty());
        // No pedal was needed for it.
        QVERIFY(root->state().sessions.isEmpty());
        clock.advance(60'000);
        QCOMPARE(checks, 1);
    }
};

QTEST_MAIN(TestAppStart)
#include "tst_app_start.moc"
