#pragma once

#include "app_state.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class FitLabel;
class IconGlyph;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QVariantAnimation;
class SignalBars;
class Tag;

// One pedal on the devices page: its picture, name and state, a description with the firmware,
// its buttons, one chip per way to reach it, and where they apply a Wi-Fi row with a weak-link
// hint (demo pedals) and a firmware-update row. The card keeps nothing: the page gives it the
// pedal's DeviceInfo and its session, and it reads the app state each time it is given them.

// The card's description: the model (or what the finder's placeholder models stand for), then
// " · Firmware " and the firmware unless that is one of the finder's placeholders.
QString describeDevice(const DeviceInfo &info, const QString &firmware);

// Connects `info` (over `via`, else its best transport) and tells the user when no session came
// of it, unless the pedal turned out to be in update mode or `context` has gone.
QCoro::Task<> connectPedal(QPointer<QWidget> context, QPointer<AppState> state, DeviceInfo info,
                           std::optional<Transport> via = std::nullopt);

namespace device_detail {

// The pedal's picture, or a small drawn pedal for models without one; full strength while
// connected, faded otherwise.
class PedalGlyph : public QWidget
{
    Q_OBJECT
public:
    static constexpr double fadedOpacity = 0.6;
    static constexpr int fadeMs = 200;

    PedalGlyph(const QString &model, bool connected, QWidget *parent = nullptr);

    void setConnected(bool connected);
    double opacity() const;
    bool hasPicture() const { return m_picture != nullptr; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_model;
    bool m_connected;
    QWidget *m_picture;
    QGraphicsOpacityEffect *m_fade;
    QVariantAnimation *m_animation;
};

// One way to reach the pedal: its icon and label, the link's bars and, on a radio, its strength.
class TransportChip : public QAbstractButton
{
    Q_OBJECT
public:
    TransportChip(Transport transport, QWidget *parent = nullptr);

    // The chip for `info` and its session (none when not connected); `connecting` disables it.
    void setDevice(const DeviceInfo &info, const DeviceSessionPtr &session, bool connecting);
    Transport transport() const { return m_transport; }
    bool inUse() const { return m_inUse; }
    bool weak() const;
    const LinkQuality &quality() const { return m_quality; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showQuality();

    Transport m_transport;
    DeviceInfo m_info;
    DeviceSessionPtr m_session;
    bool m_inUse = false;
    LinkQuality m_quality;
    QMetaObject::Connection m_follow;
    IconGlyph *m_icon;
    QLabel *m_label;
    SignalBars *m_bars;
    QLabel *m_strength;
    QGraphicsOpacityEffect *m_fade;
};

// The weak-link hint of a demo pedal's session, following its link.
class LiveHint : public QWidget
{
    Q_OBJECT
public:
    explicit LiveHint(QWidget *parent = nullptr);

    void setSession(const DeviceSessionPtr &session);
    QString text() const;

private:
    void refresh();

    DeviceSessionPtr m_session;
    QMetaObject::Connection m_follow;
    QLabel *m_text;
};

// The row that offers or shows a firmware update.
class UpdateRow : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb accent = 0xFFFF9900;

    explicit UpdateRow(QWidget *parent = nullptr);

    void setDevice(const DeviceInfo &info, const DeviceSessionPtr &session, bool isCurrent);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateNow();

    DeviceSessionPtr m_session;
    bool m_isCurrent = false;
    QLabel *m_text;
    QProgressBar *m_progress;
    QPushButton *m_updateNow;
};

} // namespace device_detail

class DeviceCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb accent = 0xFFFF9900;
    static constexpr int narrowWidth = 560;

    // Must be placed under the app scope before setDevice.
    explicit DeviceCard(QWidget *parent = nullptr);

    // Shows `info` and its session in place.
    void setDevice(const DeviceInfo &info, const DeviceSessionPtr &session);
    const DeviceInfo &info() const { return m_info; }
    const DeviceSessionPtr &session() const { return m_session; }
    bool isCurrent() const { return m_isCurrent; }
    bool isNarrow() const { return m_narrow; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    AppState &state() const;
    void render();
    void renderActions(bool connecting);
    void placeActions();
    void connectNow();

    DeviceInfo m_info;
    DeviceSessionPtr m_session;
    bool m_isCurrent = false;
    bool m_narrow = false;

    QHBoxLayout *m_top;
    device_detail::PedalGlyph *m_glyph = nullptr;
    QLabel *m_title;
    Tag *m_tag = nullptr;
    QHBoxLayout *m_titleRow;
    FitLabel *m_description;
    QWidget *m_actions;
    QPushButton *m_connect;
    QPushButton *m_edit;
    QPushButton *m_disconnect;
    QHBoxLayout *m_chipsRow;
    QWidget *m_chips;
    QList<device_detail::TransportChip *> m_chipList;
    QWidget *m_wifiRow;
    QWidget *m_wifiStatus = nullptr;
    QHBoxLayout *m_wifiLine;
    device_detail::LiveHint *m_liveHint;
    device_detail::UpdateRow *m_updateRow;
};
