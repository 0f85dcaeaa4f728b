#pragma once

#include "pedal_sim/sim_json.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace pedalsim {

// What a fault does to the pedal's answer to one command. The command itself is always carried
// out (and logged), except that Refuse and Answer change how a write is taken.
enum class FaultKind {
    Drop, // no reply at all
    Delay, // the reply after `ms` milliseconds
    Corrupt, // `bytes` bytes from `offset` (-1: the middle) become 0xFF, or `find` becomes `replace`
    Truncate, // only the first `bytes` bytes of the reply (-1: half), still ended by a zero byte
    Refuse, // a write is not taken: the reply and the read-back show the old value; a list chunk
    // written is not taken: the reply names the chunk the pedal still expects; a swap leaves
    // both slots as they were
    Answer, // a write takes `value` instead of the value sent
    Close, // the first `bytes` bytes of the framed reply (-1: half), then the link closes
    Blank, // a blank frame instead of the reply
    Noise, // `bytes` blank frames (-1: one) right before the reply
    Split, // the framed reply in pieces of `bytes` bytes (-1: 1), `ms` apart
    Duplicate, // the framed reply twice
    Flood, // `bytes` bytes without any zero byte (-1: 2 MiB + 1) instead of the reply; with Noise,
    // a blank frame and then a frame that never ends
};

// One fault switch: it acts on the next `count` commands that start with `prefix` (every
// command when the prefix is empty; every matching command, for good, when count is 0), after
// letting the first `skip` of them pass, so that it can hit a transfer midway.
struct Fault
{
    FaultKind kind = FaultKind::Drop;
    int count = 1;
    int skip = 0;
    QString prefix;
    int ms = 0;
    int bytes = -1;
    int offset = -1;
    QByteArray find;
    QByteArray replace;
    Json value;

    // Command-line form: KIND[,count=N][,skip=N][,prefix=TEXT][,ms=N][,bytes=N][,offset=N]
    // [,find=TEXT][,replace=TEXT][,value=JSON]; "value=" takes the rest of the text.
    // Throws std::invalid_argument with a readable message.
    static Fault parse(const QString &form);
    static QString kindName(FaultKind kind);
};

// Bytes to send, after a pause.
struct Piece
{
    int delayMs = 0;
    QByteArray bytes;
};

// How one answer leaves the pedal: pieces in order, then possibly the end of the link.
struct Outgoing
{
    QList<Piece> pieces;
    bool closeAfter = false;
};

// Frames `payload` (a zero byte after it) and shapes it with the faults active for the command.
Outgoing shapeReply(const QByteArray &payload, const QList<Fault> &faults);

} // namespace pedalsim
