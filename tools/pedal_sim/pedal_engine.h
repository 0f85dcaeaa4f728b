#pragma once

#include "pedal_sim/pedal_fault.h"
#include "pedal_sim/pedal_tree.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <functional>
#include <memory>

namespace pedalsim {

class MidiInput;
class SettingsLock;
class WifiRadio;

// One command as the pedal received it, with the faults that act on it.
struct Command
{
    QString text;
    QString verb; // up to the first blank
    QString argument; // after the first blank
    QList<Fault> faults;

    const Fault *fault(FaultKind kind) const;
};

// The simulated pedal's firmware: a parameter tree and the commands that read and change it.
// Fronts (TCP, pseudo-terminal, …) hand it command frames and send out what it answers.
class PedalEngine : public QObject
{
    Q_OBJECT
public:
    // The reply text (without the ending zero byte); the empty text is a blank frame.
    using Handler = std::function<QByteArray(PedalEngine &engine, const Command &command)>;

    struct LogEntry
    {
        qint64 ms = 0; // since the engine was made
        QString command;
    };

    explicit PedalEngine(PedalTree tree, QObject *parent = nullptr);
    ~PedalEngine() override;

    PedalTree &tree() { return m_tree; }
    const PedalTree &tree() const { return m_tree; }
    // The tree as loaded, which a factory reset brings back.
    const PedalTree &factoryTree() const { return m_factoryTree; }
    // A value changed on the pedal itself (a knob turned, a meter moving); not logged.
    bool setValue(const QString &path, const Json &value);

    // Adds (or replaces) the handler of one command verb ("browse", "write", "dread", …).
    void addCommand(const QString &verb, Handler handler);
    // The handler of a verb (null when there is none), for a feature that wraps it.
    Handler handler(const QString &verb) const;

    // The pedal's settings lock, its MIDI input (controller learn) and its Wi-Fi module.
    SettingsLock &lock() { return *m_lock; }
    MidiInput &midi() { return *m_midi; }
    WifiRadio &wifi() { return *m_wifi; }

    // Carries out one command frame (the bytes before its zero byte) and gives the answer as it
    // leaves the pedal, shaped by the fault switches.
    Outgoing answer(const QByteArray &frame);

    void addFault(const Fault &fault);
    void clearFaults();
    QList<Fault> faults() const { return m_faults; }

    QList<LogEntry> log() const { return m_log; }
    // The logged commands' texts, in order.
    QStringList commands() const;
    void clearLog();

Q_SIGNALS:
    void commandReceived(const QString &command);

private:
    QList<Fault> takeFaults(const QString &command);

    PedalTree m_tree;
    PedalTree m_factoryTree;
    QHash<QString, Handler> m_handlers;
    QList<Fault> m_faults;
    QList<LogEntry> m_log;
    QElapsedTimer m_clock;
    std::unique_ptr<WifiRadio> m_wifi;
    std::unique_ptr<MidiInput> m_midi;
    std::unique_ptr<SettingsLock> m_lock;
};

// The longest command the pedal takes: 8,999 bytes before the zero byte.
inline constexpr int maxCommandBytes = 8999;

} // namespace pedalsim
