#pragma once

#include "app_state.h"
#include "services/wifi_scanner.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/list_tile.h"

#include <QAbstractButton>
#include <QMap>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcorotask.h>

class IconGlyph;
class LabeledField;
class QLabel;
class QPushButton;
class QVBoxLayout;
class Spinner;
class SpinnerButton;

// The Wi-Fi setup: a bottom sheet with which the user tells one session's pedal which network to
// join. The pedal cannot search itself, so the sheet lists what this computer sees, offers the
// network stored on the pedal and a form for a name typed by hand, joins through the session's
// service with one message per result, and follows the pedal's Wi-Fi state while it is open.

// Opens the sheet for `session` (else the current session) over the window of `context`, with
// `scanner` (else this computer's) listing the networks; completes when the sheet has closed.
QCoro::Task<> showWifiSetup(QWidget *context, DeviceSessionPtr session = nullptr,
                            std::shared_ptr<WifiScanner> scanner = nullptr);

// The one-line text of a pedal's Wi-Fi state.
QString wifiStateText(const WifiStatus &status);

// The Wi-Fi state of a session's pedal in one line cut with an ellipsis, following every change:
// in the normal text colour while on a named network, else muted.
class WifiStatusText : public FitLabel
{
    Q_OBJECT
public:
    explicit WifiStatusText(const DeviceSessionPtr &session, QWidget *parent = nullptr);

private:
    void refresh();

    QPointer<DeviceService> m_service;
};

namespace wifi_detail {

using NetworkTile = ListTile;

// A note: a rounded box holding an icon, a text and an optional button at the end.
class Note : public QWidget
{
    Q_OBJECT
public:
    Note(const QString &icon, const QString &text, QWidget *parent = nullptr);

    // The icon in onSurfaceVariant unless a colour is given.
    void setContent(const QString &icon, const QString &text, ThemeColor iconColour = {});
    QString text() const;
    QString icon() const;
    // Puts `button` at the end of the note.
    void setAction(QPushButton *button);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IconGlyph *m_icon;
    QLabel *m_text;
};

} // namespace wifi_detail

// The sheet's content for one session.
class WifiSetup : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 560;
    static constexpr double maxHeightShare = 0.85;
    static constexpr QRgb accent = 0xFFFF9900;
    static constexpr QRgb successGreen = 0xFF5BC97A;

    WifiSetup(DeviceSessionPtr session, std::shared_ptr<WifiScanner> scanner, QWidget *parent = nullptr);
    ~WifiSetup() override;

    // The message shown for a join's result; `pedal` is the pedal's name.
    static QString joinMessage(WifiJoin result, const QString &pedal, const QString &ssid);

    QSize sizeHint() const override;

private:
    using NetworkTile = wifi_detail::NetworkTile;
    using Note = wifi_detail::Note;

    void buildForm();
    // Shows the state: every element updated in place, the form placed under its network.
    void render();
    void renderTiles();
    void renderForm();
    // The sheet is still open: not destroyed and its layer not closed.
    static bool isOpen(const QPointer<WifiSetup> &sheet);
    QString hereName() const;
    std::optional<QString> currentName() const;
    QString passwordText() const;

    QCoro::Task<> _loadSavedNetwork();
    QCoro::Task<> _refreshStatus();
    QCoro::Task<> _scan();
    void _pick(std::optional<WifiNetwork> network);
    void _join();
    QCoro::Task<> _connect(QString ssid, bool useSavedPassword);
    void _wifiChanged();
    void useWifiNow();
    void close();

    DeviceSessionPtr m_session;
    DeviceServicePtr m_service;
    std::shared_ptr<WifiScanner> m_scanner;

    // The state.
    QList<WifiNetwork> m_networks;
    bool m_scanning = false;
    std::optional<QString> m_scanProblem;
    std::optional<WifiNetwork> m_picked;
    bool m_otherNetwork = false;
    bool m_joining = false;
    bool m_showPassword = false;
    std::optional<QString> m_result;
    bool m_resultOk = false;
    std::optional<QString> m_target;
    std::optional<QString> m_savedNetwork;
    bool m_useSavedPassword = false;

    // The elements.
    QWidget *m_content;
    QLabel *m_title;
    Note *m_onWifiNote;
    Note *m_joiningNote;
    QWidget *m_joiningBar;
    Note *m_resultNote;
    QPushButton *m_useWifiNow;
    QWidget *m_savedRow;
    QLabel *m_savedName;
    QPushButton *m_savedJoin;
    Spinner *m_scanSpinner;
    QPushButton *m_searchAgain;
    Note *m_scanProblemNote;
    QVBoxLayout *m_list;
    QMap<QString, NetworkTile *> m_tiles;
    NetworkTile *m_otherTile;

    QWidget *m_form;
    LabeledField *m_name;
    QWidget *m_savedPasswordRow;
    LabeledField *m_password;
    QPushButton *m_reveal;
    SpinnerButton *m_join;
    QPushButton *m_cancel;
};
