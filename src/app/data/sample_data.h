#pragma once

#include "models.h"

#include <QList>
#include <QMap>
#include <QString>
#include <utility>

// The constant content of the demo pedal. Every builder returns new objects on each call, so
// callers may change what they get.

// Blocks the user can add, by menu title, in menu order.
using AddableBlocks = QList<std::pair<QString, Block>>;

// The twelve-block sample chain; the Drive and the Amp form one parallel group of two lanes.
QList<Block> buildBlocks();
// The eight bands and the two cut filters of an 8-band EQ.
QList<Param> eqBands();
AddableBlocks addableBlocks();
// The 60 sample presets.
QList<Preset> buildPresets();
// The library lists; the ZrAmp kind has no list.
QMap<LibraryKind, QList<LibraryItem>> buildLibrary();
QList<MidiController> buildControllers();
