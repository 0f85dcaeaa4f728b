#pragma once

#include "services/quintavellor_usb/quintavellor_service.h"
#include "services/zarvo_protocol.h"

#include <QPointer>
#include <QPushButton>
#include <qcorotask.h>

class QMenu;

// The real pedal's chain commands: a menu button listing the action nodes of the pedal's chain
// ("Clear chain" …) as the pedal offers them when the menu opens. A command the pedal marks for
// confirmation runs only after the user said so; the outcome becomes a transient message.
class ChainActionsButton : public QPushButton
{
    Q_OBJECT
public:
    explicit ChainActionsButton(QuintavellorUsbService *service, QWidget *parent = nullptr);

    static constexpr QSize buttonSize{36, 40};

    QuintavellorUsbService *service() const { return m_service; }
    // The button's own size: the icon buttons' style would make it a 32 px circle.
    QSize sizeHint() const override { return buttonSize; }
    QSize minimumSizeHint() const override { return buttonSize; }
    // The menu of the commands, filled each time it opens.
    QMenu *menu() const { return m_menu; }

    // Runs one command: asks first when its "action_type" is "smp_cfm", then reports "Done: …" or
    // the failure, unless the button has gone meanwhile.
    QCoro::Task<> _run(ZarvoNode action);

private:
    void _fill();

    QPointer<QuintavellorUsbService> m_service;
    QMenu *m_menu;
};
