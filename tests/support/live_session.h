#pragma once

#include "await_task.h"
#include "fake_clock.h"
#include "pedal_sim_support.h"
#include "services/net_transport_io.h"
#include "services/quintavellor_usb/quintavellor_service.h"

#include <QElapsedTimer>
#include <QTest>
#include <functional>

namespace simtest {

// The realistic simulated pedal on 127.0.0.1 and a live session with it over TCP. The link and
// its time-outs run on real time; the session's own timers (write queues, poll, meters, tuner)
// run on a clock that moves only when the test says so.
class LiveSession
{
public:
    // `prepare` may change the pedal's tree before the session connects. The session takes
    // `transport` as its link kind (its timings follow it), whatever the link really is.
    explicit LiveSession(const std::function<void(pedalsim::PedalTree &tree)> &prepare = {},
                         Transport transport = Transport::wifi)
        : m_transport(transport)
    {
        if (prepare)
            prepare(pedal.engine->tree());
    }

    ~LiveSession()
    {
        if (session)
            session->dispose();
    }

    // Connects and makes the session, without reading the pedal yet.
    bool open()
    {
        auto link = awaitTask(openTcp(QStringLiteral("127.0.0.1"), pedal.port()));
        if (!link.ok()) {
            qWarning() << "openTcp failed:" << link.errorText();
            return false;
        }
        DeviceInfo info;
        info.key = QStringLiteral("wifi:127.0.0.1");
        info.model = QStringLiteral("Quintavellor PRO");
        info.name = QStringLiteral("Stage left");
        info.firmware = QStringLiteral("2.5.3");
        info.live = true;
        session = std::make_unique<QuintavellorUsbService>(std::make_unique<ZarvoClient>(*link.value, 35000),
                                                           info, QuintavellorUsbService::pollIntervalFor(m_transport),
                                                           std::nullopt, m_transport, &clock);
        session->log = [this](const QString &line) { logLines << line; };
        QObject::connect(
            session.get(), &DeviceService::events, &context, [this](DeviceEventPtr event) { events << event; },
            Qt::QueuedConnection);
        return true;
    }

    // The session's first read of the pedal; then forgets what has been sent and seen so far.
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

    // Whether no link work of the session runs or waits.
    bool idle() const
    {
        return !session->busy && session->pendingWrites.empty() && !session->drainingGlobals
            && session->pendingGlobals.empty() && !session->readingMeters && !session->readingTuner
            && !session->exclusiveBusy;
    }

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

    // Moves the session's clock on and waits until the work it started has gone round.
    void advance(qint64 ms)
    {
        clock.advance(ms);
        QVERIFY(waitFor([this] { return idle(); }));
    }

    // Forgets the commands and events seen so far.
    void mark()
    {
        pedal.engine->clearLog();
        events.clear();
        logLines.clear();
    }

    QStringList sent() const { return pedal.engine->commands(); }

    // The writes received, as "path=value".
    QStringList writes() const
    {
        QStringList found;
        for (const QString &command : sent()) {
            if (!command.startsWith(QStringLiteral("write ")))
                continue;
            const qsizetype colon = command.indexOf(QLatin1Char(':'));
            const Json payload = json::parse(command.mid(colon + 1));
            found << command.mid(6, colon - 6) + QLatin1Char('=') + json::text(payload["value"]);
        }
        return found;
    }

    QStringList eventTexts() const
    {
        QStringList texts;
        for (const DeviceEventPtr &event : events) {
            if (dynamic_cast<const LiveSnapshot *>(event.get()))
                texts << QStringLiteral("LiveSnapshot");
            else if (const auto *failure = dynamic_cast<const DeviceFailure *>(event.get()))
                texts << QStringLiteral("DeviceFailure: ") + failure->message;
            else if (dynamic_cast<const LinkLost *>(event.get()))
                texts << QStringLiteral("LinkLost");
            else
                texts << QStringLiteral("other");
        }
        return texts;
    }

    const DeviceSnapshot *lastSnapshot() const
    {
        for (auto it = events.crbegin(); it != events.crend(); ++it)
            if (const auto *live = dynamic_cast<const LiveSnapshot *>(it->get()))
                return &live->snapshot;
        return nullptr;
    }

    // The value the pedal holds now.
    QByteArray pedalValue(const QString &path) const { return js(pedal.engine->tree().value(path)); }

    FakeClock clock;
    NetworkPedal pedal;
    std::unique_ptr<QuintavellorUsbService> session;
    DeviceSnapshot first;
    QObject context;
    QList<DeviceEventPtr> events;
    QStringList logLines;

private:
    Transport m_transport;
};

} // namespace simtest
