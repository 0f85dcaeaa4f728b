#pragma once

#include "models.h"
#include "services/app_appearance.h"
#include "services/clock.h"
#include "services/device_service.h"
#include "services/json.h"
#include "services/observable.h"
#include "services/quintavellor_usb/quintavellor_chain.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

class QuintavellorUsbService;

// The app's one state object: the connected pedals (one DeviceSession each, one of them
// current), the automatic connection of found pedals, the events of every pedal merged into the
// model, the reconnect after a lost link, and the notice the shell shows. Screens reach it through
// AppScope and redraw on changed().
//
// The real pedal is a session whose service is a QuintavellorUsbService; the app state calls its
// operation groups directly. Any other service (the demo) is reached through DeviceService alone.

// One entry of the chain as the chain view lays it out: a series block, or a parallel group with
// the block indices of each of its paths.
struct ChainSegment
{
    qint64 group = 0; // 0 for a series block
    qint64 start = 0; // index of the segment's first block
    QList<QList<qint64>> lanes; // per path in ascending path order, in chain order; empty in series

    bool operator==(const ChainSegment &) const = default;
};

// Blocks that share no storage with `blocks`. A session's chain never shares storage with a
// service or another chain, so that values change in place and the screens keep the blocks and
// parameters they hold.
QList<Block> chainCopy(const QList<Block> &blocks);

// One connected pedal as the screens see it: its service and the model being edited.
class DeviceSession
{
public:
    // Takes the service over with its first snapshot.
    DeviceSession(DeviceServicePtr service, DeviceSnapshot snapshot);

    // The real pedal's service, or nothing for the demo.
    QuintavellorUsbService *pedal() const;
    QString key() const;
    // The index of the selected block within the chain (0 when the chain is empty).
    qint64 clampedSelection() const;

    DeviceServicePtr service;
    QList<Block> blocks;
    QList<Preset> presets;
    qint64 current;
    DeviceSettings settings;
    QList<MidiController> controllers;
    QMap<LibraryKind, QList<LibraryItem>> library;
    QList<Transfer> transfers; // newest first
    qint64 selected;
    bool dirty = false;
    bool comparing = false;
    // The demo pedal's chain copies: as last saved, as after the last recorded edit, the undo and
    // redo stacks (at most undoLimit entries) and the edited chain put aside while comparing.
    QList<Block> saved;
    QList<Block> demoHead;
    QList<QList<Block>> undo;
    QList<QList<Block>> redo;
    std::optional<QList<Block>> compare;
    qint64 bpm = 120;
    std::optional<IoPort> io;
    bool linkTrouble = false;
    bool linkLost = false;
    // The first line of the first failure that came with the lost link; the notices name it.
    std::optional<QString> lostCause;
    bool movingPresets = false;
    bool firmwareNoticeClosed = false;
    std::optional<double> firmwareProgress;
    QMetaObject::Connection subscription;

    static constexpr qsizetype undoLimit = 100;
};

using DeviceSessionPtr = std::shared_ptr<DeviceSession>;

class AppState : public QObject
{
    Q_OBJECT
public:
    static constexpr int reconnectDelayMs = 1500;
    // How long a pedal whose link was lost is looked for on every scan.
    static constexpr int retryWindowMs = 120'000;
    static constexpr double defaultEditorHeight = 180;

    // Takes the manager over, follows its found list, scan flag and app release, and starts the
    // first scan.
    explicit AppState(DeviceManager *manager, Clock *clock = Clock::system(), QObject *parent = nullptr);
    ~AppState() override;

    // Stops everything: the pedal in update mode, every session's service and the manager. No
    // listener is called afterwards.
    void dispose();
    // Tells the listeners (changed()) unless disposed.
    void notifyListeners();
    // Runs `change` (which sets public fields such as `notice`), then notifies.
    void update(const std::function<void()> &change);

    // ---- what every screen reads ----

    // The current session's service; StateError without a session.
    DeviceService &device() const;
    // The current pedal is the real one; false without a session.
    bool live() const;
    // The current session's settings, controllers and uploads; StateError without a session.
    DeviceSettings &settings() const;
    const QList<MidiController> &controllers() const;
    const QList<Transfer> &transfers() const;
    const std::optional<AppRelease> &appUpdate() const;
    // Edits may be made: a session whose link is up, no preset move running and, on the real
    // pedal, no stored values or chain action being written back.
    bool canEdit() const;
    // The clock of the state's timers and times.
    Clock *clock() const { return m_clock; }
    // The light, dark or system theme (the appearance's own value).
    Observable<ThemeMode> &themeMode() const;

    // ---- sessions ----

    // Qt's own connect and disconnect stay callable beside the sessions' ones.
    using QObject::connect;
    using QObject::disconnect;

    DeviceSessionPtr sessionFor(const QString &key) const;
    // The user connects a pedal (over `via`, else its best transport): its first snapshot is read
    // and it becomes the current session. Lost pedals are no longer looked for. Nothing when it
    // fails (logged), when the real pedal is in firmware-update mode (then held as `updater`) or
    // when the state was disposed meanwhile.
    QCoro::Task<DeviceSessionPtr> connect(DeviceInfo device, std::optional<Transport> via = std::nullopt);
    // USB when the pedal lists it, else the listed radio with the strongest signal.
    static Transport bestTransport(const DeviceInfo &device);
    void switchTo(const DeviceSessionPtr &target);
    // Drops the session; no pedal found now is connected automatically again until it has left
    // the found list once, and lost pedals are no longer looked for.
    void disconnect(const DeviceSessionPtr &target);
    // Errors of the service pass to the caller.
    QCoro::Task<> switchTransport(DeviceSessionPtr target, Transport transport);
    void closeLinkNotice();
    // The user closes the notice: lost pedals are no longer looked for.
    void closeNotice();

    // On a live pedal: the notice that a demo-only function is not available yet, and true.
    bool _unavailable();

    // ---- chain and parameter editing (app_state_chain.cpp) ----
    //
    // Each edit changes the session's model first, so that the screens redraw at once, then tells
    // the pedal. Getters and plain setters throw StateError without a current session.

    QList<Block> &blocks() const;
    // The selected block; nothing when the chain is empty or there is no session.
    Block *block() const;
    qint64 selected() const;
    // Without notifying.
    void setSelected(qint64 index);
    // The selected input or output jack.
    std::optional<IoPort> io() const;
    QList<ChainSegment> segments() const;

    // Selects a block (the real pedal's poll then reads it every time) and closes the tuner.
    void select(qint64 index);
    void selectIo(std::optional<IoPort> port);
    void setDragging(bool value);
    void toggleChainFit();

    // Sets a parameter of the selected block, clamped to its range.
    void setParam(qint64 index, double value);
    void setType(qint64 type);
    // The block (the selected one by default) may be switched on and off.
    bool canToggleBlock(std::optional<qint64> index = std::nullopt) const;
    void toggleBlock(std::optional<qint64> index = std::nullopt);
    // Real pedal: writes any node of its tree; a path it does not offer is ignored.
    void setNode(const QString &path, const Json &value);

    // Demo: inserts a copy of `block` before the first delay, else at the end.
    void addBlock(const Block &added);
    // Real pedal: puts a spare block into the chain after the selected block; the pedal answers
    // with a fresh snapshot or a failure.
    void addPedalBlock(const SpareBlock &choice);
    // Removes the selected block unless it is fixed.
    void removeSelected();
    // Moves a block to `to`, into a group and path when `group` is not 0. Returns the message to
    // show: a fixed block stays, or another block had to make room.
    std::optional<QString> moveBlock(qint64 from, qint64 to, qint64 group = 0, qint64 path = 0);
    // Puts block `a` on a path of its own beside block `b`.
    std::optional<QString> parallelWith(qint64 a, qint64 b);
    // The grouped block (the selected one by default) gets a path of its own.
    void newPath(std::optional<qint64> index = std::nullopt);
    // The selected block leaves its group, after the group's other blocks.
    void toSeries();
    void setPath(qint64 path);
    // The number of paths of a group; 0 for series.
    qint64 pathCount(qint64 group) const;
    // A block may be dropped in series before position `index`.
    bool canInsertInSeries(qint64 index) const;

    // Restores the chain's rules after a structural change: groups contiguous, paths numbered
    // from 0 without gaps, a group of one path dissolved. Gives, for each position of the new
    // chain, the block's position before.
    static QList<qsizetype> _normalize(QList<Block> &blocks);
    static qint64 _nextGroup(const QList<Block> &blocks);

    // ---- presets, history, compare, tempo, tuner, settings, uploads, firmware
    //      (app_state_presets.cpp) ----
    //
    // The demo saves, compares, undoes and redoes on chain copies the session keeps; the real
    // pedal saves, undoes and redoes on the pedal. These operations do not throw, except
    // uploadFile and movePreset, which pass the service's error on. Getters and plain setters
    // throw StateError without a current session.

    static constexpr qint64 tapsForTempo = 4;
    static constexpr qint64 tapPauseMs = 2000;
    static constexpr qint64 minTapTempo = 30;
    static constexpr qint64 maxTapTempo = 240;

    QList<Preset> &presets() const;
    qint64 current() const;
    // Without notifying.
    void setCurrent(qint64 index);
    // The current preset; nothing when the index lies outside the list.
    Preset *preset() const;
    // Unsaved changes of the current sound: the demo's flag, the real pedal's own test.
    bool dirty() const;
    // The session's flag, without notifying.
    void setDirty(bool value);
    bool comparing() const;
    qint64 bpm() const;
    // Without notifying.
    void setBpm(qint64 value);

    // Loads preset `index` (taken modulo the list); a later load overtakes an earlier one.
    QCoro::Task<> loadPreset(qint64 index);
    // Loads the preset `delta` places away; on the real pedal the next slot that holds one.
    void step(qint64 delta);
    // Demo: stores the edited chain as the current preset's.
    void save();
    // Real pedal: saves the pedal's edited sound into the loaded preset; false when refused.
    QCoro::Task<bool> savePresetOnPedal();
    // Runs `change` on the current preset, then sends its details.
    void updatePreset(const std::function<void(Preset &)> &change);
    // Moves a preset; false when refused.
    QCoro::Task<bool> movePreset(qint64 from, qint64 to);
    bool canMovePresets() const;
    // Demo: switches between the edited chain and the saved one.
    void toggleCompare();

    // Undo, or redo when `redo`; a failure becomes the notice.
    QCoro::Task<> undoEdit(bool redo = false);
    bool canUndo() const;
    bool canRedo() const;

    // One tap of the tap-tempo button, on the state's clock.
    void tap();
    void toggleTuner();
    // Real pedal: the tuner's reference in Hz, one of the pedal's options ("440").
    QCoro::Task<> setTunerRef(QString hz);
    // Runs `change` on the session's settings, then sends them.
    void updateSettings(const std::function<void(DeviceSettings &)> &change);
    void setInputGain(qint64 db);
    void setInput2Gain(qint64 db);
    void setMasterVolume(qint64 volume);

    // Uploads a file into a library list of the session's pedal, shown as a transfer.
    QCoro::Task<> uploadFile(DeviceSessionPtr target, QString fileName, QByteArray bytes, Source source,
                             LibraryKind kind);
    // The library list a file belongs in, by its extension.
    static LibraryKind guessKind(const QString &fileName);
    QCoro::Task<> updateFirmware();
    void closeUpdate();
    void closeFirmwareNotice();
    void closeAppNotice();

    // ---- fields ----

    DeviceManager *const manager;
    Observable<double> editorHeight{defaultEditorHeight};
    bool chainFit = false;
    QList<DeviceSessionPtr> sessions; // in connection order
    DeviceSessionPtr session; // the current one
    QSet<QString> connecting;
    std::optional<QString> notice;
    bool tunerOn = false;
    bool dragging = false;
    bool appNoticeClosed = false;
    qint64 tapsLeft = 0;
    QList<qint64> taps; // ms of the clock
    bool disposed = false;
    // Keys the automatic rule does not connect again until they leave the found list.
    QSet<QString> tried;
    // A pedal connected in firmware-update mode.
    std::shared_ptr<QuintavellorUsbService> updater;
    // Diagnostics lines; the link log by default.
    std::function<void(const QString &line)> log;

Q_SIGNALS:
    void changed();

private:
    // The current session; StateError without one.
    DeviceSession &_current() const;
    // Records an edit: the demo's undo step, the unsaved flag, and notifies.
    void _changed();
    // Sends the edited chain to the pedal, then records the edit.
    void _chainChanged();
    // The selected block's index when it may be edited: a session that can edit, a block.
    std::optional<qint64> _editableSelection() const;
    // Selects the block at `index` after a structural change, for the real pedal's poll too.
    void _selectEdited(qint64 index);
    // The end of a move of the block now at `index`: the chain put right and sent.
    std::optional<QString> _finishMove(qint64 index);
    static qint64 _pathCount(const QList<Block> &blocks, qint64 group);

    QCoro::Task<> _startTuner(DeviceSessionPtr target);

    // Connects as `connect` does, for the user or the automatic rule. `retry` marks the return of
    // a lost pedal: the notice stays until it is back, and while another pedal is connected it
    // comes back in the background, leaving the current session and its tuner alone.
    QCoro::Task<DeviceSessionPtr> _connect(DeviceInfo device, std::optional<Transport> via, bool retry);
    // A lost pedal is looked for on every scan for retryWindowMs.
    void _retryFor(const QString &key);
    // The pedal is back or its window has passed; with none left, the reconnecting notice goes.
    void _endRetry(const QString &key);
    // The user stepped in: no lost pedal is looked for any more.
    void _stopRetries();
    void _onFound();
    void _onScanDone();
    void _onEvent(const DeviceSessionPtr &target, const DeviceEventPtr &event);
    void _merge(DeviceSession &target, const DeviceSnapshot &snapshot);
    void _reconnectLater(const DeviceSessionPtr &target);
    void _drop(const DeviceSessionPtr &target);
    void _focus(DeviceSession &target);
    void _tunerOff();
    void _subscribe(const DeviceSessionPtr &target);
    // The pedal's USB entry shows it identified, not one of the manager's placeholders.
    static bool _identified(const DeviceInfo &device);

    Clock *const m_clock;
    // Lost pedals being looked for, by key, each with the timer that ends its window.
    QHash<QString, Timer *> m_retries;
    // The notice that tells of the lost pedal, while it is shown.
    std::optional<QString> m_reconnectNotice;
};
