#include "services/errors.h"
#include "services/json.h"

#include <QTest>

class TestJson : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("key order kept") << R"({"z":1,"a":2,"m":3})"
                                        << R"({"z":1,"a":2,"m":3})";
        QTest::newRow("duplicate keeps first place, last value") << R"({"a":1,"b":2,"a":3})"
                                                                 << R"({"a":3,"b":2})";
        QTest::newRow("whole real stays real") << R"({"value":3.0})"
                                               << R"({"value":3.0})";
        QTest::newRow("integer stays integer") << R"({"value":3})"
                                               << R"({"value":3})";
        QTest::newRow("negative zero real") << R"([-0.0])"
                                            << R"([-0.0])";
        QTest::newRow("fraction") << R"([0.1,2.5e-7])"
                                  << R"([0.1,2.5e-07])";
        QTest::newRow("unicode kept") << R"(["Gain · “x”"])"
                                      << R"(["Gain · “x”"])";
        QTest::newRow("nested order") << R"({"b":{"y":1,"x":2},"a":[]})"
                                      << R"({"b":{"y":1,"x":2},"a":[]})";
    }
    void roundTrip()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QCOMPARE(json::text(json::parse(input)), output);
    }

    void writtenValues()
    {
        Json object;
        object["value"] = 3.0;
        QCOMPARE(json::text(object), QStringLiteral(R"({"value":3.0})"));
        object["value"] = 3;
        QCOMPARE(json::text(object), QStringLiteral(R"({"value":3})"));
    }

    void sameText_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal") << "[1,2]"
                               << "[1, 2]" << true;
        QTest::newRow("integer against real") << "3"
                                              << "3.0" << false;
        QTest::newRow("key order matters") << R"({"a":1,"b":2})"
                                           << R"({"b":2,"a":1})" << false;
        QTest::newRow("strings") << R"("x")"
                                 << R"("x")" << true;
    }
    void sameText()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(json::sameText(json::parse(a), json::parse(b)), same);
    }

    void damagedInputIsFormatError_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated") << QByteArray(R"({"a":)");
        QTest::newRow("trailing garbage") << QByteArray("[1] x");
        QTest::newRow("bad utf-8") << QByteArray("[\"\xff\"]");
    }
    void damagedInputIsFormatError()
    {
        QFETCH(QByteArray, input);
        QVERIFY_THROWS_EXCEPTION(FormatError, json::parse(input));
    }

    void members()
    {
        const Json object = json::parse(QStringLiteral(R"({"name":"Amp","gain":4.5,"list":[1]})"));
        QCOMPARE(json::stringMember(object, "name"), std::optional<QString>(QStringLiteral("Amp")));
        QCOMPARE(json::stringMember(object, "gain"), std::nullopt);
        QCOMPARE(json::numberMember(object, "gain"), std::optional<double>(4.5));
        QVERIFY(!json::member(object, "missing"));
        QVERIFY(!json::member(Json::array(), "name"));
        QCOMPARE(json::valueText(object["name"]), QStringLiteral("Amp"));
        QCOMPARE(json::valueText(object["list"]), QStringLiteral("[1]"));
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
