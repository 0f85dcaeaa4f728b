/*
 * Checks the simulated pedal's Wi-Fi by writing credentials as commands and browsing the state
 * node. The tests use no clock: a join moves on as the state is read, so a list of expected states
 * is also a count of reads. The networks map says which networks are in reach and which password
 * they want, and a test that joins one enters it before writing the name. Stored credentials are
 * read from wifi() directly, since a browse may show them masked.
 */
#include "pedal_sim/wifi_radio.h"
#include "pedal_sim_support.h"

#include <QTest>

using namespace pedalsim;
using namespace simtest;

namespace {

// Puts the text between the quotes without escaping it, so it suits texts that hold no quote or
// backslash.
QString literalWrite(const QString &path, const QString &text)
{
    return QStringLiteral("write %1:{\"value\":\"%2\"}").arg(path, text);
}

// The states the pedal reports in `reads` reads of the state node (or a folder above it).
QStringList stateReads(PedalEngine &pedal, int reads, const QString &browsed = WifiRadio::statePath)
{
    // A browse whose answer lacks the state line adds no entry, so the list comes out shorter and
    // the caller's comparison fails.
    QStringList states;
    for (int i = 0; i < reads; ++i) {
        const QByteArray prefix = WifiRadio::statePath.toUtf8() + ':';
        // Browsing a folder answers with several lines; only the one that starts with the state's
        // path and a colon counts.
        for (const QByteArray &line : reply(pedal, QStringLiteral("browse ") + browsed).split('\n'))
            if (line.startsWith(prefix))
                states << textOf((*parseJson(line.mid(prefix.size())))["value"]).value_or(QStringLiteral("?"));
    }
    return states;
}

} // namespace

class TestWifiRadio : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theConnectedNetworkIsInReachAndStays()
    {
        auto pedal = realisticPedal();
        // The fallback "?" tells a network that is not in the map from one whose password is
        // empty.
        QCOMPARE(pedal->wifi().networks.value(QStringLiteral("Rehearsal Room"), QStringLiteral("?")), QString());
        QCOMPARE(stateReads(*pedal, 3), QStringList(3, QStringLiteral("CONNECTED")));
    }

    void joiningAnotherNetworkGoesThroughEveryState_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("states");
        const QStringList joined = {"DISCONNECTING", "CONNECTING", "CONNECTING", "CONNECTED", "CONNECTED"};
        // A wrong password shows only after the same two CONNECTING reads, and the fifth read
        // checks that the pedal does not try again by itself.
        const QStringList missed = {"DISCONNECTING", "CONNECTING", "CONNECTING", "DISCONNECTED", "DISCONNECTED"};
        QTest::newRow("right password") << "correct horse" << joined;
        QTest::newRow("wrong password") << "wrong horse" << missed;
    }
    void joiningAnotherNetworkGoesThroughEveryState()
    {
        QFETCH(QString, password);
        QFETCH(QStringList, states);
        auto pedal = realisticPedal();
        pedal->wifi().networks.insert(QStringLiteral("Studio"), QStringLiteral("correct horse"));
        // No state is read between the two writes, so the five reads cover the join from its
        // beginning.
        reply(*pedal, literalWrite(WifiRadio::passwordPath, password));
        reply(*pedal, literalWrite(WifiRadio::namePath, QStringLiteral("Studio")));
        QCOMPARE(pedal->wifi().storedName(), QStringLiteral("Studio"));
        // The whole Wi-Fi folder read counts as a state read too.
        QCOMPARE(stateReads(*pedal, 5, QStringLiteral("root\\sys\\wifi")), states);
    }

    void staleReadsShowTheFormerStateFirst()
    {
        auto pedal = realisticPedal();
        pedal->wifi().networks.insert(QStringLiteral("Studio"), QString());
        // Two reads of the former state, then DISCONNECTING, one CONNECTING for the single step,
        // and CONNECTED make the five reads below.
        pedal->wifi().staleReads = 2;
        pedal->wifi().stepsToJoin = 1;
        reply(*pedal, literalWrite(WifiRadio::namePath, QStringLiteral("Studio")));
        QCOMPARE(stateReads(*pedal, 5),
                 (QStringList{"CONNECTED", "CONNECTED", "DISCONNECTING", "CONNECTING", "CONNECTED"}));
    }

    void aDisconnectedPedalRejoinsItsNetworkWhenInReach()
    {
        auto pedal = realisticPedal();
        // Set in the tree directly, not by a command: there is no network to leave, so
        // DISCONNECTING does not appear.
        pedal->setValue(WifiRadio::statePath, "DISCONNECTED");
        QCOMPARE(stateReads(*pedal, 4), (QStringList{"DISCONNECTED", "CONNECTING", "CONNECTING", "CONNECTED"}));
        // With no network in reach, the same state must stay as it is.
        pedal->wifi().networks.clear();
        pedal->setValue(WifiRadio::statePath, "DISCONNECTED");
        QCOMPARE(stateReads(*pedal, 2), QStringList(2, QStringLiteral("DISCONNECTED")));
    }

    void aDisabledModuleStaysDisabled()
    {
        auto pedal = realisticPedal();
        pedal->setValue(WifiRadio::statePath, "DISABLED");
        // Storing a name otherwise starts a join; here it must not bring the module out of
        // DISABLED.
        reply(*pedal, literalWrite(WifiRadio::namePath, QStringLiteral("Studio")));
        QCOMPARE(stateReads(*pedal, 3), QStringList(3, QStringLiteral("DISABLED")));
    }

    void credentialsAreReadAsTheFirmwareReadsThem_data()
    {
        QTest::addColumn<bool>("literal");
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QString>("stored");
        // Without the C++ escapes the payload is {"value":"pa\ss\"word"}: the escaped quote does
        // not end the text, and both backslashes are stored.
        QTest::newRow("literal, backslash kept") << true << "{\"value\":\"pa\\ss\\\"word\"}"
                                                 << "pa\\ss\\\"word";
        QTest::newRow("literal, JSON escapes not decoded") << true << "{\"value\":\"a\\u0041b\"}"
                                                           << "a\\u0041b";
        QTest::newRow("JSON, decoded") << false << "{\"value\":\"a\\u0041b\\\\c\"}"
                                       << "aAb\\c";
        // \s is no JSON escape, so the payload does not parse and nothing is stored.
        QTest::newRow("JSON, single backslash is not JSON") << false << "{\"value\":\"pa\\ss\"}"
                                                            << "";
        QTest::newRow("control character") << false << "{\"value\":\"a\\u0001bcdefgh\"}"
                                           << "";
        QTest::newRow("longer than 63") << true << QString("{\"value\":\"%1\"}").arg(QString(64, u'x')) << "";
    }
    void credentialsAreReadAsTheFirmwareReadsThem()
    {
        QFETCH(bool, literal);
        QFETCH(QString, payload);
        QFETCH(QString, stored);
        auto pedal = realisticPedal();
        pedal->wifi().literalCredentials = literal;
        const QByteArray answer = reply(*pedal, QStringLiteral("write %1:%2").arg(WifiRadio::passwordPath, payload));
        // The answer is the node's line as the tree holds it after the write, whether or not the
        // credential was taken.
        QCOMPARE(answer, pedal->tree().line(WifiRadio::passwordPath));
        QCOMPARE(pedal->wifi().storedPassword(), stored);
        // Only a stored credential starts a join.
        QCOMPARE(pedal->wifi().state(), QString(stored.isEmpty() ? "CONNECTED" : "DISCONNECTING"));
    }

    void aMaskedPasswordReadsBackAsAsterisks()
    {
        auto pedal = realisticPedal();
        pedal->wifi().maskPassword = true;
        pedal->wifi().networks.insert(QStringLiteral("Studio"), QStringLiteral("secret99"));
        reply(*pedal, literalWrite(WifiRadio::passwordPath, QStringLiteral("secret99")));
        reply(*pedal, literalWrite(WifiRadio::namePath, QStringLiteral("Studio")));
        const QByteArray read = reply(*pedal, QStringLiteral("browse ") + WifiRadio::passwordPath);
        QVERIFY2(read.contains("\"value\":\"********\""), read.constData());
        QVERIFY(!read.contains("secret99"));
        QCOMPARE(pedal->wifi().storedPassword(), QStringLiteral("secret99"));
        // The join must use the real password, not the mask. It takes four reads: DISCONNECTING,
        // CONNECTING twice, CONNECTED.
        QCOMPARE(stateReads(*pedal, 4).last(), QStringLiteral("CONNECTED"));
    }

    void aRefusedCredentialKeepsTheStoredOne()
    {
        auto pedal = realisticPedal();
        pedal->addFault(Fault::parse(QStringLiteral("refuse,prefix=write root\\sys\\wifi\\ssid")));
        reply(*pedal, literalWrite(WifiRadio::namePath, QStringLiteral("Studio")));
        QCOMPARE(pedal->wifi().storedName(), QStringLiteral("Rehearsal Room"));
        QCOMPARE(pedal->wifi().state(), QStringLiteral("CONNECTED"));
    }
};

QTEST_GUILESS_MAIN(TestWifiRadio)
#include "tst_wifi_radio.moc"
