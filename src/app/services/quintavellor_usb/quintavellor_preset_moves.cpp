// Moving a preset to another slot of the real pedal. The pedal only swaps two slots, so a move is
// a run of swaps of neighbouring slots, each confirmed by reading the list back, with the
// program-change table moved along. A failed step undoes the confirmed ones, so the pedal ends
// with either the old order or the new one.

#include "services/quintavellor_usb/quintavellor_service.h"

#include "services/quintavellor_usb/session_shared.h"

namespace {

// Reorders presets by comparing the pedal's list with an expected order before and after each
// swap. Control runs from reorderPreset, which checks the slots, through _reorderSteps, which
// opens one list transfer, to PresetMove::run, which does the swaps, the undo and a last read. The
// expected names, the confirmed pairs and the two tables in PresetMove are shared state: steps
// fills them and undo works back from them. An error comes back beside the list instead of being
// thrown, so the last order read can be published even after a failure.
constexpr int kHighestProgram = 127;

StateError listChanged()
{
    return StateError(l10n::tr("The preset list changed. Check the updated order and try again."));
}

// Thrown when a swap back is not confirmed. reorderPreset also shows this text once the session
// has failed, because the order on the pedal is then unknown.
StateError moveInterrupted()
{
    return StateError(l10n::tr("The move was interrupted. Check the preset order on the pedal before trying again."));
}

template<typename T>
QList<T> swapped(QList<T> list, qsizetype a, qsizetype b)
{
    list.swapItemsAt(a, b);
    return list;
}

// What a move reads and confirms inside its list transfer.
class PresetMove
{
public:
    PresetMove(QPointer<QuintavellorUsbService> session, QString listPath, QStringList names, bool withTable,
               ZarvoSend send)
        : m_session(std::move(session)),
          m_listPath(std::move(listPath)),
          m_expected(std::move(names)),
          m_withTable(withTable),
          m_send(send)
    { }

    // The move and, when it fails, the undo of its confirmed swaps. Gives the last list read and
    // the error, if any.
    static QCoro::Task<std::pair<std::optional<ZarvoTree>, std::exception_ptr>> run(std::shared_ptr<PresetMove> move,
                                                                                    qint64 from, qint64 to)
    {
        // C++ does not allow co_await inside a catch block, so the error is kept here and the undo
        // runs after the handler. The shared pointer in this coroutine's frame keeps the object
        // alive while its member coroutines are suspended.
        std::exception_ptr error;
        try {
            co_await move->steps(from, to);
        } catch (...) {
            error = std::current_exception();
        }
        if (error && move->open()) {
            try {
                co_await move->undo();
            } catch (...) {
                error = std::current_exception();
            }
        }
        // This read follows success and failure alike, to refresh m_lastList. If it fails, the
        // list read before it, if any, is returned and the outcome of the move stays the same.
        if (move->open()) {
            try {
                co_await move->readSlots();
            } catch (...) { }
        }
        co_return std::pair{move->m_lastList, error};
    }

private:
    bool open() const { return m_session && !m_session->client->closed(); }

    QCoro::Task<QStringList> readSlots()
    {
        const ZarvoTree tree = co_await QuintavellorUsbService::_readLibraryList(m_listPath, m_send);
        m_lastList = tree;
        co_return plistNames(tree, m_listPath, true);
    }

    // Accepts a table only with at least one entry per slot and with entries from -1 to 127. The
    // size check is what lets steps use slot numbers as indexes into it.
    QCoro::Task<QList<int>> readTable()
    {
        const QList<int> table = co_await readProgramTable(m_session, m_send);
        const bool inRange = std::all_of(table.cbegin(), table.cend(),
                                         [](int entry) { return entry >= -1 && entry <= kHighestProgram; });
        if (table.size() < m_expected.size() || !inRange)
            throw unexpectedReply();
        co_return table;
    }

    QCoro::Task<> swap(qint64 a, qint64 b)
    {
        Json swap = Json::object();
        swap["index"] = a;
        swap["index2"] = b;
        const QString command = QStringLiteral("dswap ") + m_listPath + u':' + json::text(swap);
        co_await m_send(command);
    }

    // Every swap moves the slot the mapping shows as the loaded preset's along.
    void trackCleared(qint64 a, qint64 b)
    {
        if (!m_session || !m_session->slotHint)
            return;
        std::optional<qint64> &hint = m_session->slotHint;
        // The else matters: with the hint at 1, a swap of 1 and 2 sets it to 2, and a second
        // independent test would set it straight back to 1.
        if (*hint == a)
            hint = b;
        else if (*hint == b)
            hint = a;
    }

    // Walks the preset one neighbour at a time, so the presets it passes keep their relative
    // order. Moving 1 to 3 in A, B, C, D swaps 1 with 2, giving A, C, B, D, then 2 with 3, giving
    // A, C, D, B. Moving 3 to 1 uses step -1 and swaps 3 with 2, then 2 with 1.
    QCoro::Task<> steps(qint64 from, qint64 to)
    {
        if (co_await readSlots() != m_expected)
            throw listChanged();
        if (m_withTable) {
            // Read before the first swap, because undo needs the old state. QList::move shifts the
            // entries just as the swaps shift the presets: 5, 6, 7, 8 moved from 1 to 3 gives 5,
            // 7, 8, 6.
            m_firstTable = co_await readTable();
            QList<int> moved = *m_firstTable;
            moved.move(from, to);
            m_movedTable = moved;
        }
        const qint64 step = from < to ? 1 : -1;
        for (qint64 place = from; place != to; place += step) {
            if (co_await readSlots() != m_expected)
                throw listChanged();
            co_await swap(place, place + step);
            const QStringList after = swapped(m_expected, place, place + step);
            if (co_await readSlots() != after)
                throw StateError(l10n::tr("The pedal did not confirm the preset order."));
            // A pair is recorded only after the list read back shows it, so undo does not reverse
            // a swap that was not confirmed.
            m_confirmed.append({place, place + step});
            m_expected = after;
            trackCleared(place, place + step);
        }
        if (!m_withTable)
            co_return;
        const QList<int> table = co_await readTable();
        if (table == *m_movedTable)
            co_return; // the pedal moved its entries along itself
        if (table != *m_firstTable)
            throw programTableChanged();
        co_await writeProgramTable(m_session, *m_movedTable, m_send);
    }

    // Swaps the confirmed pairs back, last first, while the pedal still shows the order after
    // the last of them; then puts the first table back when the new one stands.
    QCoro::Task<> undo()
    {
        // In any other order the recorded pairs would hit different presets, so nothing is swapped
        // and run keeps the first error.
        if (co_await readSlots() != m_expected)
            co_return;
        while (!m_confirmed.isEmpty()) {
            const auto [a, b] = m_confirmed.takeLast();
            co_await swap(a, b);
            const QStringList before = swapped(m_expected, a, b);
            if (co_await readSlots() != before)
                throw moveInterrupted();
            m_expected = before;
            trackCleared(a, b);
        }
        // m_movedTable is set right after m_firstTable with no suspension between them, so it can
        // be read whenever the first table is present.
        if (!m_firstTable || *m_movedTable == *m_firstTable)
            co_return;
        const QList<int> table = co_await readTable();
        if (table == *m_movedTable)
            co_await writeProgramTable(m_session, *m_firstTable, m_send);
    }

    QPointer<QuintavellorUsbService> m_session;
    QString m_listPath;
    QStringList m_expected;
    bool m_withTable;
    ZarvoSend m_send;
    std::optional<QList<int>> m_firstTable;
    std::optional<QList<int>> m_movedTable;
    QList<std::pair<qint64, qint64>> m_confirmed;
    std::optional<ZarvoTree> m_lastList;
};

} // namespace

// Needs at least two slots; empty ones count, since a preset can also move past or into them.
bool QuintavellorUsbService::canReorderPresets() const
{
    const std::optional<QString> listPath = listRefFor(LibraryKind::presets);
    const ZarvoNode *list = listPath ? listNodes.find(*listPath) : nullptr;
    return !closed && !failed && list && list->type() == QStringLiteral("list") && presetSlots().size() > 1;
}

QCoro::Task<bool> QuintavellorUsbService::movePreset(qint64 from, qint64 to)
{
    return reorderPreset(from, to);
}

// Gives true when the move is confirmed or from equals to, and false for a slot out of range, an
// empty source slot or a failed move. The names seen here go along as the expected order, so a
// list that changed in the meantime stops the move before its first swap.
QCoro::Task<bool> QuintavellorUsbService::reorderPreset(qint64 from, qint64 to)
{
    const std::optional<QString> listPath = listRefFor(LibraryKind::presets);
    const QStringList names = presetSlots();
    if (!canReorderPresets() || !listPath || from < 0 || to < 0 || from >= names.size() || to >= names.size()
        || names[from].isEmpty())
        co_return false;
    if (from == to)
        co_return true;
    QPointer<QuintavellorUsbService> self(this);
    try {
        QCoro::Task<> moving = _libraryOperation<void>(
            [this, path = *listPath, names, from, to]() { return _reorderSteps(path, names, from, to); });
        co_await std::move(moving);
        co_return true;
    } catch (...) {
        // self is tested first because the session may have been destroyed during the wait, and
        // closed is one of its members.
        if (self && !closed) {
            const std::exception_ptr error = std::current_exception();
            QString message = errorText(error);
            if (failed)
                message = moveInterrupted().message();
            _send(std::make_shared<const DeviceFailure>(message));
        }
    }
    co_return false;
}

QCoro::Task<> QuintavellorUsbService::_reorderSteps(QString listPath, QStringList names, qint64 from, qint64 to)
{
    QPointer<QuintavellorUsbService> self(this);
    const bool withTable = midiNodes.contains(QStringLiteral("root\\cpst"));
    const auto job = [self, listPath, names, withTable, from, to](ZarvoSend send) {
        return PresetMove::run(std::make_shared<PresetMove>(self, listPath, names, withTable, send), from, to);
    };
    auto transfer = client->listTransfer(job);
    const auto [list, error] = co_await std::move(transfer);
    if (!self)
        throw connectionClosed();
    if (list && !closed && !failed)
        _publishLibraryList(listPath, *list);
    if (error)
        std::rethrow_exception(error);
}
