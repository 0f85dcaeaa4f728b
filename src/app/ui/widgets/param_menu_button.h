#pragma once

#include "services/json.h"
#include "services/zarvo_protocol.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcorotask.h>

class QPushButton;
#include "services/quintavellor_usb/quintavellor_service.h"

// The parameter menu of a real pedal's parameter: its default value and its controller links.
//     auto *more = new ParamMenuButton(service, node.path(), node, applyDefault, true, false);

// A value chosen in the parameter menu, as the pedal takes it.
using ParamMenuCallback = std::function<void(const Json &value)>;

// Whether a node offers the menu: it has a default to go back to or may be linked to controllers.
bool hasParamMenu(const ZarvoNode &node);

// Opens the parameter menu of `node` over the screen of `context`; completes when it closes.
QCoro::Task<> showParamMenu(QWidget *context, QuintavellorUsbService *service, ZarvoNode node, ParamMenuCallback onSet);
// The same as a task of its own, started and left: nothing happens once the context or the
// service has gone, and the menu's failures end with it.
QCoro::Task<> openParamMenu(QPointer<QWidget> context, QPointer<QuintavellorUsbService> service, ZarvoNode node,
                            ParamMenuCallback onSet);

// The three-dot button that opens a node's parameter menu, with a thin separator before it when
// asked. Shows nothing for a node without a menu (or a path the service's tree does not hold).
// Without `onSet` a chosen value is written to the pedal through the app state.
class ParamMenuButton : public QWidget
{
    Q_OBJECT
public:
    ParamMenuButton(QuintavellorUsbService *service, QString path, std::optional<ZarvoNode> node = std::nullopt,
                    ParamMenuCallback onSet = {}, bool divider = false, bool compact = false,
                    QWidget *parent = nullptr);

    // Takes the node as it is now (from a newer tree).
    void setNode(std::optional<ZarvoNode> node);
    // The node whose menu the button opens; nothing while the button shows nothing.
    const std::optional<ZarvoNode> &node() const { return m_node; }
    QPushButton *button() const { return m_button; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _open();

    QPointer<QuintavellorUsbService> m_service;
    QString m_path;
    std::optional<ZarvoNode> m_node;
    ParamMenuCallback m_onSet;
    bool m_divider;
    QPushButton *m_button;
};
