#pragma once

#include "models.h"

#include <qcorotask.h>

class QWidget;
class QuintavellorUsbService;

// Renaming and deleting a file of a pedal library list from the screens. Both ask first, re-check
// the view and the session after every wait, and report through transient messages.

// Asks for a new name in the "Rename" dialog, then renames the file on the real pedal under a
// progress dialog; saved presets that use it follow. A refusal becomes a message.
QCoro::Task<> renameLibraryFile(QWidget *context, QuintavellorUsbService *service, LibraryKind kind, LibraryItem item);

// Asks in the delete dialog (which can look for the saved presets that use the file), then
// removes the file: from the demo's list, or from its slot on the real pedal. Nothing happens
// without a pedal that can be edited or, on the real pedal, for a file without a slot.
QCoro::Task<> deleteLibraryFile(QWidget *context, LibraryKind kind, LibraryItem item);
