#include "services/errors.h"
#include "services/json.h"
#include "services/json_members.h"

#include <QTest>
#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(Json)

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

    // The comparison walks both values instead of writing them out; on every row it must give
    // what comparing the written texts gives.
    void sameTextAgreesWithTheWrittenTexts_data()
    {
        QTest::addColumn<Json>("a");
        QTest::addColumn<Json>("b");
        QTest::addColumn<bool>("same");
        const auto read = [](const char *text) { return json::parse(QByteArray(text)); };
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double infinity = std::numeric_limits<double>::infinity();
        QTest::newRow("integer against whole real") << Json(1) << Json(1.0) << false;
        QTest::newRow("whole real against integer") << read("1.0") << read("1") << false;
        QTest::newRow("equal reals") << read("0.4375") << Json(0.4375) << true;
        QTest::newRow("reals one step apart") << Json(0.1) << Json(std::nextafter(0.1, 1.0)) << false;
        QTest::newRow("negative zero against zero") << read("-0.0") << read("0.0") << false;
        QTest::newRow("negative zero twice") << read("-0.0") << Json(-0.0) << true;
        QTest::newRow("integer zero against negative zero") << read("0") << read("-0.0") << false;
        QTest::newRow("signed and unsigned integer alike") << Json(qint64(5)) << Json(quint64(5)) << true;
        QTest::newRow("minus one against the largest unsigned")
            << Json(qint64(-1)) << Json(std::numeric_limits<quint64>::max()) << false;
        QTest::newRow("large integers one apart") << read("9007199254740993") << read("9007199254740992") << false;
        QTest::newRow("large integer against the same real")
            << read("9007199254740992") << Json(9007199254740992.0) << false;
        QTest::newRow("largest unsigned")
            << read("18446744073709551615") << Json(std::numeric_limits<quint64>::max()) << true;
        QTest::newRow("integer beyond 64 bits reads as a real")
            << read("100000000000000000000") << read("1e20") << true;
        QTest::newRow("not a number is written as null") << Json(nan) << Json() << true;
        QTest::newRow("infinity against not a number") << Json(infinity) << Json(nan) << true;
        QTest::newRow("infinity against zero") << Json(infinity) << Json(0.0) << false;
        QTest::newRow("null against false") << Json() << Json(false) << false;
        QTest::newRow("false against zero") << Json(false) << Json(0) << false;
        QTest::newRow("text against number") << Json("1") << Json(1) << false;
        QTest::newRow("escapes read alike")
            << read("\"a\\\"b\\\\c\\nd\\u0001\\u00e9\"") << Json("a\"b\\c\nd\x01\xc3\xa9") << true;
        QTest::newRow("tab against backslash t") << Json("\t") << Json("\\t") << false;
        QTest::newRow("texts differing in case") << Json("on") << Json("ON") << false;
        QTest::newRow("damaged UTF-8 written alike")
            << Json(std::string("x\xff")) << Json(std::string("x\xfe")) << true;
        QTest::newRow("damaged UTF-8 against its replacement")
            << Json(std::string("\xff")) << Json(std::string("\xef\xbf\xbd")) << true;
        QTest::newRow("damaged UTF-8 against other text") << Json(std::string("\xff")) << Json("?") << false;
        QTest::newRow("nested objects alike") << read(R"({"a":{"x":[1,2.5,"t",null]},"b":true})")
                                              << read(R"({"a":{"x":[1,2.5,"t",null]},"b":true})") << true;
        QTest::newRow("nested keys in another order")
            << read(R"({"a":{"x":1,"y":2}})") << read(R"({"a":{"y":2,"x":1}})") << false;
        QTest::newRow("key present as null against absent")
            << read(R"({"a":1,"b":null})") << read(R"({"a":1})") << false;
        QTest::newRow("other key names") << read(R"({"a":1})") << read(R"({"b":1})") << false;
        QTest::newRow("list item integer against real") << read("[1]") << read("[1.0]") << false;
        QTest::newRow("lists of other lengths") << read("[1,2]") << read("[1,2,3]") << false;
        QTest::newRow("empty object against empty list") << Json::object() << Json::array() << false;
    }
    void sameTextAgreesWithTheWrittenTexts()
    {
        QFETCH(Json, a);
        QFETCH(Json, b);
        QFETCH(bool, same);
        const auto written = [](const Json &value) {
            return value.dump(-1, ' ', false, Json::error_handler_t::replace);
        };
        QCOMPARE(written(a) == written(b), same);
        QCOMPARE(json::sameText(a, b), same);
        QCOMPARE(json::sameText(b, a), same);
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

    void nestingIsBounded_data()
    {
        QTest::addColumn<QByteArray>("open");
        QTest::addColumn<QByteArray>("close");
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("read");
        QTest::newRow("arrays at the bound") << QByteArray("[") << QByteArray("]") << json::maxDepth << true;
        QTest::newRow("objects at the bound") << QByteArray(R"({"a":)") << QByteArray("}") << json::maxDepth << true;
        QTest::newRow("one level more") << QByteArray("[") << QByteArray("]") << json::maxDepth + 1 << false;
        QTest::newRow("10,000 arrays") << QByteArray("[") << QByteArray("]") << 10'000 << false;
        QTest::newRow("100,000 arrays") << QByteArray("[") << QByteArray("]") << 100'000 << false;
        QTest::newRow("100,000 objects") << QByteArray(R"({"a":)") << QByteArray("}") << 100'000 << false;
        QTest::newRow("100,000 unclosed") << QByteArray("[") << QByteArray() << 100'000 << false;
    }
    void nestingIsBounded()
    {
        QFETCH(QByteArray, open);
        QFETCH(QByteArray, close);
        QFETCH(int, levels);
        QFETCH(bool, read);
        const QByteArray text = open.repeated(levels) + "1" + close.repeated(levels);
        const std::optional<Json> tried = json::tryParse(text);
        QCOMPARE(tried.has_value(), read);
        if (read) {
            QCOMPARE(json::text(json::parse(text)).toUtf8(), text);
            QCOMPARE(json::text(*tried).toUtf8(), text);
            return;
        }
        try {
            json::parse(text);
            QFAIL("a document nested too deep was read");
        } catch (const FormatError &error) {
            QCOMPARE(error.message(), QStringLiteral("JSON nested deeper than 128 levels"));
        }
    }

    void tryParseGivesNothingForDamagedText_data() { damagedInputIsFormatError_data(); }
    void tryParseGivesNothingForDamagedText()
    {
        QFETCH(QByteArray, input);
        QVERIFY(!json::tryParse(input));
    }

    void manyMembersAreReadInOrder()
    {
        QByteArray text = "{";
        for (int i = 0; i < 100'000; ++i)
            text += "\"root\\\\settings\\\\x" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
        text += "\"root\\\\settings\\\\x7\":-1}";
        const Json object = json::parse(text);
        QCOMPARE(object.size(), std::size_t(100'000));
        QCOMPARE(object.begin().key(), std::string("root\\settings\\x0"));
        QVERIFY(object.at("root\\settings\\x7") == Json(-1));
        QVERIFY(std::prev(object.end()).value() == Json(99'999));
    }

    void aMemberIndexKeepsTheOrderedObjectsRules()
    {
        Json object = json::parse(QStringLiteral(R"({"b":1,"a":2})"));
        json::MemberIndex members(object);
        QVERIFY(members.contains("a"));
        QVERIFY(!members.contains("c"));
        members["c"] = 3;
        members["b"] = 4;
        QVERIFY(members["d"].is_null());
        for (int i = 0; i < 1000; ++i)
            members["k" + std::to_string(i % 10)] = i;
        QCOMPARE(json::text(object),
                 QStringLiteral(R"({"b":4,"a":2,"c":3,"d":null,"k0":990,"k1":991,"k2":992,"k3":993,"k4":994,)"
                                R"("k5":995,"k6":996,"k7":997,"k8":998,"k9":999})"));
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
