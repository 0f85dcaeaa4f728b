#include "pedal_sim/midi_input.h"
#include "pedal_sim_support.h"

#include <QTest>

using namespace pedalsim;
using namespace simtest;

namespace {

const QString kPresetCtl = QStringLiteral("root\\app\\output\\pst\\ctl0");
const QString kGlobalCtl = QStringLiteral("root\\settings\\misc\\ctl1");

QString learnOn(const QString &controller)
{
    return QStringLiteral("write %1\\lrn:{\"value\":\"ON\"}").arg(controller);
}

QByteArray valueOf(PedalEngine &pedal, const QString &path)
{
    return js(pedal.tree().value(path));
}

} // namespace

class TestMidiInput : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aControllerInLearnTakesTheNextCc()
    {
        auto pedal = realisticPedal();
        reply(*pedal, learnOn(kPresetCtl));
        reply(*pedal, learnOn(kGlobalCtl));
        QCOMPARE(valueOf(*pedal, kPresetCtl + "\\lrn"), QByteArray(R"("ON")"));

        QCOMPARE(pedal->midi().receiveCc(21), (QStringList{kPresetCtl, kGlobalCtl}));
        QCOMPARE(valueOf(*pedal, kPresetCtl + "\\opt1_address"), QByteArray("21.0"));
        QCOMPARE(valueOf(*pedal, kPresetCtl + "\\lrn"), QByteArray(R"("OFF")"));
        QCOMPARE(valueOf(*pedal, kGlobalCtl + "\\opt1_address"), QByteArray("21.0"));

        // Out of learn, a CC changes nothing.
        QVERIFY(pedal->midi().receiveCc(50).isEmpty());
        QCOMPARE(valueOf(*pedal, kPresetCtl + "\\opt1_address"), QByteArray("21.0"));
    }

    void aCcOnItsWayIsLearnedBeforeTheWriteIsAnswered()
    {
        auto pedal = realisticPedal();
        pedal->midi().learnAtOnce(64);
        const QByteArray answer = reply(*pedal, learnOn(kPresetCtl));
        QVERIFY2(answer.contains(R"("value":"OFF")"), answer.constData());
        QCOMPARE(valueOf(*pedal, kPresetCtl + "\\opt1_address"), QByteArray("64.0"));
        // Used once: the next learn waits for a message.
        reply(*pedal, learnOn(kPresetCtl));
        QCOMPARE(valueOf(*pedal, kPresetCtl + "\\lrn"), QByteArray(R"("ON")"));
    }

    void learnOffDoesNotTakeTheWaitingCc()
    {
        auto pedal = realisticPedal();
        pedal->midi().learnAtOnce(64);
        reply(*pedal, QStringLiteral("write %1\\lrn:{\"value\":\"OFF\"}").arg(kPresetCtl));
        QCOMPARE(valueOf(*pedal, kPresetCtl + "\\opt1_address"), QByteArray("11.0"));
    }
};

QTEST_GUILESS_MAIN(TestMidiInput)
#include "tst_midi_input.moc"
