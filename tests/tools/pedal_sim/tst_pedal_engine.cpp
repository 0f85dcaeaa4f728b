#include "pedal_sim_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace pedalsim;
using namespace simtest;

class TestPedalEngine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void logsEveryCommandWithItsTime()
    {
        auto pedal = realisticPedal();
        QSignalSpy received(pedal.get(), &PedalEngine::commandReceived);
        reply(*pedal, QStringLiteral("browse root\\sys\\_name"));
        QTest::qWait(5);
        reply(*pedal, QStringLiteral("explode"));
        reply(*pedal, QStringLiteral("write root\\app\\amp\\gain:{\"value\":0.5}"));
        QCOMPARE(pedal->commands(),
                 QStringList({"browse root\\sys\\_name", "explode", "write root\\app\\amp\\gain:{\"value\":0.5}"}));
        const auto log = pedal->log();
        QVERIFY(log[1].ms >= log[0].ms + 5);
        QVERIFY(log[2].ms >= log[1].ms);
        QCOMPARE(received.size(), 3);
        QCOMPARE(received[1][0].toString(), QStringLiteral("explode"));
        pedal->clearLog();
        QVERIFY(pedal->log().isEmpty());
    }

    void aFrameLongerThanAnyCommandIsAnsweredBlank()
    {
        auto pedal = realisticPedal();
        const QString longest = QStringLiteral("browse root\\") + QString(maxCommandBytes - 12, QLatin1Char('a'));
        QCOMPARE(longest.toUtf8().size(), maxCommandBytes);
        pedal->addCommand(QStringLiteral("browse"), [](PedalEngine &, const Command &) { return QByteArray("seen"); });
        QCOMPARE(reply(*pedal, longest), QByteArray("seen"));
        QCOMPARE(bytesFor(*pedal, longest + QLatin1Char('a')), QByteArray(1, '\0'));
        QCOMPARE(pedal->log().size(), 2);
    }

    void aCommandIsOneSmallHandler()
    {
        auto pedal = realisticPedal();
        pedal->addCommand(QStringLiteral("token"), [](PedalEngine &engine, const Command &command) {
            return QByteArray("token ") + (command.argument == QLatin1String("1234") ? "y" : "n") + " "
                   + QByteArray::number(engine.tree().paths().size());
        });
        QCOMPARE(reply(*pedal, QStringLiteral("token 1234")), QByteArray("token y 218"));
        QCOMPARE(reply(*pedal, QStringLiteral("token 9")), QByteArray("token n 218"));
    }

    void faultsActOnTheNextMatchingCommands()
    {
        auto pedal = realisticPedal();
        pedal->addFault(Fault::parse(QStringLiteral("blank,count=2,prefix=browse root\\sys")));
        QVERIFY(!reply(*pedal, QStringLiteral("browse root\\app\\amp\\gain")).isEmpty());
        QVERIFY(reply(*pedal, QStringLiteral("browse root\\sys\\_name")).isEmpty());
        QVERIFY(reply(*pedal, QStringLiteral("browse root\\sys\\_ver")).isEmpty());
        QVERIFY(!reply(*pedal, QStringLiteral("browse root\\sys\\_ver")).isEmpty());
        QVERIFY(pedal->faults().isEmpty());
        // The command is carried out even when its reply is lost.
        pedal->addFault(Fault::parse(QStringLiteral("drop")));
        QVERIFY(pedal->answer("write root\\sys\\alias:{\"value\":\"Lost\"}").pieces.isEmpty());
        QCOMPARE(js(pedal->tree().value(QStringLiteral("root\\sys\\alias"))), QByteArray(R"("Lost")"));
    }

    void aFaultMayLetTheFirstMatchingCommandsPass()
    {
        auto pedal = realisticPedal();
        pedal->addFault(Fault::parse(QStringLiteral("blank,skip=2,prefix=browse root\\sys")));
        QVERIFY(!reply(*pedal, QStringLiteral("browse root\\sys\\_name")).isEmpty());
        QVERIFY(!reply(*pedal, QStringLiteral("browse root\\app\\amp\\gain")).isEmpty());
        QVERIFY(!reply(*pedal, QStringLiteral("browse root\\sys\\_ver")).isEmpty());
        QVERIFY(reply(*pedal, QStringLiteral("browse root\\sys\\_ver")).isEmpty());
        QVERIFY(pedal->faults().isEmpty());
    }

    void aFaultWithoutCountActsForGood()
    {
        auto pedal = realisticPedal();
        pedal->addFault(Fault::parse(QStringLiteral("blank,count=0,prefix=browse")));
        for (int i = 0; i < 5; ++i)
            QVERIFY(reply(*pedal, QStringLiteral("browse root\\sys\\_name")).isEmpty());
        QVERIFY(!reply(*pedal, QStringLiteral("write root\\sys\\alias:{\"value\":\"x\"}")).isEmpty());
        QCOMPARE(pedal->faults().size(), 1);
        pedal->clearFaults();
        QVERIFY(!reply(*pedal, QStringLiteral("browse root\\sys\\_name")).isEmpty());
    }

    void valuesChangeOnThePedalItself()
    {
        auto pedal = realisticPedal();
        QVERIFY(pedal->setValue(QStringLiteral("root\\settings\\tuner\\tuner\\_freq"), 110.5));
        QVERIFY(
            reply(*pedal, QStringLiteral("browse root\\settings\\tuner\\tuner\\_freq")).contains("\"value\":110.5"));
        QVERIFY(!pedal->setValue(QStringLiteral("root\\nothing"), 1));
        QVERIFY(pedal->log().size() == 1);
    }
};

QTEST_GUILESS_MAIN(TestPedalEngine)
#include "tst_pedal_engine.moc"
