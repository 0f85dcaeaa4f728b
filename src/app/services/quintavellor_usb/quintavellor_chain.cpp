// Chain operations of the live session.

#include "services/quintavellor_usb/quintavellor_service.h"

void QuintavellorUsbService::_unsupported(const QString &what)
{
    if (!closed)
        _send(
            std::make_shared<const DeviceFailure>(l10n::tr("{0}: not available with this version of the app.", what)));
}
