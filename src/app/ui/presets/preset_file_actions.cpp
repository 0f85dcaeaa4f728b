#include "ui/presets/preset_file_actions.h"

#include "l10n/l10n.h"
#include "services/backup_file.h"
#include "services/errors.h"
#include "services/preset_bundle.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/presets/new_preset_dialog.h"
#include "ui/presets/save_slot_dialog.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/list_tile.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/spinner.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QString cancelKey = QStringLiteral("cancel");
const QString loadKey = QStringLiteral("load");
const QString saveKey = QStringLiteral("save");

bool usable(const std::shared_ptr<QuintavellorUsbService> &service)
{
    return service && !service->closed && !service->failed;
}

// Runs `task` under a dialog that cannot be dismissed ("Working…"), closed when the task ends.
template<typename T>
QCoro::Task<T> withProgress(QPointer<QWidget> context, QCoro::Task<T> task)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    column->addWidget(new Spinner(36), 0, Qt::AlignHCenter);
    auto *working = wrappedLabel(l10n::tr("Working…"), TextStyles::bodyMedium);
    working->setAlignment(Qt::AlignHCenter);
    column->addWidget(working);
    DialogOptions options{.body = body, .dismissible = false, .objectName = QStringLiteral("preset-file-progress")};
    QPointer<ModalLayer> layer =
        ModalHost::of(context).open(new DialogCard(std::move(options)),
                                    {.dismissible = false, .objectName = QStringLiteral("preset-file-progress")});
    const auto close = [layer] {
        if (layer)
            layer->dismiss();
    };
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            close();
        } else {
            T result = co_await std::move(task);
            close();
            co_return result;
        }
    } catch (...) {
        close();
        throw;
    }
}

// The preset to load when the ZIP holds several: the user's choice, or nothing.
QCoro::Task<std::optional<PresetBundle>> choosePreset(QPointer<QWidget> context, QList<PresetBundle> presets)
{
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("preset-zip-choices"));
    scroll->setFixedSize(440, 320);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    QList<ListTile *> tiles;
    for (qsizetype index = 0; index < presets.size(); ++index) {
        auto *tile = new ListTile(QStringLiteral("queue_music"), presets.at(index).name, presets.at(index).archivePath);
        tile->setObjectName(QStringLiteral("preset-zip-choice-%1").arg(index));
        rows->addWidget(tile);
        tiles << tile;
    }
    rows->addStretch();
    scroll->setWidget(list);
    DialogOptions options{
        .title = l10n::tr("Choose a preset from this ZIP."),
        .body = scroll,
        .actions = {{cancelKey, l10n::tr("Cancel")}},
        .width = 440,
        .objectName = QStringLiteral("preset-zip-chooser"),
    };
    auto *card = new DialogCard(std::move(options));
    QPointer<ModalLayer> layer =
        ModalHost::of(context).open(card, {.objectName = QStringLiteral("preset-zip-chooser")});
    for (qsizetype index = 0; index < tiles.size(); ++index)
        QObject::connect(tiles.at(index), &QAbstractButton::clicked, layer, [layer, index] {
            if (layer)
                layer->done(index);
        });
    const QVariant chosen = co_await layer->result();
    if (chosen.typeId() != QMetaType::LongLong)
        co_return std::nullopt;
    co_return presets.value(chosen.toLongLong());
}

// "Load preset from file… · <name>" with what loading will do; true when "Load" was chosen.
QCoro::Task<bool> confirmLoad(QPointer<QWidget> context, const PresetBundle &prepared)
{
    const QString count = QString::number(prepared.files.size());
    const QString text = prepared.nativePreset
                             ? l10n::tr("Preset with {0} linked files.", count) + QStringLiteral("\n\n")
                                   + l10n::tr("This ZIP contains a native pedal preset. Choose a destination slot "
                                              "next; nothing is written until you confirm it. Its Amp and IR files "
                                              "are loaded together. The pedal may adapt settings from older "
                                              "firmware. If loading fails, any files already added remain in "
                                              "Library.")
                             : l10n::tr("Preset with {0} linked files. Choose its pedal slot after loading.", count)
                                   + QStringLiteral("\n\n")
                                   + l10n::tr("This loads the sound into the current preset and adds missing "
                                              "files. Existing files are never overwritten. Save the preset in the "
                                              "desired slot afterwards. If loading fails, any files already added "
                                              "remain in Library.");
    DialogOptions options{
        .title = l10n::tr("Load preset from file…") + QStringLiteral(" · ") + prepared.name,
        .text = text,
        .actions = {{cancelKey, l10n::tr("Cancel")}, {loadKey, l10n::tr("Load"), ButtonVariant::filled}},
        .objectName = QStringLiteral("preset-file-confirm"),
    };
    const QString chosen = co_await showDialog(context, std::move(options));
    co_return chosen == loadKey;
}

SaveSlotRequest slotRequest(const QuintavellorUsbService &service)
{
    return {.device = service.info(), .slotNames = service.presetSlots(), .currentName = loadedPresetName(service)};
}

// The steps of loading, up to the messages of success; failures go to the caller.
QCoro::Task<> loadSteps(QPointer<QWidget> context, std::shared_ptr<QuintavellorUsbService> service,
                        std::optional<QByteArray> bytes)
{
    if (!bytes) {
        QCoro::Task<std::optional<QByteArray>> picking = pickBackupFile();
        bytes = co_await std::move(picking);
    }
    if (!bytes || !context || !usable(service))
        co_return;
    const QList<PresetBundle> presets = pedal_content::readPresetArchive(*bytes);
    std::optional<PresetBundle> picked = presets.size() == 1 ? std::optional(presets.first()) : std::nullopt;
    if (!picked)
        picked = co_await choosePreset(context, presets);
    if (!picked || !context || !usable(service))
        co_return;
    const PresetBundle prepared = service->preparePresetBundle(*picked);
    const bool load = co_await confirmLoad(context, prepared);
    if (!load || !context || !usable(service))
        co_return;
    const QString pedalName = service->info().name;

    if (prepared.nativePreset) {
        SaveSlotRequest request = slotRequest(*service);
        request.importedName = prepared.name;
        request.importedLabel = prepared.name;
        const std::optional<SaveSlotChoice> choice = co_await showSaveSlotDialog(context, request);
        if (!choice || !context || !usable(service))
            co_return;
        const PresetDestination destination{choice->name, request.slotNames.value(choice->slot), choice->slot,
                                            request.currentName};
        co_await withProgress(context, service->importPresetBundle(prepared, destination));
        if (context)
            showMessage(context, l10n::tr("Preset saved on {0}", pedalName));
        co_return;
    }

    co_await withProgress(context, service->importPresetBundle(prepared));
    if (!context || !usable(service))
        co_return;
    SaveSlotRequest request = slotRequest(*service);
    request.importedName = prepared.name;
    std::optional<SaveSlotChoice> choice;
    if (!request.slotNames.isEmpty())
        choice = co_await showSaveSlotDialog(context, request);
    if (!context || !usable(service))
        co_return;
    if (!choice) {
        showMessage(context, l10n::tr("Preset loaded. Save it to keep it."));
        co_return;
    }
    co_await withProgress(context,
                          service->savePresetToSlot(choice->slot, choice->name, request.slotNames.value(choice->slot),
                                                    request.currentName));
    if (context)
        showMessage(context, l10n::tr("Preset saved on {0}", pedalName));
}

// Asks for the bundle's preset name: the trimmed text, or nothing when cancelled.
QCoro::Task<std::optional<QString>> askFileName(QPointer<QWidget> context, QString initialName)
{
    auto *field = new LabeledField(l10n::tr("New preset name"));
    field->field()->setObjectName(QStringLiteral("preset-file-name"));
    field->field()->setMaxLength(31);
    field->field()->setText(initialName);
    QPointer<LabeledField> shown(field);
    auto name = std::make_shared<QString>();
    DialogOptions options{
        .title = l10n::tr("Save preset as…"),
        .text = l10n::tr("Save the current sound and its NAM/IR files outside the pedal. No free preset slot is "
                         "needed. Load this file later and save it to a slot."),
        .body = field,
        .actions = {{cancelKey, l10n::tr("Cancel")}, {saveKey, l10n::tr("Save to file"), ButtonVariant::filled}},
        .accept =
            [shown, name](const QString &key) {
                if (key != saveKey)
                    return true;
                if (!shown || QuintavellorUsbService::presetNameProblem(shown->field()->text().trimmed()))
                    return false;
                *name = shown->field()->text().trimmed();
                return true;
            },
        .enterKey = saveKey,
        .width = 420 - 48,
        .objectName = QStringLiteral("preset-file-name-dialog"),
    };
    auto *card = new DialogCard(std::move(options));
    QPushButton *save = card->findChild<QPushButton *>(QStringLiteral("preset-file-name-dialog-") + saveKey);
    const auto check = [field, save] {
        const std::optional<QString> problem =
            QuintavellorUsbService::presetNameProblem(field->field()->text().trimmed());
        field->setError(problem);
        save->setEnabled(!problem);
    };
    QObject::connect(field->field(), &QLineEdit::textChanged, save, check);
    check();
    QPointer<ModalLayer> layer =
        ModalHost::of(context).open(card, {.objectName = QStringLiteral("preset-file-name-dialog")});
    field->field()->setFocus();
    const QVariant result = co_await layer->result();
    if (result.toString() != saveKey)
        co_return std::nullopt;
    co_return *name;
}

} // namespace

namespace preset_files {

QString bundleFileName(const QString &presetName)
{
    QString name = presetName;
    for (const QChar bad : QStringLiteral("<>:\"/\\|?*"))
        name.replace(bad, QLatin1Char('_'));
    return name + QLatin1Char('.') + pedal_content::kPresetBundleExtension;
}

} // namespace preset_files

QCoro::Task<> loadPresetFile(QPointer<QWidget> context, std::shared_ptr<QuintavellorUsbService> service,
                             std::optional<QByteArray> archiveBytes)
{
    try {
        co_await loadSteps(context, std::move(service), std::move(archiveBytes));
    } catch (...) {
        if (context)
            showMessage(context, errorText(std::current_exception()));
    }
}

QCoro::Task<> savePresetFile(QPointer<QWidget> context, std::shared_ptr<QuintavellorUsbService> service)
{
    if (!context || !usable(service))
        co_return;
    QString initialName = loadedPresetName(*service);
    if (initialName.isEmpty())
        initialName = QStringLiteral("Preset");
    const std::optional<QString> name = co_await askFileName(context, initialName);
    if (!name || !context || !usable(service))
        co_return;
    try {
        const QByteArray bytes = co_await withProgress(context, service->exportPresetBundle(*name));
        if (!context)
            co_return;
        const std::optional<QString> written =
            co_await saveFileAs(preset_files::bundleFileName(*name), bytes, QStringLiteral("zip"));
        if (written && context)
            showMessage(context, l10n::tr("Preset saved to file. Pedal slots are unchanged."));
    } catch (...) {
        if (context)
            showMessage(context, errorText(std::current_exception()));
    }
}

PresetBundleButtons::PresetBundleButtons(std::shared_ptr<QuintavellorUsbService> service, QWidget *parent)
    : QWidget(parent),
      m_service(std::move(service)),
      m_save(variantButton(QStringLiteral("preset-file-save"), l10n::tr("Save preset as…"), QStringLiteral("text"),
                           QStringLiteral("save_as"))),
      m_load(variantButton(QStringLiteral("preset-file-load"), l10n::tr("Load preset from file…"),
                           QStringLiteral("text"), QStringLiteral("file_open")))
{
    auto *row = new FlowLayout(this, 8);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_save);
    row->addWidget(m_load);
    connect(m_save, &QPushButton::clicked, this, [this] { _run(this, false); });
    connect(m_load, &QPushButton::clicked, this, [this] { _run(this, true); });
}

QCoro::Task<> PresetBundleButtons::_run(QPointer<PresetBundleButtons> self, bool load)
{
    if (!self || self->m_running)
        co_return;
    self->_setRunning(true);
    QPointer<QWidget> context(self.data());
    std::shared_ptr<QuintavellorUsbService> service = self->m_service;
    if (load)
        co_await loadPresetFile(context, service);
    else
        co_await savePresetFile(context, service);
    if (self)
        self->_setRunning(false);
}

void PresetBundleButtons::_setRunning(bool running)
{
    m_running = running;
    m_save->setEnabled(!running);
    m_load->setEnabled(!running);
}
