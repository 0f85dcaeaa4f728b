#pragma once

#include "app_state.h"
#include "fake_clock.h"
#include "live_session.h"
#include "services/mock_device.h"

#include <QTest>
#include <functional>

// The app state with one pedal connected and current, on a clock that moves only when the test
// says so: the demo pedal, or the real pedal's session with the simulated pedal over TCP.
namespace simtest {

// Moves `clock` 20 ms at a time, the event loop running between steps, until `done` holds (the
// screens' flows with a pedal, whose waits are on the clock and whose link is on real time).
inline bool pumpUntil(FakeClock &clock, const std::function<bool()> &done, int steps = 1500)
{
    for (int i = 0; i < steps && !done(); ++i) {
        clock.advance(20);
        QTest::qWait(5);
    }
    return done();
}

// A chain written as text, for the tests of the chain's rules: blocks by name, separated by
// spaces; "!" marks a fixed block and "@g.p" puts it in group g on path p ("Gate! Drive@1.0
// Boost@1.1 Amp"). Each block has one parameter, "Level", 0 to 10.
QList<Block> chainOf(const QString &text);
// A chain written back the same way.
QString describe(const QList<Block> &blocks);
// The blocks' names, in chain order.
QStringList namesOf(const QList<Block> &blocks);
// A router value as the block paths' last parts of its row, in order, each after the connector
// before it ("gate s comp p mod").
QString routerOf(const QByteArray &value);

// The demo PRO over USB, whose simulated link loses nothing.
struct DemoRig
{
    DemoRig();
    ~DemoRig();

    // Moves the clock on, so that the frames sent meanwhile arrive and are confirmed.
    void advance(qint64 ms = 100);
    MockDeviceService &pedal() const;
    // The demo pedal's own model now.
    DeviceSnapshot pedalState();

    FakeClock clock;
    AppState state;
    DeviceSessionPtr session;
};

// The real pedal's session with the realistic simulated pedal (or one `prepare` changed), made
// as the pedal manager makes it: the session's timers on the rig's clock, the link on real time.
struct PedalRig
{
    explicit PedalRig(const std::function<void(pedalsim::PedalTree &tree)> &prepare = {});
    ~PedalRig();

    // Moves the clock on, waits until the session's link work has gone round and lets its
    // events reach the app state.
    void advance(qint64 ms = 100);
    // Connects `other` too, listed as a pedal on the network: its session becomes the current one.
    DeviceSessionPtr connectAlso(const NetworkPedal &other);
    // Runs an operation whose waits are on the rig's clock.
    template<typename T>
    Outcome<T> drive(QCoro::Task<T> task)
    {
        Outcome<T> outcome = driveOn(clock, *pedal.engine, std::move(task), 50);
        advance(0);
        return outcome;
    }
    // Forgets the commands the pedal received so far.
    void mark() { pedal.engine->clearLog(); }
    // The writes the pedal received, as "path=value".
    QStringList writes() const { return writesIn(pedal.engine->commands()); }
    QByteArray pedalValue(const QString &path) const { return js(pedal.engine->tree().value(path)); }
    // The names in the pedal's list `list`, slot by slot ("" for an empty slot).
    QStringList slotNames(const QString &list) const { return pedal.slotNames(list); }

    NetworkPedal pedal;
    FakeClock clock;
    AppState state;
    DeviceSessionPtr session;
    QuintavellorUsbService *service = nullptr;
    // The app state's diagnostics lines.
    QStringList logged;
};

} // namespace simtest
