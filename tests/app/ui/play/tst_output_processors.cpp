#include "live_session.h"
#include "themed_frame.h"
#include "ui/play/output_processors.h"
#include "ui/widgets/message_host.h"

#include <QLabel>
#include <QLayout>
#include <QTest>

using simtest::LiveSession;

namespace {

const QString kOutput = QStringLiteral("root\\app\\output");
const QString kLimiter = QStringLiteral("root\\app\\output\\lim");
const QString kThreshold = QStringLiteral("root\\app\\output\\lim\\thr");
const QString kRelease = QStringLiteral("root\\app\\output\\lim\\rel");

Json meta(const char *text)
{
    return json::parse(QString::fromUtf8(text));
}

// The realistic pedal with a limiter on its outputs, a processor folder it hides and one with
// nothing in it.
void withProcessors(pedalsim::PedalTree &tree)
{
    tree.putNode(kLimiter, meta(R"({"value": null, "desc": "Limiter"})"));
    tree.putNode(kLimiter + "\\on_off",
                 meta(R"({"value": "ON", "type": "enum", "desc": "On", "options": ["OFF", "ON"]})"));
    tree.putNode(kThreshold, meta(R"({"value": -6.0, "type": "float", "desc": "Threshold", "unit": "dB",
                                      "min": -30.0, "max": 0.0, "dec": 1})"));
    tree.putNode(kRelease, meta(R"({"value": 120.0, "type": "float", "desc": "Release", "unit": "ms",
                                    "min": 10.0, "max": 1000.0, "dec": 0})"));
    tree.putNode(kOutput + "\\svc", meta(R"({"value": null, "desc": "Service", "visible": false})"));
    tree.putNode(kOutput + "\\svc\\trim", meta(R"({"value": 0.0, "type": "float", "desc": "Trim", "min": -1.0,
                                                   "max": 1.0, "dec": 2})"));
    tree.putNode(kOutput + "\\spare", meta(R"({"value": null, "desc": "Spare"})"));
}

pedalsim::Fault fault(const QString &form)
{
    return pedalsim::Fault::parse(form);
}

// Browses of the output folder the pedal received.
qsizetype outputReads(const LiveSession &pedal)
{
    return pedal.sent().count(QStringLiteral("browse ") + kOutput);
}

} // namespace

class TestOutputProcessors : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFrame> m_frame;

    // A panel for the session in a shown frame, after its first read.
    OutputProcessors *panelFor(LiveSession &pedal)
    {
        auto *panel = new OutputProcessors(pedal.session.get(), &pedal.clock);
        m_frame->layout()->addWidget(panel);
        [&] { QTRY_VERIFY(!panel->reading()); }();
        return panel;
    }

    bool waitIdle(OutputProcessors *panel)
    {
        return QTest::qWaitFor([panel] { return !panel->draining() && !panel->reading(); }, 10000);
    }

private Q_SLOTS:
    void init() { m_frame = shownFrame(); }
    void cleanup() { m_frame.reset(); }

    void processorFoldersOfATree()
    {
        LiveSession pedal(withProcessors);
        QVERIFY(pedal.start());
        const auto read = awaitTask(pedal.session->readSettings());
        QVERIFY(read.ok());
        QCOMPARE(OutputProcessors::processorFolders(*read.value), QStringList{kLimiter});
        QCOMPARE(OutputProcessors::leftOut(*read.value),
                 (QStringList{kOutput + "\\vol", kOutput + "\\tempo_bpm", kOutput + "\\factory", kOutput + "\\pst",
                              kOutput + "\\svc", kOutput + "\\spare"}));
    }

    void aPedalWithoutProcessorsShowsNothing()
    {
        LiveSession pedal;
        QVERIFY(pedal.start());
        OutputProcessors *panel = panelFor(pedal);
        QVERIFY(panel->tree());
        QVERIFY(!panel->errorText());
        QCOMPARE(panel->sizeHint().height(), 0);
    }

    void theProcessorsShowUnderTheirCaption()
    {
        LiveSession pedal(withProcessors);
        QVERIFY(pedal.start());
        OutputProcessors *panel = panelFor(pedal);
        QVERIFY(panel->tree());
        QVERIFY(panel->sizeHint().height() > 0);
        const auto labels = panel->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(), [](const QLabel *label) {
            return label->isVisible() && label->text() == QStringLiteral("Output processing · applies to every preset");
        }));
    }

    void readsEveryThreeSecondsButNeverTwiceAtOnce()
    {
        LiveSession pedal(withProcessors);
        QVERIFY(pedal.start());
        OutputProcessors *panel = panelFor(pedal);
        pedal.mark();
        pedal.engine->setValue(kThreshold, -12.0);
        pedal.clock.advance(OutputProcessors::refreshMs);
        QVERIFY(waitIdle(panel));
        QCOMPARE(outputReads(pedal), 1);
        QCOMPARE(json::text(*panel->tree()->node(kThreshold)->value()), QStringLiteral("-12.0"));

        pedal.mark();
        pedal.engine->addFault(fault(QStringLiteral("delay,ms=400,prefix=browse root\\app\\output")));
        pedal.clock.advance(OutputProcessors::refreshMs);
        QTRY_VERIFY(panel->reading());
        pedal.clock.advance(OutputProcessors::refreshMs);
        QVERIFY(waitIdle(panel));
        QCOMPARE(outputReads(pedal), 1);
    }

    void aReadThatBeganBeforeAnEditIsDropped()
    {
        LiveSession pedal(withProcessors);
        QVERIFY(pedal.start());
        OutputProcessors *panel = panelFor(pedal);
        pedal.engine->addFault(fault(QStringLiteral("delay,ms=300,prefix=browse root\\app\\output")));
        pedal.engine->setValue(kThreshold, -20.0);
        pedal.clock.advance(OutputProcessors::refreshMs);
        QTRY_VERIFY(panel->reading());
        panel->_set(kRelease, 5000.0); // refused at once: the read after it returns at once
        QVERIFY(waitIdle(panel));
        QCOMPARE(json::text(*panel->tree()->node(kThreshold)->value()), QStringLiteral("-6.0"));
        QCOMPARE(panel->errorText().value_or(QString()),
                 QStringLiteral("Invalid argument(s): Value out of range for Release"));

        pedal.clock.advance(OutputProcessors::refreshMs);
        QVERIFY(waitIdle(panel));
        QCOMPARE(json::text(*panel->tree()->node(kThreshold)->value()), QStringLiteral("-20.0"));
        QVERIFY(!panel->errorText());
    }

    void aKnobTurnedQuicklySendsTheFirstAndTheLastValue()
    {
        LiveSession pedal(withProcessors);
        QVERIFY(pedal.start());
        OutputProcessors *panel = panelFor(pedal);
        pedal.mark();
        pedal.engine->addFault(fault(QStringLiteral("delay,ms=300,prefix=write root\\app\\output")));
        for (int step = 1; step <= 10; ++step)
            panel->_set(kThreshold, -1.0 * step);
        QVERIFY(waitIdle(panel));
        QCOMPARE(pedal.writes(), (QStringList{kThreshold + "=-1.0", kThreshold + "=-10.0"}));
        QCOMPARE(pedal.pedalValue(kThreshold), QByteArray("-10.0"));
        QVERIFY(!panel->errorText());
    }

    void twoControlsAreSentInTheOrderFirstChanged()
    {
        LiveSession pedal(withProcessors);
        QVERIFY(pedal.start());
        OutputProcessors *panel = panelFor(pedal);
        pedal.mark();
        pedal.engine->addFault(fault(QStringLiteral("delay,ms=300,prefix=write root\\app\\output")));
        panel->_set(kThreshold, -3.0);
        panel->_set(kRelease, 200.0);
        panel->_set(kLimiter + "\\on_off", Json("OFF"));
        panel->_set(kRelease, 250.0);
        QVERIFY(waitIdle(panel));
        QCOMPARE(pedal.writes(),
                 (QStringList{kThreshold + "=-3.0", kRelease + "=250.0", kLimiter + "\\on_off=\"OFF\""}));
    }

    void aRefusedWriteDropsThePendingEditsAndShowsWhy_data()
    {
        QTest::addColumn<double>("threshold");
        QTest::addColumn<QString>("faultForm");
        QTest::addColumn<QString>("error");
        QTest::newRow("out of range") << 5.0 << QString()
                                      << QStringLiteral("Invalid argument(s): Value out of range for Threshold");
        QTest::newRow("kept another value")
            << -4.0 << QStringLiteral("refuse,prefix=write root\\app\\output\\lim\\thr")
            << QStringLiteral("The pedal did not accept the change of thr: it returned -6.0.");
    }

    void aRefusedWriteDropsThePendingEditsAndShowsWhy()
    {
        QFETCH(double, threshold);
        QFETCH(QString, faultForm);
        QFETCH(QString, error);
        LiveSession pedal(withProcessors);
        QVERIFY(pedal.start());
        OutputProcessors *panel = panelFor(pedal);
        pedal.mark();
        if (!faultForm.isEmpty())
            pedal.engine->addFault(fault(faultForm));
        panel->_set(kThreshold, threshold);
        panel->_set(kRelease, 500.0);
        QVERIFY(waitIdle(panel));
        QCOMPARE(panel->errorText().value_or(QString()), error);
        QVERIFY(!pedal.writes().contains(kRelease + "=500.0"));
        QCOMPARE(pedal.pedalValue(kRelease), QByteArray("120.0"));
        QVERIFY(outputReads(pedal) >= 1);
        QCOMPARE(json::text(*panel->tree()->node(kThreshold)->value()), QStringLiteral("-6.0"));
        // The next successful write clears the error.
        panel->_set(kRelease, 400.0);
        QVERIFY(waitIdle(panel));
        QVERIFY(!panel->errorText());
    }

    void aFailedFirstReadShowsItsErrorAlone()
    {
        LiveSession pedal(withProcessors);
        QVERIFY(pedal.start());
        pedal.session->dispose();
        OutputProcessors *panel = panelFor(pedal);
        QVERIFY(!panel->tree());
        QCOMPARE(panel->errorText().value_or(QString()),
                 QStringLiteral("Could not read the settings: Connection closed"));
        QVERIFY(panel->sizeHint().height() > 0);
    }

    void closingThePanelMidWriteStillSendsTheEdits()
    {
        LiveSession pedal(withProcessors);
        QVERIFY(pedal.start());
        QPointer<OutputProcessors> panel = panelFor(pedal);
        pedal.mark();
        pedal.engine->addFault(fault(QStringLiteral("delay,ms=300,prefix=write root\\app\\output")));
        panel->_set(kThreshold, -9.0);
        panel->_set(kRelease, 700.0);
        delete panel;
        pedal.clock.advance(OutputProcessors::refreshMs);
        QTRY_COMPARE(pedal.pedalValue(kRelease), QByteArray("700.0"));
        QCOMPARE(pedal.writes(), (QStringList{kThreshold + "=-9.0", kRelease + "=700.0"}));
        QVERIFY(LiveSession::waitFor([&pedal] { return pedal.idle(); }));
        QCOMPARE(outputReads(pedal), 2); // the reads after each write, no timer read
        QCOMPARE(MessageHost::of(m_frame.get()).currentText(), QString());
    }
};

QTEST_MAIN(TestOutputProcessors)
#include "tst_output_processors.moc"
