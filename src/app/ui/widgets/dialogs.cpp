#include "ui/widgets/dialogs.h"

#include "l10n/l10n.h"
#include "services/async.h"
#include "ui/app_frame.h"
#include "ui/theme_text.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/plain_text.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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

// Enter in a text field of `body` presses `button` when it is enabled.
void chooseOnEnter(QWidget *body, QPushButton *button)
{
    QList<QLineEdit *> fields = body->findChildren<QLineEdit *>();
    if (auto *field = qobject_cast<QLineEdit *>(body))
        fields.prepend(field);
    for (QLineEdit *field : std::as_const(fields))
        QObject::connect(field, &QLineEdit::returnPressed, button, [button] {
            if (button->isEnabled())
                button->click();
        });
}

} // namespace

DialogCard::DialogCard(DialogOptions dialog, QWidget *parent) : QWidget(parent)
{
    setObjectName(dialog.objectName);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    if (!dialog.title.isEmpty()) {
        auto *title = plainLabel(dialog.title);
        title->setObjectName(objectName() + QStringLiteral("-title"));
        title->setWordWrap(true);
        applyTextStyle(title, TextStyles::headlineSmall);
        column->addWidget(title);
    }
    if (!dialog.text.isEmpty()) {
        auto *text = plainLabel(dialog.text);
        text->setObjectName(objectName() + QStringLiteral("-text"));
        text->setWordWrap(true);
        setTextColor(text, TextColor::muted);
        applyTextStyle(text, TextStyles::bodyMedium);
        column->addWidget(text);
    }
    if (dialog.body)
        column->addWidget(dialog.body, 1);
    if (!dialog.actions.isEmpty()) {
        // The actions end at the right and wrap onto another row where the card is narrow.
        auto *row = new FlowLayout(nullptr, 8);
        row->setRowAlignment(Qt::AlignRight | Qt::AlignVCenter);
        for (const DialogAction &action : std::as_const(dialog.actions)) {
            auto *button = new QPushButton(action.label);
            button->setObjectName(objectName() + QLatin1Char('-') + action.key);
            if (const char *variant = variantName(action.variant))
                button->setProperty("variant", QString::fromLatin1(variant));
            button->setEnabled(action.enabled);
            connect(button, &QPushButton::clicked, this, [this, key = action.key, accept = dialog.accept] {
                if (accept && !accept(key))
                    return;
                Q_EMIT chosen(key);
                if (ModalLayer *layer = ModalLayer::of(this))
                    layer->done(key);
            });
            row->addWidget(button);
            if (action.key == dialog.enterKey && dialog.body)
                chooseOnEnter(dialog.body, button);
        }
        column->addSpacing(8);
        column->addLayout(row);
    }
    if (dialog.width > 0) {
        setFixedWidth(dialog.width + 48);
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

QCoro::Task<QString> showDialog(QWidget *context, DialogOptions dialog)
{
    const ModalOptions options{.dismissible = dialog.dismissible, .objectName = dialog.objectName};
    QPointer<ModalLayer> layer = ModalHost::of(context).open(new DialogCard(std::move(dialog)), options);
    const QVariant result = co_await layer->result();
    co_return result.toString();
}

QCoro::Task<bool> confirmDialog(QWidget *context, QString title, QString text, QString confirmLabel)
{
    DialogOptions dialog;
    dialog.title = std::move(title);
    dialog.text = std::move(text);
    dialog.actions = {{QStringLiteral("cancel"), l10n::tr("Cancel")},
                      {QStringLiteral("confirm"), std::move(confirmLabel), ButtonVariant::filled}};
    dialog.objectName = QStringLiteral("confirm-dialog");
    const QString chosen = co_await showDialog(context, std::move(dialog));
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
