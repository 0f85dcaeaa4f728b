#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcorotask.h>

class AppState;
class FlowLayout;
class LabeledField;
class LedDot;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class Spinner;
class ValueSlider;
struct Preset;

// The Presets tab: the session's preset list beside the loaded preset's detail in wide windows,
// a compact "Now playing" card above the list in narrow ones (the detail then opens as a page of
// its own). Everything shown is read from the app state; every change goes to it or, on the real
// pedal, to the pedal service.
//     auto *page = new PresetsPage([this] { go(shell_pages::play); });

namespace presets_page {

// From this width on the list and the detail stand side by side.
inline constexpr int wideWidth = 900;
inline constexpr int detailWidth = 360;
// Narrow windows show the list's level column from this width on.
inline constexpr int levelColumnWidth = 480;
// The footswitch LED colours offered as swatches, in order.
inline constexpr unsigned ledColours[] = {0xFFE8641E, 0xFF378ADD, 0xFFE24B4A, 0xFF7F77DD,
                                          0xFF1D9E75, 0xFFEF9F27, 0xFFD4537E, 0xFFF1EFE8};

// The list's height in the narrow layout for the height available (unbounded: nothing).
int narrowListHeight(std::optional<int> available);
// The demo's naming rule: nothing when `name` may be stored as typed, else why not.
std::optional<QString> demoNameProblem(const QString &name);

} // namespace presets_page

// The loaded preset: name, place in the list, volume, tempo, footswitch LED colour, the demo's
// saturation, the chain's blocks that are on, and the file and export actions.
class PresetDetail : public QWidget
{
    Q_OBJECT
public:
    explicit PresetDetail(std::function<void()> onEditInPlay, QWidget *parent = nullptr);

    QString errorText() const;
    bool renaming() const { return m_renaming; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void _build();
    void _refreshSwatches(const Preset &preset);
    void _refreshChain();
    void _refreshRenameButton();
    void _checkPedalName(const QString &text);
    void _rename(const QString &text);
    void _setError(const QString &text);
    static QCoro::Task<> _renameOnPedal(QPointer<PresetDetail> self);
    static QCoro::Task<> _export(QPointer<PresetDetail> self);
    static QCoro::Task<> _pickColour(QPointer<PresetDetail> self);

    std::function<void()> m_onEditInPlay;
    bool m_built = false;
    bool m_real = false;
    bool m_renaming = false;
    QLabel *m_slot = nullptr;
    LedDot *m_dot = nullptr;
    LabeledField *m_name = nullptr;
    QPushButton *m_renameButton = nullptr;
    Spinner *m_renameSpinner = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_down = nullptr;
    QWidget *m_volumeBox = nullptr;
    ValueSlider *m_volume = nullptr;
    ValueSlider *m_tempo = nullptr;
    QWidget *m_ledSection = nullptr;
    FlowLayout *m_swatches = nullptr;
    unsigned m_swatchColour = 0;
    ValueSlider *m_saturation = nullptr;
    QLabel *m_chainCount = nullptr;
    QVBoxLayout *m_chainLines = nullptr;
    QStringList m_chainShown;
};

class PresetsPage : public QWidget
{
    Q_OBJECT
public:
    explicit PresetsPage(std::function<void()> onOpenPlay, QWidget *parent = nullptr);

    // The layout in use: 0 wide, 1 narrow with the level column, 2 narrow without it.
    int layoutKind() const { return m_kind; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void _layOut();
    void _openDetail();
    void _closeDetail();

    std::function<void()> m_onOpenPlay;
    int m_kind = -1;
    QStackedWidget *m_stack;
    QPointer<QWidget> m_layoutPage;
    QPointer<QWidget> m_pushed;
    QPointer<QWidget> m_detailHolder;
    QPointer<PresetDetail> m_detail;
    QPointer<QWidget> m_detailScroll;
    // Shows the state on the narrow layout's card; none in the wide layout.
    std::function<void(const AppState &)> m_showCard;
    QPointer<QWidget> m_listPane;
    const Preset *m_detailFor = nullptr;
};
