#include "services/wifi_scanner.h"

#include <QFile>
#include <QTest>

namespace {

QString fixture(const QString &name)
{
    QFile file(qEnvironmentVariable("BREVADO_FIXTURES") + QStringLiteral("/wifi/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

QString scanError(int exitCode, const QString &output, const QString &errors)
{
    try {
        readNetshOutput(exitCode, output, errors);
    } catch (const WifiScanException &e) {
        return e.message();
    }
    return QString();
}

WifiNetwork net(const QString &ssid, int signal, bool secured)
{
    return WifiNetwork{ssid, signal, secured};
}

} // namespace

Q_DECLARE_METATYPE(QList<WifiNetwork>)

namespace QTest {
template<>
char *toString(const QList<WifiNetwork> &networks)
{
    QStringList parts;
    for (const WifiNetwork &n : networks)
        parts << QStringLiteral("'%1' %2 %3").arg(n.ssid).arg(n.signal).arg(n.secured ? "secured" : "open");
    return qstrdup(parts.join(QStringLiteral(", ")).toUtf8().constData());
}
} // namespace QTest

class TestWifiScanner : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsNetshInEachLanguage_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QList<WifiNetwork>>("expected");
        // Strongest access point wins, the blank (hidden) SSID is dropped, the trailing blank of a
        // name is kept, and a network named "Open" is still secured.
        QTest::newRow("english") << "netsh-en.txt"
                                 << QList<WifiNetwork>{net("Rehearsal Room ", 100, true), net("Home", 72, false),
                                                       net("Open", 12, true)};
        QTest::newRow("italian") << "netsh-it.txt"
                                 << QList<WifiNetwork>{net("Ufficio", 81, true), net("Casa", 66, false)};
        QTest::newRow("german") << "netsh-de.txt"
                                << QList<WifiNetwork>{net("FRITZ!Box 7590", 77, true), net("Proberaum", 58, false)};
        QTest::newRow("french") << "netsh-fr.txt"
                                << QList<WifiNetwork>{net("Livebox-1234", 90, true),
                                                      net("Salle de répétition", 49, false)};
        QTest::newRow("spanish") << "netsh-es.txt" << QList<WifiNetwork>{net("Escenario", 35, false)};
    }
    void readsNetshInEachLanguage()
    {
        QFETCH(QString, file);
        QFETCH(QList<WifiNetwork>, expected);
        QCOMPARE(readNetshOutput(0, fixture(file), QString()), expected);
    }

    void readsNetshLines_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QList<WifiNetwork>>("expected");
        QTest::newRow("crlf and duplicate names")
            << "SSID 1 : Home\r\n Signal : 50%\r\nSSID 2 : Home\r\n Signal : 80%\r\n"
            << QList<WifiNetwork>{net("Home", 80, true)};
        QTest::newRow("weaker duplicate keeps the first")
            << "SSID 1 : Home\n Authentication : Open\n Signal : 80%\nSSID 2 : Home\n Signal : 30%\n"
            << QList<WifiNetwork>{net("Home", 80, false)};
        QTest::newRow("old mac line ends") << "SSID 1 : A\r Signal : 9%\rSSID 2 : B\r Signal : 10%"
                                           << QList<WifiNetwork>{net("B", 10, true), net("A", 9, true)};
        QTest::newRow("no blank after the colon")
            << "SSID 12:Tight\n Signal:7 %" << QList<WifiNetwork>{net("Tight", 7, true)};
        QTest::newRow("only one blank removed") << "SSID 1 :   Spaced" << QList<WifiNetwork>{net("  Spaced", 0, true)};
        QTest::newRow("open in any case")
            << "SSID 1 : X\n Authentication : OPEN  " << QList<WifiNetwork>{net("X", 0, false)};
        QTest::newRow("wpa method stays secured")
            << "SSID 1 : X\n Autenticazione : WPA2-Personal" << QList<WifiNetwork>{net("X", 0, true)};
        QTest::newRow("lines before the first network")
            << "Signal : 99%\nAuthentication : Open\nSSID 1 : X" << QList<WifiNetwork>{net("X", 0, true)};
        QTest::newRow("BSSID lines are not networks")
            << "SSID 1 : X\n BSSID 1 : 00:11:22:33:44:55\n Signal : 20%" << QList<WifiNetwork>{net("X", 20, true)};
        QTest::newRow("only blank names") << "SSID 1 : \nSSID 2 :    \n" << QList<WifiNetwork>{};
        QTest::newRow("lower-case ssid is not a network line")
            << "ssid 1 : X\nSSID 2 : Y" << QList<WifiNetwork>{net("Y", 0, true)};
    }
    void readsNetshLines()
    {
        QFETCH(QString, output);
        QFETCH(QList<WifiNetwork>, expected);
        QCOMPARE(readNetshOutput(0, output, QString()), expected);
    }

    void netshFailures_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("errors");
        QTest::addColumn<QString>("message");
        const QString location = wifi_text::locationOff();
        const QString off = wifi_text::wifiOff();
        QTest::newRow("location permission") << 1 << fixture("netsh-location.txt") << QString() << location;
        QTest::newRow("italian location on stderr")
            << 1 << QString() << QStringLiteral("Attiva i servizi di POSIZIONE.") << location;
        QTest::newRow("settings link only")
            << 1 << QStringLiteral("see ms-settings:privacy-location") << QString() << location;
        QTest::newRow("service not running")
            << 1 << QStringLiteral("The Wireless AutoConfig Service (wlansvc) is not running.") << QString() << off;
        QTest::newRow("no network listed") << 0
                                           << QStringLiteral("Interface name : Wi-Fi\nThere are 0 networks "
                                                             "currently visible.")
                                           << QString() << off;
        QTest::newRow("failure even with SSID text") << 1 << QStringLiteral("SSID 1 : Home") << QString() << off;
    }
    void netshFailures()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, errors);
        QFETCH(QString, message);
        QCOMPARE(scanError(exitCode, output, errors), message);
    }

    void tidyKeepsStrongestPerExactName()
    {
        const QList<WifiNetwork> tidied = tidyNetworks(
            {net("A", 50, true), net("A ", 60, true), net("a", 70, true), net("A", 50, false), net(" ", 99, true)});
        QCOMPARE(tidied, (QList<WifiNetwork>{net("a", 70, true), net("A ", 60, true), net("A", 50, true)}));
    }

    void readsNmcli()
    {
        QCOMPARE(
            readNmcliOutput(0, fixture("nmcli.txt")),
            (QList<WifiNetwork>{net("Studio:5G", 88, true), net("Home", 72, false), net("Back\\Stage", 55, true)}));
    }

    void nmcliFailures_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::newRow("networkmanager not running") << 8 << QString();
        QTest::newRow("nothing visible") << 0 << QStringLiteral("\n");
    }
    void nmcliFailures()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        try {
            readNmcliOutput(exitCode, output);
            QFAIL("no error");
        } catch (const WifiScanException &e) {
            QCOMPARE(e.message(), wifi_text::wifiOff());
        }
    }
};

QTEST_GUILESS_MAIN(TestWifiScanner)
#include "tst_wifi_scanner.moc"
