#include "await_task.h"
#include "pedal_sim/pty_front.h"
#include "pedal_sim_support.h"
#include "serial_ports.h"
#include "services/app_paths.h"
#include "services/net_transport_io.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "services/usb_serial_io.h"

#include <QDir>
#include <QTest>

using namespace pedalsim;

namespace {

using Session = QuintavellorUsbService;

const QString kDrive = QStringLiteral("root\\app\\drive");
const QString kDriveGain = QStringLiteral("root\\app\\drive\\gain");
constexpr int kPatienceMs = 15000;

QString describe(const DeviceEventPtr &event)
{
    if (dynamic_cast<const LiveSnapshot *>(event.get()))
        return QStringLiteral("LiveSnapshot");
    if (dynamic_cast<const DeviceFailure *>(event.get()))
        return QStringLiteral("DeviceFailure");
    if (dynamic_cast<const LinkLost *>(event.get()))
        return QStringLiteral("LinkLost");
    return QStringLiteral("other");
}

std::optional<double> driveGain(const DeviceEventPtr &event)
{
    const auto *live = dynamic_cast<const LiveSnapshot *>(event.get());
    if (!live)
        return std::nullopt;
    for (const Block &block : live->snapshot.blocks)
        if (block.nodePath == kDrive)
            for (const Param &param : block.params)
                if (param.name == QStringLiteral("Drive"))
                    return param.value;
    return std::nullopt;
}

} // namespace

Q_DECLARE_METATYPE(Transport)

// The live session over the real links, against the simulated pedal: on the network (TCP on
// 127.0.0.1) and on a USB serial port (a pseudo-terminal behind the port name COM7).
class TestQuintavellorLinks : public QObject
{
    Q_OBJECT

    std::unique_ptr<PedalEngine> m_pedal;
    std::unique_ptr<TcpFront> m_network;
    std::unique_ptr<TestPortFolder> m_ports;
    std::unique_ptr<PtyFront> m_serial;
    std::unique_ptr<Session> m_session;
    QObject m_context;
    QList<DeviceEventPtr> m_events;

    std::shared_ptr<ZarvoTransport> openLink(Transport transport)
    {
        if (transport == Transport::wifi) {
            m_network = std::make_unique<TcpFront>(m_pedal.get());
            if (!m_network->listen(QHostAddress::LocalHost, 0))
                return nullptr;
            auto opened = awaitTask(openTcp(QStringLiteral("127.0.0.1"), m_network->port()));
            return opened.ok() ? *opened.value : nullptr;
        }
        m_ports = std::make_unique<TestPortFolder>();
        m_serial = std::make_unique<PtyFront>(m_pedal.get());
        if (!m_serial->open(QDir(m_ports->path()).filePath(QStringLiteral("COM7"))))
            return nullptr;
        auto opened = awaitTask(openUsbPort(QStringLiteral("COM7"), {.settleMs = 0}));
        return opened.ok() ? *opened.value : nullptr;
    }

    // The pedal goes away: it leaves the network, or its cable is pulled half-way through a reply.
    void dropLink(Transport transport)
    {
        if (transport == Transport::wifi)
            m_network->disconnectAll();
        else
            m_pedal->addFault(Fault::parse(QStringLiteral("close")));
    }

    // A session with the realistic pedal over `transport`, after its first full read.
    Outcome<DeviceSnapshot> connectSession(Transport transport)
    {
        m_pedal = simtest::realisticPedal();
        const std::shared_ptr<ZarvoTransport> link = openLink(transport);
        if (!link)
            return {};
        DeviceInfo info;
        info.name = QStringLiteral("Stage left");
        info.model = QStringLiteral("Quintavellor PRO");
        info.live = true;
        m_session = std::make_unique<Session>(std::make_unique<ZarvoClient>(link, 35000), info,
                                              Session::pollIntervalFor(transport), std::nullopt, transport);
        QObject::connect(
            m_session.get(), &DeviceService::events, &m_context, [this](DeviceEventPtr event) { m_events << event; },
            Qt::QueuedConnection);
        return awaitTask(m_session->fetchSnapshot());
    }

    QStringList pedalSlots() const
    {
        QStringList names;
        for (const ListSlot &slot : m_pedal->tree().listSlots(QStringLiteral("root\\presets")))
            names << slot.name;
        return names.mid(0, 8);
    }

    QStringList eventTexts() const
    {
        QStringList texts;
        for (const DeviceEventPtr &event : m_events)
            texts << describe(event);
        return texts;
    }

private Q_SLOTS:
    void initTestCase() { app_paths::overrideProgramDir(qEnvironmentVariable("BREVADO_BIN_DIR")); }
    void cleanupTestCase() { app_paths::overrideProgramDir(QString()); }

    void cleanup()
    {
        if (m_session)
            m_session->dispose();
        m_session.reset();
        m_events.clear();
        m_serial.reset();
        m_ports.reset();
        m_network.reset();
        m_pedal.reset();
    }

    void aWholeSession_data()
    {
        QTest::addColumn<Transport>("transport");
        QTest::newRow("TCP") << Transport::wifi;
        QTest::newRow("USB serial") << Transport::usb;
    }

    void aWholeSession()
    {
        QFETCH(Transport, transport);
        // Connect: the first full read gives the whole chain, with the lists behind its choices.
        const auto snapshot = connectSession(transport);
        QVERIFY2(snapshot.ok(), qPrintable(snapshot.errorText()));
        QCOMPARE(snapshot.value->blocks.size(), 9);
        QCOMPARE(snapshot.value->blocks.at(2).types, (QStringList{"Green Wasp", "Goldfinch"}));
        QCOMPARE(snapshot.value->presets.at(snapshot.value->current).name, QStringLiteral("Clean Sparkle"));
        QVERIFY(m_session->quality().value().transport == transport);

        // A knob turned on the pedal itself reaches the app with the next poll of its block.
        m_session->focusPath = kDrive;
        m_pedal->setValue(kDriveGain, 0.8);
        QTRY_VERIFY_WITH_TIMEOUT(!m_events.isEmpty() && driveGain(m_events.last()) == 8.0, kPatienceMs);
        QCOMPARE(eventTexts(), QStringList{"LiveSnapshot"});
        QVERIFY(m_session->presetEdited);

        // The link drops: one last snapshot, the failure, the lost link; nothing follows.
        m_events.clear();
        dropLink(transport);
        QTRY_VERIFY_WITH_TIMEOUT(eventTexts().contains(QStringLiteral("LinkLost")), kPatienceMs);
        QTest::qWait(4 * Session::pollIntervalFor(transport));
        QCOMPARE(eventTexts(), (QStringList{"LiveSnapshot", "DeviceFailure", "LinkLost"}));
        QVERIFY(m_session->failed);
        QVERIFY(m_session->client->closed());
        QVERIFY(!static_cast<const DeviceFailure *>(m_events.at(1).get())->message.isEmpty());
    }

    void pedalContentOverEachLink_data() { aWholeSession_data(); }

    void pedalContentOverEachLink()
    {
        QFETCH(Transport, transport);
        const auto snapshot = connectSession(transport);
        QVERIFY2(snapshot.ok(), qPrintable(snapshot.errorText()));
        Session &session = *m_session;

        // An edit, undone and redone on the pedal.
        session.setNode(kDriveGain, 0.9);
        QTRY_VERIFY_WITH_TIMEOUT(session.canUndoEdit(), kPatienceMs);
        QVERIFY(awaitTask(session.undoEdit()).ok());
        QCOMPARE(simtest::js(m_pedal->tree().value(kDriveGain)), QByteArray("0.45"));
        QVERIFY(awaitTask(session.redoEdit()).ok());
        QCOMPARE(simtest::js(m_pedal->tree().value(kDriveGain)), QByteArray("0.9"));

        // A chain command and a block added, each one undoable edit.
        QVERIFY(awaitTask(session.runChainAction(QStringLiteral("root\\app\\eq\\flat"))).ok());
        QCOMPARE(simtest::js(m_pedal->tree().value(QStringLiteral("root\\app\\eq\\b1\\gain"))), QByteArray("0.0"));
        const auto added = awaitTask(session.addPedalBlock(QStringLiteral("root\\app\\pitch")));
        QVERIFY(added.ok() && *added.value);
        QCOMPARE(simtest::js(m_pedal->tree().value(QStringLiteral("root\\app\\router"))[0][18]),
                 QByteArray(R"("root\\app\\pitch")"));
        QCOMPARE(session.history.undo.size(), 3);

        // Saved into a slot after the first empty one, then moved up into that one.
        const auto saved = awaitTask(session.savePresetToSlot(6, QStringLiteral("Road Tone"), {}, "Clean Sparkle"));
        QVERIFY2(saved.ok(), qPrintable(saved.errorText()));
        QCOMPARE(pedalSlots(), (QStringList{"Clean Sparkle", "Crunch", "Lead Boost", "", "Ambient Wash", "Blues Edge",
                                            "Road Tone", ""}));
        const auto moved = awaitTask(session.movePreset(6, 3));
        QVERIFY(moved.ok() && *moved.value);
        QCOMPARE(pedalSlots(), (QStringList{"Clean Sparkle", "Crunch", "Lead Boost", "Road Tone", "", "Ambient Wash",
                                            "Blues Edge", ""}));

        // An empty preset in a free slot, loaded.
        QVERIFY(awaitTask(session.createEmptyPreset(7, QStringLiteral("Blank"), "Road Tone")).ok());
        QCOMPARE(simtest::js(m_pedal->tree().value(QStringLiteral("root\\app\\preset"))), QByteArray(R"("Blank")"));
        QCOMPARE(session.presetSlots().at(7), QStringLiteral("Blank"));
        QVERIFY(!session.failed && !session.modified());

        // A model renamed in its list and in the saved presets that use it, then a preset renamed
        // and another deleted.
        const auto using_ =
            awaitTask(session.savedPresetsUsing(LibraryKind::drives, "Goldfinch", [] { return false; }));
        QVERIFY(using_.ok() && !using_.value->incomplete);
        QCOMPARE(using_.value->names, QStringList{"7 · Blues Edge"});
        const auto renamed = awaitTask(session.renameLibrarySlot(LibraryKind::drives, 1, "Goldfinch", "Goldcrest"));
        QVERIFY2(renamed.ok(), qPrintable(renamed.errorText()));
        QVERIFY(m_pedal->tree()
                    .listSlots(QStringLiteral("root\\presets"))
                    .at(6)
                    .data.contains(R"(drive\model:{"value":"Goldcrest"})"));
        QVERIFY(awaitTask(session.renamePresetSlot(3, QStringLiteral("Road Tone II"))).ok());
        QVERIFY(awaitTask(session.deleteLibrarySlot(LibraryKind::presets, 1, QStringLiteral("Crunch"))).ok());
        QCOMPARE(pedalSlots(), (QStringList{"Clean Sparkle", "", "Lead Boost", "Road Tone II", "", "Ambient Wash",
                                            "Blues Edge", "Blank"}));
        QVERIFY(!session.failed);
    }
};

QTEST_GUILESS_MAIN(TestQuintavellorLinks)
#include "tst_quintavellor_links.moc"
