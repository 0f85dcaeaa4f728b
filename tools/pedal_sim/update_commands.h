#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace pedalsim {

class PedalEngine;

// How the pedal behaves in update mode.
struct UpdateSettings
{
    // The piece size the pedal asks for when an update starts.
    int pieceBytes = 4492;
    // The settings password; while one is set, an update starts only after "token <password>".
    QString password;
    // Pieces (counted from 1 in each update) the pedal does not take: it answers the byte count
    // it had before them.
    QList<int> refusedPieces;
    // The image arrives whole but cannot be written: the last piece is answered with 0.
    bool failWrite = false;
};

// What the pedal in update mode has seen, for tests and the program's log.
struct UpdateRecord
{
    int starts = 0; // updates started ("supd" accepted)
    int refusedStarts = 0; // "supd" answered blank (locked, bad size)
    int pieces = 0; // pieces taken, over all updates
    int refusedPieces = 0; // pieces not taken
    qint64 expected = 0; // the size announced by the running update
    QByteArray received; // the bytes of the running update so far
    bool unlocked = false;
    // The last image received whole and written.
    QByteArray installed;
};

// The pedal started in update mode: besides the tree commands it answers
// - "token <password>": "token y" when the password is right (or none is set), else "token n";
// - "supd <size>": the piece size as decimal text, starting an update of that many bytes; a
//   blank frame while a password is set and not given, or for a size that is not a positive
//   number;
// - "upd <hex>": one piece, two lower-case hexadecimal digits per byte, at most the piece size;
//   the answer is the number of bytes received so far. A piece that is damaged, too long, goes
//   past the announced size, comes without a started update or is refused is not taken (the
//   count stays). When the last byte has arrived the image is written: the answer is the size,
//   or 0 when writing fails.
std::shared_ptr<UpdateRecord> addUpdateCommands(PedalEngine &engine, UpdateSettings settings = {});

} // namespace pedalsim
