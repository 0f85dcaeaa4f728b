#pragma once

#include "gallery.h"

// The real pedal in the gallery: the simulated pedal on 127.0.0.1, found only by its address.
//     const GalleryEntry entry{{.name = ..., .build = [](GalleryScene &scene) {
//         addSimulatedPedal(scene); ... }, .manager = realFinder}};

// The real pedals' finder that knows only typed addresses.
DeviceManager *realFinder(Clock *clock);
// Adds the simulated pedal by its address and waits until it is the current session.
void addSimulatedPedal(GalleryScene &scene);
