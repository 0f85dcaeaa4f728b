#pragma once

#include "services/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

class ZarvoTree;

// A MIDI CC assignment on the real pedal: the controllers as read from the pedal (CcController),
// one pending assignment with its conflicts (CcAssignment) and the ordered writes that carry it
// out. The session's operations that read and apply assignments live beside these in
// quintavellor_cc.cpp.

// One controller as read for an assignment (a value; never changed once read).
struct CcController
{
    QString path; // root\app\output\pst\ctl0, root\settings\misc\ctl1, ...
    QString name;
    // The children as read, by key relative to the controller, in the order read: "src",
    // "opt1_address", and per link slot n present "lnk<n>\lnk", "lnk<n>\min", "lnk<n>\max".
    Json values = Json::object();
    // The CC numbers the controller accepts, ascending.
    QList<int> allowed;

    // Reads the controller at `path` from the reply to "browse <path>". A key whose node is
    // missing or has no value is left out when `known` says the pedal never reported its path.
    // Throws StateError "Unexpected reply from the pedal." for anything else amiss.
    static CcController fromReply(const QString &path, const ZarvoTree &reply,
                                  const std::function<bool(const QString &path)> &known);

    // "opt1_address" as an integer (fraction dropped).
    int address() const;
    // The link slot keys ("lnk<n>\lnk") in the order read, and those holding a parameter.
    QStringList links() const;
    QStringList used() const;
    bool global() const;
    // Driven by MIDI CC: its source is "MIDI CC" or it has none.
    bool midi() const;
    // The value read for a key, or nothing.
    std::optional<Json> value(const QString &key) const;

    // Same path, values (in order) and allowed numbers.
    bool operator==(const CcController &other) const;
};

// The writes of an assignment in the order they are to be made: tree path -> value.
using CcWrites = QList<std::pair<QString, Json>>;

// One pending assignment: a controller to put on a CC number, or a parameter to link into one of
// its slots, read at one moment. Positions index `controllers`; position n (one past the last
// controller) stands for the links the edited controller already drives.
struct CcAssignment
{
    QString preset; // the preset loaded when the controllers were read
    QList<CcController> controllers; // preset controllers first
    QList<int> taken; // CC numbers held by fixed pedal functions
    int index = 0; // the edited controller
    int cc = 0; // the requested number
    std::optional<QString> slot; // the edited link slot, relative to the controller ("lnk<n>\lnk")
    std::optional<QString> target; // the parameter to link into it

    const CcController &edited() const { return controllers.at(index); }

    // The used link keys of the edited controller when a slot is given and it is a MIDI
    // controller: the parameters already following its CC.
    QStringList previousLinks() const;
    // Per controller its CC when it is a MIDI controller with a used link, else -1; plus `cc`
    // at position n when there are previous links.
    QList<int> original() const;
    // The conflicts the user settles: other positions whose original entry is `cc`, then n when
    // there are previous links.
    QList<int> owners() const;
    // The controller that takes over the previous links when they get a CC of their own.
    std::optional<int> spare() const;
    // The numbers position `i` may move to.
    QList<int> choices(int i) const;
    // The previous links may stay beside the new one.
    bool canShare() const;
    // Carrying the assignment out switches the controller to the source "MIDI CC".
    bool enabling() const;

    // The writes for the user's answers: `chosen` holds one entry per entry of original() (a new
    // CC, or -1 to drop that owner's links); `share` keeps the previous links on this CC. Throws
    // ArgumentError (no message) for answers that do not fit, StateError for a CC that is
    // reserved or outside the controller's range.
    CcWrites changes(const QList<int> &chosen, bool share) const;
};
