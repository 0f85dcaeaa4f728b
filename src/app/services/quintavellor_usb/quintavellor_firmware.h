#pragma once

#include "services/errors.h"

// The failures of a firmware update (QuintavellorUsbService::sendFirmware) that the firmware page
// tells apart.

// The user stopped the update between two pieces; the installed firmware is unchanged.
class UpdateCancelled : public AppError
{
public:
    UpdateCancelled();
};

// The pedal refused to start the update: it wants its settings password first.
class FirmwarePasswordNeeded : public AppError
{
public:
    FirmwarePasswordNeeded();
};
