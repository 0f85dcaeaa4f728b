#pragma once

#include "models.h"

#include <optional>

class AppState;

// The loaded preset's output volume, edited on the preset detail and in the output editor: the
// demo's preset level in whole dB (-20..20), or the real pedal's "root\app\output\pst\level".

// The volume as a knob's parameter; nothing without presets, or when the pedal's level node is
// missing, hidden, read-only, not a finite number or without a proper range.
std::optional<Param> presetVolumeParam(const AppState &state);
// Writes a new volume, clamped to the parameter's range: queued to the pedal, or rounded into the
// demo's preset. Nothing while editing is not allowed.
void setPresetVolume(AppState &state, double value);
