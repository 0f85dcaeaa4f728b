#include "../screen_host.h"
#include "app_state_rigs.h"
#include "ui/play/tuner_view.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

using namespace simtest;

class TestTunerView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offsets_data()
    {
        QTest::addColumn<double>("cents");
        QTest::addColumn<bool>("tuned");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("needle");
        QTest::newRow("3.9") << 3.9 << true << "In tune" << 0.078;
        QTest::newRow("-3.9") << -3.9 << true << "In tune" << -0.078;
        QTest::newRow("4.0") << 4.0 << false << "+4 cents" << 0.08;
        QTest::newRow("-4.0") << -4.0 << false << "-4 cents" << -0.08;
        QTest::newRow("a half rounds away from zero") << -12.5 << false << "-13 cents" << -0.25;
        QTest::newRow("75 at the right edge") << 75.0 << false << "+75 cents" << 1.0;
        QTest::newRow("-50 at the left edge") << -50.0 << false << "-50 cents" << -1.0;
    }

    void offsets()
    {
        QFETCH(double, cents);
        QFETCH(bool, tuned);
        QFETCH(QString, text);
        QFETCH(double, needle);
        QCOMPARE(tuner::inTune(cents), tuned);
        QCOMPARE(tuner::offsetText(cents), text);
        QCOMPARE(tuner::needlePosition(cents), needle);
    }

    void liveReadings_data()
    {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("offset");
        QTest::addColumn<QString>("hertz");
        QTest::newRow("A") << 440.0 << "A"
                           << "In tune"
                           << "440.0 Hz";
        QTest::newRow("A#") << 466.16 << "A#"
                            << "In tune"
                            << "466.2 Hz";
        QTest::newRow("G#") << 415.3 << "G#"
                            << "In tune"
                            << "415.3 Hz";
        QTest::newRow("20 Hz: no reading") << 20.0 << "–"
                                           << "Play a string"
                                           << "— Hz";
        QTest::newRow("stopped") << 0.0 << "–"
                                 << "Play a string"
                                 << "— Hz";
        QTest::newRow("20.01 Hz") << 20.01 << "D#"
                                  << "+50 cents"
                                  << "20.0 Hz";
    }

    void liveReadings()
    {
        QFETCH(double, frequency);
        QFETCH(QString, note);
        QFETCH(QString, offset);
        QFETCH(QString, hertz);
        const tuner::Reading reading = tuner::liveReading(frequency, 440);
        QCOMPARE(reading.note, note);
        QCOMPARE(tuner::offsetText(reading.cents), offset);
        QCOMPARE(reading.frequencyText, hertz);
    }

    void theDemoTuner()
    {
        DemoRig rig;
        rig.state.updateSettings([](DeviceSettings &settings) { settings.tunerRef = 442; });
        ScreenHost host(rig.state, {800, 500});
        auto *view = host.show(new TunerView);
        auto *readout = host.find<tuner::Readout>(QStringLiteral("tuner-readout"));
        rig.pedal().tunerCents().set(0);
        ScreenHost::settle();
        QCOMPARE(readout->note(), QStringLiteral("A"));
        QCOMPARE(readout->offset(), QStringLiteral("In tune"));
        QCOMPARE(readout->frequency(), QStringLiteral("442.0 Hz · A = 442 Hz"));
        QVERIFY(!host.find(QStringLiteral("tuner-ref"))->isVisibleTo(view));
        rig.pedal().tunerCents().set(30);
        ScreenHost::settle();
        QCOMPARE(readout->offset(), QStringLiteral("+30 cents"));
        // The needle sits at 0.6 of the half-width right of the centre, in orange.
        const QPointF needle = *readout->needleCentre();
        QVERIFY(qAbs(needle.x() - (readout->width() / 2.0 + 0.6 * 160)) < 1);
        const QImage image = readout->grab().toImage();
        QCOMPARE(image.pixelColor(needle.toPoint()), QColor(0xFF, 0x99, 0x00));
        // Done turns the tuner off.
        rig.state.toggleTuner();
        QVERIFY(rig.state.tunerOn);
        QTest::mouseClick(host.find<QWidget>(QStringLiteral("tuner-done")), Qt::LeftButton);
        QVERIFY(!rig.state.tunerOn);
    }

    void theLiveTunerAndItsReference()
    {
        PedalRig rig;
        ScreenHost host(rig.state, {800, 500});
        host.show(new TunerView);
        auto *readout = host.find<tuner::Readout>(QStringLiteral("tuner-readout"));
        auto *reference = host.find<QComboBox>(QStringLiteral("tuner-ref"));
        rig.service->tunerReferenceOptions.set({"438", "440", "442"});
        rig.service->tunerReference.set(440.4);
        rig.service->tunerFrequency.set(0);
        ScreenHost::settle();
        QCOMPARE(readout->note(), QStringLiteral("–"));
        QVERIFY(!readout->needleCentre());
        QCOMPARE(reference->count(), 3);
        QCOMPARE(reference->itemText(1), QStringLiteral("440 Hz"));
        QCOMPARE(reference->currentIndex(), 1);
        QVERIFY(reference->isEnabled());
        // A reading leaves the list of references alone (an open list is not emptied under the user).
        QSignalSpy remade(reference->model(), &QAbstractItemModel::rowsRemoved);
        rig.service->tunerFrequency.set(440);
        ScreenHost::settle();
        QCOMPARE(remade.count(), 0);
        QCOMPARE(readout->note(), QStringLiteral("A"));
        QCOMPARE(readout->frequency(), QStringLiteral("440.0 Hz"));
        QCOMPARE(readout->grab().toImage().pixelColor(readout->needleCentre()->toPoint()), readout->green());
        // A reference the pedal does not offer is its placeholder; no options disable the choice.
        rig.service->tunerReference.set(445);
        rig.service->tunerReferenceOptions.set({});
        ScreenHost::settle();
        QCOMPARE(reference->currentIndex(), -1);
        QCOMPARE(reference->placeholderText(), QStringLiteral("445"));
        QVERIFY(!reference->isEnabled());
    }

    void choosingAReferenceWritesIt()
    {
        PedalRig rig;
        ScreenHost host(rig.state, {800, 500});
        host.show(new TunerView);
        auto *reference = host.find<QComboBox>(QStringLiteral("tuner-ref"));
        rig.service->tunerReferenceOptions.set({"440", "442"});
        rig.service->tunerReference.set(440);
        ScreenHost::settle();
        // Choosing the reference shown writes nothing; another one is written.
        rig.mark();
        Q_EMIT reference->activated(0);
        rig.advance(200);
        QVERIFY(rig.writes().isEmpty());
        const int other = 1;
        const QString chosen = QStringLiteral("442");
        reference->setCurrentIndex(other);
        Q_EMIT reference->activated(other);
        for (int i = 0; i < 20 && rig.writes().isEmpty(); ++i)
            rig.advance(100);
        QCOMPARE(rig.writes().size(), 1);
        QVERIFY2(rig.writes().first().endsWith(QStringLiteral("=\"") + chosen + QStringLiteral("\"")),
                 qPrintable(rig.writes().first()));
    }
};

QTEST_MAIN(TestTunerView)
#include "tst_tuner_view.moc"
