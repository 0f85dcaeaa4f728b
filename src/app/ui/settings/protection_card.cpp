/*
 * Lets the user set, change or remove the pedal's password and unlock the pedal with it, using one
 * set of widgets whose labels and visibility follow the service's state. The buttons and the
 * Return key start coroutines: _set checks the fields and hands over to _run, removal goes to _run
 * directly, and _unlock stands apart. While one waits for the service, m_busy disables the
 * controls. Afterwards refresh() reads the service again, and a successful password change also
 * calls the page's reload.
 */
#include "ui/settings/protection_card.h"

#include "l10n/l10n.h"
#include "services/errors.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/screen_tasks.h"
#include "ui/settings/settings_cards.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/list_tile.h"
#include "ui/widgets/message_host.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A field whose characters are hidden and whose text never goes to the clipboard or an input
// method's suggestions.
LabeledField *secretField(const QString &key, const QString &label)
{
    // The key names the outer field, and the inner line edit gets a suffix: "protection-password"
    // holds "protection-password-input".
    auto *field = new LabeledField(label);
    field->setObjectName(key);
    field->field()->setObjectName(key + QStringLiteral("-input"));
    // This mode is also what blocks copying, as QLineEdit refuses copy and cut unless the echo
    // mode is normal. The hints are requests to the input method.
    field->field()->setEchoMode(QLineEdit::Password);
    field->field()->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                        | Qt::ImhNoAutoUppercase);
    field->setContentsMargins(16, 0, 16, 0);
    return field;
}

} // namespace

ProtectionCard::ProtectionCard(std::shared_ptr<QuintavellorUsbService> service, std::function<void()> reload,
                               QWidget *parent)
    : QWidget(parent),
      m_service(std::move(service)),
      m_reload(std::move(reload)),
      m_state(new ListTile(QString(), QString(), QString())),
      m_password(secretField(QStringLiteral("protection-password"), QString())),
      m_repeat(secretField(QStringLiteral("protection-repeat"), l10n::tr("Repeat the password"))),
      m_unlock(variantButton(QStringLiteral("protection-unlock"), l10n::tr("Unlock"))),
      m_change(variantButton(QStringLiteral("protection-set"), QString())),
      m_remove(
          variantButton(QStringLiteral("protection-remove"), l10n::tr("Remove password"), QStringLiteral("outlined")))
{
    setObjectName(QStringLiteral("protection-card"));
    m_state->setObjectName(QStringLiteral("protection-state"));
    m_state->setAttribute(Qt::WA_TransparentForMouseEvents);
    letTileNarrow(m_state);
    auto *buttons = new QWidget;
    auto *flow = new FlowLayout(buttons, 8);
    flow->setContentsMargins(16, 0, 16, 0);
    flow->addWidget(m_unlock);
    flow->addWidget(m_change);
    flow->addWidget(m_remove);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(settingsCard(l10n::tr("Protection"), {m_state, m_password, m_repeat, buttons}));

    connect(m_unlock, &QPushButton::clicked, this, [this] { runShowingFailure(this, _unlock()); });
    connect(m_change, &QPushButton::clicked, this, [this] { runShowingFailure(this, _set()); });
    // Removal goes past _set, so the password check and the comparison of the two fields do not
    // apply to it.
    connect(m_remove, &QPushButton::clicked, this,
            [this] { runShowingFailure(this, _run(QString(), l10n::tr("Password removed"))); });
    // What Return does is decided at the moment it is pressed, matching the button that refresh()
    // shows for that state.
    connect(m_password->field(), &QLineEdit::returnPressed, this,
            [this] { runShowingFailure(this, locked() ? _unlock() : _set()); });
    // Supplies the texts left empty in the initialiser list, so it must follow the creation of all
    // widgets.
    refresh();
}

bool ProtectionCard::locked() const
{
    return m_service->passwordSet() && !m_service->unlocked;
}

// Three states result. Without a password, both fields and "Set password" show. With one set and
// unlocked, both fields, "Change password" and "Remove password" show. With one set and still
// locked, a single field and "Unlock" remain.
void ProtectionCard::refresh()
{
    const bool set = m_service->passwordSet();
    const bool isLocked = locked();
    m_state->setContent(set ? QStringLiteral("lock") : QStringLiteral("lock_open"),
                        set ? l10n::tr("Protected with a password") : l10n::tr("Not protected"),
                        !set                  ? l10n::tr("A password stops others changing your sounds")
                        : m_service->unlocked ? l10n::tr("Unlocked in this app until you disconnect")
                                              : l10n::tr("Enter the password to change sounds and settings"),
                        QString(), false);
    m_password->setLabel(isLocked ? l10n::tr("Password") : l10n::tr("New password"));
    m_repeat->setVisible(!isLocked);
    m_unlock->setVisible(isLocked);
    m_change->setVisible(!isLocked);
    m_change->setText(set ? l10n::tr("Change password") : l10n::tr("Set password"));
    m_remove->setVisible(set && m_service->unlocked);
    for (QWidget *control :
         {static_cast<QWidget *>(m_password), static_cast<QWidget *>(m_repeat), static_cast<QWidget *>(m_unlock),
          static_cast<QWidget *>(m_change), static_cast<QWidget *>(m_remove)})
        control->setEnabled(!m_busy);
}

void ProtectionCard::_setBusy(bool busy)
{
    m_busy = busy;
    // The error is cleared at the start only, so a message set just before _setBusy(false) stays
    // visible.
    if (busy)
        m_password->setError(std::nullopt);
    refresh();
}

// A problem ends the attempt before the service is called. The comparison runs only if the
// password itself is acceptable, so its own error takes precedence over a mismatch.
QCoro::Task<> ProtectionCard::_set()
{
    const QString password = m_password->field()->text();
    std::optional<QString> problem = QuintavellorUsbService::passwordError(password);
    if (!problem && password != m_repeat->field()->text())
        problem = l10n::tr("The two passwords differ");
    if (problem) {
        m_password->setError(problem);
        co_return;
    }
    co_await _run(password, l10n::tr("Password set"));
}

QCoro::Task<> ProtectionCard::_run(QString password, QString message)
{
    QPointer<ProtectionCard> self(this);
    _setBusy(true);
    try {
        QCoro::Task<> changing = m_service->setPassword(password);
        co_await std::move(changing);
        // The card may have been destroyed during the wait, so this comes before any member is
        // used.
        if (!self)
            co_return;
        // Reached only on success; after a failure the typed text stays so that it can be
        // corrected.
        m_password->field()->clear();
        m_repeat->field()->clear();
        showMessage(this, message);
        _setBusy(false);
        // Called last, when the card is idle again, because the reload renders the page and
        // refreshes this card too.
        m_reload();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_password->setError(errorText(error));
        _setBusy(false);
    }
}

QCoro::Task<> ProtectionCard::_unlock()
{
    QPointer<ProtectionCard> self(this);
    _setBusy(true);
    bool unlocked = false;
    try {
        QCoro::Task<bool> trying = m_service->unlock(m_password->field()->text());
        unlocked = co_await std::move(trying);
    } catch (const std::exception &) {
        unlocked = false;
    }
    // Placed after the try block so that it covers both a normal result and an exception.
    if (!self)
        co_return;
    m_busy = false;
    if (unlocked) {
        m_password->setError(std::nullopt);
        m_password->field()->clear();
    } else {
        m_password->setError(l10n::tr("Wrong password"));
    }
    // Runs after m_busy is cleared, which enables the controls again. After a successful unlock it
    // also replaces the unlock button with those for changing and removing.
    refresh();
}
