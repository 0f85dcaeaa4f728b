#pragma once

#include "services/zarvo_protocol.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcorotask.h>

class Clock;
class MidiPanelRunner;
class QuintavellorUsbService;
class QVBoxLayout;

// The Controllers section of the MIDI panel: the pedal's controllers (an expression pedal or a
// MIDI CC number each), saved with the preset or for all presets. An open card edits the
// controller's source, CC number and up to three parameter links with their limits, shows its
// position, and lets the pedal learn its CC number from the user's MIDI device. Changes that may
// put two controllers on one CC number go through assignCc.
//
// Learn: started, the panel polls the controller every second; it ends when the user stops it,
// when the pedal turns its learn switch off (a number arrived) or 20 s after the start. A learned
// number that other controllers with links hold is put back and offered through the assignment
// dialog; when the panel closes instead, it is only put back.
//
// Element keys: the controller's path (its card's header), the node paths of its source, CC
// number, learn switch, link slots and limits.
class MidiControllersSection : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 learnMs = 20'000;

    MidiControllersSection(QuintavellorUsbService *usb, MidiPanelRunner &runner, Clock *clock,
                           QWidget *parent = nullptr);

    // The panel's settings tree, where the controllers for all presets are found.
    void setSettings(std::optional<ZarvoTree> settings);
    const std::optional<QString> &expanded() const { return m_expanded; }
    const std::optional<QString> &learning() const { return m_learning; }
    // The controller the panel's poll reads: the learning one, else the open card's.
    std::optional<QString> pollPath() const { return m_learning ? m_learning : m_expanded; }
    // The poll's step for `path`; `current` tells whether an answer may still be applied.
    QCoro::Task<> pollStep(QString path, std::function<bool()> current);
    // Opens a controller's card, or closes it when open.
    void toggle(const QString &controller);
    // Starts or stops the learn of a controller, as its button does.
    void learn(const QString &controller, bool on);
    // The panel closes: a learn still running is ended on the pedal in the background.
    void close();
    // Shows the controllers as they are now.
    void refresh();

Q_SIGNALS:
    // A write took the service's settings tree: the panel keeps it.
    void settingsRead(const ZarvoTree &settings);
    // A card opened or closed: results of polls started before are dropped, and an opened card
    // is read at once.
    void cardToggled(bool opened);

private:
    struct LearnStart
    {
        int number = -1;
        QString preset;
    };
    struct Card;

    const ZarvoNode *_node(const QString &path) const;
    bool _onMidi(const QString &controller) const;
    bool _isLearning(const QString &controller) const;
    Card &_card(const QString &controller);
    void _refreshCard(const QString &controller, Card &card);
    void _set(const QString &controller, const QString &path, const Json &value);
    void _link(const QString &controller, const QString &slot, const QString &target);

    static QCoro::Task<> _setTask(QPointer<MidiControllersSection> self, QString controller, QString path, Json value);
    static QCoro::Task<> _linkTask(QPointer<MidiControllersSection> self, QString controller, QString slot,
                                   QString target);
    static QCoro::Task<> _learnTask(QPointer<MidiControllersSection> self, QString controller, bool on);
    static QCoro::Task<> _stopOnClose(QPointer<QuintavellorUsbService> usb, QString controller,
                                      std::optional<LearnStart> start);
    // Takes the service's settings tree and reads the controller again, while the panel is open.
    static QCoro::Task<> _reread(QPointer<MidiControllersSection> self, QString controller);

    QPointer<QuintavellorUsbService> m_usb;
    MidiPanelRunner &m_runner;
    Clock *m_clock;
    std::optional<ZarvoTree> m_settings;
    std::optional<ZarvoTree> m_controllerTree;
    std::optional<QString> m_expanded;
    std::optional<QString> m_learning;
    std::optional<qint64> m_learnDeadline;
    std::optional<LearnStart> m_learnStart;
    bool m_closed = false;
    QVBoxLayout *m_presetGroup;
    QVBoxLayout *m_globalGroup;
    QWidget *m_presetCaption;
    QWidget *m_globalCaption;
    QHash<QString, Card *> m_cards;
};
