#pragma once

#include "await_task.h"
#include "fake_clock.h"
#include "pedal_sim_support.h"
#include "services/net_transport_io.h"
#include "services/quintavellor_usb/quintavellor_service.h"

#include <QTest>

// A live session with the simulated pedal over TCP on 127.0.0.1. The session's own intervals
// run on a FakeClock; the link and its time-outs on real time.
namespace livetest {

inline DeviceInfo proInfo()
{
    DeviceInfo info;
    info.key = QStringLiteral("QVP-24-0042-7F3A");
    info.model = QStringLiteral("Quintavellor PRO");
    info.name = QStringLiteral("Stage left");
    info.firmware = QStringLiteral("2.5.3");
    info.transports = {Transport::wifi};
    info.live = true;
    return info;
}

inline QString describe(const DeviceEventPtr &event)
{
    if (dynamic_cast<const LiveSnapshot *>(event.get()))
        return QStringLiteral("LiveSnapshot");
    if (const auto *failure = dynamic_cast<const DeviceFailure *>(event.get()))
        return QStringLiteral("DeviceFailure: ") + failure->message;
    if (dynamic_cast<const LinkLost *>(event.get()))
        return QStringLiteral("LinkLost");
    return QStringLiteral("other");
}

struct LivePedal
{
    explicit LivePedal(pedalsim::PedalTree tree = pedalsim::PedalTree::fromFile(simtest::fixturePath()))
        : engine(std::make_unique<pedalsim::PedalEngine>(std::move(tree)))
    {
        front.listen(QHostAddress::LocalHost, 0);
    }

    ~LivePedal()
    {
        if (session)
            session->dispose();
    }

    // Opens the link and the session; with `snapshot` also the first full read (which starts the
    // poll). Then reads the whole pedal as the pedal-wide values load does: its known paths,
    // further settings folders, pedal-wide and MIDI nodes and the Wi-Fi state.
    bool connect(bool snapshot = true, int timeoutMs = 35000)
    {
        auto opened = awaitTask(openTcp(QStringLiteral("127.0.0.1"), front.port()));
        if (!opened.ok())
            return false;
        session = std::make_unique<QuintavellorUsbService>(std::make_unique<ZarvoClient>(*opened.value, timeoutMs),
                                                           info, QuintavellorUsbService::pollIntervalMs,
                                                           std::nullopt, Transport::wifi, &clock);
        session->log = [this](const QString &line) { logLines << line; };
        QObject::connect(
            session.get(), &DeviceService::events, &context, [this](DeviceEventPtr event) { events << event; },
            Qt::QueuedConnection);
        if (snapshot && !awaitTask(session->fetchSnapshot()).ok())
            return false;
        const auto root = awaitTask(session->client->browseList(QStringLiteral("root")));
        if (!root.ok())
            return false;
        learnWholePedal(root.value->tree);
        settle();
        mark();
        return true;
    }

    void learnWholePedal(const ZarvoTree &tree)
    {
        static const QStringList globals = {
            "root\\settings\\input\\gain1",    "root\\settings\\input\\gain2",     "root\\settings\\input\\gain",
            "root\\settings\\input\\in1\\gain1", "root\\settings\\input\\in2\\gain2", "root\\settings\\misc\\lift",
            "root\\settings\\misc\\headp",     "root\\settings\\misc\\midi_a",     "root\\settings\\tuner\\tuner\\ref"};
        QuintavellorUsbService &s = *session;
        s.knownPaths.clear();
        s.extraSettingsRoots.clear();
        s.midiNodes = ZarvoNodeMap();
        for (const ZarvoNode &node : tree.nodes()) {
            const QString &path = node.path();
            s.knownPaths.insert(path);
            if (path.count(u'\\') == 1 && json::stringMember(node.meta(), "item_type") == QStringLiteral("sfolder")
                && !QuintavellorUsbService::settingsRoots().contains(path))
                s.extraSettingsRoots.append(path);
            if (globals.contains(path))
                s.globalNodes.insert(node);
            if (QuintavellorUsbService::_ccPath().match(path).hasMatch() || path == QStringLiteral("root\\cpst")
                || path == QStringLiteral("root\\midi_tempo"))
                s.midiNodes.insert(node);
        }
        for (const QString &entry : tree.invalid())
            s.knownPaths.insert(entry);
        s._updateWifi(tree);
    }

    // Lets queued replies and events arrive.
    static void settle() { QTest::qWait(20); }

    // Forgets the commands and events so far.
    void mark()
    {
        engine->clearLog();
        events.clear();
        logLines.clear();
    }

    QStringList sent() const { return engine->commands(); }
    QStringList writes() const { return sent().filter(QRegularExpression(QStringLiteral("^(write|token) "))); }

    QStringList eventTexts() const
    {
        QStringList texts;
        for (const DeviceEventPtr &event : events)
            texts << describe(event);
        return texts;
    }

    const DeviceSnapshot *lastSnapshot() const
    {
        for (auto it = events.crbegin(); it != events.crend(); ++it)
            if (const auto *live = dynamic_cast<const LiveSnapshot *>(it->get()))
                return &live->snapshot;
        return nullptr;
    }

    // Runs a task whose waits are on the session's clock: moves the clock `stepMs` at a time,
    // letting the pedal answer between steps, until the task ends.
    template<typename T>
    Outcome<T> drive(QCoro::Task<T> task, qint64 stepMs = 1000, int maxSteps = 400)
    {
        auto outcome = std::make_shared<Outcome<T>>();
        await_detail::capture(std::move(task), outcome, QPointer<QEventLoop>());
        for (int step = 0; step < maxSteps && !outcome->value && !outcome->error; ++step) {
            const qsizetype before = engine->log().size();
            clock.advance(stepMs);
            (void)QTest::qWaitFor([&] { return outcome->value || outcome->error || engine->log().size() > before; },
                                  200);
            QTest::qWait(2);
        }
        outcome->timedOut = !outcome->value && !outcome->error;
        return *outcome;
    }

    FakeClock clock;
    DeviceInfo info = proInfo();
    std::unique_ptr<pedalsim::PedalEngine> engine;
    pedalsim::TcpFront front{engine.get()};
    QObject context;
    QList<DeviceEventPtr> events;
    QStringList logLines;
    std::unique_ptr<QuintavellorUsbService> session;
};

} // namespace livetest
