#pragma once

#include <QPointer>
#include <QString>
#include <optional>
#include <qcorotask.h>

class QWidget;
class QuintavellorUsbService;

// Creating a preset in an empty slot of the real pedal's preset list.

// The name of the preset loaded on the pedal (node "root\app\preset" as text); empty without it.
QString loadedPresetName(const QuintavellorUsbService &pedal);
// The name first proposed for `slot`: "Preset " and the slot's code, made free for the preset list
// with leading "_"; empty when no free form fits.
QString suggestedPresetName(const QuintavellorUsbService &pedal, qint64 slot);
// Why `name` cannot be used: the pedal's naming rule, or a name the slot list already holds.
std::optional<QString> newPresetNameProblem(const QuintavellorUsbService &pedal, const QString &name);

// Asks for the name and creates the preset, which the pedal then loads; true once created, false
// when cancelled. `dirty` adds the warning that unsaved edits of the loaded sound are lost.
// While the creation runs the dialog cannot be closed; a refusal is shown in it for another try.
QCoro::Task<bool> showNewPresetDialog(QWidget *context, QPointer<QuintavellorUsbService> pedal, qint64 slot, bool dirty,
                                      QString loadedName);
