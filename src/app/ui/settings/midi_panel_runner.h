#pragma once

#include <functional>
#include <qcorotask.h>

// What the sections of the MIDI panel need of the panel that holds them: its one runner of user
// actions and its read-only state. The panel implements it; a section keeps a reference for its
// own lifetime, which the panel's outlives.
class MidiPanelRunner
{
public:
    virtual ~MidiPanelRunner() = default;

    // Runs `action` unless another action runs or the panel has closed: the panel is busy
    // meanwhile, and a failure becomes the panel's message. `action` is called at once.
    virtual void run(std::function<QCoro::Task<>()> action) = 0;
    // An action runs, or edits are not allowed now: every editing control is disabled.
    virtual bool readOnly() const = 0;
    // A controller's learn runs.
    virtual bool learning() const = 0;
};
