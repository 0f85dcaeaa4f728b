#include "ui/presets/new_preset_dialog.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "services/errors.h"
#include "services/json.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_scope.h"
#include "ui/theme_text.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/slot_codes.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString createdKey = QStringLiteral("create");
const QString cancelKey = QStringLiteral("cancel");

// The dialog while it is open: its parts and the creation's state.
struct NewPreset
{
    QPointer<QuintavellorUsbService> pedal;
    qint64 slot = 0;
    QString loadedName;
    QPointer<QWidget> context;
    QPointer<QWidget> card;
    LabeledField *name = nullptr;
    QProgressBar *progress = nullptr;
    QLabel *error = nullptr;
    bool busy = false;

    QPushButton *button(const QString &key) const
    {
        return card ? card->findChild<QPushButton *>(QStringLiteral("new-preset-") + key) : nullptr;
    }

    void show()
    {
        const bool usable = pedal && !newPresetNameProblem(*pedal, name->field()->text());
        name->setError(pedal ? newPresetNameProblem(*pedal, name->field()->text()) : std::nullopt);
        name->setEnabled(!busy);
        progress->setVisible(busy);
        error->setVisible(!error->text().isEmpty());
        if (QPushButton *create = button(createdKey))
            create->setEnabled(!busy && usable);
        if (QPushButton *cancel = button(cancelKey))
            cancel->setEnabled(!busy);
    }
};

// The session still shows this dialog's pedal, and the pedal's link still works.
bool stillThere(const NewPreset &dialog)
{
    if (!dialog.pedal || !dialog.context || dialog.pedal->closed || dialog.pedal->failed)
        return false;
    const AppState &state = AppScope::read(dialog.context);
    return state.session && state.session->pedal() == dialog.pedal.data();
}

// Started from the dialog's button and left to run: it ends the dialog or shows why not.
QCoro::Task<> create(std::shared_ptr<NewPreset> dialog)
{
    QString failure;
    try {
        if (dialog->busy || !stillThere(*dialog))
            co_return;
        dialog->busy = true;
        dialog->error->clear();
        dialog->show();
        co_await dialog->pedal->createEmptyPreset(dialog->slot, dialog->name->field()->text().trimmed(),
                                                  dialog->loadedName);
        if (dialog->card)
            if (ModalLayer *layer = ModalLayer::of(dialog->card))
                layer->done(createdKey);
        co_return;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!dialog->card)
        co_return;
    dialog->busy = false;
    dialog->error->setText(failure);
    dialog->show();
}

} // namespace

QString loadedPresetName(const QuintavellorUsbService &pedal)
{
    const ZarvoNode *node = pedal._tree.node(QStringLiteral("root\\app\\preset"));
    const std::optional<Json> value = node ? node->value() : std::nullopt;
    return value && !value->is_null() ? json::valueText(*value) : QString();
}

QString suggestedPresetName(const QuintavellorUsbService &pedal, qint64 slot)
{
    const DeviceInfo info = pedal.info();
    return pedal.presetNameForPedal(QStringLiteral("Preset ") + slotCodeOf(slot, &info));
}

std::optional<QString> newPresetNameProblem(const QuintavellorUsbService &pedal, const QString &name)
{
    if (std::optional<QString> problem = QuintavellorUsbService::presetNameProblem(name))
        return problem;
    if (pedal.presetSlots().contains(name.trimmed()))
        return l10n::tr("A preset with this name already exists.");
    return std::nullopt;
}

QCoro::Task<bool> showNewPresetDialog(QWidget *context, QPointer<QuintavellorUsbService> pedal, qint64 slot, bool dirty,
                                      QString loadedName)
{
    if (!pedal)
        co_return false;
    auto dialog = std::make_shared<NewPreset>();
    dialog->pedal = pedal;
    dialog->slot = slot;
    dialog->loadedName = std::move(loadedName);
    dialog->context = context;

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    dialog->name = new LabeledField(l10n::tr("New preset name"));
    dialog->name->field()->setObjectName(QStringLiteral("new-preset-name"));
    dialog->name->field()->setMaxLength(31);
    dialog->name->field()->setText(suggestedPresetName(*pedal, slot));
    column->addWidget(dialog->name);
    if (dirty)
        column->addWidget(wrappedLabel(l10n::tr("Opening this preset discards unsaved edits to the current sound."),
                                       TextStyles::bodySmall, TextColor::muted));
    dialog->progress = new QProgressBar;
    dialog->progress->setRange(0, 0);
    dialog->progress->setTextVisible(false);
    dialog->progress->setFixedHeight(4);
    column->addWidget(dialog->progress);
    dialog->error = wrappedLabel(QString(), TextStyles::bodySmall, TextColor::error);
    dialog->error->setObjectName(QStringLiteral("new-preset-error"));
    dialog->error->setTextFormat(Qt::PlainText);
    column->addWidget(dialog->error);

    const DeviceInfo info = pedal->info();
    DialogOptions options{
        .title = l10n::tr("Create preset in {0}", slotCodeOf(slot, &info)),
        .body = body,
        .actions = {{cancelKey, l10n::tr("Cancel")}, {createdKey, l10n::tr("Create preset"), ButtonVariant::filled}},
        .accept =
            [weak = std::weak_ptr<NewPreset>(dialog)](const QString &key) {
                const std::shared_ptr<NewPreset> open = weak.lock();
                if (!open)
                    return false;
                if (key == createdKey)
                    create(open);
                return key == cancelKey && !open->busy;
            },
        .enterKey = createdKey,
        .dismissible = false,
        .objectName = QStringLiteral("new-preset"),
    };
    dialog->card = new DialogCard(std::move(options));
    QObject::connect(dialog->name->field(), &QLineEdit::textChanged, body, [weak = std::weak_ptr<NewPreset>(dialog)] {
        if (const std::shared_ptr<NewPreset> open = weak.lock()) {
            open->error->clear();
            open->show();
        }
    });
    dialog->show();
    const ModalOptions modal{.dismissible = false, .objectName = QStringLiteral("new-preset")};
    QPointer<ModalLayer> layer = ModalHost::of(context).open(dialog->card, modal);
    dialog->name->field()->setFocus();
    const QVariant result = co_await layer->result();
    co_return result.toString() == createdKey;
}
