#pragma once

#include "services/device_service.h"
#include "services/zarvo_protocol.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// What a live session knows of one real pedal, turned into the model the app shows.

// A session's copy of the pedal's lists: per list path the names it offers, and per list path
// followed by "#slots" the name in every slot ("" for an empty slot).
using PedalLists = QMap<QString, QStringList>;

// A pedal's model with the tree path behind every block, parameter and model choice. The four
// path lists hold one entry per block of the snapshot, in block order.
struct UsbSnapshot
{
    DeviceSnapshot snapshot;
    QStringList blockPaths;
    QList<QStringList> paramPaths; // per block: one path per parameter
    QList<std::optional<QString>> choicePaths; // per block: the model choice node, if any
    QList<QStringList> choices; // per block: the names its choice offers
};

// The model of a cached "root\app" tree. Blocks follow the chain's router row (or, without a
// usable router, every block folder with something editable in it); presets come from the
// preset slot list, with `slotHint` standing for the loaded preset's emptied slot. Settings hold
// only the pedal's name: the session fills in the pedal-wide values. Pure: same input, same
// model. Throws StateError "The pedal returned no usable blocks." when no block results.
UsbSnapshot mapUsbSnapshot(const ZarvoTree &tree, const DeviceInfo &info, const PedalLists &lists,
                           std::optional<qint64> slotHint);
