#pragma once

#include "services/json.h"
#include "services/quintavellor_usb/quintavellor_midi.h"
#include "services/zarvo_protocol.h"
#include "ui/widgets/param_menu_button.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>
#include <qcorotask.h>

class QVBoxLayout;
class QuintavellorUsbService;

// The default value as the menu shows it: the switch label of a switch, the displayed number with
// the node's decimals and unit, or the text of any other value. Empty without a default.
QString defaultValueText(const ZarvoNode &node);

// The content of a real pedal parameter's menu, opened by showParamMenu: the row that sets the parameter back to its
// default (when it has one) and, for a linkable parameter, the pedal's controllers with their
// links to it. A linked controller opens the range its link sweeps; a controller with a free
// link slot links the parameter through the CC assignment. Results that arrive after the menu
// has gone change nothing.
//
// The controllers section shows, first that applies: the error, the range panel of the
// selected controller, a progress circle before the first load, the "no controllers" text, or
// one row per controller.
class ParamMenu : public QWidget
{
    Q_OBJECT
public:
    static constexpr int contentWidth = 360;

    // Links `target` into `slot` of `controller`, asking about a CC number that others hold; true
    // once applied, false when nothing was written.
    using CcAssigner = std::function<QCoro::Task<bool>(QWidget *context, QuintavellorUsbService *service,
                                                       QString controller, QString slot, QString target)>;

    ParamMenu(QuintavellorUsbService *service, ZarvoNode node, ParamMenuCallback applyDefault,
              QWidget *parent = nullptr);

    // The menu links through `assign` instead of the MIDI CC assignment (tests).
    void setCcAssigner(CcAssigner assign) { m_assign = std::move(assign); }

    // The parameter value a link's `percent` stands for: within min..max with the node's decimals
    // and unit, else the nearest of its options.
    static QString paramAt(const ZarvoNode &node, double percent);
    // "Global Controller {0}" or "Controller {0}".
    static QString controllerName(const ControllerLinks &entry);
    // The failure's text without "Invalid argument(s): ", then without "Bad state: ".
    static QString errorForm(std::exception_ptr error);

    static bool linkable(const ZarvoNode &node);

    const std::optional<QList<ControllerLinks>> &entries() const { return m_entries; }
    const std::optional<QString> &errorText() const { return m_error; }
    const std::optional<QString> &busy() const { return m_busy; }
    const std::optional<ControllerLinks> &selected() const { return m_selected; }
    const std::optional<LinkRange> &range() const { return m_range; }

    QCoro::Task<> _load();
    QCoro::Task<> _tap(ControllerLinks entry);
    QCoro::Task<> _show(ControllerLinks entry);
    // Writes one end of the selected link's range: `key` "min" or "max", 0..100.
    QCoro::Task<> _setRange(QString key, double value);
    QCoro::Task<> _unlink();

private:
    void _render();
    QWidget *_entryRow(const ControllerLinks &entry);
    QWidget *_rangePanel(const ControllerLinks &entry);
    QWidget *_rangeSlider(const QString &key, const QString &title, double value);

    QPointer<QuintavellorUsbService> m_service;
    ZarvoNode m_node;
    ParamMenuCallback m_applyDefault;
    CcAssigner m_assign;
    std::optional<QList<ControllerLinks>> m_entries;
    std::optional<QString> m_error;
    std::optional<QString> m_busy; // the root of the controller being linked or unlinked
    std::optional<ControllerLinks> m_selected;
    std::optional<LinkRange> m_range;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
};
