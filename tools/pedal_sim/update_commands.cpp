/*
 * Answers the update commands from one small state machine that the registered handlers share. A
 * right password unlocks it, a start announces the image size and empties the buffer, and pieces
 * are appended until the announced size is reached, which ends the update. `expected` doubles as
 * the running flag: zero means no update is under way. Progress goes into a record the caller also
 * holds, so it can be read while the engine runs.
 */
#include "pedal_sim/update_commands.h"

#include "pedal_sim/pedal_engine.h"
#include "pedal_sim/sim_json.h"

#include <QRegularExpression>

namespace pedalsim {

namespace {

class UpdateMode
{
public:
    UpdateMode(UpdateSettings settings, std::shared_ptr<UpdateRecord> record)
        : m_settings(std::move(settings)), m_record(std::move(record))
    {
        // The parameter has been moved from by now, so the member is asked.
        m_record->unlocked = m_settings.password.isEmpty();
    }

    QByteArray token(const Command &command)
    {
        if (m_settings.password.isEmpty() || command.argument == m_settings.password) {
            m_record->unlocked = true;
            return "token y";
        }
        return "token n";
    }

    QByteArray start(const Command &command)
    {
        // Twelve digits stay far inside qint64. Empty text or a sign fails the match and becomes
        // size 0, which is refused below.
        static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,12}$"));
        const qint64 size = decimal.match(command.argument).hasMatch() ? command.argument.toLongLong() : 0;
        if (!m_record->unlocked || size <= 0) {
            // A running update keeps its size and bytes when a new start is refused.
            ++m_record->refusedStarts;
            return {};
        }
        ++m_record->starts;
        m_record->expected = size;
        m_record->received.clear();
        m_piece = 0;
        return QByteArray::number(m_settings.pieceBytes);
    }

    QByteArray piece(const Command &command)
    {
        if (m_record->expected == 0)
            return "0";
        // Counted before the checks, so a refused piece uses up its number: with 2 in
        // `refusedPieces`, the second piece is refused and its repeat, number 3, can be taken.
        ++m_piece;
        const std::optional<QByteArray> bytes = fromHex(command.argument.toLatin1());
        // The announced size is a hard limit: with 10000 expected and 8984 received, a piece of
        // 1016 bytes fits and one of 1017 does not.
        if (!bytes || bytes->isEmpty() || bytes->size() > m_settings.pieceBytes
            || m_record->received.size() + bytes->size() > m_record->expected
            || m_settings.refusedPieces.contains(m_piece)) {
            ++m_record->refusedPieces;
            return QByteArray::number(m_record->received.size());
        }
        ++m_record->pieces;
        m_record->received += *bytes;
        if (m_record->received.size() < m_record->expected)
            return QByteArray::number(m_record->received.size());
        // The whole image is here: the pedal writes it and ends this update.
        m_record->expected = 0;
        // `installed` keeps the former image here, and a new start is needed to try again.
        if (m_settings.failWrite)
            return "0";
        m_record->installed = m_record->received;
        return QByteArray::number(m_record->installed.size());
    }

private:
    UpdateSettings m_settings;
    std::shared_ptr<UpdateRecord> m_record;
    int m_piece = 0;
};

} // namespace

std::shared_ptr<UpdateRecord> addUpdateCommands(PedalEngine &engine, UpdateSettings settings)
{
    auto record = std::make_shared<UpdateRecord>();
    auto mode = std::make_shared<UpdateMode>(std::move(settings), record);
    engine.addCommand(QStringLiteral("token"), [mode](PedalEngine &, const Command &c) { return mode->token(c); });
    engine.addCommand(QStringLiteral("supd"), [mode](PedalEngine &, const Command &c) { return mode->start(c); });
    engine.addCommand(QStringLiteral("upd"), [mode](PedalEngine &, const Command &c) { return mode->piece(c); });
    return record;
}

} // namespace pedalsim
