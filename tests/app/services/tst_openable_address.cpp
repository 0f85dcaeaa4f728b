#include "services/openable_address.h"

#include <QTest>

class TestOpenableAddress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlyWebAndSettingsAddressesAreOpened_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << QStringLiteral("https://www.brevado.com/download") << true;
        QTest::newRow("http") << QStringLiteral("http://127.0.0.1:8080/") << true;
        QTest::newRow("scheme in capitals") << QStringLiteral("HTTPS://www.brevado.com/") << true;
        QTest::newRow("spaces and accents") << QStringLiteral("https://127.0.0.1/sign in?name=Café") << true;
        QTest::newRow("sound settings") << QStringLiteral("ms-settings:sound") << true;
        QTest::newRow("scheme alone") << QStringLiteral("https://") << false;
        QTest::newRow("file") << QStringLiteral("file:///C:/Windows/System32/calc.exe") << false;
        QTest::newRow("bare path") << QStringLiteral("C:\\Windows\\System32\\calc.exe") << false;
        QTest::newRow("other handler") << QStringLiteral("search-ms:query=x") << false;
        QTest::newRow("scheme later in the text") << QStringLiteral("javascript:alert('https://x')") << false;
        QTest::newRow("quote") << QStringLiteral("https://127.0.0.1/a\" --new-window \"b") << false;
        QTest::newRow("line break") << QStringLiteral("https://127.0.0.1/a\nb") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void onlyWebAndSettingsAddressesAreOpened()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        QCOMPARE(openAddressAllowed(address.toStdU16String()), allowed);
    }
};

QTEST_GUILESS_MAIN(TestOpenableAddress)
#include "tst_openable_address.moc"
