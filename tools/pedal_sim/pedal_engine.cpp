/*
 * Runs command frames against the parameter tree. answer splits a frame into verb and argument,
 * takes the faults due for it, logs it, looks the verb up in m_handlers and lets shapeReply form
 * the outgoing pieces. Features extend a verb by fetching its handler and adding their own in its
 * place, so the order of construction decides which one sees a command first.
 */
#include "pedal_sim/pedal_engine.h"

#include "pedal_sim/list_commands.h"
#include "pedal_sim/midi_input.h"
#include "pedal_sim/settings_lock.h"
#include "pedal_sim/tree_commands.h"
#include "pedal_sim/wifi_radio.h"

namespace pedalsim {

const Fault *Command::fault(FaultKind kind) const
{
    for (const Fault &fault : faults) {
        if (fault.kind == kind)
            return &fault;
    }
    return nullptr;
}

// m_tree is declared before m_factoryTree, so it copies the tree before that is moved from;
// swapping the two members would build the working tree from moved-from contents.
PedalEngine::PedalEngine(PedalTree tree, QObject *parent)
    : QObject(parent), m_tree(tree), m_factoryTree(std::move(tree))
{
    m_clock.start();
    addTreeCommands(*this);
    addListCommands(*this);
    // Each feature wraps the writes installed before it; the lock, last, refuses first.
    m_wifi = std::make_unique<WifiRadio>(*this);
    m_midi = std::make_unique<MidiInput>(*this);
    m_lock = std::make_unique<SettingsLock>(*this);
}

// Defined here, where the feature classes are complete, because unique_ptr needs that to delete
// them.
PedalEngine::~PedalEngine() = default;

bool PedalEngine::setValue(const QString &path, const Json &value)
{
    return m_tree.setValue(path, value);
}

void PedalEngine::addCommand(const QString &verb, Handler handler)
{
    m_handlers.insert(verb, std::move(handler));
}

PedalEngine::Handler PedalEngine::handler(const QString &verb) const
{
    return m_handlers.value(verb);
}

Outgoing PedalEngine::answer(const QByteArray &frame)
{
    Command command;
    command.text = QString::fromUtf8(frame);
    const qsizetype blank = command.text.indexOf(QLatin1Char(' '));
    command.verb = blank < 0 ? command.text : command.text.left(blank);
    command.argument = blank < 0 ? QString() : command.text.mid(blank + 1);
    command.faults = takeFaults(command.text);
    m_log.append({m_clock.elapsed(), command.text});
    Q_EMIT commandReceived(command.text);

    QByteArray reply;
    const auto handler = m_handlers.constFind(command.verb);
    // An overlong frame or an unknown verb still uses up faults and is logged; its empty reply is
    // then framed as a blank one.
    if (frame.size() <= maxCommandBytes && handler != m_handlers.constEnd())
        reply = (*handler)(*this, command);
    return shapeReply(reply, command.faults);
}

QList<Fault> PedalEngine::takeFaults(const QString &command)
{
    QList<Fault> active;
    for (auto it = m_faults.begin(); it != m_faults.end();) {
        if (!command.startsWith(it->prefix)) {
            ++it;
            continue;
        }
        // With skip=2 and count=1, two matching commands pass, the third is hit and the switch is
        // erased. A count of 0 is not lowered, so that switch stays.
        if (it->skip > 0) {
            --it->skip;
            ++it;
            continue;
        }
        active.append(*it);
        if (it->count > 0 && --it->count == 0)
            it = m_faults.erase(it);
        else
            ++it;
    }
    return active;
}

void PedalEngine::addFault(const Fault &fault)
{
    m_faults.append(fault);
}

void PedalEngine::clearFaults()
{
    m_faults.clear();
}

QStringList PedalEngine::commands() const
{
    QStringList result;
    for (const LogEntry &entry : m_log)
        result.append(entry.command);
    return result;
}

void PedalEngine::clearLog()
{
    m_log.clear();
}

} // namespace pedalsim
