#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <utility>

// Values the real pedal's MIDI operations hand to the screens (quintavellor_midi.cpp).

// One controller as the parameter menu sees it for one parameter.
struct ControllerLinks
{
    std::optional<QString> freeSlot; // the first empty link slot's "lnk" node
    bool global = false; // the same for all presets
    std::optional<QString> linkedSlot; // the (last) slot linked to the parameter
    int number = 0; // from 1 within the preset or the global controllers
    QString root; // the controller's path
    int used = 0; // slots holding a parameter

    bool operator==(const ControllerLinks &) const = default;
};

// The range of a parameter that a controller's link sweeps.
struct LinkRange
{
    double max = 0;
    double min = 0;
};

// Parameter path -> label ("Amp › Gain"), in tree order.
using ParamLabels = QList<std::pair<QString, QString>>;
