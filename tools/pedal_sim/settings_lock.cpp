/*
 * Puts a password check in front of the engine's write command and adds the token command that
 * opens it. The constructor fetches the write handler registered so far and calls it from its own,
 * so the tree commands must be added first. Both new handlers capture this, so the lock has to
 * live as long as the engine can run them.
 */
#include "pedal_sim/settings_lock.h"

#include "pedal_sim/pedal_engine.h"
#include "pedal_sim/tree_commands.h"

namespace pedalsim {

SettingsLock::SettingsLock(PedalEngine &engine) : m_engine(engine)
{
    const PedalEngine::Handler write = engine.handler(QStringLiteral("write"));
    engine.addCommand(QStringLiteral("write"), [this, write](PedalEngine &pedal, const Command &command) {
        const WriteRequest request = writeRequest(command);
        if (locked() && pedal.tree().has(request.path))
            return pedal.tree().line(request.path);
        const QString before = password();
        const QByteArray reply = write ? write(pedal, command) : QByteArray();
        // Compares the stored password rather than the request: a refused write, or one giving the
        // same password, leaves the lock state alone.
        if (request.path == passwordPath && password() != before)
            m_unlocked = false;
        return reply;
    });
    engine.addCommand(QStringLiteral("token"), [this](PedalEngine &, const Command &command) {
        const QString set = password();
        if (set.isEmpty() || command.argument == set) {
            m_unlocked = true;
            ++m_accepted;
            return QByteArray("token y");
        }
        ++m_refused;
        return QByteArray("token n");
    });
}

bool SettingsLock::locked() const
{
    return !m_unlocked && !password().isEmpty();
}

QString SettingsLock::password() const
{
    return textOf(m_engine.tree().value(passwordPath)).value_or(QString());
}

} // namespace pedalsim
