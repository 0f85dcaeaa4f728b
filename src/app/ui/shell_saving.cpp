// The shell's save action: the demo's save, the notice of a live pedal, and the real pedal's save
// dialog with its three ways of saving.

#include "app_state.h"
#include "l10n/l10n.h"
#include "services/errors.h"
#include "services/json.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "services/quintavellor_usb/session_shared.h"
#include "ui/app_scope.h"
#include "ui/shell.h"
#include "ui/shell_pages.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/slot_codes.h"

namespace {

// The session may still save on `service`: edits are allowed and its service has not changed.
bool stillSaving(const QPointer<AppState> &state, const std::shared_ptr<QuintavellorUsbService> &service)
{
    return state && state->canEdit() && state->session && state->session->service.get() == service.get();
}

// The name of the preset the pedal has loaded: the text of its preset node, "" without one.
QString loadedName(const QuintavellorUsbService &service)
{
    const ZarvoNode *node = service._tree.node(kPresetPath);
    const std::optional<Json> value = node ? node->value() : std::nullopt;
    return value && !value->is_null() ? json::valueText(*value) : QString();
}

} // namespace

void Shell::_save(QWidget *context)
{
    AppState &state = AppScope::read(this);
    if (!state.session)
        return;
    if (auto pedal = std::dynamic_pointer_cast<QuintavellorUsbService>(state.session->service)) {
        _saveOnPedal(context, this, std::move(pedal));
    } else if (state.live()) {
        showMessage(context, l10n::tr("Saving from the app is not available yet: save the preset on the pedal. The "
                                      "changes you made here are already on the pedal."));
    } else if (state.dirty() || state.comparing()) {
        state.save();
        showMessage(context, l10n::tr("Preset saved on {0}", state.device().info().name));
    } else {
        showMessage(context, l10n::tr("No changes to save"));
    }
}

QCoro::Task<> Shell::_saveOnPedal(QPointer<QWidget> context, QPointer<Shell> shell,
                                  std::shared_ptr<QuintavellorUsbService> service)
{
    if (!context || !shell)
        co_return;
    const QPointer<AppState> state(&AppScope::read(shell));
    if (!state->canEdit() || state->presets().isEmpty())
        co_return;
    const QString loaded = loadedName(*service);
    const QStringList slotNames = service->presetSlots();
    const bool inPlace = slotNames.isEmpty() || (!loaded.isEmpty() && slotNames.contains(loaded));

    DialogOptions dialog;
    dialog.title = l10n::tr("Save preset");
    dialog.text = inPlace ? l10n::tr("Save “{0}” in its current slot or choose a destination on the pedal.", loaded)
                          : l10n::tr("Choose slot…");
    dialog.actions = {{QStringLiteral("cancel"), l10n::tr("Cancel")},
                      {QStringLiteral("file"), l10n::tr("Save preset as…")},
                      {QStringLiteral("slot"), l10n::tr("Choose slot…"), ButtonVariant::text, !slotNames.isEmpty()}};
    if (inPlace)
        dialog.actions.append({QStringLiteral("over"), l10n::tr("Save in current slot"), ButtonVariant::filled});
    dialog.objectName = QStringLiteral("save-preset-dialog");
    const QString choice = co_await showDialog(context, std::move(dialog));
    if (!context)
        co_return;

    try {
        if (choice == QStringLiteral("file")) {
            if (stillSaving(state, service))
                co_await shell_pages::savePresetFile(context, service);
        } else if (choice == QStringLiteral("slot")) {
            const DeviceInfo device = service->info();
            const std::optional<std::pair<QString, qint64>> chosen =
                co_await shell_pages::chooseSaveSlot(context, device, slotNames, loaded);
            if (!chosen || !context || !stillSaving(state, service))
                co_return;
            const QString name = chosen->first;
            const qint64 slot = chosen->second;
            co_await service->savePresetToSlot(slot, name, slotNames.value(slot), loaded);
            if (context)
                showMessage(context, l10n::tr("Saved in {0} · {1}", slotCodeOf(slot, &device), name));
        } else if (choice == QStringLiteral("over")) {
            if (!stillSaving(state, service) || !state->preset() || state->preset()->name != loaded)
                co_return;
            const bool saved = co_await state->savePresetOnPedal();
            if (context)
                showMessage(context, saved ? l10n::tr("Preset saved on {0}", service->info().name)
                                           : l10n::tr("The preset was not saved."));
        }
    } catch (...) {
        if (context)
            showMessage(context, errorText(std::current_exception()));
    }
}
