/*
 * Simulates joining a network by wrapping the engine's write and browse handlers. A write of the
 * name or password is checked, stored in the tree and starts a join, while other writes go to the
 * former handler. A browse that covers the state is answered first and then moves the join on. The
 * state lives in the tree; the step counters and the real password are kept here. The tree
 * commands must be added before this object is built, and it must live as long as the handlers are
 * used, since they hold its address.
 */
#include "pedal_sim/wifi_radio.h"

#include "pedal_sim/pedal_engine.h"
#include "pedal_sim/tree_commands.h"

#include <QRegularExpression>

namespace pedalsim {

namespace {

bool hasControlCharacter(const QString &text)
{
    static const QRegularExpression control(QStringLiteral("[\\x00-\\x1f\\x7f]"));
    return control.match(text).hasMatch();
}

// The separator is part of the prefix, so "root\sys" covers "root\sys\wifi" but "root\sys\wi" does
// not.
bool covers(const QString &browsed, const QString &path)
{
    return browsed == path || path.startsWith(browsed + QLatin1Char('\\'));
}

} // namespace

WifiRadio::WifiRadio(PedalEngine &engine) : m_engine(engine)
{
    // Read before the network is entered below, so that a pedal that starts connected finds its
    // own network in reach.
    m_password = textOf(engine.tree().value(passwordPath)).value_or(QString());
    if (state() == QLatin1String("CONNECTED") && !storedName().isEmpty())
        networks.insert(storedName(), m_password);
    const PedalEngine::Handler write = engine.handler(QStringLiteral("write"));
    engine.addCommand(QStringLiteral("write"), [this, write](PedalEngine &pedal, const Command &command) {
        const WriteRequest request = writeRequest(command);
        if ((request.path != namePath && request.path != passwordPath) || !pedal.tree().has(request.path))
            return write ? write(pedal, command) : QByteArray();
        // The node's line is answered without storing the text or starting a join.
        if (command.fault(FaultKind::Refuse))
            return pedal.tree().line(request.path);
        // The fault's value takes the place of the payload and passes the same checks.
        if (const Fault *answer = command.fault(FaultKind::Answer))
            return writeCredential(pedal, request.path, "{\"value\":" + compact(answer->value) + '}');
        return writeCredential(pedal, request.path, request.payload);
    });
    const PedalEngine::Handler browse = engine.handler(QStringLiteral("browse"));
    engine.addCommand(QStringLiteral("browse"), [this, browse](PedalEngine &pedal, const Command &command) {
        // The reply is made before the step, so a read shows the state as it was and the change
        // appears in the next one.
        const QByteArray reply = browse ? browse(pedal, command) : QByteArray();
        if (pedal.tree().has(statePath) && covers(command.argument, statePath))
            step();
        return reply;
    });
}

QString WifiRadio::storedName() const
{
    return textOf(m_engine.tree().value(namePath)).value_or(QString());
}

QString WifiRadio::storedPassword() const
{
    return maskPassword ? m_password : textOf(m_engine.tree().value(passwordPath)).value_or(QString());
}

QString WifiRadio::state() const
{
    return textOf(m_engine.tree().value(statePath)).value_or(QString());
}

QByteArray WifiRadio::writeCredential(PedalEngine &engine, const QString &path, const QByteArray &payload)
{
    const std::optional<QString> text = credential(payload);
    const bool name = path == namePath;
    // The name is measured in UTF-8 bytes, the password in QString units: a name of 20 "ü" has 40
    // bytes and is refused. A refused text returns here, before a join can start.
    if (!text || hasControlCharacter(*text) || (name && text->toUtf8().size() > 32) || (!name && text->size() > 63))
        return engine.tree().line(path);
    if (!name && maskPassword) {
        // The tree gets only asterisks, so the real text has to be kept here for `inReach()` to
        // compare.
        m_password = *text;
        engine.tree().setValue(path, toStd(QString(text->size(), QLatin1Char('*'))));
    } else {
        engine.tree().setValue(path, toStd(*text));
        // Kept up to date without masking too, so `maskPassword` can be switched on later.
        if (!name)
            m_password = *text;
    }
    startJoin();
    return engine.tree().line(path);
}

std::optional<QString> WifiRadio::credential(const QByteArray &payload) const
{
    if (literalCredentials) {
        // The greedy match runs to the last `"}` and unescapes nothing: {"value":"a"b"} gives a"b.
        // Line breaks match as well and are then refused as control characters.
        static const QRegularExpression literal(QStringLiteral(R"re(^\{"value":"(.*)"\}$)re"),
                                                QRegularExpression::DotMatchesEverythingOption);
        const auto match = literal.match(QString::fromUtf8(payload));
        return match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt;
    }
    const auto object = parseJson(payload);
    if (!object || !object->is_object() || !object->contains("value"))
        return std::nullopt;
    return textOf((*object)["value"]);
}

void WifiRadio::startJoin()
{
    // A write during a join starts it over, with the step count and the stale reads reset.
    m_steps = 0;
    m_stale = staleReads;
    m_joinPending = true;
    if (m_stale == 0)
        enterJoin();
}

void WifiRadio::enterJoin()
{
    m_joinPending = false;
    const QString now = state();
    // A connected module has to let go of its network first; `step()` takes it on to CONNECTING.
    if (now == QLatin1String("CONNECTED") || now == QLatin1String("DISCONNECTING"))
        setState("DISCONNECTING");
    else if (now != QLatin1String("DISABLED"))
        setState("CONNECTING");
}

void WifiRadio::step()
{
    if (m_joinPending) {
        // With `staleReads` at 2, two reads show the former state, the second of them enters the
        // join, and the third shows the new state.
        if (m_stale > 0)
            --m_stale;
        if (m_stale == 0)
            enterJoin();
        return;
    }
    const QString now = state();
    if (now == QLatin1String("DISCONNECTING")) {
        m_steps = 0;
        setState("CONNECTING");
    } else if (now == QLatin1String("CONNECTING")) {
        // With `stepsToJoin` at 2, two reads show CONNECTING and the third shows the outcome.
        if (++m_steps >= stepsToJoin)
            setState(inReach() ? "CONNECTED" : "DISCONNECTED");
    } else if (now == QLatin1String("DISCONNECTED") && inReach()) {
        // Reach is looked up afresh at each such read, so a network added to `networks` later is
        // still joined.
        m_steps = 0;
        setState("CONNECTING");
    }
}

bool WifiRadio::inReach() const
{
    // An unknown name is out of reach, and so is a known one whose password differs.
    const auto network = networks.constFind(storedName());
    return network != networks.constEnd() && *network == storedPassword();
}

void WifiRadio::setState(const char *state)
{
    m_engine.tree().setValue(statePath, state);
}

} // namespace pedalsim
