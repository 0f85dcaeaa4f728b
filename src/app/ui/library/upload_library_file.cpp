#include "ui/library/upload_library_file.h"

#include "l10n/l10n.h"
#include "services/errors.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_scope.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/plain_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kDialog = QStringLiteral("put-on-pedal-dialog");
const QString kPut = QStringLiteral("put");

// What the "Put on pedal" dialog has chosen so far.
struct UploadChoice
{
    QList<LibraryKind> candidates;
    QString baseName;
    QString extension;
    LibraryKind kind = LibraryKind::amps;
    QString name;
    bool typed = false;
};

QString kindKey(LibraryKind kind)
{
    return QStringLiteral("put-on-pedal-kind-") + label(kind).toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

// The dialog's content: the pedal's name, the name field and the kind (a label, or one chip per
// candidate).
QWidget *choiceBody(const QString &pedalName, const std::shared_ptr<UploadChoice> &choice,
                    const std::function<QString(LibraryKind)> &suggest)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLabel *pedal = plainLabel(pedalName);
    applyTextStyle(pedal, TextStyles::bodyMedium);
    setTextColor(pedal, TextColor::muted);
    column->addWidget(pedal);
    column->addSpacing(8);
    auto *field = new LabeledField(l10n::tr("Name"));
    field->setObjectName(QStringLiteral("put-on-pedal-name"));
    field->field()->setText(choice->name);
    column->addWidget(field);
    column->addSpacing(12);

    QLineEdit *edit = field->field();
    const auto enablePut = [body, choice] {
        if (ModalLayer *layer = ModalLayer::of(body))
            if (auto *put = layer->findChild<QPushButton *>(kDialog + QLatin1Char('-') + kPut))
                put->setEnabled(!choice->name.trimmed().isEmpty());
    };
    QObject::connect(edit, &QLineEdit::textEdited, body, [choice, enablePut](const QString &text) {
        choice->name = text;
        choice->typed = true;
        enablePut();
    });

    if (choice->candidates.size() == 1) {
        QLabel *only = new QLabel(l10n::tr(label(choice->kind)));
        only->setObjectName(kindKey(choice->kind));
        applyTextStyle(only, TextStyles::bodyMedium);
        column->addWidget(only);
        return body;
    }
    auto *chips = new QWidget;
    auto *flow = new FlowLayout(chips, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const LibraryKind kind : choice->candidates) {
        QPushButton *chip = variantButton(kindKey(kind), l10n::tr(label(kind)), QStringLiteral("chip"));
        chip->setCheckable(true);
        chip->setAutoExclusive(true);
        chip->setChecked(kind == choice->kind);
        QObject::connect(chip, &QPushButton::clicked, body, [choice, kind, suggest, edit, enablePut] {
            choice->kind = kind;
            if (!choice->typed) {
                choice->name = suggest(kind);
                edit->setText(choice->name);
            }
            enablePut();
        });
        flow->addWidget(chip);
    }
    column->addWidget(chips);
    return body;
}

bool isCurrent(const QPointer<QWidget> &context, const DeviceSessionPtr &session)
{
    return context && AppScope::read(context).session == session;
}

} // namespace

QList<LibraryKind> uploadCandidates(const DeviceSession &session, const QString &extension)
{
    QList<LibraryKind> kinds;
    QuintavellorUsbService *real = session.pedal();
    for (auto it = session.library.cbegin(); it != session.library.cend(); ++it) {
        const LibraryKind kind = it.key();
        const bool accepts =
            real ? real->acceptsLibraryFile(kind, extension)
                 : AppState::guessKind(QStringLiteral("file.") + extension) == kind
                       || (extension == QStringLiteral("nam") && kind == LibraryKind::drives)
                       || (extension == QStringLiteral("pnam") && kind == LibraryKind::parametricDrives);
        if (accepts)
            kinds.append(kind);
    }
    return kinds;
}

QString suggestedName(const DeviceSession &session, LibraryKind kind, const QString &baseName, const QString &extension)
{
    QuintavellorUsbService *real = session.pedal();
    if (extension != QStringLiteral("pnam") || !real || !real->acceptsLibraryFile(kind, extension))
        return baseName;
    QSet<QString> taken;
    for (const LibraryItem &item : session.library.value(kind))
        taken.insert(item.name);
    if (!taken.contains(baseName))
        return baseName;
    const QList<uint> points = baseName.toUcs4();
    for (int n = 2;; ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        qsizetype keep = points.size();
        QString head = baseName;
        while (keep > 0 && head.toUtf8().size() + suffix.toUtf8().size() > 63)
            head = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), --keep);
        if (!taken.contains(head + suffix))
            return head + suffix;
    }
}

QCoro::Task<std::optional<LibraryKind>> uploadLibraryFile(QWidget *context, DeviceSessionPtr session, QString fileName,
                                                          Source source, FileBytesRead read, LibraryKind preferred)
{
    QPointer<QWidget> view(context);
    AppState &state = AppScope::read(context);
    QPointer<AppState> app(&state);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    auto choice = std::make_shared<UploadChoice>();
    choice->extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    choice->candidates = dot < 0 ? QList<LibraryKind>() : uploadCandidates(*session, choice->extension);
    if (choice->candidates.isEmpty() || dot <= 0) {
        showMessage(context, l10n::tr("Incompatible file for this pedal list."));
        co_return std::nullopt;
    }
    choice->baseName = fileName.left(dot).trimmed();
    choice->kind = choice->candidates.contains(preferred) ? preferred : choice->candidates.first();
    const std::function<QString(LibraryKind)> suggest = [session, choice](LibraryKind kind) {
        return suggestedName(*session, kind, choice->baseName, choice->extension);
    };
    choice->name = suggest(choice->kind);

    DialogOptions dialog;
    dialog.title = l10n::tr("Put on pedal");
    dialog.body = choiceBody(session->service->info().name, choice, suggest);
    dialog.actions = {{QStringLiteral("cancel"), l10n::tr("Cancel")},
                      {kPut, l10n::tr("Put on pedal"), ButtonVariant::filled}};
    dialog.accept = [choice](const QString &key) { return key != kPut || !choice->name.trimmed().isEmpty(); };
    dialog.enterKey = kPut;
    dialog.objectName = kDialog;
    QCoro::Task<QString> asking = showDialog(context, std::move(dialog));
    const QString chosen = co_await std::move(asking);
    if (chosen != kPut || !isCurrent(view, session))
        co_return std::nullopt;

    QByteArray bytes = co_await read();
    if (!app || app->session != session)
        throw StateError(l10n::tr("Pedal not connected"));
    const QString name = choice->name.trimmed();
    const LibraryKind kind = choice->kind;
    co_await app->uploadFile(session, name + QLatin1Char('.') + choice->extension, std::move(bytes), source, kind);
    if (!isCurrent(view, session))
        co_return std::nullopt;
    if (kind == LibraryKind::parametricAmps || kind == LibraryKind::parametricDrives)
        showMessage(
            view,
            l10n::tr("Saved in {0}. In the {1} block, choose Parametric NAM and select “{2}”.", l10n::tr(label(kind)),
                     kind == LibraryKind::parametricAmps ? QStringLiteral("Amp") : QStringLiteral("Drive"), name));
    else
        showMessage(view, l10n::tr("Saved on the pedal in {0}: {1}", l10n::tr(label(kind)), name));
    co_return kind;
}
