#pragma once

#include <QByteArray>
#include <QString>

namespace pedalsim {

class PedalEngine;
struct Command;

// The parts of "write <path>:<payload>"; an empty path when the command has no colon.
struct WriteRequest
{
    QString path;
    QByteArray payload;
};
WriteRequest writeRequest(const Command &command);

// "browse <path>": the subtree's tree text, the node itself first; a blank frame for a path
// the pedal does not have.
// "write <path>:{"value":…}": the value is checked against the node's metadata and taken, or
// refused (the node keeps its value); the reply is the node's line either way, and a blank
// frame for a path the pedal does not have. Writing the loaded preset loads a slot, or saves
// the edit buffer with "save":"save"; writing "run" to an action runs it: a factory action
// brings the factory tree back, "root\app\clear" empties the chain's unlocked places and
// "<block>\flat" sets the block's gains to 0 dB.
void addTreeCommands(PedalEngine &engine);

} // namespace pedalsim
