#pragma once

#include "app_state.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>

class BrevadoLogo;
class FitLabel;
class IconGlyph;
class PresetLcd;
class QHBoxLayout;
class QLabel;
class QMenu;
class QSlider;
class SelectableIconButton;
class SignalBars;
class Spinner;
class TopMeters;

// The band at the top of the shell's frames. Without a session: the logo and the search status.
// With one: the command palette button, the meters, the master volume, the tuner, tap tempo and
// the pedal chip with its session menu, and under them the preset display. What shows depends on
// the window's width and the frame's compact flag; every value comes from the app state.

namespace top_bar_detail {

// The pedal chip: the link's transport and bars, the pedal's name, how many more pedals are
// connected; a tap opens the menu of sessions.
class DeviceChip : public QPushButton
{
    Q_OBJECT
public:
    static constexpr QRgb weakBorder = 0xFFFF9900;
    // A press on the chip this soon after the menu closed does not open it again.
    static constexpr int reopenGuardMs = 250;

    DeviceChip(bool compact, std::function<void()> onDevices, QWidget *parent = nullptr);

    void setCompact(bool compact);
    void setOnDevices(std::function<void()> onDevices) { m_onDevices = std::move(onDevices); }
    // Shows the current session of `state`.
    void refresh(AppState &state);
    bool weak() const { return m_weak; }
    QMenu *sessionMenu() const { return m_menu; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showQuality();
    void toggleMenu();
    void fillMenu();

    bool m_compact;
    std::function<void()> m_onDevices;
    DeviceSessionPtr m_session;
    QMetaObject::Connection m_follow;
    bool m_weak = false;
    IconGlyph *m_transport;
    SignalBars *m_bars;
    FitLabel *m_name;
    QLabel *m_more;
    QMenu *m_menu;
    Timer *m_reopenGuard = nullptr; // on the app's clock, from the menu's closing
};

// One item of the chip's menu.
class SessionItem : public QAbstractButton
{
    Q_OBJECT
public:
    SessionItem(const QString &icon, bool selected, const QString &text, const QString &trailing,
                QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_selected;
};

// The master volume slider with its value: in the bar, or in its bottom sheet.
class VolumeSlider : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb activeTrack = 0xFFFF9900;

    explicit VolumeSlider(bool inSheet, QWidget *parent = nullptr);

    QSlider *slider() const { return m_slider; }
    QString valueText() const;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void setVolume(qint64 volume);

    AppState *m_state = nullptr;
    QSlider *m_slider;
    QLabel *m_value;
};

// The master volume: an icon button opening the slider in a sheet, or the icon and the slider.
class VolumeControl : public QWidget
{
    Q_OBJECT
public:
    explicit VolumeControl(QWidget *parent = nullptr);

    void setCompact(bool compact);
    void refresh(AppState &state);
    QPushButton *button() const { return m_button; }

private:
    void openSheet();

    bool m_compact = false;
    QPushButton *m_button;
    IconGlyph *m_icon;
    VolumeSlider *m_slider;
};

// Tap tempo: "TAP" (and "GLOBAL" on the real pedal), then the tempo or the taps still needed.
class TapButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TapButton(QWidget *parent = nullptr);

    void refresh(AppState &state);
    QString valueText() const;
    // As wide as the widest value it shows (each count of taps still needed, a three-digit tempo),
    // so that it keeps its width, and the buttons beside it their places, while the user counts.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int widestValue() const;

    QLabel *m_global;
    QLabel *m_value;
};

} // namespace top_bar_detail

class TopBar : public QWidget
{
    Q_OBJECT
public:
    // What the bar shows at a window width.
    struct Shape
    {
        int firstRowHeight = 56;
        bool palette = false;
        bool meters = false;
        bool volume = false;
        bool volumeCompact = false;
        bool tap = false;
    };
    static Shape shapeFor(double windowWidth, bool compact);

    static constexpr int barHeightWithoutSession = 64;

    // What the bar's controls ask of the frame; `onCommands` may be left empty.
    struct Actions
    {
        std::function<void()> onSave;
        std::function<void()> onTuner;
        std::function<void()> onDevices;
        std::function<void()> onCommands;
    };

    TopBar(bool compact, Actions actions, QWidget *parent = nullptr);

    void setCompact(bool compact);
    void setActions(Actions actions);
    bool compact() const { return m_compact; }
    Shape shape() const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void refreshStatus();
    void placeLogo(QHBoxLayout *row, BrevadoLogo *&logo);

    bool m_compact;
    Actions m_actions;
    AppState *m_state = nullptr;

    QWidget *m_searching;
    QHBoxLayout *m_searchRow;
    BrevadoLogo *m_searchLogo = nullptr;
    Spinner *m_spinner;
    FitLabel *m_status;

    QWidget *m_session;
    QWidget *m_controls;
    QHBoxLayout *m_controlRow;
    BrevadoLogo *m_controlLogo = nullptr;
    QPushButton *m_palette;
    TopMeters *m_meters;
    top_bar_detail::VolumeControl *m_volume;
    SelectableIconButton *m_tuner;
    top_bar_detail::TapButton *m_tap;
    top_bar_detail::DeviceChip *m_chip;
    PresetLcd *m_display;
};
