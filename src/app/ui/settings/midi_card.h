#pragma once

#include "services/zarvo_protocol.h"
#include "ui/settings/midi_panel_runner.h"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

class MidiControllersSection;
class MidiProgramChangeSection;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QuintavellorUsbService;
class Timer;

// The real pedal's MIDI panel: the receive channel, the incoming clock and the Control Change
// numbers the firmware fixes, read when it opens and the clock polled every second.
//     co_await showMidiPanel(this, service);

// Opens the panel over the window of `context`: a dialog of at most 760 × 780 in windows at least
// 760 wide, else a bottom sheet 0.92 of the window's height. Completes once it has closed.
QCoro::Task<> showMidiPanel(QWidget *context, QuintavellorUsbService *usb);

namespace midi_card {

inline constexpr double dialogMinWindow = 760;
inline constexpr int dialogWidth = 760;
inline constexpr int dialogHeight = 780;
inline constexpr double sheetHeight = 0.92;
inline constexpr int pollMs = 1000;

// A node's value when it is a number.
std::optional<double> numberOf(const ZarvoNode *node);
// The drop-down entries of a channel node's options: channels 1 to 16 for the pedal's "0".."15".
QStringList channelEntries(const QStringList &options);
// The clock row's subtitle for a received tempo.
QString clockText(double bpm);
// What a fixed Control Change number does, from its node's "ref" and the pedal's parameter tree.
QString ccLabel(const ZarvoNode &node, const ZarvoTree &parameters);
// The fixed numbers of the MIDI tree ("root\_cc…" nodes with a numeric value), lowest first.
QList<ZarvoNode> fixedNumbers(const ZarvoTree &midi);
// The Program Change table of the MIDI tree when its value is a list of integers.
std::optional<QList<qint64>> programChangeTable(const ZarvoTree &midi);

} // namespace midi_card

class MidiCard : public QWidget, public MidiPanelRunner
{
    Q_OBJECT
public:
    enum class Section { connection, controllers, presets, fixed };

    explicit MidiCard(QuintavellorUsbService *usb, QWidget *parent = nullptr);

    Section selectedSection() const { return m_section; }
    const std::optional<ZarvoTree> &settings() const { return m_settings; }
    const std::optional<ZarvoTree> &midi() const { return m_midi; }
    const std::optional<QString> &error() const { return m_error; }
    bool busy() const { return m_busy; }
    // Shows `section` and drops the results of polls started before.
    void selectSection(Section section);
    // The panel has closed: the poll stops and the results still on their way are dropped.
    void finish();

    // The sections' actions, one at a time.
    void run(std::function<QCoro::Task<>()> action) override;
    bool readOnly() const override { return _readOnly(); }
    bool learning() const override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    using Action = std::function<QCoro::Task<>(QPointer<MidiCard> self)>;

    // The panel is still open for an answer that arrives now.
    static bool _open(const QPointer<MidiCard> &self) { return self && !self->m_closed; }
    static QCoro::Task<> _load(QPointer<MidiCard> self);
    static QCoro::Task<> _run(QPointer<MidiCard> self, Action action);
    static QCoro::Task<> _poll(QPointer<MidiCard> self);
    static QCoro::Task<> _writeChannel(QPointer<MidiCard> self, QString option);
    bool _readOnly() const;
    void _render();
    void _renderConnection();
    void _renderFixed(const QList<ZarvoNode> &fixed);
    QPushButton *_chip(Section section, const QString &title, const QString &icon);

    QPointer<QuintavellorUsbService> m_usb;
    Section m_section = Section::connection;
    std::optional<ZarvoTree> m_settings;
    std::optional<ZarvoTree> m_midi;
    qint64 m_generation = 0;
    std::optional<QString> m_error;
    bool m_busy = false;
    bool m_polling = false;
    bool m_subscribed = false;
    bool m_closed = false;
    Timer *m_pollTimer = nullptr;

    QWidget *m_chips;
    QHash<Section, QPushButton *> m_chipButtons;
    QLabel *m_errorText;
    QPushButton *m_refresh;
    QWidget *m_spinner;
    QStackedWidget *m_pages;
    QComboBox *m_channel;
    QWidget *m_channelRow;
    QWidget *m_clockRow;
    QLabel *m_clockText;
    QVBoxLayout *m_fixedRows;
    QVBoxLayout *m_controllersPage;
    QVBoxLayout *m_presetsPage;
    MidiControllersSection *m_controllers = nullptr; // made once the app state is known
    MidiProgramChangeSection *m_programChanges = nullptr; // made once the app state is known
    QList<QWidget *> m_fixed;
};
