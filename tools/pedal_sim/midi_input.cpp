/*
 * Gives controllers the number of a CC message, either when one arrives through receiveCc or, if
 * learnAtOnce has armed a number, during the write that starts the learn. The constructor puts its
 * own "write" handler in place of the engine's current one and calls that one first, so the plain
 * write must be installed before this object is built.
 */
#include "pedal_sim/midi_input.h"

#include "pedal_sim/pedal_engine.h"
#include "pedal_sim/tree_commands.h"

#include <QRegularExpression>

namespace pedalsim {

namespace {

const QRegularExpression &learnSwitch()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^(root\\(?:app\\output\\pst|settings\\misc)\\ctl\d+)\\lrn$)"));
    return pattern;
}

} // namespace

MidiInput::MidiInput(PedalEngine &engine) : m_engine(engine)
{
    const PedalEngine::Handler write = engine.handler(QStringLiteral("write"));
    engine.addCommand(QStringLiteral("write"), [this, write](PedalEngine &pedal, const Command &command) {
        QByteArray reply = write ? write(pedal, command) : QByteArray();
        const QString path = writeRequest(command).path;
        const auto match = learnSwitch().match(path);
        // The inner write has to run before this test, which reads the stored value: a write that
        // leaves the switch at "OFF" keeps the number armed for a later one.
        if (m_early && match.hasMatch() && pedal.tree().value(path) == "ON") {
            learn(match.captured(1), *m_early);
            m_early.reset();
            reply = pedal.tree().line(path);
        }
        return reply;
    });
}

QStringList MidiInput::receiveCc(int number)
{
    QStringList learned;
    const PedalTree &tree = m_engine.tree();
    for (const QString &path : tree.paths()) {
        const auto match = learnSwitch().match(path);
        if (match.hasMatch() && tree.value(path) == "ON")
            learned.append(match.captured(1));
    }
    for (const QString &controller : std::as_const(learned))
        learn(controller, number);
    return learned;
}

void MidiInput::learn(const QString &controller, int number)
{
    m_engine.tree().setValue(controller + QStringLiteral("\\opt1_address"), Json(double(number)));
    m_engine.tree().setValue(controller + QStringLiteral("\\lrn"), "OFF");
}

} // namespace pedalsim
