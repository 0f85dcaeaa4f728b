#pragma once

#include <QString>
#include <QtGlobal>

struct DeviceInfo;

// Preset slot codes: banks of three slots named "01A", "01B", "01C", "02A"…

// Bank + 1 with at least two digits, then "A", "B" or "C" for position 0, 1 or 2.
QString slotCode(qint64 bank, qint64 position);
// The code of preset `index` (from 0): the device's own label when one is given (sequential
// numbers on some models), else banks of three.
QString slotCodeOf(qint64 index, const DeviceInfo *device = nullptr);
