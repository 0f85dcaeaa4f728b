#pragma once

#include "services/clock.h"
#include "ui/command_palette.h"

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <qcorotask.h>

class AppState;
class QuintavellorUsbService;

// The application's home screen. At each change of the app state it shows what fills the window:
// the firmware update page while a pedal waits in update mode, the welcome frame while no session
// is current, and otherwise the main frame with its six pages. It owns the selected page, which
// survives every change between the three, and the save action that the top bar, the shortcuts
// and the command palette share. A change of language rebuilds the welcome or main frame at once,
// so that every text changes together; the selected page opens as the user left it.
class Shell : public QWidget
{
    Q_OBJECT
public:
    enum class Frame { update, welcome, main };

    static constexpr int wideMinWidth = 840;
    static constexpr int wideMinHeight = 560;
    // The main frame shows the rail and the full top bar in this space, else the bottom bar and
    // the compact top bar.
    static bool isWide(QSize frameSize)
    {
        return frameSize.width() >= wideMinWidth && frameSize.height() >= wideMinHeight;
    }

    // `clock` runs the demo opened from the welcome frame.
    explicit Shell(Clock *clock = Clock::system(), QWidget *parent = nullptr);

    Frame frame() const { return m_frame; }
    // The firmware page, the welcome frame or the main frame.
    QWidget *content() const { return m_content; }
    // The selected page, 0 (Play) to 5 (Stage).
    int page() const { return m_page; }

    // Selects a page.
    void _go(int page);
    // Saves the current preset as the session's pedal allows; `context` is the frame that asked.
    void _save(QWidget *context);
    // Builds the commands of the app state now and opens the palette with them.
    void _commands();
    QList<PaletteCommand> _commandList();
    // Alt+T, the palette's Tuner and the top bar's tuner button (`fromBar`): the Play page first
    // unless the Stage page is shown (from the bar: from every other page), then the tuner.
    void _toggleTuner(bool fromBar);

private:
    void _refresh(QWidget *replacing = nullptr);
    void _relanguage();
    void _show(Frame frame, QWidget *content);
    QWidget *_welcome();
    void _openDemo();
    void _titleDemo();
    void _closeDemo();
    static QCoro::Task<> _saveOnPedal(QPointer<QWidget> context, QPointer<Shell> shell,
                                      std::shared_ptr<QuintavellorUsbService> service);

    Clock *m_clock;
    AppState &m_state;
    int m_page = 0;
    Frame m_frame = Frame::welcome;
    QPointer<QWidget> m_content;
    const QuintavellorUsbService *m_updater = nullptr;
    QPointer<QWidget> m_demo;
};
