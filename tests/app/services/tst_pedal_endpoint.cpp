#include "services/errors.h"
#include "services/pedal_endpoint.h"

#include <QTest>

class TestPedalEndpoint : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parsesTypedAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("address");
        QTest::newRow("IPv4, default port") << "192.168.1.50"
                                            << "192.168.1.50" << 8080 << "192.168.1.50";
        QTest::newRow("IPv4 with a port") << "192.168.1.50:9000"
                                          << "192.168.1.50" << 9000 << "192.168.1.50:9000";
        QTest::newRow("blanks around") << "  10.0.0.7:8081 "
                                       << "10.0.0.7" << 8081 << "10.0.0.7:8081";
        QTest::newRow("port 8080 written out") << "10.0.0.7:8080"
                                               << "10.0.0.7" << 8080 << "10.0.0.7";
        QTest::newRow("host name, lower-cased") << "Quinta-Pro.local"
                                                << "quinta-pro.local" << 8080 << "quinta-pro.local";
        QTest::newRow("host name with a port") << "pedal:1"
                                               << "pedal" << 1 << "pedal:1";
        QTest::newRow("highest port") << "pedal:65535"
                                      << "pedal" << 65535 << "pedal:65535";
        QTest::newRow("IPv6 in brackets with a port") << "[FE80::1]:9000"
                                                      << "fe80::1" << 9000 << "[fe80::1]:9000";
        QTest::newRow("IPv6 with a scope id and a port") << "[fe80::1%2]:700"
                                                         << "fe80::1%2" << 700 << "[fe80::1%2]:700";
        QTest::newRow("IPv6 in brackets") << "[::1]"
                                          << "::1" << 8080 << "[::1]";
        QTest::newRow("colon without digits") << "pedal:"
                                              << "pedal" << 8080 << "pedal";
    }
    void parsesTypedAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, address);
        const PedalEndpoint endpoint = PedalEndpoint::parse(text);
        QCOMPARE(endpoint.host(), host);
        QCOMPARE(endpoint.port(), port);
        QCOMPARE(endpoint.address(), address);
        QVERIFY(PedalEndpoint::valid(text));
        // The address text reads back as the same endpoint.
        QVERIFY(PedalEndpoint::parse(endpoint.address()) == endpoint);
    }

    void refusesBadAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "   "
                               << "Invalid pedal address";
        QTest::newRow("slash") << "192.168.1.50/x"
                               << "Invalid pedal address";
        QTest::newRow("user") << "me@pedal"
                              << "Invalid pedal address";
        QTest::newRow("question mark") << "pedal?x"
                                       << "Invalid pedal address";
        QTest::newRow("number sign") << "pedal#1"
                                     << "Invalid pedal address";
        QTest::newRow("backslash") << "pedal\\x"
                                   << "Invalid pedal address";
        QTest::newRow("blank inside") << "my pedal"
                                      << "Invalid pedal address";
        QTest::newRow("scheme") << "http://pedal"
                                << "Invalid pedal address";
        QTest::newRow("port only") << ":9000"
                                   << "Invalid pedal address";
        QTest::newRow("IPv6 without brackets") << "fe80::1"
                                               << "Invalid pedal address";
        QTest::newRow("not IPv6 in brackets") << "[pedal]:9000"
                                              << "Invalid pedal address";
        QTest::newRow("letters in the port") << "pedal:80a"
                                             << "Invalid pedal address";
        QTest::newRow("port 0") << "192.168.1.50:0"
                                << "Invalid port";
        QTest::newRow("port 70000") << "192.168.1.50:70000"
                                    << "Invalid port";
        QTest::newRow("IPv6 port 70000") << "[::1]:70000"
                                         << "Invalid port";
        QTest::newRow("endless port") << "pedal:99999999999999999999999"
                                      << "Invalid port";
        QTest::newRow("part above 255") << "192.168.1.256"
                                        << "Invalid IPv4 address";
        QTest::newRow("three parts") << "192.168.1"
                                     << "Invalid IPv4 address";
        QTest::newRow("empty part") << "192.168..1"
                                    << "Invalid IPv4 address";
        QTest::newRow("five parts") << "1.2.3.4.5"
                                    << "Invalid IPv4 address";
        QTest::newRow("underscore") << "my_pedal"
                                    << "Invalid host";
        QTest::newRow("trailing hyphen") << "pedal-"
                                         << "Invalid host";
        QTest::newRow("accented letter") << "pédale"
                                         << "Invalid host";
    }
    void refusesBadAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QVERIFY(!PedalEndpoint::valid(text));
        try {
            PedalEndpoint::parse(text);
            QFAIL("accepted");
        } catch (const FormatError &error) {
            QCOMPARE(error.message(), message);
        }
    }

    void foundPedalsAreTakenAsGiven()
    {
        const PedalEndpoint endpoint(QStringLiteral("fe80::2"), 8080);
        QCOMPARE(endpoint.address(), QStringLiteral("[fe80::2]"));
        QCOMPARE(PedalEndpoint(QStringLiteral("pedal.local")).port(), 8080);
    }
};

QTEST_GUILESS_MAIN(TestPedalEndpoint)
#include "tst_pedal_endpoint.moc"
