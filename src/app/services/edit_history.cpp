#include "services/edit_history.h"

void EditHistory::record(const Json &before, const Json &after, const QString &label, const QString &key)
{
    if (json::sameText(before, after))
        return;
    const qint64 now = m_clock->nowMs();
    const bool merges = !key.isEmpty() && redo.isEmpty() && !undo.isEmpty() && undo.last().key == key
                        && now - undo.last().timeMs < mergeWindowMs;
    if (merges) {
        PedalEdit &last = undo.last();
        last.after = after;
        last.timeMs = now;
        // The parameter went back to where the edit started: nothing is left to undo.
        if (json::sameText(last.before, last.after))
            undo.removeLast();
    } else {
        undo.append(PedalEdit{before, after, label, key, now});
        if (undo.size() > maxEntries)
            undo.removeFirst();
    }
    redo.clear();
}

void EditHistory::clear()
{
    undo.clear();
    redo.clear();
}
