#include "ui/library/library_file_edits.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "services/errors.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_scope.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/plain_text.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/themed_icon.h"
#include "ui/widgets/vertical_scroll.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kNameLimit = 63;
const QString kRename = QStringLiteral("rename");
const QString kDelete = QStringLiteral("delete");
const QString kDeleteDialog = QStringLiteral("delete-file-dialog");
// Beyond this height the delete dialog's body scrolls.
constexpr int kDeleteBodyMaxHeight = 360;

// The button of the delete dialog's action `key`, once the dialog shows `content`.
QPushButton *deleteAction(QWidget *content, const QString &key)
{
    ModalLayer *layer = content ? ModalLayer::of(content) : nullptr;
    return layer ? layer->findChild<QPushButton *>(kDeleteDialog + QLatin1Char('-') + key) : nullptr;
}

QLabel *bodyText(const QString &text, TextColor colour = TextColor::normal)
{
    QLabel *label = wrappedLabel(text, TextStyles::bodyMedium, colour);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// "Working…" under a spinner, on a layer the user cannot close.
ModalLayer *openWorking(QWidget *context)
{
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("rename-working"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(20);
    row->addWidget(new Spinner(32));
    row->addWidget(bodyText(l10n::tr("Working…")), 1);
    return ModalHost::of(context).open(card, {.dismissible = false, .maxWidth = 320});
}

// The delete dialog's content: what the file is, what deleting it does and, on the real pedal,
// which presets use it.
class DeleteBody : public QWidget
{
public:
    DeleteBody(QuintavellorUsbService *pedal, LibraryKind kind, LibraryItem item)
        : m_pedal(pedal), m_kind(kind), m_item(std::move(item))
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new IconGlyph(QStringLiteral("warning"), roleColor(&ColorScheme::error), 24), 0,
                          Qt::AlignLeft);
        column->addSpacing(8);
        if (m_item.slot)
            column->addWidget(
                bodyText(l10n::tr("{0} · Slot {1}", l10n::tr(label(kind)), *m_item.slot + 1), TextColor::muted));
        column->addSpacing(8);
        column->addWidget(
            bodyText(kind == LibraryKind::presets
                         ? l10n::tr("This saved preset will be deleted from the pedal.")
                         : l10n::tr("Any preset that uses this file will lose access to its sound. The preset itself "
                                    "will be kept.")));
        if (!pedal || kind == LibraryKind::presets)
            return;
        m_active = bodyText(QString());
        m_active->setObjectName(QStringLiteral("delete-file-active"));
        column->addSpacing(12);
        column->addWidget(m_active);
        column->addSpacing(8);
        m_check = new QPushButton(l10n::tr("Check saved presets"));
        m_check->setObjectName(QStringLiteral("delete-file-check"));
        m_check->setProperty("variant", QStringLiteral("text"));
        connect(m_check, &QPushButton::clicked, this, [this] { _check(); });
        column->addWidget(m_check, 0, Qt::AlignLeft);
        m_found = bodyText(QString());
        m_found->setObjectName(QStringLiteral("delete-file-found"));
        column->addWidget(m_found);
        refresh();
    }

    bool checking() const { return m_checking; }
    void close() { m_closed = true; }

    // `area`, which scrolls the body, grows with the lines shown.
    void growIn(QScrollArea *area)
    {
        m_area = area;
        fitArea();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        fitArea();
    }

private:
    void fitArea()
    {
        if (!m_area)
            return;
        const int width = m_area->viewport()->width();
        const int height = width > 0 ? layout()->totalHeightForWidth(width) : sizeHint().height();
        m_area->setMinimumHeight(std::min(height, kDeleteBodyMaxHeight));
    }

    void refresh()
    {
        const std::optional<QString> active = m_pedal->loadedPresetUsing(m_kind, m_item.name);
        m_active->setVisible(active && !active->isEmpty());
        m_active->setText(l10n::tr("The active preset “{0}” uses this file.", active.value_or(QString())));
        m_check->setVisible(!m_checking && !m_usage);
        QStringList lines;
        if (m_checking) {
            lines.append(l10n::tr("Checking saved presets…"));
        } else if (m_usage) {
            if (!m_usage->names.isEmpty())
                lines << l10n::tr("Saved presets that use this file") << m_usage->names;
            if (m_usage->incomplete)
                lines.append(l10n::tr("Some presets could not be checked."));
            else if (m_usage->names.isEmpty())
                lines.append(l10n::tr("No matching file reference was found in the saved presets."));
        }
        m_found->setText(lines.join(QLatin1Char('\n')));
        m_found->setVisible(!lines.isEmpty());
        if (QPushButton *remove = deleteAction(this, kDelete))
            remove->setEnabled(!m_checking);
        fitArea();
    }

    QCoro::Task<> _check()
    {
        QPointer<DeleteBody> self(this);
        m_checking = true;
        refresh();
        const std::function<bool()> cancelled = [self] {
            if (!self || self->m_closed)
                return true;
            ModalLayer *layer = ModalLayer::of(self);
            return !layer || ModalHost::of(self).top() != layer;
        };
        PresetUsage usage{.incomplete = true, .names = {}};
        try {
            QCoro::Task<PresetUsage> searching = m_pedal->savedPresetsUsing(m_kind, m_item.name, cancelled);
            usage = co_await std::move(searching);
        } catch (...) {
            usage = PresetUsage{.incomplete = true, .names = {}};
        }
        if (!self || m_closed)
            co_return;
        m_usage = usage;
        m_checking = false;
        refresh();
    }

    QuintavellorUsbService *m_pedal;
    LibraryKind m_kind;
    LibraryItem m_item;
    bool m_checking = false;
    bool m_closed = false;
    std::optional<PresetUsage> m_usage;
    QLabel *m_active = nullptr;
    QPushButton *m_check = nullptr;
    QLabel *m_found = nullptr;
    QPointer<QScrollArea> m_area;
};

// The delete dialog: true when the user chose "Delete".
QCoro::Task<bool> askDelete(QWidget *context, QuintavellorUsbService *pedal, LibraryKind kind, LibraryItem item)
{
    auto *body = new DeleteBody(pedal, kind, item);
    QPointer<DeleteBody> content(body);
    QScrollArea *scroll = verticalScroll(body);
    body->setObjectName(QStringLiteral("delete-file-body"));
    scroll->setObjectName(QStringLiteral("delete-file-scroll"));
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#qt_scrollarea_viewport, QWidget#delete-file-body "
                                         "{ background: transparent; }"));
    body->growIn(scroll);
    DialogOptions dialog;
    dialog.title = l10n::tr("Delete “{0}”?", item.name);
    dialog.body = scroll;
    dialog.actions = {{QStringLiteral("cancel"), l10n::tr("Cancel")},
                      {kDelete, l10n::tr("Delete"), ButtonVariant::filled}};
    dialog.accept = [content](const QString &key) {
        if (key == kDelete && content && content->checking())
            return false;
        if (content)
            content->close();
        return true;
    };
    dialog.objectName = kDeleteDialog;
    QCoro::Task<QString> asking = showDialog(context, std::move(dialog));
    if (QPushButton *remove = deleteAction(content, kDelete))
        showAsDestructive(remove);
    if (QPushButton *cancel = deleteAction(content, QStringLiteral("cancel")))
        cancel->setFocus();
    const QString chosen = co_await std::move(asking);
    if (content)
        content->close();
    co_return chosen == kDelete;
}

} // namespace

QCoro::Task<> renameLibraryFile(QWidget *context, QuintavellorUsbService *service, LibraryKind kind, LibraryItem item)
{
    QPointer<QWidget> view(context);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *field = new LabeledField(l10n::tr("Name"));
    field->setObjectName(QStringLiteral("rename-file-name"));
    QLineEdit *edit = field->field();
    edit->setMaxLength(kNameLimit);
    edit->setText(item.name);
    const auto count = [field](const QString &text) {
        field->setHelper(QString::number(text.size()) + QLatin1Char('/') + QString::number(kNameLimit));
    };
    count(item.name);
    QObject::connect(edit, &QLineEdit::textChanged, field, count);
    column->addWidget(field);
    column->addWidget(bodyText(l10n::tr("References in saved presets will be updated. Keep the pedal connected until "
                                        "the operation finishes.")));
    QPointer<QLineEdit> name(edit);
    auto typed = std::make_shared<QString>();
    DialogOptions dialog;
    dialog.title = l10n::tr("Rename");
    dialog.body = body;
    dialog.actions = {{QStringLiteral("cancel"), l10n::tr("Cancel")},
                      {kRename, l10n::tr("Rename"), ButtonVariant::filled}};
    dialog.accept = [name, typed](const QString &key) {
        if (key != kRename)
            return true;
        *typed = name ? name->text().trimmed() : QString();
        return !typed->isEmpty();
    };
    dialog.enterKey = kRename;
    dialog.objectName = QStringLiteral("rename-file-dialog");
    QCoro::Task<QString> asking = showDialog(context, std::move(dialog));
    edit->setFocus();
    const QString chosen = co_await std::move(asking);
    if (chosen != kRename || !view)
        co_return;

    QPointer<ModalLayer> working = openWorking(view);
    QString message;
    try {
        QCoro::Task<> renaming = service->renameLibrarySlot(kind, item.slot.value_or(-1), item.name, *typed);
        co_await std::move(renaming);
    } catch (...) {
        message = errorText(std::current_exception());
    }
    if (!view)
        co_return;
    if (working)
        working->dismiss();
    if (!message.isEmpty())
        showMessage(view, message);
}

QCoro::Task<> deleteLibraryFile(QWidget *context, LibraryKind kind, LibraryItem item)
{
    QPointer<QWidget> view(context);
    AppState &state = AppScope::read(context);
    QPointer<AppState> app(&state);
    const DeviceSessionPtr session = state.session;
    if (!session || !state.canEdit())
        co_return;
    QuintavellorUsbService *pedal = session->pedal();
    if (pedal && !item.slot)
        co_return;
    const bool confirmed = co_await askDelete(context, pedal, kind, item);
    const auto stillHere = [&view, &app, &session] { return view && app && app->session == session; };
    if (!confirmed || !stillHere() || !app->canEdit())
        co_return;
    try {
        if (!pedal) {
            app->update([&session, kind, &item] {
                session->library[kind].removeIf([&item](const LibraryItem &entry) { return entry.name == item.name; });
            });
        } else {
            QCoro::Task<> deleting = pedal->deleteLibrarySlot(kind, *item.slot, item.name);
            co_await std::move(deleting);
        }
    } catch (...) {
        if (stillHere())
            showMessage(view, errorText(std::current_exception()));
        co_return;
    }
    if (stillHere())
        showMessage(view, l10n::tr("Deleted “{0}”.", item.name));
}
