#include "pedal_sim/pedal_fault.h"

#include <QTest>

using namespace pedalsim;

namespace {

// "delay:bytes" per piece, and "+close" when the link ends after them.
QStringList describe(const Outgoing &out)
{
    QStringList pieces;
    for (const Piece &piece : out.pieces)
        pieces.append(QStringLiteral("%1:%2")
                          .arg(piece.delayMs)
                          .arg(QString::fromLatin1(piece.bytes.toPercentEncoding("", "\xff"))));
    if (out.closeAfter)
        pieces.append(QStringLiteral("+close"));
    return pieces;
}

} // namespace

class TestPedalFault : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shapesTheReply_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("no fault") << QString() << QStringList{"0:abcdef%00"};
        QTest::newRow("drop") << "drop" << QStringList{};
        QTest::newRow("delay") << "delay,ms=50" << QStringList{"50:abcdef%00"};
        QTest::newRow("corrupt the middle") << "corrupt" << QStringList{"0:abc%FFef%00"};
        QTest::newRow("corrupt two at the start") << "corrupt,offset=0,bytes=2" << QStringList{"0:%FF%FFcdef%00"};
        QTest::newRow("corrupt a text") << "corrupt,find=cd,replace=X" << QStringList{"0:abXef%00"};
        QTest::newRow("truncate to half") << "truncate" << QStringList{"0:abc%00"};
        QTest::newRow("truncate to one") << "truncate,bytes=1" << QStringList{"0:a%00"};
        QTest::newRow("blank") << "blank" << QStringList{"0:%00"};
        QTest::newRow("noise") << "noise" << QStringList{"0:%00abcdef%00"};
        QTest::newRow("two noise frames") << "noise,bytes=2" << QStringList{"0:%00%00abcdef%00"};
        QTest::newRow("duplicate") << "duplicate" << QStringList{"0:abcdef%00abcdef%00"};
        QTest::newRow("flood") << "flood,bytes=4" << QStringList{"0:%20%20%20%20"};
        QTest::newRow("close mid-reply") << "close" << QStringList{"0:abc", "+close"};
        QTest::newRow("close at once") << "close,bytes=0" << QStringList{"+close"};
        QTest::newRow("split") << "split,bytes=3,ms=5" << QStringList{"0:abc", "5:def", "5:%00"};
        QTest::newRow("refuse leaves the bytes alone") << "refuse" << QStringList{"0:abcdef%00"};
    }
    void shapesTheReply()
    {
        QFETCH(QString, form);
        QFETCH(QStringList, pieces);
        QList<Fault> faults;
        if (!form.isEmpty())
            faults.append(Fault::parse(form));
        QCOMPARE(describe(shapeReply("abcdef", faults)), pieces);
    }

    void faultsCombine()
    {
        const QList<Fault> faults{Fault::parse(QStringLiteral("split,bytes=4,ms=7")),
                                  Fault::parse(QStringLiteral("delay,ms=30")), Fault::parse(QStringLiteral("blank"))};
        QCOMPARE(describe(shapeReply("abcdef", faults)), QStringList{"30:%00"});
        QCOMPARE(describe(shapeReply("abcdef", {faults[0], faults[1]})), QStringList({"30:abcd", "7:ef%00"}));
        // A blank frame, then the start of a frame that never ends.
        QCOMPARE(describe(shapeReply(
                     "abcdef", {Fault::parse(QStringLiteral("noise")), Fault::parse(QStringLiteral("flood,bytes=3"))})),
                 QStringList{"0:%00%20%20%20"});
    }

    void floodIsLargerThanAnyReplyByDefault()
    {
        const Outgoing out = shapeReply("x", {Fault::parse(QStringLiteral("flood"))});
        QCOMPARE(out.pieces.size(), 1);
        QCOMPARE(out.pieces[0].bytes.size(), 2 * 1024 * 1024 + 1);
        QVERIFY(!out.pieces[0].bytes.contains('\0'));
    }

    void parsesTheCommandLineForm()
    {
        const Fault delay = Fault::parse(QStringLiteral("delay,ms=200,count=3,prefix=browse root\\app"));
        QCOMPARE(delay.kind, FaultKind::Delay);
        QCOMPARE(delay.ms, 200);
        QCOMPARE(delay.count, 3);
        QCOMPARE(delay.prefix, QStringLiteral("browse root\\app"));
        QCOMPARE(Fault::parse(QStringLiteral("close,skip=40,prefix=dwrite")).skip, 40);

        const Fault answer = Fault::parse(QStringLiteral("answer,prefix=write ,value={\"a\":1,\"b\":[1,2]}"));
        QCOMPARE(answer.kind, FaultKind::Answer);
        QCOMPARE(answer.prefix, QStringLiteral("write "));
        QCOMPARE(compact(answer.value), QByteArray(R"({"a":1,"b":[1,2]})"));

        const Fault drop = Fault::parse(QStringLiteral("drop"));
        QCOMPARE(drop.count, 1);
        QVERIFY(drop.prefix.isEmpty());
        QCOMPARE(Fault::parse(QStringLiteral("corrupt,find=:,replace=")).find, QByteArray(":"));
        QCOMPARE(Fault::parse(QStringLiteral("refuse,count=0")).count, 0);
    }

    void refusesBadCommandLineForms_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown kind") << "explode"
                                      << "unknown fault \"explode\"";
        QTest::newRow("not a number") << "delay,ms=soon"
                                      << "ms needs a number";
        QTest::newRow("unknown setting") << "drop,colour=red"
                                         << "unknown fault setting \"colour=red\"";
        QTest::newRow("answer without a value") << "answer"
                                                << "answer needs value=JSON";
        QTest::newRow("value not JSON") << "answer,value={bad"
                                        << "value is not JSON";
    }
    void refusesBadCommandLineForms()
    {
        QFETCH(QString, form);
        QFETCH(QString, message);
        try {
            Fault::parse(form);
            QFAIL("accepted");
        } catch (const std::invalid_argument &error) {
            QVERIFY2(QString::fromStdString(error.what()).contains(message), error.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestPedalFault)
#include "tst_pedal_fault.moc"
