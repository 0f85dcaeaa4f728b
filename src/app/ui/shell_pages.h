#pragma once

#include "ui/navigation.h"

#include "services/device_service.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

class AppState;
class QuintavellorUsbService;

// The six pages of the main frame: their destinations and the page each one shows, and the
// presets screens' part of saving from the frame. This is the one place where the pages of the
// editor, presets, library and settings screens are put into the frame.

namespace shell_pages {

enum Page { play = 0, presets, library, devices, settings, stage, count };

// What the frame hands its pages.
struct Context
{
    std::function<void(int page)> go; // selects a page
    std::function<void()> openCommands; // opens the command palette
};

// The destinations in page order, their labels translated now.
QList<NavigationDestination> destinations();

// A new page for `page`, shown until the frame leaves it (or, for the settings, until the session's
// service changes). A page rebuilt in place of `replacing`, its copy of the same page (after a change of
// language), opens where that one stood: the settings section, the open cards and the scroll positions.
QWidget *make(int page, const Context &context, AppState &state, QWidget *replacing = nullptr);

// The presets screens' save dialog: the slot (an index into `slotNames`) and the name to save the
// preset under, or nothing when cancelled.
QCoro::Task<std::optional<std::pair<QString, qint64>>> chooseSaveSlot(QPointer<QWidget> context, DeviceInfo device,
                                                                      QStringList slotNames, QString loadedName);
// Saves the pedal's current preset to a preset bundle file the user chooses and reports the
// result itself.
QCoro::Task<> savePresetFile(QPointer<QWidget> context, std::shared_ptr<QuintavellorUsbService> service);

} // namespace shell_pages
