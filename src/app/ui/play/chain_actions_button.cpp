/*
 * Rebuilds the menu of chain commands on each click and runs the picked one as a detached
 * coroutine. _fill() turns the service's current action nodes into menu entries, and _run() takes
 * the chosen node through an optional question, the call to the pedal and a closing message.
 * Button and service are watched through QPointer, because either may go while _run() is
 * suspended.
 */
#include "ui/play/chain_actions_button.h"

#include "l10n/l10n.h"
#include "services/async.h"
#include "services/errors.h"
#include "services/json.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/themed_icon.h"

#include <QMenu>

ChainActionsButton::ChainActionsButton(QuintavellorUsbService *service, QWidget *parent)
    : QPushButton(parent), m_service(service), m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("chain-actions"));
    setProperty("variant", QStringLiteral("icon"));
    setToolTip(l10n::tr("Pedal commands for the chain"));
    setFixedSize(buttonSize);
    setThemedIcon(this, QStringLiteral("more_vert"), roleColor(&ColorScheme::onSurfaceVariant), 20);
    m_menu->setObjectName(QStringLiteral("chain-actions-menu"));
    // Rows 48 px high.
    m_menu->setStyleSheet(QStringLiteral("QMenu::item { padding: 0 16px; height: 48px; }"));
    connect(this, &QPushButton::clicked, this, [this] {
        _fill();
        m_menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

void ChainActionsButton::_fill()
{
    m_menu->clear();
    if (!m_service)
        return;
    for (const ZarvoNode &action : m_service->chainActions()) {
        // Qt reads a single & in a menu text as a shortcut mark, so “Cut & Mute” is passed as “Cut
        // && Mute” to show one &.
        QAction *entry = m_menu->addAction(QString(action.name()).replace(u'&', QStringLiteral("&&")));
        entry->setObjectName(QStringLiteral("chain-action-") + action.path());
        connect(entry, &QAction::triggered, this, [this, action] { runDetached(_run(action)); });
    }
}

QCoro::Task<> ChainActionsButton::_run(ZarvoNode action)
{
    if (!m_service)
        co_return;
    QPointer<ChainActionsButton> self(this);
    const QString name = action.name();
    if (json::stringMember(action.meta(), "action_type") == QStringLiteral("smp_cfm")) {
        const bool run = co_await confirmDialog(
            this, name,
            l10n::tr("Run “{0}” on the pedal? The loaded preset changes (it is saved only if you save it).", name),
            l10n::tr("Run"));
        // self is tested first: m_service is a member and may be read only while the button lives.
        // The service is tested again because it can vanish while the question is open.
        if (!self || !run || !m_service)
            co_return;
    }
    QString outcome;
    try {
        co_await m_service->runChainAction(action.path());
        outcome = l10n::tr("Done: {0}", name);
    } catch (...) {
        outcome = withoutFirst(errorTextWithKind(std::current_exception()), QStringLiteral("Bad state: "));
    }
    if (self)
        showMessage(this, outcome);
}
