#include "await_task.h"
#include "fake_clock.h"
#include "services/wifi_scanner_io.h"

#include <QDir>
#include <QTest>

namespace {

QString fixturePath(const QString &name)
{
    return qEnvironmentVariable("BREVADO_FIXTURES") + QStringLiteral("/wifi/") + name;
}

WifiScanCommand shell(const QString &script, WifiScanCommand::Format format)
{
    return {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, format};
}

} // namespace

class TestWifiScannerIo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void systemCommandIsAbsolute()
    {
        const WifiScanCommand command = systemWifiScanCommand();
        QVERIFY(QDir::isAbsolutePath(command.program));
        QCOMPARE(command.format, WifiScanCommand::Format::Nmcli);
        QVERIFY(command.arguments.contains(QStringLiteral("--terse")));
    }

    void scansThroughTheCommand_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("error");
        QTest::newRow("nmcli") << "cat '" + fixturePath("nmcli.txt") + "'" << int(WifiScanCommand::Format::Nmcli)
                               << QStringList{"Studio:5G", "Home", "Back\\Stage"} << QString();
        QTest::newRow("netsh") << "cat '" + fixturePath("netsh-it.txt") + "'" << int(WifiScanCommand::Format::Netsh)
                               << QStringList{"Ufficio", "Casa"} << QString();
        QTest::newRow("netsh location") << "cat '" + fixturePath("netsh-location.txt") + "'; exit 1"
                                        << int(WifiScanCommand::Format::Netsh) << QStringList{}
                                        << wifi_text::locationOff();
        QTest::newRow("netsh message on stderr")
            << "echo 'Posizione disattivata' >&2; exit 1" << int(WifiScanCommand::Format::Netsh) << QStringList{}
            << wifi_text::locationOff();
        QTest::newRow("nmcli failure") << "echo 'Error: NetworkManager is not running.' >&2; exit 8"
                                       << int(WifiScanCommand::Format::Nmcli) << QStringList{} << wifi_text::wifiOff();
        QTest::newRow("killed") << "kill -9 $$" << int(WifiScanCommand::Format::Netsh) << QStringList{}
                                << wifi_text::wifiOff();
    }
    void scansThroughTheCommand()
    {
        QFETCH(QString, script);
        QFETCH(int, format);
        QFETCH(QStringList, names);
        QFETCH(QString, error);
        IoWifiScanner scanner(shell(script, WifiScanCommand::Format(format)));
        const auto outcome = awaitTask(scanner.scan());
        QCOMPARE(outcome.errorText(), error);
        QStringList found;
        for (const WifiNetwork &network : outcome.value.value_or(QList<WifiNetwork>{}))
            found << network.ssid;
        QCOMPARE(found, names);
    }

    void missingProgram()
    {
        IoWifiScanner scanner({QStringLiteral("/nonexistent/nmcli"), {}, WifiScanCommand::Format::Nmcli});
        const auto outcome = awaitTask(scanner.scan());
        QVERIFY(outcome.failedWith<WifiScanException>());
        QCOMPARE(outcome.errorText(), wifi_text::notOnThisComputer());
    }

    void commandOverTimeLimit()
    {
        FakeClock clock;
        IoWifiScanner scanner({QStringLiteral("/bin/sleep"), {QStringLiteral("60")}, WifiScanCommand::Format::Netsh},
                              &clock);
        auto task = scanner.scan();
        clock.advance(IoWifiScanner::timeLimitMs - 1);
        QVERIFY(!task.isReady());
        clock.advance(1);
        const auto outcome = awaitTask(std::move(task));
        QCOMPARE(outcome.errorText(), wifi_text::notOnThisComputer());
    }

    void takesTheWholeOutput()
    {
        // Far more than a pipe holds: the scan waits for all of it.
        const QString script = QStringLiteral("i=0; while [ $i -lt 3000 ]; do echo \"SSID $i : net$i\"; "
                                              "echo \" Signal : $((i % 100))%\"; i=$((i+1)); done");
        IoWifiScanner scanner(shell(script, WifiScanCommand::Format::Netsh));
        const auto outcome = awaitTask(scanner.scan(), 60000);
        QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
        QCOMPARE(outcome.value->size(), 3000);
        QCOMPARE(outcome.value->first().signal, 99);
    }
};

QTEST_GUILESS_MAIN(TestWifiScannerIo)
#include "tst_wifi_scanner_io.moc"
