/*
 * Checks how a session reads the router node of its tree: the row of places that _routerRow
 * returns and the fixed marks that _lockedSlot looks up by place number. Each test builds its
 * session through sessionWith, which puts a parsed tree straight into _tree, so no connection or
 * read has to come first. The tables give the router's value or its fixed attribute as JSON text,
 * and results are compared as text or as one flag per place.
 */
#include "scripted_transport.h"
#include "services/quintavellor_usb/quintavellor_service.h"

#include <QTest>

namespace {

// A session that has read `routerLine` as its tree; nothing goes over its link.
std::unique_ptr<QuintavellorUsbService> sessionWith(const QString &routerLine)
{
    auto session =
        std::make_unique<QuintavellorUsbService>(std::make_unique<ZarvoClient>(ScriptedTransport::create(), 1000),
                                                 DeviceInfo{}, 400, std::nullopt, Transport::usb);
    // The text holds one path:metadata pair per line, root\app first; an empty routerLine leaves a
    // tree without a router node.
    session->_tree = ZarvoTree::parse(QStringLiteral("root\\app:{\"value\":null}\n") + routerLine);
    return session;
}

const QString kRow = QStringLiteral(R"([["root\\app\\gate","s","root\\app\\amp","p","root\\app\\ir","s",""]])");

} // namespace

class TestRouterRow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theRowIsTheOneListInTheRoutersValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("row");
        QTest::newRow("one row") << kRow << R"(["root\\app\\gate","s","root\\app\\amp","p","root\\app\\ir","s",""])";
        QTest::newRow("two lists") << R"([["s"],["p"]])"
                                   << "";
        QTest::newRow("texts, no list") << R"(["root\\app\\gate","s"])"
                                        << "";
        QTest::newRow("empty") << "[]"
                               << "";
        QTest::newRow("not a list") << R"("root\\app\\gate")"
                                    << "";
    }
    void theRowIsTheOneListInTheRoutersValue()
    {
        QFETCH(QString, value);
        QFETCH(QString, row);
        const auto session = sessionWith(QStringLiteral("root\\app\\router:{\"value\":%1}").arg(value));
        const std::optional<Json> found = session->_routerRow();
        // A missing row becomes an empty string here, which is what the table expects for values
        // that are not one list inside a list.
        QCOMPARE(found ? json::text(*found) : QString(), row);
    }

    void noRouterNoRow()
    {
        QCOMPARE(sessionWith(QString())->_routerRow(), std::nullopt);
        QVERIFY(!sessionWith(QString())->_lockedSlot(0));
    }

    void theRowIsACopy()
    {
        const auto session = sessionWith(QStringLiteral("root\\app\\router:{\"value\":%1}").arg(kRow));
        std::optional<Json> row = session->_routerRow();
        (*row)[6] = "root\\app\\reverb";
        // Element 6 is the empty last place of kRow, after three paths and three separators; a row
        // shared with the tree would show the reverb here.
        QCOMPARE(json::text((*session->_routerRow())[6]), QStringLiteral(R"("")"));
    }

    void onlyTheFirstListOfFixedLocks_data()
    {
        QTest::addColumn<QString>("fixed");
        QTest::addColumn<QList<bool>>("locked");
        QTest::newRow("first place") << "[[true,false,false]]" << QList<bool>{true, false, false, false};
        QTest::newRow("later lists ignored")
            << "[[false,false,true],[true,true,true,true]]" << QList<bool>{false, false, true, false};
        QTest::newRow("beyond the end") << "[[true]]" << QList<bool>{true, false, false, false};
        QTest::newRow("missing") << "" << QList<bool>{false, false, false, false};
        QTest::newRow("empty") << "[]" << QList<bool>{false, false, false, false};
        QTest::newRow("first element no list") << "[true,[true,true]]" << QList<bool>{false, false, false, false};
        // Neither the number 1 nor the text "true" locks a place; the mark has to be the JSON
        // value true.
        QTest::newRow("not true") << R"([[1,"true",null]])" << QList<bool>{false, false, false, false};
    }
    void onlyTheFirstListOfFixedLocks()
    {
        QFETCH(QString, fixed);
        QFETCH(QList<bool>, locked);
        // An empty text leaves the fixed key out altogether, a different case from the empty list
        // "[]".
        const QString line = fixed.isEmpty()
                                 ? QStringLiteral("root\\app\\router:{\"value\":%1}").arg(kRow)
                                 : QStringLiteral("root\\app\\router:{\"value\":%1,\"fixed\":%2}").arg(kRow, fixed);
        const auto session = sessionWith(line);
        QList<bool> found;
        for (qsizetype place = 0; place < locked.size(); ++place)
            found.append(session->_lockedSlot(place));
        QCOMPARE(found, locked);
        // A negative place is answered with false, like one past the end.
        QVERIFY(!session->_lockedSlot(-1));
    }
};

QTEST_GUILESS_MAIN(TestRouterRow)
#include "tst_router_row.moc"
