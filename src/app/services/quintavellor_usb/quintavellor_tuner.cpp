// Meters and tuner of the live session.

#include "services/quintavellor_usb/quintavellor_service.h"

void QuintavellorUsbService::_watchLevels(bool watching)
{
    // Meter polling is not offered by this version: the levels keep their first reading.
    watchingLevels = watching;
}

void QuintavellorUsbService::_publishMeterValues()
{
    // Without meter readings there are no levels to publish.
}
