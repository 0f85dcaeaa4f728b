#pragma once

#include "services/quintavellor_usb/quintavellor_cc.h"
#include "services/quintavellor_usb/quintavellor_midi.h"

#include <QString>
#include <optional>
#include <qcorotask.h>

class QWidget;
class QuintavellorUsbService;

// Every change that can put two controllers of the real pedal on one MIDI CC number goes through
// here: a controller's CC `number` (its own when none), switching it to "MIDI CC", or linking the
// parameter `target` into the controller's link slot `slot` (the full path of its "lnk" node).
// When other controllers hold the number, the MIDI assignment dialog asks first.
//
// True once applied; false when nothing was written because the user cancelled or `context` or
// the service went away. Failures of reading or writing reach the caller.
QCoro::Task<bool> assignCc(QWidget *context, QuintavellorUsbService *service, QString controller,
                           std::optional<int> number = std::nullopt, std::optional<QString> slot = std::nullopt,
                           std::optional<QString> target = std::nullopt);

// Names a position of the assignment in the dialog: the controller, the parameter being linked
// (for the edited controller) and the parameters its used link slots drive.
QString describeCcPosition(const CcAssignment &assignment, const ParamLabels &labels, int position);
