#include "app_state_rigs.h"
#include "services/async.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "themed_frame.h"
#include "ui/app_frame.h"
#include "ui/settings/midi_panel_runner.h"
#include "ui/settings/midi_program_changes.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

using namespace simtest;

namespace {

const QString kTable = QStringLiteral("root\\cpst");

// The panel's runner as the sections see it: one action at a time, its failure kept.
class RecordingRunner : public MidiPanelRunner
{
public:
    void run(std::function<QCoro::Task<>()> action) override
    {
        if (busy)
            return;
        busy = true;
        error.reset();
        runDetached(track(this, action()));
    }
    bool readOnly() const override { return busy; }
    bool learning() const override { return false; }

    bool busy = false;
    std::optional<QString> error;
    std::function<void()> changed; // the panel redraws its sections

private:
    static QCoro::Task<> track(RecordingRunner *runner, QCoro::Task<> task)
    {
        try {
            co_await std::move(task);
        } catch (...) {
            runner->error = errorText(std::current_exception());
        }
        runner->busy = false;
        if (runner->changed)
            runner->changed();
    }
};

DeviceInfo modelInfo(const QString &model)
{
    DeviceInfo info;
    info.model = model;
    return info;
}

QList<int> tableOn(const PedalRig &rig)
{
    QList<int> table;
    for (const Json &entry : rig.pedal.engine->tree().value(kTable))
        table.append(entry.get<int>());
    return table;
}

} // namespace

class TestMidiProgramChanges : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppFrame> m_frame;
    std::unique_ptr<PedalRig> m_rig;
    RecordingRunner m_runner;
    MidiProgramChangeSection *m_section = nullptr;

    template<typename T = QWidget>
    T *find(const QString &key) const
    {
        return m_frame->findChild<T *>(key);
    }
    void choose(const QString &key, int data)
    {
        auto *box = find<QComboBox>(key);
        QVERIFY2(box && box->isEnabled(), qPrintable(key));
        const int entry = box->findData(data);
        QVERIFY(entry >= 0);
        box->setCurrentIndex(entry);
        Q_EMIT box->activated(entry);
    }
    // Lets the runner's action finish on the rig's clock.
    void settle()
    {
        for (int i = 0; i < 100 && m_runner.busy; ++i)
            m_rig->advance(50);
        QVERIFY(!m_runner.busy);
    }
    QString shownNumber(int slot) const { return find<QComboBox>(QStringLiteral("pc-%1").arg(slot))->currentText(); }

private Q_SLOTS:
    void init()
    {
        m_frame = shownFrame({900, 900});
        m_rig = std::make_unique<PedalRig>();
        m_runner = {};
        m_section = new MidiProgramChangeSection(m_rig->state, m_rig->service, m_runner);
        m_frame->layout()->addWidget(m_section);
        m_runner.changed = [this] { m_section->refresh(); };
        const Outcome<ZarvoTree> midi = m_rig->drive(m_rig->service->readMidi());
        QVERIFY(midi.value);
        m_section->setTable(MidiProgramChangeSection::tableOf(*midi.value));
        QTRY_VERIFY(m_section->isVisible());
    }

    void cleanup()
    {
        m_frame.reset();
        m_rig.reset();
    }

    void pages_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("length");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("in sequence") << "Quintavellor" << 60
                                     << QStringList{"01–10", "11–20", "21–30", "31–40", "41–50", "51–60"}
                                     << QStringList{"01", "02", "03", "04"};
        QTest::newRow("a short last page")
            << "Fallow Mere" << 14 << QStringList{"01–10", "11–14"} << QStringList{"01", "02", "03", "04"};
        QTest::newRow("in banks") << "Quintavellor PRO" << 9 << QStringList{"Bank 1", "Bank 2", "Bank 3"}
                                  << QStringList{"1A", "1B", "1C", "2A"};
        QTest::newRow("a short last bank") << "Quintavellor PRO" << 7 << QStringList{"Bank 1", "Bank 2", "Bank 3"}
                                           << QStringList{"1A", "1B", "1C", "2A"};
        QTest::newRow("no slots") << "Quintavellor" << 0 << QStringList{} << QStringList{"01", "02", "03", "04"};
    }

    void pages()
    {
        QFETCH(QString, model);
        QFETCH(int, length);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, labels);
        const DeviceInfo info = modelInfo(model);
        const int pages = MidiProgramChangeSection::pageCount(info, length);
        QCOMPARE(pages, titles.size());
        QStringList made;
        for (int page = 0; page < pages; ++page)
            made.append(MidiProgramChangeSection::pageTitle(info, page, length));
        QCOMPARE(made, titles);
        QStringList shown;
        for (int slot = 0; slot < 4; ++slot)
            shown.append(MidiProgramChangeSection::slotLabel(info, slot));
        QCOMPARE(shown, labels);
    }

    void aSlotShowsTheNumberItLoads_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << -1 << "None";
        QTest::newRow("the lowest program") << 0 << "PC 0";
        QTest::newRow("the highest program") << 127 << "PC 127";
        QTest::newRow("beyond the highest") << 128 << "None";
    }
    void aSlotShowsTheNumberItLoads()
    {
        QFETCH(int, number);
        QFETCH(QString, shown);
        QList<int> table = *m_section->table();
        table[1] = number;
        m_section->setTable(table);
        QCOMPARE(shownNumber(1), shown);
        QCOMPARE(shownNumber(0), QStringLiteral("PC 0"));
    }

    void aTableOfOtherValuesIsNone()
    {
        ZarvoTree tree;
        QVERIFY(!MidiProgramChangeSection::tableOf(tree));
    }

    void aBankOfThePedal()
    {
        // The simulated pedal numbers its presets in banks of three.
        QCOMPARE(find<QComboBox>(QStringLiteral("midi-bank"))->count(), 6);
        QCOMPARE(shownNumber(0), QStringLiteral("PC 0"));
        QCOMPARE(shownNumber(2), QStringLiteral("PC 2"));
        QVERIFY(!find(QStringLiteral("pc-3")));

        auto *bank = find<QComboBox>(QStringLiteral("midi-bank"));
        bank->setCurrentIndex(1);
        Q_EMIT bank->activated(1);
        QCOMPARE(shownNumber(3), QStringLiteral("None"));
        QCOMPARE(shownNumber(4), QStringLiteral("PC 4"));
        const auto texts = [this] {
            QStringList found;
            for (QLabel *label : m_section->findChildren<QLabel *>())
                if (label->isVisibleTo(m_section))
                    found.append(label->text());
            return found;
        };
        QVERIFY(texts().contains(QStringLiteral("2A")));
        QVERIFY(texts().contains(QStringLiteral("Empty slot")));
        QVERIFY(texts().contains(QStringLiteral("Ambient Wash")));

        // A free number is written at once.
        choose(QStringLiteral("pc-3"), 9);
        settle();
        QVERIFY2(!m_runner.error, qPrintable(m_runner.error.value_or(QString())));
        QCOMPARE(tableOn(*m_rig).mid(0, 6), (QList<int>{0, 1, 2, 9, 4, 5}));
        QCOMPARE(shownNumber(3), QStringLiteral("PC 9"));

        // A number slot 4 holds: the dialog moves slot 4 to the first free number.
        choose(QStringLiteral("pc-3"), 4);
        QTRY_VERIFY(find(QStringLiteral("midi-assignment-replace")));
        QCOMPARE(find<QLabel>(QStringLiteral("pc-proposed-4"))->text(), QStringLiteral("PC 3"));
        QTest::mouseClick(find<QPushButton>(QStringLiteral("midi-assignment-replace")), Qt::LeftButton);
        QTRY_VERIFY(m_runner.busy || tableOn(*m_rig).at(3) == 4);
        settle();
        QCOMPARE(tableOn(*m_rig).mid(0, 6), (QList<int>{0, 1, 2, 4, 3, 5}));
        QCOMPARE(shownNumber(4), QStringLiteral("PC 3"));
        QCOMPARE(m_section->table()->mid(0, 6), (QList<int>{0, 1, 2, 4, 3, 5}));
    }

    void cancellingOrTheSameNumberWritesNothing()
    {
        m_rig->mark();
        choose(QStringLiteral("pc-1"), 1);
        choose(QStringLiteral("pc-1"), 0);
        QTRY_VERIFY(find(QStringLiteral("midi-assignment-cancel")));
        QTest::mouseClick(find<QPushButton>(QStringLiteral("midi-assignment-cancel")), Qt::LeftButton);
        QTRY_COMPARE(shownNumber(1), QStringLiteral("PC 1"));
        m_rig->advance(200);
        QVERIFY(!m_runner.busy);
        QVERIFY(m_rig->writes().isEmpty());
    }

    void aTableChangedOnThePedalIsNotOverwritten()
    {
        Json changed = m_rig->pedal.engine->tree().value(kTable);
        changed[0] = 40;
        m_rig->pedal.engine->tree().setValue(kTable, changed);
        choose(QStringLiteral("pc-2"), 30);
        settle();
        QCOMPARE(m_runner.error, QStringLiteral("The Program Change table has changed on the pedal. Check the "
                                                "updated assignments and try again."));
        QCOMPARE(tableOn(*m_rig).mid(0, 3), (QList<int>{40, 1, 2}));
        QCOMPARE(shownNumber(0), QStringLiteral("PC 40"));
        QCOMPARE(shownNumber(2), QStringLiteral("PC 2"));
    }

    void numberingAllSlotsInOrder()
    {
        QTest::mouseClick(find<QPushButton>(QStringLiteral("midi-number-in-order")), Qt::LeftButton);
        settle();
        QList<int> ordered;
        for (int slot = 0; slot < 16; ++slot)
            ordered.append(slot);
        QCOMPARE(tableOn(*m_rig), ordered);
    }

    void aNumberTwoSlotsHoldIsNotedOnTheLaterOne()
    {
        QList<int> table = *m_section->table();
        table[1] = 0;
        m_section->setTable(table);
        QStringList notes;
        for (QLabel *label : m_section->findChildren<QLabel *>())
            if (label->isVisibleTo(m_section) && label->text().startsWith(QStringLiteral("PC ")))
                notes.append(label->text());
        QCOMPARE(notes, QStringList{QStringLiteral("PC 0 already loads Clean Sparkle")});
    }
};

QTEST_MAIN(TestMidiProgramChanges)
#include "tst_midi_program_changes.moc"
