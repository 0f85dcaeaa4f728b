#pragma once

#include "services/device_service.h"

#include <QStringList>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class LabeledField;
class QComboBox;
class QLabel;

// Choosing the real pedal's preset slot to save a sound into, and its name. The dialog only
// chooses; the caller hands the choice to the pedal service:
//     const auto choice = co_await showSaveSlotDialog(this, {info, pedal->presetSlots(), loaded});
//     if (!self || !choice) co_return;

struct SaveSlotChoice
{
    QString name;
    qint64 slot = -1;

    bool operator==(const SaveSlotChoice &) const = default;
};

// What the caller passes: the pedal, a copy of its slot names ("" = empty) taken just before,
// the loaded preset's name and, for a preset read from a file, its name; for a native pedal
// preset also the name it is shown under in the replace question.
struct SaveSlotRequest
{
    DeviceInfo device;
    QStringList slotNames;
    QString currentName;
    std::optional<QString> importedName;
    std::optional<QString> importedLabel;
};

namespace save_slot {

// Proposed names keep at most this many characters of the name they are made from.
inline constexpr qsizetype baseNameLength = 26;

// The first empty slot (-1: none) and the name first proposed: the imported name as it is, or
// the loaded name with " (2)", numbered on while a slot bears it.
std::pair<qint64, QString> startingValues(const SaveSlotRequest &request);
// Why `name` cannot be given to a new preset: the pedal's naming rule, or a slot bearing it.
std::optional<QString> nameProblem(const QStringList &slotNames, const QString &name);

} // namespace save_slot

// The dialog's content: the slot drop-down, then the name field for an empty slot or the replace
// question for a used one.
class SaveSlotDialog : public QWidget
{
    Q_OBJECT
public:
    explicit SaveSlotDialog(SaveSlotRequest request, QWidget *parent = nullptr);

    qint64 slot() const { return m_slot; }
    // The chosen slot holds a preset.
    bool slotUsed() const;
    // A slot is chosen and it is used or the name can be given.
    bool canConfirm() const;
    // The slot's own name for a used slot, else the trimmed name; nothing while it cannot confirm.
    std::optional<SaveSlotChoice> choice() const;

Q_SIGNALS:
    void changed();

private:
    void _show();

    SaveSlotRequest m_request;
    qint64 m_slot = -1;
    QComboBox *m_slots;
    LabeledField *m_name;
    QLabel *m_question;
};

// Shows the dialog titled "Save to slot" and gives the choice, or nothing when cancelled.
QCoro::Task<std::optional<SaveSlotChoice>> showSaveSlotDialog(QWidget *context, SaveSlotRequest request);
