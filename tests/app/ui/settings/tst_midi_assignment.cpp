#include "await_task.h"
#include "live_session.h"
#include "pedal_sim_support.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "themed_frame.h"
#include "ui/app_frame.h"
#include "ui/settings/assign_cc.h"
#include "ui/settings/midi_assignment_dialog.h"
#include "ui/widgets/modal_host.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace {

const QString kPst0 = QStringLiteral("root\\app\\output\\pst\\ctl0");
const QString kPst1 = QStringLiteral("root\\app\\output\\pst\\ctl1");
const QString kReverbMix = QStringLiteral("root\\app\\reverb\\mix");

using Replacements = QMap<int, MidiReplacement>;
using Picks = QMap<int, int>;

// Five slots of a program-change table, or controllers in CC mode when `choices` is given.
MidiAssignmentRequest request(const QList<int> &values, int index, int number, const QList<int> &owners,
                              std::optional<QMap<int, QList<int>>> choices = std::nullopt, QSet<int> reserved = {})
{
    return {.values = values,
            .index = index,
            .number = number,
            .owners = owners,
            .describe = [](int position) { return QStringLiteral("Slot %1").arg(position); },
            .choices = std::move(choices),
            .reserved = std::move(reserved)};
}

QList<int> range(int from, int to)
{
    QList<int> numbers;
    for (int n = from; n <= to; ++n)
        numbers.append(n);
    return numbers;
}

QString pedalValue(pedalsim::PedalEngine &engine, const QString &path)
{
    return json::text(engine.tree().value(path));
}

} // namespace

Q_DECLARE_METATYPE(MidiReplacement)

class TestMidiAssignment : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFrame> m_frame;

    template<typename T = QWidget>
    T *find(const QString &key) const
    {
        return m_frame->findChild<T *>(key);
    }
    // Chooses the entry with `data` in a drop-down of the dialog, as a click would.
    void choose(const QString &key, int data)
    {
        auto *box = find<QComboBox>(key);
        QVERIFY2(box, qPrintable(key));
        const int entry = box->findData(data);
        QVERIFY2(entry >= 0, qPrintable(key + QStringLiteral(": ") + QString::number(data)));
        box->setCurrentIndex(entry);
        Q_EMIT box->activated(entry);
    }
    QPushButton *button(const QString &key) const
    {
        return find<QPushButton>(QStringLiteral("midi-assignment-") + key);
    }

private Q_SLOTS:
    void init() { m_frame = shownFrame({900, 760}); }
    void cleanup() { m_frame.reset(); }

    // ---- the proposal ----

    void proposal_data()
    {
        QTest::addColumn<MidiAssignmentRequest>("asked");
        QTest::addColumn<Replacements>("replacements");
        QTest::addColumn<Picks>("manual");
        QTest::addColumn<QList<int>>("proposed");
        QTest::addColumn<bool>("complete");
        const QMap<int, MidiReplacement> automatic;
        const QMap<int, int> none;
        const MidiAssignmentRequest table = request({5, 5, 7, 9}, 2, 5, {0, 1});
        QTest::newRow("both automatic: the lowest free")
            << table << automatic << none << QList<int>{0, 1, 5, 9} << true;
        QTest::newRow("manual without a pick") << table << QMap<int, MidiReplacement>{{0, MidiReplacement::manual}}
                                               << none << QList<int>{-1, 0, 5, 9} << false;
        QTest::newRow("a manual pick counts for the automatic owner after it")
            << table << QMap<int, MidiReplacement>{{0, MidiReplacement::manual}} << QMap<int, int>{{0, 0}}
            << QList<int>{0, 1, 5, 9} << true;
        QTest::newRow("left unassigned") << table
                                         << QMap<int, MidiReplacement>{{0, MidiReplacement::none},
                                                                       {1, MidiReplacement::none}}
                                         << none << QList<int>{-1, -1, 5, 9} << true;
        QTest::newRow("reserved numbers are skipped") << request({5, 5, 7, 9}, 2, 5, {0, 1}, std::nullopt, {0, 1, 2})
                                                      << automatic << none << QList<int>{3, 4, 5, 9} << true;
        QTest::newRow("a full range finds nothing")
            << request({20, 30, 25}, 0, 30, {1}, QMap<int, QList<int>>{{1, {25, 30}}}) << automatic << none
            << QList<int>{30, -1, 25} << false;
        QTest::newRow("an owner's own range")
            << request({20, 30, -1}, 0, 30, {1}, QMap<int, QList<int>>{{1, range(18, 25)}}) << automatic << none
            << QList<int>{30, 18, -1} << true;
    }

    void proposal()
    {
        QFETCH(MidiAssignmentRequest, asked);
        QFETCH(Replacements, replacements);
        QFETCH(Picks, manual);
        QFETCH(QList<int>, proposed);
        QFETCH(bool, complete);
        const MidiProposal made = proposeMidiAssignment(asked, {.replacements = replacements, .manual = manual});
        QCOMPARE(made.values, proposed);
        QCOMPARE(made.complete, complete);
    }

    void theManualListOffersFreeNumbersAndTheOwnPick()
    {
        const MidiAssignmentRequest asked = request({5, 5, 7, 9, 0}, 2, 5, {0, 1}, std::nullopt, {1});
        const MidiAnswers answers{.replacements = {{0, MidiReplacement::manual}, {1, MidiReplacement::manual}},
                                  .manual = {{0, 3}}};
        const MidiProposal made = proposeMidiAssignment(asked, answers);
        const QList<int> first = manualNumbers(asked, made, answers, 0);
        const QList<int> second = manualNumbers(asked, made, answers, 1);
        QCOMPARE(first.mid(0, 3), (QList<int>{2, 3, 4}));
        QCOMPARE(second.mid(0, 3), (QList<int>{2, 4, 6}));
        // Never a non-owner's number, the given one or a reserved one; the given position's old
        // number is free again.
        for (const int held : {0, 1, 5, 9})
            QVERIFY2(!first.contains(held) && !second.contains(held), qPrintable(QString::number(held)));
        QVERIFY(second.contains(7));
    }

    // ---- the dialog ----

    void theDialogShowsTheOwnersAndTheirNumbers()
    {
        Running<std::optional<MidiAssignmentResult>> asking =
            startTask(showMidiAssignmentDialog(m_frame.get(), request({5, 5, 7, 9}, 2, 5, {0, 1})));
        QTRY_VERIFY(find(QStringLiteral("midi-assignment")));
        QCOMPARE(find<QLabel>(QStringLiteral("midi-assignment-title"))->text(),
                 QStringLiteral("PC 5 is already assigned"));
        QCOMPARE(find<QLabel>(QStringLiteral("pc-proposed-0"))->text(), QStringLiteral("PC 0"));
        QCOMPARE(find<QLabel>(QStringLiteral("pc-proposed-1"))->text(), QStringLiteral("PC 1"));
        QVERIFY(!button(QStringLiteral("share")));

        // Manual without a pick holds the replacement back; the pick releases it.
        choose(QStringLiteral("pc-resolution-0"), int(MidiReplacement::manual));
        QVERIFY(!button(QStringLiteral("replace"))->isEnabled());
        auto *manual = find<QComboBox>(QStringLiteral("pc-manual-0"));
        QVERIFY(manual->isVisibleTo(m_frame.get()));
        QCOMPARE(manual->currentIndex(), -1);
        QCOMPARE(manual->itemText(0), QStringLiteral("PC 0"));
        choose(QStringLiteral("pc-manual-0"), 40);
        QVERIFY(button(QStringLiteral("replace"))->isEnabled());
        QCOMPARE(find<QLabel>(QStringLiteral("pc-proposed-1"))->text(), QStringLiteral("PC 0"));
        // Back on automatic the pick is forgotten.
        choose(QStringLiteral("pc-resolution-0"), int(MidiReplacement::automatic));
        choose(QStringLiteral("pc-resolution-0"), int(MidiReplacement::manual));
        QCOMPARE(find<QComboBox>(QStringLiteral("pc-manual-0"))->currentIndex(), -1);
        choose(QStringLiteral("pc-resolution-0"), int(MidiReplacement::none));
        QVERIFY(button(QStringLiteral("replace"))->isEnabled());

        QTest::mouseClick(button(QStringLiteral("replace")), Qt::LeftButton);
        const auto answer = asking.wait();
        QVERIFY(answer.value && *answer.value);
        QCOMPARE((*answer.value)->values, (QList<int>{-1, 0, 5, 9}));
        QVERIFY(!(*answer.value)->keepBoth);
    }

    void theListIsAsTallAsItsRows_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 420;
        QTest::newRow("wide") << 900;
    }

    // Long owner names wrap where the window is narrow; the list takes the height its rows need
    // at the width it is given, no more and no less.
    void theListIsAsTallAsItsRows()
    {
        QFETCH(int, width);
        m_frame->resize(width, 800);
        MidiAssignmentRequest asked = request({5, 5, 5, 9}, 3, 5, {0, 1, 2});
        asked.describe = [](int position) {
            return QStringLiteral("Footswitch %1 · Delay › Mix · Reverb › Level · Chorus › Depth").arg(position);
        };
        Running<std::optional<MidiAssignmentResult>> asking = startTask(showMidiAssignmentDialog(m_frame.get(), asked));
        QTRY_VERIFY(find(QStringLiteral("midi-assignment")));
        auto *panel = m_frame->findChild<MidiAssignmentPanel *>();
        auto *list = qobject_cast<QScrollArea *>(panel->parentWidget()->parentWidget());
        const auto fits = [list, panel] {
            return list->viewport()->height() == panel->heightForWidth(list->viewport()->width());
        };
        QTRY_VERIFY(fits());
        choose(QStringLiteral("pc-resolution-0"), int(MidiReplacement::manual));
        QTRY_VERIFY(fits());
        choose(QStringLiteral("pc-resolution-0"), int(MidiReplacement::automatic));
        QTRY_VERIFY(fits());
        QTest::mouseClick(button(QStringLiteral("cancel")), Qt::LeftButton);
        asking.wait();
    }

    void keepingBothOrCancelling_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("keep both") << QStringLiteral("share");
        QTest::newRow("cancel") << QStringLiteral("cancel");
        QTest::newRow("escape") << QString();
    }

    void keepingBothOrCancelling()
    {
        QFETCH(QString, action);
        MidiAssignmentRequest asked = request({20, -1, 20}, 1, 20, {2}, QMap<int, QList<int>>{{2, range(0, 127)}});
        asked.canShare = true;
        Running<std::optional<MidiAssignmentResult>> asking = startTask(showMidiAssignmentDialog(m_frame.get(), asked));
        QTRY_VERIFY(button(QStringLiteral("share")));
        QCOMPARE(find<QLabel>(QStringLiteral("midi-assignment-title"))->text(),
                 QStringLiteral("CC 20 is already assigned"));
        QCOMPARE(find<QLabel>(QStringLiteral("cc-proposed-2"))->text(), QStringLiteral("CC 0"));
        if (action.isEmpty())
            QTest::keyClick(find(QStringLiteral("cc-resolution-2")), Qt::Key_Escape);
        else
            QTest::mouseClick(button(action), Qt::LeftButton);
        const auto answer = asking.wait();
        QVERIFY(answer.value);
        if (action == QStringLiteral("share")) {
            QVERIFY(*answer.value && (*answer.value)->keepBoth);
            QCOMPARE((*answer.value)->values, asked.values);
        } else {
            QVERIFY(!*answer.value);
        }
    }

    // ---- assignCc with the simulated pedal ----

    void anAssignmentThatMovesAnotherController()
    {
        simtest::LiveSession pedal;
        QVERIFY(pedal.start());
        // The expression pedal's controller to CC 20, which the footswitch controller drives links on.
        Running<bool> assigning = startTask(assignCc(m_frame.get(), pedal.session.get(), kPst0, 20));
        QTRY_VERIFY(button(QStringLiteral("replace")));
        QVERIFY2(find<QLabel>(QStringLiteral("cc-proposed-1")), "the footswitch controller is the owner");
        const QString proposed = find<QLabel>(QStringLiteral("cc-proposed-1"))->text();
        QTest::mouseClick(button(QStringLiteral("replace")), Qt::LeftButton);
        const auto applied = assigning.wait();
        QVERIFY2(applied.ok(), qPrintable(applied.errorText()));
        QCOMPARE(applied.value, std::optional(true));
        QCOMPARE(QStringLiteral("CC ") + pedalValue(*pedal.engine, kPst1 + "\\opt1_address").section('.', 0, 0),
                 proposed);
        QCOMPARE(pedalValue(*pedal.engine, kPst0 + "\\opt1_address"), QStringLiteral("20.0"));
        QCOMPARE(pedalValue(*pedal.engine, kPst0 + "\\src"), QStringLiteral("\"MIDI CC\""));
    }

    void cancellingWritesNothing()
    {
        simtest::LiveSession pedal;
        QVERIFY(pedal.start());
        Running<bool> assigning = startTask(assignCc(m_frame.get(), pedal.session.get(), kPst0, 20));
        QTRY_VERIFY(button(QStringLiteral("cancel")));
        pedal.mark();
        QTest::mouseClick(button(QStringLiteral("cancel")), Qt::LeftButton);
        QCOMPARE(assigning.wait().value, std::optional(false));
        QVERIFY(pedal.writeCommands().isEmpty());
        QCOMPARE(pedalValue(*pedal.engine, kPst1 + "\\opt1_address"), QStringLiteral("20.0"));
    }

    void anExpressionPedalLinksWithoutAsking()
    {
        simtest::LiveSession pedal;
        QVERIFY(pedal.start());
        const QString slot = kPst0 + QStringLiteral("\\lnk2\\lnk");
        const auto applied = awaitTask(
            assignCc(m_frame.get(), pedal.session.get(), kPst0, std::nullopt, slot, std::optional(kReverbMix)));
        QVERIFY2(applied.ok(), qPrintable(applied.errorText()));
        QCOMPARE(applied.value, std::optional(true));
        QVERIFY(!find(QStringLiteral("midi-assignment")));
        QCOMPARE(pedalValue(*pedal.engine, slot), json::text(json::toStd(kReverbMix)));
    }
};

QTEST_MAIN(TestMidiAssignment)
#include "tst_midi_assignment.moc"
