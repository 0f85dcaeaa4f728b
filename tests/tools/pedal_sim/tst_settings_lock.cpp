#include "pedal_sim/settings_lock.h"
#include "pedal_sim_support.h"

#include <QTest>

using namespace pedalsim;
using namespace simtest;

namespace {

const QString kAlias = QStringLiteral("root\\sys\\alias");
const QString kGain = QStringLiteral("root\\app\\amp\\gain");

QString writeText(const QString &path, const QString &json)
{
    return QStringLiteral("write %1:{\"value\":%2}").arg(path, json);
}

} // namespace

class TestSettingsLock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aPedalWithoutPasswordTakesWritesAndEveryToken()
    {
        auto pedal = realisticPedal();
        QVERIFY(!pedal->lock().locked());
        reply(*pedal, writeText(kAlias, QStringLiteral("\"Front\"")));
        QCOMPARE(js(pedal->tree().value(kAlias)), QByteArray(R"("Front")"));
        QCOMPARE(reply(*pedal, QStringLiteral("token anything")), QByteArray("token y"));
    }

    void aNewPasswordLocksThePedalUntilItsTokenArrives()
    {
        auto pedal = realisticPedal();
        reply(*pedal, writeText(SettingsLock::passwordPath, QStringLiteral("\"open sesame\"")));
        QVERIFY(pedal->lock().locked());

        // Locked: every write is answered with the node as it was.
        const QByteArray before = pedal->tree().line(kGain);
        QCOMPARE(reply(*pedal, writeText(kGain, QStringLiteral("0.9"))), before);
        QCOMPARE(reply(*pedal, writeText(kAlias, QStringLiteral("\"Front\""))), pedal->tree().line(kAlias));
        QCOMPARE(js(pedal->tree().value(kAlias)), QByteArray(R"("Stage left")"));
        // Reads go on.
        QVERIFY(reply(*pedal, QStringLiteral("browse root\\sys\\alias")).startsWith("root\\sys\\alias:"));

        // A wrong token changes nothing and the reply never repeats what was sent.
        QCOMPARE(reply(*pedal, QStringLiteral("token open")), QByteArray("token n"));
        QVERIFY(pedal->lock().locked());
        QCOMPARE(pedal->lock().refused(), 1);

        QCOMPARE(reply(*pedal, QStringLiteral("token open sesame")), QByteArray("token y"));
        QVERIFY(!pedal->lock().locked());
        reply(*pedal, writeText(kGain, QStringLiteral("0.9")));
        QCOMPARE(js(pedal->tree().value(kGain)), QByteArray("0.9"));

        // A restart asks for the password again.
        pedal->lock().relock();
        QVERIFY(pedal->lock().locked());
    }

    void changingThePasswordLocksAgainAndRemovingItUnlocks()
    {
        auto pedal = realisticPedal();
        reply(*pedal, writeText(SettingsLock::passwordPath, QStringLiteral("\"first\"")));
        reply(*pedal, QStringLiteral("token first"));
        reply(*pedal, writeText(SettingsLock::passwordPath, QStringLiteral("\"second\"")));
        QVERIFY(pedal->lock().locked());
        QCOMPARE(reply(*pedal, QStringLiteral("token first")), QByteArray("token n"));
        QCOMPARE(reply(*pedal, QStringLiteral("token second")), QByteArray("token y"));

        // Writing the same password again keeps the pedal unlocked.
        reply(*pedal, writeText(SettingsLock::passwordPath, QStringLiteral("\"second\"")));
        QVERIFY(!pedal->lock().locked());

        reply(*pedal, writeText(SettingsLock::passwordPath, QStringLiteral("\"\"")));
        QCOMPARE(js(pedal->tree().value(SettingsLock::passwordPath)), QByteArray(R"("")"));
        pedal->lock().relock();
        QVERIFY(!pedal->lock().locked());
    }

    void aLockedPedalKeepsItsPassword()
    {
        auto pedal = realisticPedal();
        reply(*pedal, writeText(SettingsLock::passwordPath, QStringLiteral("\"mine\"")));
        reply(*pedal, writeText(SettingsLock::passwordPath, QStringLiteral("\"\"")));
        QCOMPARE(js(pedal->tree().value(SettingsLock::passwordPath)), QByteArray(R"("mine")"));
        QVERIFY(pedal->lock().locked());
    }
};

QTEST_GUILESS_MAIN(TestSettingsLock)
#include "tst_settings_lock.moc"
