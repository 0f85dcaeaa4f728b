#include "ui/widgets/slot_codes.h"

#include "services/device_service.h"

QString slotCode(qint64 bank, qint64 position)
{
    return QStringLiteral("%1%2").arg(bank + 1, 2, 10, QLatin1Char('0')).arg(QChar(char16_t(u'A' + position)));
}

QString slotCodeOf(qint64 index, const DeviceInfo *device)
{
    if (device)
        return device->presetSlotLabel(index);
    return slotCode(index / 3, index % 3);
}
