#pragma once

#include "await_task.h"
#include "fake_clock.h"
#include "pedal_sim_support.h"
#include "services/net_transport_io.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "session_recorder.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <functional>

namespace simtest {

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

// The realistic pedal's tree, changed by `prepare` when given.
inline pedalsim::PedalTree realisticTree(const std::function<void(pedalsim::PedalTree &tree)> &prepare = {})
{
    pedalsim::PedalTree tree = pedalsim::PedalTree::fromFile(fixturePath());
    if (prepare)
        prepare(tree);
    return tree;
}

// Whether no link work of a live session runs or waits.
inline bool sessionIdle(const QuintavellorUsbService &session)
{
    return !session.busy && session.pendingWrites.empty() && !session.drainingGlobals && session.pendingGlobals.empty()
           && !session.readingMeters && !session.readingTuner && !session.exclusiveBusy;
}

// Runs a task whose waits are on `clock`: moves the clock `stepMs` at a time, letting the pedal
// answer between steps, until the task ends.
template<typename T>
Outcome<T> driveOn(FakeClock &clock, const pedalsim::PedalEngine &engine, QCoro::Task<T> task, qint64 stepMs = 1000,
                   int maxSteps = 400)
{
    Running<T> running = startTask(std::move(task));
    for (int step = 0; step < maxSteps && !running.done(); ++step) {
        const qsizetype before = engine.log().size();
        clock.advance(stepMs);
        (void)QTest::qWaitFor([&] { return running.done() || engine.log().size() > before; }, 200);
        QTest::qWait(2);
    }
    running.outcome->timedOut = !running.done();
    return *running.outcome;
}

// The writes among the commands a pedal received, as "path=value".
inline QStringList writesIn(const QStringList &commands)
{
    QStringList found;
    for (const QString &command : commands) {
        if (!command.startsWith(QStringLiteral("write ")))
            continue;
        const qsizetype colon = command.indexOf(QLatin1Char(':'));
        const Json payload = json::parse(command.mid(colon + 1));
        found << command.mid(6, colon - 6) + QLatin1Char('=') + json::text(payload["value"]);
    }
    return found;
}

// The simulated pedal on 127.0.0.1 and a live session with it over TCP. The link and its
// time-outs run on real time; the session's own timers (write queues, poll, meters, tuner) run
// on a clock that moves only when the test says so.
class LiveSession : public NetworkPedal, public SessionRecorder
{
public:
    // `prepare` may change the realistic pedal's tree before the session connects. The session
    // takes `transport` as its link kind (its timings follow it), whatever the link really is.
    explicit LiveSession(const std::function<void(pedalsim::PedalTree &tree)> &prepare = {},
                         Transport transport = Transport::wifi)
        : NetworkPedal(realisticTree(prepare)), m_transport(transport)
    { }

    // The pedal over `tree`, on Wi-Fi.
    explicit LiveSession(pedalsim::PedalTree tree) : NetworkPedal(std::move(tree)) { }

    ~LiveSession()
    {
        if (session)
            session->dispose();
    }

    // Connects and makes the session over `info`, without reading the pedal yet.
    bool open()
    {
        auto link = awaitTask(openTcp(QStringLiteral("127.0.0.1"), port()));
        if (!link.ok()) {
            qWarning() << "openTcp failed:" << link.errorText();
            return false;
        }
        session = std::make_unique<QuintavellorUsbService>(std::make_unique<ZarvoClient>(*link.value, replyTimeoutMs),
                                                           info, QuintavellorUsbService::pollIntervalFor(m_transport),
                                                           std::nullopt, m_transport, &clock);
        follow(*session);
        return true;
    }

    // The session's first read of the pedal (which reads the whole pedal once and starts the
    // poll); then forgets what has been sent and seen so far.
    bool fetch()
    {
        const auto snapshot = awaitTask(session->fetchSnapshot());
        if (!snapshot.ok()) {
            qWarning() << "fetchSnapshot failed:" << snapshot.errorText();
            return false;
        }
        first = *snapshot.value;
        FakeClock::settle();
        mark();
        return true;
    }

    // Connects, reads the pedal and forgets the commands of that first read.
    bool start() { return open() && fetch(); }

    // Connects and reads only the whole pedal, as the first read begins: the session knows the
    // pedal's paths and pedal-wide values, and no poll runs.
    bool startWithoutSnapshot()
    {
        if (!open())
            return false;
        const auto loaded = awaitTask(session->_loadGlobals());
        if (!loaded.ok()) {
            qWarning() << "whole-pedal read failed:" << loaded.errorText();
            return false;
        }
        settle();
        mark();
        return true;
    }

    // Whether no link work of the session runs or waits.
    bool idle() const { return sessionIdle(*session); }

    // Runs the event loop until `done` holds; false after ten seconds.
    static bool waitFor(const std::function<bool()> &done)
    {
        QElapsedTimer patience;
        patience.start();
        while (!done()) {
            if (patience.elapsed() > 10'000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        FakeClock::settle();
        return true;
    }

    // Lets queued replies and events arrive.
    static void settle() { QTest::qWait(20); }

    // Moves the session's clock on and waits until the work it started has gone round.
    void advance(qint64 ms)
    {
        clock.advance(ms);
        QVERIFY(waitFor([this] { return idle(); }));
    }

    // Runs a task whose waits are on the session's clock, letting the pedal answer between steps.
    template<typename T>
    Outcome<T> drive(QCoro::Task<T> task, qint64 stepMs = 1000, int maxSteps = 400)
    {
        return driveOn(clock, *engine, std::move(task), stepMs, maxSteps);
    }

    // Forgets the commands and events seen so far.
    void mark()
    {
        engine->clearLog();
        forget();
    }

    QStringList sent() const { return engine->commands(); }

    // The write and token commands received, as sent.
    QStringList writeCommands() const { return sent().filter(QRegularExpression(QStringLiteral("^(write|token) "))); }

    // The writes received, as "path=value".
    QStringList writes() const { return writesIn(sent()); }

    // The value the pedal holds now.
    QByteArray pedalValue(const QString &path) const { return js(engine->tree().value(path)); }

    FakeClock clock;
    // What the session is made with; a test may change them before open().
    DeviceInfo info = proInfo();
    int replyTimeoutMs = 35000;
    std::unique_ptr<QuintavellorUsbService> session;
    DeviceSnapshot first;

private:
    Transport m_transport = Transport::wifi;
};

} // namespace simtest
