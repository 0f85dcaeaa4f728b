#include "ui/widgets/dialogs.h"

#include "l10n/l10n.h"
#include "services/async.h"
#include "ui/app_frame.h"
#include "ui/theme_text.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/plain_text.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char *variantName(ButtonVariant variant)
{
    switch (variant) {
    case ButtonVariant::outlined:
        return "outlined";
    case ButtonVariant::text:
        return "text";
    case ButtonVariant::filled:
        break;
    }
    return nullptr;
}

} // namespace

DialogCard::DialogCard(DialogSpec spec, QWidget *parent) : QWidget(parent)
{
    setObjectName(spec.objectName);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    if (!spec.title.isEmpty()) {
        auto *title = plainLabel(spec.title);
        title->setObjectName(objectName() + QStringLiteral("-title"));
        title->setWordWrap(true);
        applyTextStyle(title, TextStyles::headlineSmall);
        column->addWidget(title);
    }
    if (!spec.text.isEmpty()) {
        auto *text = plainLabel(spec.text);
        text->setWordWrap(true);
        setTextColor(text, TextColor::muted);
        applyTextStyle(text, TextStyles::bodyMedium);
        column->addWidget(text);
    }
    if (spec.body)
        column->addWidget(spec.body, 1);
    if (!spec.actions.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch();
        for (const DialogAction &action : std::as_const(spec.actions)) {
            auto *button = new QPushButton(action.label);
            button->setObjectName(objectName() + QLatin1Char('-') + action.key);
            if (const char *variant = variantName(action.variant))
                button->setProperty("variant", QString::fromLatin1(variant));
            connect(button, &QPushButton::clicked, this, [this, key = action.key] {
                Q_EMIT chosen(key);
                if (ModalLayer *layer = ModalLayer::of(this))
                    layer->done(key);
            });
            row->addWidget(button);
        }
        column->addSpacing(8);
        column->addLayout(row);
    }
    if (spec.width > 0) {
        setFixedWidth(spec.width + 48);
        m_fixedWidth = true;
    }
}

QSize DialogCard::minimumSizeHint() const
{
    const QSize content = QWidget::minimumSizeHint();
    return {qMax(content.width(), minWidth), content.height()};
}

QSize DialogCard::sizeHint() const
{
    if (m_fixedWidth)
        return QWidget::sizeHint();
    const int width = qMax(QWidget::sizeHint().width(), preferredWidth);
    return {width, layout()->totalHeightForWidth(width)};
}

QCoro::Task<QString> showDialog(QWidget *context, DialogSpec spec)
{
    const ModalOptions options{.dismissible = spec.dismissible, .objectName = spec.objectName};
    QPointer<ModalLayer> layer = ModalHost::of(context).open(new DialogCard(std::move(spec)), options);
    const QVariant result = co_await layer->result();
    co_return result.toString();
}

QCoro::Task<bool> confirmDialog(QWidget *context, QString title, QString text, QString confirmLabel)
{
    DialogSpec spec;
    spec.title = std::move(title);
    spec.text = std::move(text);
    spec.actions = {{QStringLiteral("cancel"), l10n::tr("Cancel")},
                    {QStringLiteral("confirm"), std::move(confirmLabel), ButtonVariant::filled}};
    spec.objectName = QStringLiteral("confirm-dialog");
    const QString chosen = co_await showDialog(context, std::move(spec));
    co_return chosen == QStringLiteral("confirm");
}

QCoro::Task<int> awaitDialog(QDialog *dialog)
{
    Completion<int> finished;
    QObject::connect(dialog, &QDialog::finished, dialog, [finished](int code) mutable { finished.complete(code); });
    QObject::connect(dialog, &QObject::destroyed, [finished]() mutable { finished.complete(int(QDialog::Rejected)); });
    dialog->open();
    co_return co_await finished;
}
