#pragma once

#include "services/clock.h"
#include "services/json.h"

#include <QList>
#include <QString>

// One undoable pedal edit: the pedal's undoable values before and after, by tree path.
struct PedalEdit
{
    Json before; // object: tree path -> value
    Json after; // replaced when a later write merges into this edit
    QString label;
    QString key; // edits with the same non-empty key may merge
    qint64 timeMs = 0; // time of the last change recorded into this edit
};

// The undo and redo memory of one live session. Writes to one key less than 700 ms apart merge
// into one step, so a knob turned continuously undoes in one go.
class EditHistory
{
public:
    static constexpr int maxEntries = 100;
    static constexpr qint64 mergeWindowMs = 700;

    explicit EditHistory(Clock *clock = Clock::system()) : m_clock(clock) { }

    void record(const Json &before, const Json &after, const QString &label, const QString &key = {});
    void clear();

    // Oldest first; the history operations take entries from one list and append them to the other.
    QList<PedalEdit> undo;
    // In the order the entries were undone: the next one to redo is last.
    QList<PedalEdit> redo;

private:
    Clock *m_clock;
};
