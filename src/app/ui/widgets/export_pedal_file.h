#pragma once

#include "services/device_service.h"
#include "services/quintavellor_usb/library_transfer.h"

#include <functional>
#include <qcorotask.h>

class QWidget;

// Saving a file read from the pedal where the user chooses:
//     exportPedalFile(this, [service, slot](ProgressCallback progress) {
//         return service->downloadListItem(listPath, slot, std::move(progress));
//     });
// Runs on its own (no need to await it) and reports through showMessage.

using PedalFileRead = std::function<QCoro::Task<PedalFile>(ProgressCallback)>;

// The file's name with each of < > : " / \ | ? * replaced by "_", trimmed, a dot and the
// extension.
QString exportFileName(const PedalFile &file);

// Reads the file under a "Reading from the pedal…" dialog that cannot be dismissed (a progress bar
// and the percentage), then offers it in the save dialog and reports "Saved: <path>",
// "Not saved: no file chosen." or "Export failed: <reason>". When `context` has gone by then,
// the dialog still closes and nothing is reported.
QCoro::Task<> exportPedalFile(QWidget *context, PedalFileRead read);
