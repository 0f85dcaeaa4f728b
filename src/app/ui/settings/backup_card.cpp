#include "ui/settings/backup_card.h"

#include "l10n/l10n.h"
#include "services/backup_file.h"
#include "services/backup_format.h"
#include "services/device_service.h"
#include "services/errors.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/screen_tasks.h"
#include "ui/settings/settings_cards.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/list_tile.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/plain_text.h"
#include "ui/widgets/slot_codes.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr TextStyle kCardText{12.5, 400};

QLabel *cardText(const QString &text, TextColor colour = TextColor::normal)
{
    auto *label = plainLabel(text);
    label->setWordWrap(true);
    applyTextStyle(label, kCardText);
    setTextColor(label, colour);
    return label;
}

QString textMember(const Json &object, const char *key)
{
    const Json *value = json::member(object, key);
    return value && value->is_string() ? json::toQString(value->get<std::string>()) : QString();
}

} // namespace

// ---- OperationStatus ----

OperationStatus::OperationStatus(QWidget *parent)
    : QWidget(parent),
      m_bar(new QProgressBar),
      m_step(cardText(QString())),
      m_running_row(new QWidget),
      m_result(cardText(QString()))
{
    m_bar->setObjectName(QStringLiteral("operation-progress"));
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_step->setObjectName(QStringLiteral("operation-step"));
    m_result->setObjectName(QStringLiteral("operation-result"));
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *running = new QVBoxLayout(m_running_row);
    running->setContentsMargins(0, 0, 0, 0);
    running->setSpacing(6);
    running->addWidget(m_bar);
    running->addWidget(m_step);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(8);
    column->addWidget(m_running_row);
    column->addWidget(m_result);
    m_running_row->hide();
    m_result->hide();
}

QString OperationStatus::result() const
{
    return m_result->isHidden() ? QString() : m_result->text();
}

void OperationStatus::start(const QString &step)
{
    m_running = true;
    m_result->hide();
    progress(0, step);
    m_running_row->show();
    Q_EMIT runningChanged(true);
}

void OperationStatus::progress(double fraction, const QString &step)
{
    m_bar->setValue(int(std::clamp(fraction, 0.0, 1.0) * 1000));
    m_step->setText(step);
}

BackupProgress OperationStatus::reporter()
{
    const QPointer<OperationStatus> self(this);
    return [self](double fraction, QString step) {
        if (self)
            self->progress(fraction, step);
    };
}

void OperationStatus::done(const QString &text, bool error)
{
    m_running = false;
    m_resultIsError = error;
    m_running_row->hide();
    m_result->setText(text);
    setTextColor(m_result, error ? TextColor::error : TextColor::normal);
    m_result->show();
    Q_EMIT runningChanged(false);
}

// ---- texts ----

namespace backup_texts {

QString fileName(const QString &model, const QDateTime &now, const QString &middle)
{
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9]+"));
    QString cleaned = model;
    cleaned.replace(others, QStringLiteral("_"));
    QString stamp = now.toString(Qt::ISODate).left(16);
    stamp.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('T'), QLatin1Char('_'));
    return QStringLiteral("Brevado_") + cleaned + middle + stamp + QStringLiteral(".zip");
}

QString summary(const BackupResult &result)
{
    return l10n::tr("{0} presets, {1} amps, {2} drives, {3} IRs, {4} ZrAmp models and the settings",
                    result.count(LibraryKind::presets),
                    result.count(LibraryKind::amps) + result.count(LibraryKind::parametricAmps),
                    result.count(LibraryKind::drives) + result.count(LibraryKind::parametricDrives),
                    result.count(LibraryKind::irs), result.count(LibraryKind::zramps));
}

QString slotLabel(const QString &model, qint64 slot)
{
    if (isStandardQuintavellorModel(model))
        return QStringLiteral("%1").arg(slot + 1, 2, 10, QLatin1Char('0'));
    return slotCode(slot / 3, ((slot % 3) + 3) % 3);
}

} // namespace backup_texts

// ---- BackupCard ----

BackupCard::BackupCard(std::shared_ptr<QuintavellorUsbService> service, std::function<void()> reload, QWidget *parent)
    : QWidget(parent),
      m_service(std::move(service)),
      m_reload(std::move(reload)),
      m_status(new OperationStatus),
      m_backUp(
          variantButton(QStringLiteral("backup-start"), l10n::tr("Back up"), QString(), QStringLiteral("download"))),
      m_load(variantButton(QStringLiteral("backup-load"), l10n::tr("Load backup…"), QStringLiteral("outlined"),
                           QStringLiteral("upload")))
{
    setObjectName(QStringLiteral("backup-card"));
    auto *note = cardText(l10n::tr("Saves everything on the pedal in one ZIP file on this device: every preset (.pst), "
                                   "amp and drive capture (.nam), IR (.wav) and the pedal settings. Passwords are not "
                                   "included."),
                          TextColor::muted);
    note->setContentsMargins(16, 0, 16, 0);
    auto *buttons = new QWidget;
    auto *flow = new FlowLayout(buttons, 8);
    flow->setContentsMargins(16, 0, 16, 0);
    flow->addWidget(m_backUp);
    flow->addWidget(m_load);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(settingsCard(l10n::tr("Backup"), {note, m_status, buttons}));
    connect(m_status, &OperationStatus::runningChanged, this, [this](bool running) {
        m_backUp->setEnabled(!running);
        m_load->setEnabled(!running);
    });
    connect(m_backUp, &QPushButton::clicked, this, [this] { runShowingFailure(this, _backup()); });
    connect(m_load, &QPushButton::clicked, this, [this] { runShowingFailure(this, _restore()); });
}

QCoro::Task<> BackupCard::_backup()
{
    QPointer<BackupCard> self(this);
    DialogOptions ask{
        .title = l10n::tr("Full backup"),
        .text = l10n::tr("Every preset, amp and drive capture, IR and the pedal settings are read from the pedal into "
                         "one ZIP file. Nothing changes on the pedal. Captures are large: over USB this takes a few "
                         "minutes, over Bluetooth much longer."),
        .actions = {{QStringLiteral("cancel"), l10n::tr("Cancel")},
                    {QStringLiteral("start"), l10n::tr("Start backup"), ButtonVariant::filled}},
        .objectName = QStringLiteral("backup-confirm"),
    };
    const QString chosen = co_await showDialog(this, std::move(ask));
    if (!self || chosen != QStringLiteral("start"))
        co_return;
    m_status->start(l10n::tr("Starting"));
    try {
        QCoro::Task<BackupResult> running = m_service->fullBackup(m_status->reporter());
        const BackupResult result = co_await std::move(running);
        if (!self)
            co_return;
        const QString name = backup_texts::fileName(m_service->info().model, QDateTime::currentDateTime());
        QCoro::Task<std::optional<QString>> saving = saveFileAs(name, result.zip, QStringLiteral("zip"));
        const std::optional<QString> path = co_await std::move(saving);
        if (!self)
            co_return;
        const QString summary = backup_texts::summary(result);
        QString text = path ? l10n::tr("Backup saved: {0} · {1}", summary, *path)
                            : l10n::tr("Backup read ({0}) but not saved: no file chosen.", summary);
        if (path && !result.failed.isEmpty())
            text +=
                QLatin1Char('\n') + l10n::tr("Not read:") + QLatin1Char('\n') + result.failed.join(QLatin1Char('\n'));
        m_status->done(text, !result.failed.isEmpty());
    } catch (const std::exception &error) {
        if (self)
            m_status->done(l10n::tr("Backup failed: {0}", errorText(error)), true);
    }
}

QCoro::Task<> BackupCard::_restore()
{
    QPointer<BackupCard> self(this);
    std::shared_ptr<Json> backup;
    try {
        QCoro::Task<std::optional<QByteArray>> picking = pickBackupFile();
        const std::optional<QByteArray> bytes = co_await std::move(picking);
        if (!self || !bytes)
            co_return;
        backup = std::make_shared<Json>(pedal_content::readBackup(*bytes));
    } catch (const std::exception &error) {
        if (self)
            m_status->done(l10n::tr("File not valid: {0}", errorText(error)), true);
        co_return;
    }
    QCoro::Task<std::optional<Json>> asking = showRestoreDialog(this, backup, m_service->info().model);
    const std::optional<Json> choice = co_await std::move(asking);
    if (!self || !choice)
        co_return;
    m_status->start(l10n::tr("Loading"));
    try {
        if (choice->is_string()) {
            QCoro::Task<SettingsRestoreResult> restoring = m_service->restoreSettings(std::move(*backup));
            const SettingsRestoreResult result = co_await std::move(restoring);
            if (!self)
                co_return;
            m_reload();
            m_status->done(result.refused.isEmpty()
                               ? l10n::tr("Settings loaded: {0} values written.", result.written)
                               : l10n::tr("Settings loaded: {0} values written · refused by the pedal: {1}.",
                                          result.written, result.refused.join(QStringLiteral(", "))));
            co_return;
        }
        const Json *values = json::member(*choice, "values");
        QCoro::Task<bool> applying = m_service->applyPresetValues(values ? *values : Json::object());
        const bool finished = co_await std::move(applying);
        if (!self)
            co_return;
        if (finished)
            m_status->done(l10n::tr("Preset “{0}” loaded into the current preset. Save it to keep it.",
                                    textMember(*choice, "name")));
        else
            m_status->done(l10n::tr("Loading the preset did not finish."), true);
    } catch (const std::exception &error) {
        if (self)
            m_status->done(l10n::tr("Loading failed: {0}", errorText(error)), true);
    }
}

// ---- the choice dialog ----

namespace {

void closeWith(QWidget *inside, const QVariant &result)
{
    if (ModalLayer *layer = ModalLayer::of(inside))
        layer->done(result);
}

QWidget *restoreChoices(const Json &backup, const QString &connectedModel, int width)
{
    const Json *pedal = json::member(backup, "pedal");
    const bool hasPedal = pedal && pedal->is_object();
    const QString model = hasPedal ? textMember(*pedal, "model") : QString();
    const QString firmware = hasPedal ? textMember(*pedal, "firmware") : QString();
    const QString question = QStringLiteral("?");

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("restore-choices"));
    body->setFixedSize(width, 420);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *origin = cardText((model.isEmpty() ? question : model) + QStringLiteral(" · firmware ")
                                + (firmware.isEmpty() ? question : firmware) + QStringLiteral(" · ")
                                + textMember(backup, "created"),
                            TextColor::muted);
    origin->setObjectName(QStringLiteral("restore-origin"));
    column->addWidget(origin);
    if (!model.isEmpty() && model != connectedModel) {
        column->addSpacing(6);
        auto *warning = cardText(
            l10n::tr("This backup is from another model: some values may not exist on this pedal."), TextColor::error);
        warning->setObjectName(QStringLiteral("restore-other-model"));
        column->addWidget(warning);
    }
    column->addSpacing(8);
    auto *settings = new ListTile(QStringLiteral("settings"), l10n::tr("Pedal settings"),
                                  l10n::tr("Inputs, tuner, USB, MIDI and the other global settings"));
    settings->setObjectName(QStringLiteral("restore-settings"));
    QObject::connect(settings, &QAbstractButton::clicked, settings,
                     [settings] { closeWith(settings, QStringLiteral("settings")); });
    column->addWidget(settings);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    column->addWidget(
        cardText(l10n::tr("Or one preset, loaded into the current preset (then save it):"), TextColor::muted));

    auto *list = new QWidget;
    auto *tiles = new QVBoxLayout(list);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(0);
    const QString labelModel = model.isEmpty() ? connectedModel : model;
    const Json *presets = json::member(backup, "presets");
    if (presets && presets->is_array()) {
        for (std::size_t index = 0; index < presets->size(); ++index) {
            const Json &entry = presets->at(index);
            if (!entry.is_object())
                continue;
            const Json *slot = json::member(entry, "slot");
            const qint64 number = slot && slot->is_number() ? qint64(slot->get<double>()) : 0;
            const Json *name = json::member(entry, "name");
            auto *tile = new ListTile(QString(), name ? json::valueText(*name) : QString(), QString());
            tile->setObjectName(QStringLiteral("restore-preset-") + QString::number(index));
            tile->setContent(QString(),
                             backup_texts::slotLabel(labelModel, number) + QStringLiteral("  ")
                                 + (name ? json::valueText(*name) : QString()),
                             QString(), QString(), false);
            QObject::connect(tile, &QAbstractButton::clicked, tile,
                             [tile, index] { closeWith(tile, qlonglong(index)); });
            tiles->addWidget(tile);
        }
    }
    tiles->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    return body;
}

} // namespace

QCoro::Task<std::optional<Json>> showRestoreDialog(QWidget *context, std::shared_ptr<const Json> backup,
                                                   QString connectedModel)
{
    const ModalOptions options{.objectName = QStringLiteral("restore-dialog")};
    // 420 wide, narrower in a window that has not the room beside the card's margins.
    const int width = std::min(420, context->window()->width() - 96);
    DialogOptions dialog{
        .title = l10n::tr("Load backup"),
        .body = restoreChoices(*backup, connectedModel, width),
        .actions = {{QStringLiteral("close"), l10n::tr("Close")}},
        .objectName = QStringLiteral("restore-dialog-card"),
    };
    QPointer<ModalLayer> layer = ModalHost::of(context).open(new DialogCard(std::move(dialog)), options);
    const QVariant result = co_await layer->result();
    if (result.typeId() == QMetaType::QString && result.toString() == QLatin1String("settings"))
        co_return Json("settings");
    if (result.typeId() == QMetaType::LongLong) {
        const Json *presets = json::member(*backup, "presets");
        const qlonglong index = result.toLongLong();
        if (presets && presets->is_array() && index >= 0 && std::size_t(index) < presets->size())
            co_return presets->at(std::size_t(index));
    }
    co_return std::nullopt;
}
