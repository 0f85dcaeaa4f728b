#include "ui/settings/factory_reset_card.h"

#include "l10n/l10n.h"
#include "services/backup_file.h"
#include "services/backup_format.h"
#include "services/errors.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/screen_tasks.h"
#include "ui/settings/backup_card.h"
#include "ui/settings/settings_cards.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/plain_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kConfirmWord = QStringLiteral("RESET");

} // namespace

FactoryResetCard::FactoryResetCard(std::shared_ptr<QuintavellorUsbService> service, QWidget *parent)
    : QWidget(parent),
      m_service(std::move(service)),
      m_status(new OperationStatus),
      m_reset(variantButton(QStringLiteral("factory-reset-start"), l10n::tr("Factory reset…"),
                            QStringLiteral("outlined"), QStringLiteral("restart_alt")))
{
    setObjectName(QStringLiteral("factory-reset-card"));
    auto *card = new FilledCard;
    auto *title = plainLabel(l10n::tr("Factory reset"));
    applyTextStyle(title, TextStyles::titleSmall);
    auto *note = plainLabel(l10n::tr("Erases everything on the pedal. A full backup is downloaded and saved first."));
    note->setWordWrap(true);
    applyTextStyle(note, TextStyles::bodySmall);
    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(16, 16, 16, 16);
    inner->setSpacing(0);
    inner->addWidget(title);
    inner->addSpacing(4);
    inner->addWidget(note);
    inner->addSpacing(10);
    inner->addWidget(m_reset, 0, Qt::AlignLeft);
    inner->addSpacing(8);
    m_status->layout()->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(m_status);
    card->column()->addLayout(inner);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(card);
    showAsDestructive(m_reset);
    connect(m_status, &OperationStatus::runningChanged, m_reset, &QWidget::setHidden);
    connect(m_reset, &QPushButton::clicked, this, [this] { runShowingFailure(this, _start()); });
}

bool FactoryResetCard::confirms(const QString &typed)
{
    return typed.trimmed() == kConfirmWord;
}

QCoro::Task<> FactoryResetCard::_start()
{
    QPointer<FactoryResetCard> self(this);
    DialogOptions warn{
        .title = l10n::tr("Factory reset"),
        .text = l10n::tr("Every preset, amp and drive capture, IR, controller and setting on the pedal is erased and "
                         "put back as it left the factory. First a full backup of the pedal is downloaded and saved "
                         "to a file: without it the reset does not start."),
        .actions = {{QStringLiteral("cancel"), l10n::tr("Cancel")},
                    {QStringLiteral("download"), l10n::tr("Download the backup"), ButtonVariant::filled}},
        .objectName = QStringLiteral("factory-reset-warning"),
    };
    const QString chosen = co_await showDialog(this, std::move(warn));
    if (!self || chosen != QStringLiteral("download"))
        co_return;
    m_status->start(l10n::tr("Starting"));
    std::optional<QString> path;
    try {
        QCoro::Task<BackupResult> running = m_service->fullBackup(m_status->reporter());
        const BackupResult result = co_await std::move(running);
        if (!self)
            co_return;
        if (!result.failed.isEmpty()) {
            m_status->done(l10n::tr("The backup is not complete: the reset was not started.") + QLatin1Char('\n')
                               + l10n::tr("Not read:") + QLatin1Char('\n') + result.failed.join(QLatin1Char('\n')),
                           true);
            co_return;
        }
        const QString name = backup_texts::fileName(m_service->info().model, QDateTime::currentDateTime(),
                                                    QStringLiteral("_before_reset_"));
        QCoro::Task<std::optional<QString>> saving = saveFileAs(name, result.zip, QStringLiteral("zip"));
        path = co_await std::move(saving);
    } catch (const std::exception &error) {
        if (self)
            m_status->done(l10n::tr("Backup failed: {0}", errorText(error)), true);
        co_return;
    }
    if (!self)
        co_return;
    if (!path) {
        m_status->done(l10n::tr("The backup was not saved: the reset was not started."), true);
        co_return;
    }
    m_service->confirmBackupSaved();
    m_status->done(l10n::tr("Backup saved: {0}", *path));
    QCoro::Task<bool> asking = _confirm(*path);
    const bool confirmed = co_await std::move(asking);
    if (!self)
        co_return;
    if (!confirmed) {
        m_status->done(l10n::tr("Reset cancelled. The backup stays saved: {0}", *path));
        co_return;
    }
    try {
        QCoro::Task<> resetting = m_service->factoryReset();
        co_await std::move(resetting);
        if (self)
            m_status->done(l10n::tr("Factory reset started. The pedal restarts: connect it again when it is ready. To "
                                    "put your sounds back, use Restore with the backup {0}.",
                                    *path));
    } catch (const std::exception &error) {
        if (self)
            m_status->done(l10n::tr("Factory reset not started: {0}", errorText(error)), true);
    }
}

QCoro::Task<bool> FactoryResetCard::_confirm(QString path)
{
    QPointer<FactoryResetCard> self(this);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *text = plainLabel(l10n::tr("The backup is saved in {0}. To confirm, type RESET.", path));
    text->setWordWrap(true);
    column->addWidget(text);
    auto *word = new QLineEdit;
    word->setObjectName(QStringLiteral("factory-reset-word"));
    word->setPlaceholderText(kConfirmWord);
    column->addWidget(word);
    const QPointer<QLineEdit> field(word);
    DialogOptions dialog{
        .title = l10n::tr("Reset the pedal now?"),
        .body = body,
        .actions = {{QStringLiteral("cancel"), l10n::tr("Cancel")},
                    {QStringLiteral("reset"), l10n::tr("Factory reset"), ButtonVariant::filled, false}},
        .accept =
            [field](const QString &key) {
                return key != QStringLiteral("reset") || (field && confirms(field->text()));
            },
        .objectName = QStringLiteral("factory-reset-confirm"),
    };
    QCoro::Task<QString> asking = showDialog(this, std::move(dialog));
    // The dialog is open now: its reset button follows every keystroke.
    QWidget *card = body;
    while (card && !qobject_cast<DialogCard *>(card))
        card = card->parentWidget();
    if (auto *button = card ? card->findChild<QPushButton *>(QStringLiteral("factory-reset-confirm-reset")) : nullptr) {
        showAsDestructive(button);
        QObject::connect(word, &QLineEdit::textChanged, button,
                         [button](const QString &typed) { button->setEnabled(confirms(typed)); });
    }
    word->setFocus();
    const QString chosen = co_await std::move(asking);
    co_return self &&chosen == QStringLiteral("reset");
}
