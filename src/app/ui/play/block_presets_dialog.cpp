#include "ui/play/block_presets_dialog.h"

#include "l10n/l10n.h"
#include "services/errors.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_frame.h"
#include "ui/theme.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/plain_text.h"
#include "ui/widgets/themed_icon.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString dialogKey = QStringLiteral("block-presets");
const QString importKey = QStringLiteral("import");
const QString saveKey = QStringLiteral("save");
const QString closeKey = QStringLiteral("close");

// The text of a failure as the dialog shows it: a damaged file or reply says so before its reason.
QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FormatError &format) {
        return QStringLiteral("FormatException: ") + format.message();
    } catch (...) {
        return errorText(std::current_exception());
    }
}

QString blockName(const QuintavellorUsbService *service, const QString &blockPath)
{
    const ZarvoNode *node = service ? service->_tree.node(blockPath) : nullptr;
    return node ? node->name() : QString();
}

// One saved setting: its name over its model and size; a tap applies it, the menu at the right
// renames, exports or deletes it.
class SavedSettingRow : public QAbstractButton
{
public:
    SavedSettingRow(const BlockPreset &preset, BlockPresetsDialog *dialog)
    {
        setObjectName(QStringLiteral("block-preset-") + preset.id());
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(preset.name());
        auto *title = new FitLabel(preset.name(), TextStyles::bodyLarge, 1);
        title->setFitting(false);
        const QString size = QString::number(preset.values().size()) + QLatin1Char(' ') + l10n::tr("parameters");
        auto *subtitle = plainLabel(preset.model() + QStringLiteral(" · ") + size);
        subtitle->setObjectName(QStringLiteral("block-preset-subtitle"));
        applyTextStyle(subtitle, TextStyles::bodySmall);
        setTextColor(subtitle, TextColor::muted);
        subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        for (QWidget *label : {static_cast<QWidget *>(title), static_cast<QWidget *>(subtitle)})
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        auto *menuButton = iconButton(QStringLiteral("block-preset-menu-") + preset.id(), QStringLiteral("more_vert"),
                                      l10n::tr("More"));
        auto *menu = new QMenu(menuButton);
        menu->setObjectName(QStringLiteral("block-preset-menu"));
        QPointer<BlockPresetsDialog> owner(dialog);
        menu->addAction(l10n::tr("Rename"), this, [owner, preset] {
            if (owner)
                owner->rename(preset);
        });
        menu->addAction(l10n::tr("Export"), this, [owner, preset] {
            if (owner)
                owner->exportFile(preset);
        });
        menu->addAction(l10n::tr("Delete"), this, [owner, preset] {
            if (owner)
                owner->remove(preset);
        });
        connect(menuButton, &QPushButton::clicked, this,
                [menuButton, menu] { menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height()))); });
        connect(this, &QAbstractButton::clicked, this, [owner, preset] {
            if (owner)
                owner->apply(preset);
        });
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 8, 8, 8);
        row->setSpacing(16);
        row->addLayout(texts, 1);
        row->addWidget(menuButton);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!isEnabled() || !(isDown() || underMouse()))
            return;
        const Theme &theme = themeOf(this);
        QPainter painter(this);
        painter.fillRect(rect(), argb(op(theme.colors.onSurface, isDown() ? 0.10 : 0.08)));
    }
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }
};

QCoro::Task<> saveStep(QPointer<BlockPresetsDialog> dialog, QPointer<QuintavellorUsbService> service, QString blockPath)
{
    const std::optional<QString> name = co_await askBlockPresetName(dialog, blockName(service, blockPath));
    if (!name || !service)
        co_return;
    BlockPreset preset = co_await service->captureBlockPreset(blockPath, *name);
    co_await BlockPresetLibrary::shared().put(std::move(preset));
}

QCoro::Task<> applyStep(QPointer<BlockPresetsDialog> dialog, QPointer<QuintavellorUsbService> service,
                        QString blockPath, BlockPreset preset)
{
    if (!service)
        co_return;
    co_await service->loadBlockPreset(blockPath, std::move(preset));
    if (dialog)
        if (ModalLayer *layer = ModalLayer::of(dialog))
            layer->done(QStringLiteral("applied"));
}

QCoro::Task<> renameStep(QPointer<BlockPresetsDialog> dialog, BlockPreset preset)
{
    const std::optional<QString> name = co_await askBlockPresetName(dialog, preset.name());
    if (name)
        co_await BlockPresetLibrary::shared().put(preset.renamed(*name));
}

QCoro::Task<> exportStep(BlockPreset preset)
{
    co_await exportBlockFile(std::move(preset));
}

QCoro::Task<> removeStep(QPointer<BlockPresetsDialog> dialog, BlockPreset preset)
{
    const bool confirmed =
        co_await confirmDialog(dialog, l10n::tr("Delete “{0}”?", preset.name()),
                               l10n::tr("Only the local block configuration will be deleted."), l10n::tr("Delete"));
    if (confirmed)
        co_await BlockPresetLibrary::shared().remove(preset.id());
}

QCoro::Task<> importStep(QString blockPath)
{
    co_await BlockPresetLibrary::shared().importFile(std::move(blockPath));
}

QCoro::Task<> nothing()
{
    co_return;
}

} // namespace

QList<BlockPreset> presetsOfKind(const QList<BlockPreset> &presets, const QString &kind)
{
    QList<BlockPreset> kept;
    for (const BlockPreset &preset : presets)
        if (preset.kind() == kind)
            kept.append(preset);
    std::stable_sort(kept.begin(), kept.end(), [](const BlockPreset &a, const BlockPreset &b) {
        return a.name().toLower() < b.name().toLower();
    });
    return kept;
}

QCoro::Task<std::optional<QString>> askBlockPresetName(QWidget *context, QString initial)
{
    auto *field = new QLineEdit(initial);
    field->setObjectName(QStringLiteral("block-preset-name-field"));
    field->setPlaceholderText(l10n::tr("e.g. Warm clean"));
    field->setMaxLength(80);
    auto chosen = std::make_shared<QString>();
    const auto accept = [field, chosen](const QString &key) {
        if (key != saveKey)
            return true;
        *chosen = field->text().trimmed();
        return !chosen->isEmpty();
    };
    DialogOptions options{
        .title = l10n::tr("Name these settings"),
        .body = field,
        .actions = {{QStringLiteral("cancel"), l10n::tr("Cancel")}, {saveKey, l10n::tr("Save"), ButtonVariant::filled}},
        .accept = accept,
        .enterKey = saveKey,
        .objectName = QStringLiteral("block-preset-name")};
    QPointer<ModalLayer> layer = ModalHost::of(context).open(new DialogCard(std::move(options)),
                                                             {.objectName = QStringLiteral("block-preset-name")});
    field->setFocus();
    const QVariant result = co_await layer->result();
    if (result.toString() != saveKey)
        co_return std::nullopt;
    co_return *chosen;
}

QCoro::Task<> showBlockPresetsDialog(QWidget *context, QuintavellorUsbService *service, QString blockPath)
{
    auto *content = new BlockPresetsDialog(service, blockPath);
    DialogOptions options{.title =
                              l10n::tr("Saved block settings") + QStringLiteral(" · ") + blockName(service, blockPath),
                          .body = content,
                          .actions = {{importKey, l10n::tr("Import")},
                                      {saveKey, l10n::tr("Save these settings"), ButtonVariant::filled},
                                      {closeKey, l10n::tr("Close")}},
                          .accept =
                              [content = QPointer<BlockPresetsDialog>(content)](const QString &key) {
                                  if (content && key == importKey)
                                      content->importFile();
                                  else if (content && key == saveKey)
                                      content->saveCurrent();
                                  return key == closeKey;
                              },
                          .objectName = dialogKey};
    auto *card = new DialogCard(std::move(options));
    QList<QPushButton *> actions;
    for (const QString &key : {importKey, saveKey, closeKey})
        actions.append(card->findChild<QPushButton *>(dialogKey + QLatin1Char('-') + key));
    setThemedIcon(actions.at(1), QStringLiteral("bookmark_add"), roleColor(&ColorScheme::onPrimary));
    content->setActions(actions);
    QPointer<ModalLayer> layer = ModalHost::of(context).open(card, {.maxWidth = 608, .objectName = dialogKey});
    co_await layer->result();
}

BlockPresetsButton::BlockPresetsButton(QuintavellorUsbService *service, QString blockPath, QWidget *parent)
    : QPushButton(parent), m_service(service), m_blockPath(std::move(blockPath))
{
    setObjectName(QStringLiteral("block-presets-button"));
    setProperty("variant", QStringLiteral("icon"));
    setToolTip(l10n::tr("Saved block settings"));
    setAccessibleName(toolTip());
    setCursor(Qt::PointingHandCursor);
    setThemedIcon(this, QStringLiteral("bookmarks"), roleColor(&ColorScheme::onSurfaceVariant), 20);
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_service)
            showBlockPresetsDialog(this, m_service, m_blockPath);
    });
    refresh();
}

void BlockPresetsButton::refresh()
{
    setEnabled(m_service && !m_service->replaying && !m_service->applying);
}

BlockPresetsDialog::BlockPresetsDialog(QuintavellorUsbService *service, QString blockPath, QWidget *parent)
    : QWidget(parent),
      m_service(service),
      m_blockPath(std::move(blockPath)),
      m_progress(new QProgressBar),
      m_error(wrappedLabel(QString(), TextStyles::bodyMedium, TextColor::error)),
      m_rows(new QVBoxLayout),
      m_empty(new QLabel(l10n::tr("No saved settings yet")))
{
    setObjectName(QStringLiteral("block-presets-content"));
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("block-presets-page"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const QString &help :
         {l10n::tr("Save the sound of this effect and reuse it in other presets. For example, keep your favourite Amp "
                   "settings as “Warm clean”."),
          l10n::tr("1. Adjust the effect, choose “Save these settings” and give them a name."),
          l10n::tr("2. Open the same type of block in another preset and select a saved name below to apply it."),
          l10n::tr("3. Save the pedal preset to keep the change.")})
        column->addWidget(wrappedLabel(help, TextStyles::bodyMedium));
    column->addWidget(wrappedLabel(
        l10n::tr("Settings are saved in this app. Required model and IR files must already be on the pedal."),
        TextStyles::bodySmall, TextColor::muted));
    m_progress->setObjectName(QStringLiteral("block-presets-progress"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    column->addWidget(m_progress);
    m_error->setObjectName(QStringLiteral("block-presets-error"));
    m_error->setTextFormat(Qt::PlainText);
    column->addWidget(m_error);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    column->addLayout(m_rows);
    m_empty->setObjectName(QStringLiteral("block-presets-empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(64);
    applyTextStyle(m_empty, TextStyles::bodyMedium);
    column->addWidget(m_empty, 1);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("block-presets-scroll"));
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    // The page follows the width of the dialog; its texts wrap or end in an ellipsis.
    page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    setMinimumHeight(160);
    _run([] { return nothing(); });
}

void BlockPresetsDialog::setActions(QList<QPushButton *> actions)
{
    m_actions.clear();
    for (QPushButton *action : actions)
        m_actions.append(action);
    _show();
}

QString BlockPresetsDialog::errorText() const
{
    return m_error->text();
}

void BlockPresetsDialog::saveCurrent()
{
    _run([self = QPointer(this), service = m_service, path = m_blockPath] { return saveStep(self, service, path); });
}

void BlockPresetsDialog::importFile()
{
    _run([path = m_blockPath] { return importStep(path); });
}

void BlockPresetsDialog::apply(const BlockPreset &preset)
{
    _run([self = QPointer(this), service = m_service, path = m_blockPath, preset] {
        return applyStep(self, service, path, preset);
    });
}

void BlockPresetsDialog::rename(const BlockPreset &preset)
{
    _run([self = QPointer(this), preset] { return renameStep(self, preset); });
}

void BlockPresetsDialog::exportFile(const BlockPreset &preset)
{
    _run([preset] { return exportStep(preset); });
}

void BlockPresetsDialog::remove(const BlockPreset &preset)
{
    _run([self = QPointer(this), preset] { return removeStep(self, preset); });
}

QCoro::Task<> BlockPresetsDialog::guarded(QPointer<BlockPresetsDialog> self, QCoro::Task<> action, QString kind)
{
    std::optional<QList<BlockPreset>> loaded;
    QString failure;
    try {
        co_await action;
        loaded = presetsOfKind(co_await BlockPresetLibrary::shared().load(), kind);
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    if (loaded) {
        self->m_shown = *loaded;
        self->_fillList();
    }
    self->m_error->setText(failure);
    self->m_busy = false;
    self->_show();
}

void BlockPresetsDialog::_run(const Action &action)
{
    if (m_busy)
        return;
    m_busy = true;
    m_error->clear();
    _show();
    guarded(this, action(), BlockPreset::kindOf(m_blockPath));
}

void BlockPresetsDialog::_show()
{
    m_progress->setVisible(m_busy);
    m_error->setVisible(!m_error->text().isEmpty());
    m_empty->setVisible(m_shown.isEmpty());
    for (int i = 0; i < m_rows->count(); ++i)
        if (QWidget *row = m_rows->itemAt(i)->widget())
            row->setEnabled(!m_busy);
    for (const QPointer<QPushButton> &action : std::as_const(m_actions))
        if (action)
            action->setEnabled(!m_busy);
}

void BlockPresetsDialog::_fillList()
{
    // A row may be the sender of the action that ends here: it goes once that has returned.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    for (const BlockPreset &preset : std::as_const(m_shown))
        m_rows->addWidget(new SavedSettingRow(preset, this));
}
