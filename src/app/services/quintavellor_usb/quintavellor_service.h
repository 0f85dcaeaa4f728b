#pragma once

#include "l10n/l10n.h"
#include "services/async.h"
#include "services/backup_format.h"
#include "services/block_presets.h"
#include "services/clock.h"
#include "services/device_service.h"
#include "services/edit_history.h"
#include "services/json.h"
#include "services/quintavellor_usb/quintavellor_cc.h"
#include "services/quintavellor_usb/quintavellor_chain.h"
#include "services/https_get.h"
#include "services/preset_bundle.h"
#include "services/quintavellor_usb/library_transfer.h"
#include "services/quintavellor_usb/pnam_fitting.h"
#include "services/quintavellor_usb/quintavellor_midi.h"
#include "services/quintavellor_usb/usb_snapshot.h"
#include "services/zarvo_protocol.h"

#include <QByteArrayView>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QRegularExpression;
class ZarvoParameterStore;

// The live session with one real pedal over whichever link was opened (USB serial, TCP or
// Bluetooth LE): the DeviceService of the real pedal.
//
// The session is one object whose state the groups of operations share. Each group lives in a
// source file of its own beside this one and reads and writes the session's fields directly:
//
//   quintavellor_service.cpp    construction, first read, list read, poll, publishing, failure
//   quintavellor_rules.cpp      path and value rules: has, _same, _undoable, settingWritable, ...
//   usb_snapshot.cpp            the tree turned into the app's model (mapUsbSnapshot)
//   quintavellor_globals.cpp    pedal-wide values (input gains, volume, tempo, ...)
//   quintavellor_settings.cpp   settings, the settings lock, factory reset, the pedal's Wi-Fi state
//   quintavellor_midi.cpp       MIDI controllers, their links, the program-change table, raw lines
//   quintavellor_cc.cpp         putting controllers on MIDI CC numbers without conflicts
//   quintavellor_tuner.cpp      meters and tuner
//   quintavellor_writes.cpp     the write paths the app state calls
//   quintavellor_wifi.cpp       joining a Wi-Fi network
//   quintavellor_presets.cpp    preset slots, the saved-state baseline, saving
//   quintavellor_preset_moves.cpp  moving a preset to another slot
//   quintavellor_library_edits.cpp  renaming and deleting library slots, the presets using a file
//   quintavellor_history.cpp    the pedal's undo and redo
//   quintavellor_chain.cpp      chain operations
//   quintavellor_files.cpp      library lists, slot reads and downloads
//   quintavellor_upload.cpp     slot writes and uploads
//   quintavellor_bundle.cpp     preset bundles: export and import
//   quintavellor_archive.cpp    presets from ZIP files tested against the pedal; native installs
//   quintavellor_backup.cpp     the full backup, and writing its settings and presets back
//   quintavellor_firmware.cpp   firmware update of a pedal in update mode
//
// A group declares its operations under its own heading below and its own fields among the
// fields, and defines them in its file.
//
// Everything runs on the one event loop. Three things order the link work: the client's
// request chain, the flag `busy` (one piece of the session's own link work at a time) and the
// counter `editCounter` (raised by every write request; a poll read taken under an older count
// is dropped).
class QuintavellorUsbService final : public DeviceService
{
    Q_OBJECT
public:
    static constexpr int pollIntervalMs = 400;
    static constexpr int bluetoothPollIntervalMs = 1000;
    static constexpr qint64 fullReadEveryMs = 20'000;
    static constexpr qint64 wifiReadEveryMs = 10'000;
    static constexpr int rssiEveryMs = 3000;
    static constexpr int listProblemDelayMs = 500;
    static constexpr int busyWaitMs = 20;
    static constexpr int writeDelayMs = 40;
    static constexpr int presetLoadWaitMs = 120;
    static constexpr int globalsDelayMs = 60;
    // A pedal-wide change holds the periodic full read off for this long.
    static constexpr qint64 fullReadAfterGlobalMs = 5000;
    static constexpr int meterEveryMs = 200;
    static constexpr int bluetoothMeterEveryMs = 500;
    static constexpr int tunerEveryMs = 160;
    static constexpr double defaultMeterFloor = -110;

    // The poll period for a link kind.
    static int pollIntervalFor(Transport transport);

    // Takes the client over; sends nothing but, over Bluetooth, a first signal-strength reading.
    QuintavellorUsbService(std::unique_ptr<ZarvoClient> client, DeviceInfo info, int pollInterval,
                           std::optional<qint64> rssi, Transport transport, Clock *clock = Clock::system(),
                           QObject *parent = nullptr);
    ~QuintavellorUsbService() override;

    // ---- DeviceService ----

    DeviceInfo info() const override { return m_info; }
    Transport transport() const override { return m_transport; }

    // The first full read: tree, lists, pedal-wide values, baseline, mapping; then the poll
    // starts. Failures go to the caller; a session disposed meanwhile fails "Connection closed".
    QCoro::Task<DeviceSnapshot> fetchSnapshot() override;
    void setParam(qint64 block, qint64 param, double value) override;
    void setBlockEnabled(qint64 block, bool on) override;
    void setBlockType(qint64 block, qint64 type) override;
    void setChain(QList<Block> blocks) override;
    void setPresetInfo(qint64 index, Preset preset) override;
    void setSettings(DeviceSettings settings) override;
    QCoro::Task<std::optional<QList<Block>>> loadPreset(qint64 index) override;
    QCoro::Task<bool> savePreset(qint64 index) override;
    QCoro::Task<bool> movePreset(qint64 from, qint64 to) override;
    QCoro::Task<std::optional<PnamVariant>> upload(QString fileName, LibraryKind kind, QByteArray bytes,
                                                   ProgressCallback progress) override;
    QCoro::Task<bool> updateFirmware(ProgressCallback progress) override;
    QCoro::Task<> switchTransport(Transport to) override;
    QCoro::Task<WifiJoin> joinWifi(QString ssid, QString password) override;
    QCoro::Task<std::optional<QString>> savedWifiNetwork() override;
    QCoro::Task<WifiJoin> joinSavedWifi(QString ssid) override;
    void showNotice(QString text) override;

    // Made at first use; its listeners switch meter polling on and off.
    Observable<Levels> &levels() override;
    Observable<LinkQuality> &quality() override { return m_quality; }
    Observable<double> &expression() override { return m_expression; }
    Observable<WifiStatus> &wifi() override { return m_wifi; }
    Observable<double> &tunerCents() override { return m_tunerCents; }

    // Stops every timer, drops the queues and closes the link; nothing is published afterwards.
    void dispose() override;

    // ---- session core ----

    // The mapping of `_tree` (with the pedal-wide settings filled in).
    UsbSnapshot _map();
    // A fresh mapping, announced as LiveSnapshot unless the session is closed.
    void _publish();
    // Ends the session after a fatal error: a last LiveSnapshot, DeviceFailure with the error's
    // text, LinkLost, and the client closed. A later fatal error repeats the sequence.
    void _fail(std::exception_ptr error);
    // Takes a tree read by the poll or a controller re-read; publishes when something the app
    // shows has changed.
    void _apply(ZarvoTree tree);
    // Reads every list named by a list-backed node into `lists` and `listNodes`. Lists that do
    // not check out are left out and reported once, 500 ms later.
    QCoro::Task<> _loadLists();
    // The poll's periodic full read, its focused read of a few subtrees, one poll step, and the
    // reasons for it to stand still.
    QCoro::Task<> refresh();
    QCoro::Task<> _readFocus();
    // One poll read, of `paths` or of everything, holding `busy`: `onRead` hears its time and
    // whether its tree is taken (not when the session closed, writes wait or an edit came
    // meanwhile); an error fails the session.
    QCoro::Task<> _readAndApply(std::optional<QStringList> paths,
                                std::function<void(qint64 elapsedMs, bool applying)> onRead);
    void _tick();
    bool _pollBlocked() const;
    // One signal-strength reading (Bluetooth only).
    QCoro::Task<> _readRssi();

    // ---- path and value rules (quintavellor_rules.cpp) ----

    // The fixed settings roots: the folders below which settings may be written.
    static const QStringList &settingsRoots();
    // A path the pedal offers: reported by its last whole-root read, or a folder of such a path.
    bool has(const QString &path) const;
    // Two values are the same: numbers within 0.0001, anything else by its JSON text.
    static bool _same(const Json &a, const Json &b);
    // A node of the preset baseline, the edit values and the undo history.
    static bool _undoable(const ZarvoNode &node);
    static bool isControllerLink(const QString &path);
    static const QRegularExpression &_controllerPath();
    static const QRegularExpression &_ccPath();
    static const QRegularExpression &_presetNameChars();
    // A setting the app may write, below the fixed roots or `additionalRoots`.
    static bool settingWritable(const ZarvoNode &node, const QStringList &additionalRoots = {});
    bool canWriteSetting(const ZarvoNode &node) const;
    // The model choice node of a block of the current mapping.
    std::optional<QString> headerChoiceOf(const QString &blockPath) const;
    // The user text of what is wrong with a preset name or a settings password; nothing when fine.
    static std::optional<QString> presetNameProblem(const QString &name);
    static std::optional<QString> passwordError(const QString &password);
    // Six lower-case hexadecimal digits of the colour's red, green and blue.
    static QString colorHex(Argb color);
    // "00" … "ff".
    static const QStringList &_hex();
    static bool _contains(QByteArrayView haystack, QByteArrayView needle);

    // ---- snapshot mapping (usb_snapshot.cpp) ----

    // The names a list-backed node may take; with `allowEmpty` also when its value is empty or
    // its list is slotted. Nothing when the node is hidden, not list-backed or its list unknown.
    static std::optional<QStringList> _choicesFor(const ZarvoNode *node, const PedalLists &lists,
                                                  bool allowEmpty = false);

    // ---- pedal-wide values (quintavellor_globals.cpp) ----

    // A pedal-wide node from the cache, else from the session tree.
    const ZarvoNode *_globalNode(const QString &path) const;
    // The path itself when the pedal has it, else its first alternative the pedal has.
    QString _at(const QString &path) const;
    // Copies the pedal-wide values into `settings`.
    void _fillSettings(DeviceSettings &settings) const;
    // The once-per-session read of the whole pedal: known paths, settings folders, Wi-Fi state,
    // meter floor, the pedal-wide and MIDI nodes, and a diagnostics dump of the tree.
    QCoro::Task<> _loadGlobals();
    // An input's gain node when it is a number with a range (input 2 with `second`).
    const ZarvoNode *inputGainNode(bool second) const;
    // Queues one pedal-wide write: the latest value per path, written in first-queued order 60 ms
    // after the first change and read back. Refusals arrive as DeviceFailure.
    void setGlobal(const QString &path, const Json &value);
    // Writes the pedal-wide queue; returns at once while another drain runs.
    QCoro::Task<> _drainGlobals();
    // Whether a structural write may send `value` to `path`.
    bool _allowed(const QString &path, const Json &value) const;
    // The router value that lays out the chain in a new order; nothing when the pedal cannot.
    std::optional<Json> _routerFor(const QList<Block> &blocks) const;

    // ---- settings (quintavellor_settings.cpp) ----

    static constexpr qint64 backupValidMs = 30 * 60 * 1000;

    // Reads the settings folders the pedal offers into `settingsTree`; a failed read ends the
    // session and reaches the caller.
    QCoro::Task<ZarvoTree> readSettings();
    // The value a setting write sends: a number within the node's range, one of its options, a
    // text, or a colour's six hexadecimal digits; ArgumentError otherwise.
    static Json checkedSetting(const ZarvoNode &node, const Json &value);
    // Writes one setting of `settingsTree` after checking it, then reads the settings again.
    QCoro::Task<ZarvoTree> writeSetting(QString path, Json value);
    // The last settings read holds a settings password.
    bool passwordSet() const;
    // The tree holds a settings password.
    static bool holdsPassword(const ZarvoTree &tree);
    // The pedal takes no change from this app: a settings password is set (as the last settings
    // read shows it, else the whole read at the session's start) and this app has not unlocked.
    bool locked() const;
    // Sets the settings password and unlocks the pedal with it; the empty text removes it.
    QCoro::Task<> setPassword(QString password);
    // Sends "token <password>"; whether the pedal took it (kept in `unlocked`).
    QCoro::Task<bool> unlock(QString password);
    bool hasFactoryReset() const;
    // Sends the factory reset, once per confirmed backup of the last 30 minutes.
    QCoro::Task<> factoryReset();
    // A full backup was saved to a file: allows one factory reset in the next 30 minutes.
    qint64 confirmBackupSaved();
    // Reads the pedal's Wi-Fi state into `wifi`; never fails (a gone link fails the session).
    QCoro::Task<WifiStatus> refreshWifiStatus();
    void _updateWifi(const ZarvoTree &tree);
    static std::optional<WifiState> _wifiState(const QString &text);

    // ---- MIDI assignments (quintavellor_midi.cpp) ----

    // The controllers the pedal offers: preset controllers, then global ones.
    QStringList controllerPaths() const;
    // The controller a path lies in (or is), when it lies in one.
    static std::optional<QString> _controllerRootOf(const QString &path);
    // The parameters a controller may drive, with their labels.
    ParamLabels linkableParams() const;
    // Per controller: its slots as they stand for `param`.
    QCoro::Task<QList<ControllerLinks>> controllerLinksFor(QString param);
    // Links `param` into a controller's link slot ("" unlinks) and checks that the pedal kept it.
    QCoro::Task<> setControllerLink(QString link, QString param);
    // Writes one value below a controller (source, CC number, learn, link range).
    QCoro::Task<> setControllerValue(QString path, Json value);
    QCoro::Task<LinkRange> controllerLinkRange(QString link);
    // Reads a preset controller again into the session tree; never throws.
    QCoro::Task<> rereadController(QString controller);
    // Reads again the controller a path lies in: a preset controller by itself, the global ones
    // with the settings.
    QCoro::Task<> _rereadControllerOf(QString path);
    // Reads the program-change table and the MIDI tempo again into `midiNodes`.
    QCoro::Task<ZarvoTree> readMidi();
    // Writes the program-change table unless it changed on the pedal since `shown`; gives the
    // table as the pedal reads it afterwards.
    QCoro::Task<QList<int>> writeProgramChanges(QList<int> table, QList<int> shown, int count);
    // Sends one raw command line between the session's own link work.
    QCoro::Task<> _looseWrite(QString line);

    // ---- CC assignment (quintavellor_cc.cpp) ----

    // Reads every controller for an assignment of `controller`: to a CC `number` (its own when
    // none), or linking `target` into its link slot `slot` (the full path of its "lnk" node).
    QCoro::Task<CcAssignment> prepareCcAssignment(QString controller, std::optional<int> number = std::nullopt,
                                                  std::optional<QString> slot = std::nullopt,
                                                  std::optional<QString> target = std::nullopt);
    QCoro::Task<CcAssignment> _readCc(QString controller, std::optional<int> number, std::optional<QString> slot,
                                      std::optional<QString> target, ZarvoSend send);
    // Carries an assignment out with the user's answers, after checking that nothing moved on
    // the pedal; a write the pedal refuses rolls back the earlier ones.
    QCoro::Task<> applyCcAssignment(CcAssignment assignment, QList<int> chosen, bool share);
    // Puts back the CC number the edited controller had before the pedal learned another.
    QCoro::Task<> restoreLearnAddress(CcAssignment assignment, int number);

    // ---- Wi-Fi join (quintavellor_wifi.cpp) ----

    static constexpr qint64 joinTimeoutMs = 65'000;
    static constexpr qint64 proJoinTimeoutMs = 180'000;
    static constexpr int joinReadEveryMs = 1000;

    // Joins the network `name`: with a password, written to the pedal first; without one, the
    // network the pedal stores. Every problem is a result, never an error.
    QCoro::Task<WifiJoin> _joinWifi(QString name, std::optional<QString> password);

    // ---- meters and tuner (quintavellor_tuner.cpp) ----

    // Starts meter reads with the first listener of `levels` and stops them with the last.
    void _watchLevels(bool watching);
    // One meter read, with a re-read of the input gains at most once a second.
    QCoro::Task<> _readMeters();
    // Takes one reply of "root\sys\_meters".
    void _acceptMeterReply(const ZarvoTree &tree, const QString &text);
    void _showLevels(const QMap<QString, double> &values);
    // Publishes `levels` from the last meter values, the input gains and the floor.
    void _publishMeterValues();
    // Switches the pedal's tuner on and reads it every 160 ms; StateError when it offers none.
    QCoro::Task<> startTuner();
    // Switches the tuner off; never fails.
    QCoro::Task<> stopTuner();
    QCoro::Task<> _readTuner();
    // Sets the tuner's reference in Hz, one of the pedal's options ("440").
    QCoro::Task<> setTunerRef(QString hz);

    // ---- write paths (quintavellor_writes.cpp) ----

    // Publishes the pedal's state once something was shown: after a refused change, so that the
    // screens drop what they showed. A tree that maps to nothing ends the session.
    void _republish();
    // Writes any node of the tree: a list-backed one structurally, any other through the queue.
    void setNode(const QString &path, const Json &value);
    // Queues one write: the latest value per path, drained 40 ms after the first. A value the
    // node refuses ends the session.
    void _enqueue(const QString &path, const Json &value);
    // Writes the parameter queue, each value confirmed, values queued meanwhile included, and
    // publishes once for the batch.
    QCoro::Task<> _drain();
    // A queued write the pedal did not confirm because it is locked: the written node read again
    // and published, the rest of the queue dropped and the lock reported; the session goes on.
    // False for any other failure, which ends the session.
    QCoro::Task<bool> _refusedWhileLocked(std::exception_ptr failure, QString path);
    // What the user is told of a change the locked pedal did not take at `path`.
    QString _lockedText(const QString &path) const;
    // The paths whose latest value still waits in either write queue or is on the link: until it
    // is written the pedal's tree may hold an older value than the one the user set.
    QSet<QString> unconfirmedPaths() const;
    // Publishes what a drain of either queue wrote, once no write waits in either: the drain
    // still running, or the one that takes the values still queued, publishes it at its end, so
    // the screens never see a value older than one the user has set since.
    void _publishWritten();
    // One structural write, checked and followed by a read of the whole tree; true when the pedal
    // took the value. A refusal is reported and the session goes on.
    QCoro::Task<bool> _structural(QString path, Json value, bool quiet = false);
    // The chain's router written in the background; `routerWriting` holds the latest one asked
    // for until its write has ended.
    QCoro::Task<> _writeRouter(Json router);

    // ---- preset slots and baseline (quintavellor_presets.cpp) ----

    // The slot names of the pedal's preset list ("" for an empty slot), when it offers one.
    static std::optional<QStringList> _presetSlots(const ZarvoNodeMap &nodes, const PedalLists &lists);
    QStringList presetSlots() const;
    QStringList presetNames() const;
    // Takes the loaded preset's present values as its saved state and clears the history.
    void _rebase();
    // The first baseline path whose value has changed since the last rebase.
    std::optional<QString> modifiedPath() const;
    // Changes were made to the loaded preset and some value still differs from its saved state.
    bool modified() const;
    // A free form of `name` for the preset list ("_" put in front while it is taken); the empty
    // text when the name is unusable or no free form fits in 31 characters.
    QString presetNameForPedal(const QString &name) const;
    // Saves the pedal's edit buffer into slot `index` under `name`, once the slot and the loaded
    // preset are still those the caller saw (`seenSlot`, `seenLoaded`). The pedal stores a new
    // name in its first empty slot; a swap then moves it to `index`. Afterwards the tree and the
    // lists are read again and the preset counts as saved.
    QCoro::Task<> savePresetToSlot(qint64 index, QString name, QString seenSlot, QString seenLoaded);
    // Saves the loaded preset in place; false, with a DeviceFailure, when it was not saved.
    QCoro::Task<bool> saveLoadedPreset();
    // Writes an empty preset (locked blocks kept, every value at its default) into the empty
    // slot `index` under `name` and loads it.
    QCoro::Task<> createEmptyPreset(qint64 index, QString name, QString seenLoaded);
    // On the PRO with firmware 2.4.4, which saves controller links with doubled backslashes: reads
    // the saved file back and writes it again with the links as the pedal reports them.
    QCoro::Task<> _keepPresetLinks(QString listPath, qint64 index, QString name);

    // ---- preset moves (quintavellor_preset_moves.cpp) ----

    // Whether presets can be moved: a live session whose preset list has more than one slot.
    bool canReorderPresets() const;
    // Moves the preset in slot `from` to slot `to`, the presets between shifting by one, as swaps
    // of neighbouring slots the pedal confirms one by one, with the program-change table moved
    // along. A failed step undoes the confirmed ones. False, with a DeviceFailure, when the move
    // failed; false without one when there is nothing to move.
    QCoro::Task<bool> reorderPreset(qint64 from, qint64 to);

    // ---- edit history (quintavellor_history.cpp) ----

    bool _editEqual(const QString &path, const Json &a, const Json &b) const;
    // The undoable values of the tree now, by path in tree order.
    Json _editValues() const;
    // Records one edit from `before` to the values now, unless stored values are being replayed.
    void _recordEdit(const Json &before, const QString &label, const QString &key = {});
    // Lets every queued parameter and pedal-wide write go out; "Connection closed" when the
    // session ends meanwhile.
    QCoro::Task<> settleEdits();
    // Writes stored values back as the link's only writer and records them as one edit. When a
    // value fails, the values held before are written back and the first error passes on; when
    // that fails too, the history is cleared and "Restore incomplete. …" passes on.
    QCoro::Task<> applyEditValues(Json values, QString label, bool record = true);
    // Writes values in a fixed order (router, enumerations, list choices, the rest, block
    // switches), skipping those the pedal holds, each confirmed, and then all compared again.
    QCoro::Task<> _writeEditValues(Json values);
    // Whether a router value may be written back: its shape, its connectors, its blocks and the
    // locked places.
    void _checkEditRouter(const Json &router) const;
    // Undo and redo do nothing while values are written back or without an entry; an entry moves
    // to the other list only once the pedal confirmed its values.
    QCoro::Task<> undoEdit();
    QCoro::Task<> redoEdit();
    bool canUndoEdit() const;
    bool canRedoEdit() const;
    // One block's values as a block preset, keyed below the block, without controller links.
    QCoro::Task<BlockPreset> captureBlockPreset(QString blockPath, QString name);
    // Writes a block preset of the block's kind into the block, as one undoable edit.
    QCoro::Task<> loadBlockPreset(QString blockPath, BlockPreset preset);

    // ---- chain (quintavellor_chain.cpp) ----

    // The visible blocks the pedal offers that are in no place of the chain, in tree order.
    QList<SpareBlock> spareBlocks() const;
    // Every visible block, gathered by name and category in order of first appearance.
    QList<BlockCatalogueEntry> blockCatalogue() const;
    // Puts a spare block into the first free unlocked place from `after`'s place on (from the
    // start when there is none after it); false when nothing was written.
    QCoro::Task<bool> addPedalBlock(QString id, std::optional<QString> after = std::nullopt);
    // Puts a spare block into the unlocked place of a block of the chain.
    QCoro::Task<bool> replaceBlock(QString oldId, QString newId);
    // Empties an unlocked place; the parallel connectors beside it become series.
    QCoro::Task<bool> removePedalBlock(QString id);
    // Whether the section of the editor's chain at `position` (between its fixed blocks) has an
    // unlocked place on the pedal.
    bool hasSeriesPlace(const QList<Block> &blocks, qsizetype position) const;
    // When `moved` (already at its new index in `blocks`) came from another section into a full
    // one, moves one block of that section to the moved block's former position so that the
    // pedal can take the order, and gives that block; nothing when no such move works.
    std::optional<Block> makeRoomForMove(QList<Block> &blocks, const Block &moved) const;
    // The pedal's chain commands: its action nodes below root\app, in tree order.
    QList<ZarvoNode> chainActions() const;
    // Runs a chain command as one undoable edit; factory commands and other nodes are refused.
    QCoro::Task<> runChainAction(QString path);
    // Tells the app that a feature is not offered here: "{0}: not available with this version of
    // the app.".
    void _unsupported(const QString &what);
    // A copy of the chain's row (block places and "s"/"p" connectors) from the router node of
    // `_tree`, when the pedal offers one.
    std::optional<Json> _routerRow() const;
    // Whether the router node of `_tree` locks place `place` of the row.
    bool _lockedSlot(qsizetype place) const;

    // ---- library lists (quintavellor_files.cpp) ----

    using Request = std::function<QCoro::Task<QString>(QString command)>;

    // The path of the pedal list behind a library kind, when the session holds that list.
    std::optional<QString> listRefFor(LibraryKind kind) const;
    // Runs `action` as the session's one exclusive library operation: refused while another one
    // or a backup runs, started once no write holds the link; a gone link ends the session.
    template<typename T>
    QCoro::Task<T> _libraryOperation(std::function<QCoro::Task<T>()> action);
    // Reads one list with `request` and checks it; StateError "This list cannot be read from the
    // pedal." otherwise.
    static QCoro::Task<ZarvoTree> _readLibraryList(QString listPath, Request request);
    // A list node at `path` whose value names every slot, as long as its count, in a tree
    // without rejected lines.
    static bool _checkedList(const ZarvoTree &tree, const QString &path);
    // Reads one slot's file chunk by chunk, each chunk a request of its own, and turns it into a
    // file for the computer: presets and models without their padding (unpacked when gzipped),
    // impulse responses as a float WAV. With `knownName` every reply is checked against the
    // chunk asked for. The list must be in `listNodes`.
    QCoro::Task<PedalFile> _readListItem(QString listPath, qint64 slot, std::optional<QString> knownName = std::nullopt,
                                         ProgressCallback onProgress = {});
    // A slot's file, read as the exclusive library operation; StateError for an unknown list, a
    // slot outside it or an empty slot, before anything is sent.
    QCoro::Task<PedalFile> downloadListItem(QString listPath, qint64 slot, ProgressCallback onProgress = {});
    // The first slot named `name` in the list of `kind`.
    QCoro::Task<PedalFile> downloadByName(LibraryKind kind, QString name, ProgressCallback onProgress = {});
    QCoro::Task<PedalFile> downloadPresetSlot(qint64 slot, ProgressCallback onProgress = {});

    // ---- slot writes and uploads (quintavellor_upload.cpp) ----

    static constexpr qint64 maxSlotBytes = 33'554'432;

    // The PRO model; the models and firmware versions that play parametric containers as they
    // are; whether parametric models are fitted to slots at all.
    bool isQuintavellorPro() const;
    bool supportsNativePnamContainer() const;
    bool canPreparePnam() const;
    // Whether the list of `kind` takes files with `extension` (lower case, no dot).
    bool acceptsLibraryFile(LibraryKind kind, const QString &extension) const;
    // Writes `payload` (exactly the list's slot size) into `slot` of the list `listNode` under
    // `name`: the name header, every data chunk, the commit, each acknowledged, then the list and
    // every chunk read back and compared. Every command goes through `request`, so the caller
    // decides whether the write holds one place in the client's queue. Gives the list as read
    // back. A PRO on USB with a meter on screen has its meters read between chunks.
    QCoro::Task<ZarvoTree> _writeListSlot(ZarvoNode listNode, QString name, ProgressCallback onProgress,
                                          QByteArray payload, Request request, qint64 slot,
                                          bool allowUnindexedAck = false);
    // Takes a freshly read list into `lists` and `listNodes` and publishes.
    void _publishLibraryList(const QString &listPath, const ZarvoTree &tree);
    // Puts a file from the computer into the first empty slot of the list of `kind`, converted or
    // fitted for the list, as the exclusive library operation in one list transfer. After a
    // failed write the list is read again and published, so the screens show what the pedal holds.
    QCoro::Task<std::optional<PnamVariant>> _uploadLibraryFile(QString fileName, LibraryKind kind, QByteArray bytes,
                                                               ProgressCallback onProgress);

    // ---- preset bundles (quintavellor_bundle.cpp) ----

    // The loaded preset as a bundle: its values and the library files it selects, read from the
    // pedal under the one library operation; fails when the preset changed meanwhile.
    QCoro::Task<QByteArray> exportPresetBundle(QString name);
    // Brings a bundle onto the pedal after checking all of it: the library files it lacks
    // uploaded, then its values written into the loaded preset as one undoable edit, or, for a
    // native bundle, its preset installed into `destination`'s slot.
    QCoro::Task<> importPresetBundle(PresetBundle bundle, std::optional<PresetDestination> destination = std::nullopt);

    // ---- preset archives and native installs (quintavellor_archive.cpp) ----

    // The bundle tested against the pedal as it stands: only the values it may take, and every
    // library file the preset needs from the ZIP. Sends nothing.
    PresetBundle preparePresetBundle(const PresetBundle &bundle) const;
    // Whether `destination` still holds what the user chose, and its name is free.
    void _checkNativeDestination(const PresetDestination &destination) const;
    // Writes a prepared native preset into the destination slot, loads it and confirms its
    // values; a failure puts back the slot, the loaded preset and its unsaved edits.
    QCoro::Task<> _installNativeBundle(PresetBundle bundle, PresetDestination destination);

    // ---- full backup and restore (quintavellor_backup.cpp) ----

    // Settings, list contents and every occupied slot's file into one ZIP. A slot that cannot be
    // read while the link works is listed in `failed`; everything else ends the backup.
    QCoro::Task<BackupResult> fullBackup(BackupProgress progress);
    // The whole tree's pedal-wide values (no passwords, keys, tokens or live readings) and lists.
    QCoro::Task<BackupSettings> _settingsForBackup();
    // Writes a backup's writable settings that differ from the pedal's, each read back.
    QCoro::Task<SettingsRestoreResult> restoreSettings(Json backup);
    // Writes a backed-up preset's values into the loaded preset; false when it stopped early.
    QCoro::Task<bool> applyPresetValues(Json values);

    // ---- renaming and deleting library slots (quintavellor_library_edits.cpp) ----

    // Renames a preset slot through its name header; then the tree and the lists are read again.
    QCoro::Task<> renamePresetSlot(qint64 slot, QString newName);
    // Renames a file of a library list, once the slot still holds `oldName`. Saved presets that
    // use a renamed model file are rewritten and the loaded preset's values follow; every check
    // comes before the first write, and a failure once writing has begun puts everything back.
    QCoro::Task<> renameLibrarySlot(LibraryKind kind, qint64 slot, QString oldName, QString newName);
    // Empties a slot that still holds `expectedName`.
    QCoro::Task<> deleteLibrarySlot(LibraryKind kind, qint64 slot, QString expectedName);
    // The loaded preset's name when it uses the file `fileName` of the list of `kind`.
    std::optional<QString> loadedPresetUsing(LibraryKind kind, const QString &fileName) const;
    // The saved presets that use the file, read slot by slot; `isCancelled` is asked before each
    // slot and during each read, and a cancelled search gives what it found so far.
    QCoro::Task<PresetUsage> savedPresetsUsing(LibraryKind kind, QString fileName, std::function<bool()> isCancelled);
    // The list-backed nodes that choose a file of the list at `listPath`, in tree order.
    QStringList _modelPaths(const QString &listPath) const;

    // ---- firmware update (quintavellor_firmware.cpp) ----

    // Bytes confirmed by the pedal so far, of the image's size.
    using FirmwareProgress = std::function<void(qint64 confirmed, qint64 size)>;

    static constexpr qsizetype minFirmwareBytes = 65'536;
    static constexpr qsizetype maxFirmwareBytes = 67'108'864;

    // Reads the whole tree (kept in `rootTree` and `knownPaths`) and tells whether the pedal is in
    // update mode; `updateExtension` then names its firmware files. Read failures go to the caller.
    QCoro::Task<bool> detectUpdateMode();
    bool updateMode() const { return updateExtension.has_value(); }
    // What keeps an image from being sent to this pedal (size, header, model), or nothing.
    std::optional<QString> firmwareProblem(QByteArrayView image) const;
    // Sends the image in pieces the pedal confirms one by one. Between pieces a closed session
    // stops it and `cancelled` may stop it (UpdateCancelled); FirmwarePasswordNeeded when the
    // pedal does not start. Every failure goes to the caller; the session is not failed.
    QCoro::Task<> sendFirmware(QByteArray image, std::function<bool()> cancelled, FirmwareProgress onProgress);
    // The firmware extension when a whole-root tree shows a pedal in update mode: an update node
    // and no path of normal operation.
    static std::optional<QString> _updateExtensionOf(const ZarvoTree &root);
    static bool _normalOperationPath(const QString &path);
    // The image check against a model name and an extension (nothing: "upd").
    static std::optional<QString> _imageProblem(QByteArrayView image, const QString &model,
                                                const std::optional<QString> &extension);

    // ---- fields ----

    std::optional<qint64> rssi;
    Timer *rssiTimer = nullptr;
    ZarvoClient *const client;
    ZarvoParameterStore *const store;
    const int pollInterval;
    // Diagnostics lines (the link log).
    std::function<void(const QString &line)> log;
    ZarvoTree _tree;
    UsbSnapshot _mapped;
    std::optional<qint64> slotHint;
    PedalLists lists;
    ZarvoNodeMap listNodes;
    Json pendingWrites = Json::object(); // tree path -> value, in first-queued order
    std::optional<QString> writingPath; // the queued write on the link
    bool closed = false;
    bool busy = false;
    bool failed = false;
    Timer *pollTimer = nullptr;
    Timer *writeTimer = nullptr;
    EditHistory history;
    bool replaying = false;
    bool applying = false;
    std::optional<Json> routerWriting;
    qint64 appliedRevision = 0;
    qint64 editCounter = 0;
    std::optional<QString> focusPath;
    qint64 focusTurn = 0;
    qint64 lastFullRead;
    qint64 lastWifiRead;
    bool joiningWifi = false;
    QStringList extraSettingsRoots;
    Observable<double> tunerFrequency{0};
    Observable<double> tunerReference{440};
    Observable<QStringList> tunerReferenceOptions;
    Timer *tunerTimer = nullptr;
    Timer *meterTimer = nullptr;
    bool watchingLevels = false;
    bool readingMeters = false;
    QMap<QString, double> meterValues; // last finite value per meter key
    QMap<QString, double> meterMaxima; // highest value per key since the last meter log line
    qint64 meterReadings = 0;
    bool metersLogged = false;
    std::optional<qint64> metersLoggedAt;
    std::optional<qint64> inputReadAt;
    bool readingTuner = false;
    std::optional<QString> updateExtension;
    std::optional<ZarvoTree> rootTree;
    ZarvoNodeMap globalNodes;
    Json pendingGlobals = Json::object(); // tree path -> value, in first-queued order
    std::optional<QString> writingGlobal; // the pedal-wide write on the link
    bool publishOwed = false; // a drain's writes wait for the other queue's to be published
    bool drainingGlobals = false;
    Timer *globalsTimer = nullptr;
    QHash<QString, qint64> globalsChangedAt; // path -> time of its first change not yet written
    double meterFloor = defaultMeterFloor;
    ZarvoNodeMap midiNodes; // "root\cpst", "root\midi_tempo" and the fixed-function CC nodes
    QSet<QString> knownPaths;
    Json baseline = Json::object(); // tree path -> value, in tree order
    Json baselinePreset; // null when the pedal reported no loaded preset
    bool presetEdited = false;
    bool backupRunning = false;
    std::optional<QString> pendingPreset;
    bool exclusiveBusy = false;
    // uploads (quintavellor_upload.cpp): the known model's replacement and how it is fetched
    pedal_content::PnamReplacement pnamReplacement = pedal_content::PnamReplacement::fromSettings();
    HttpsGet fetchFile;
    // settings (quintavellor_settings.cpp)
    std::optional<ZarvoTree> settingsTree;
    bool passwordAtStart = false; // the whole read at the session's start showed a settings password
    bool unlocked = false;
    std::optional<qint64> backupConfirmedAt;

private:
    // Sends one event unless the session is closed.
    void _send(DeviceEventPtr event);
    // A periodic timer of the session's clock running `tick`.
    Timer *_every(int ms, void (QuintavellorUsbService::*tick)());
    static void _cancel(Timer *&timer);
    // The poll's Wi-Fi state read.
    QCoro::Task<> _pollWifi();
    // Lets go of `busy` and restarts the write drain when writes wait.
    void _releaseBusy();
    void _startDrain();
    // Starts the 40 ms gathering of queued writes unless it runs.
    void _armWriteTimer();
    void _startGlobalsDrain();
    void _rssiTick();
    void _meterTick();
    void _tunerTick();
    static QCoro::Task<> _closeClient(QPointer<ZarvoClient> client);
    // Ends the session when `error` came with the link gone (the client closed).
    void _failIfLinkGone(std::exception_ptr error);
    // Browses `path`; an error passes to the caller, after ending the session when the link has
    // gone.
    QCoro::Task<ZarvoTree> _browseChecked(QString path);
    // What an upload's list transfer does once the library is claimed, and what it gives back.
    struct UploadPlan
    {
        QString listPath;
        QString slotName;
        QString extension;
        QByteArray bytes;
        bool replaced = false;
        bool nativeContainer = false;
        bool pnamPreparation = false;
        std::optional<QString> firmware;
        ProgressCallback onProgress;
        std::shared_ptr<bool> writing;
    };
    struct UploadResult
    {
        ZarvoTree list;
        std::optional<PnamVariant> variant;
    };
    QCoro::Task<UploadResult> _uploadTransfer(UploadPlan plan, Request request);
    // Sends one chunk of a slot write and checks its acknowledgement.
    QCoro::Task<> _sendChunk(Request request, QString listPath, qint64 slot, qint64 chunk, QByteArray bytes,
                             qint64 expected, bool allowUnindexedAck);
    // Reads the meters between chunks of a long write when they are due; gives the time of the
    // reading, or `since` when none was due.
    QCoro::Task<qint64> _sampleMeters(Request request, qint64 since);
    // The steps of a join after its checks; `_joinWifi` sets and clears `joiningWifi` around
    // them.
    QCoro::Task<WifiJoin> _joinSteps(QString name, std::optional<QString> password);
    QCoro::Task<> _stepHistory(bool redo);
    // The router row, edited, written back as one undoable edit.
    QCoro::Task<bool> _writeRow(Json row);
    QCoro::Task<> _runChainActionSteps(QString path);
    QCoro::Task<> _saveSteps(QString listPath, qint64 index, QString name, QString seenSlot, QString seenLoaded);
    // The save of the loaded preset when the pedal offers no preset list.
    QCoro::Task<bool> _saveWithoutList();
    // Reads the tree and the lists again after a preset operation.
    QCoro::Task<> _rereadPresets();
    // Writes a preset file into slot `index` again, in one list transfer, once the slot still
    // holds `name` and the file fits.
    QCoro::Task<> _writePresetFile(QString listPath, qint64 index, QString name, QByteArray text);
    QCoro::Task<> _renamePresetSteps(QString listPath, qint64 slot, QString newName);
    QCoro::Task<> _renameFileSteps(QString listPath, QString presetPath, qint64 slot, QString oldName, QString newName);
    QCoro::Task<> _deleteSteps(QString listPath, qint64 slot, QString expectedName, bool preset);
    QCoro::Task<PresetUsage> _usageSteps(QString presetPath, QStringList modelPaths, QString fileName,
                                         std::function<bool()> isCancelled);
    QCoro::Task<> _reorderSteps(QString listPath, QStringList names, qint64 from, qint64 to);
    QCoro::Task<> _createSteps(QString listPath, qint64 index, QString name, QString seenLoaded);
    // The values of an empty preset: locked blocks kept in the chain, every other place empty,
    // every value of the blocks and the preset's own settings at its default.
    Json _emptyPresetValues() const;
    // Writes one value of `_writeEditValues` the way its node takes it.
    QCoro::Task<> _writeEditValue(QString path, Json value);
    QCoro::Task<QByteArray> _exportPresetBundleSteps(QString name);
    // How far a native install got: the preset slots seen before the write, the file the slot
    // held, and whether the slot was written and the new preset loaded.
    struct NativeInstall
    {
        QStringList seen;
        std::optional<PedalFile> backup;
        bool written = false;
        bool loadedNew = false;
    };
    // The install inside the library operation, with its roll-back; its slot write and the
    // roll-back's are each one list transfer.
    QCoro::Task<> _installNativeSteps(PresetBundle bundle, PresetDestination destination,
                                      std::shared_ptr<NativeInstall> progress);
    QCoro::Task<ZarvoTree> _installTransfer(PresetBundle bundle, PresetDestination destination,
                                            std::shared_ptr<NativeInstall> progress, Request request);
    QCoro::Task<ZarvoTree> _rollbackTransfer(QString listPath, PresetDestination destination,
                                             std::shared_ptr<NativeInstall> progress, Request request);
    // The controller links and then the enumerations and numbers of a preset apply, holding the
    // link; false when a link was refused or not kept. Link errors pass to the caller.
    QCoro::Task<bool> _applyLinksAndValues(Json preset);

    DeviceInfo m_info;
    const Transport m_transport;
    Clock *const m_clock;
    Observable<LinkQuality> m_quality;
    std::unique_ptr<Observable<Levels>> m_levels;
    Observable<double> m_tunerCents{0};
    Observable<double> m_expression{0};
    Observable<WifiStatus> m_wifi;
};

// Cents from the nearest note (-50 … 50) and that note's name ("A", "A#", … "G#"), for a
// frequency and the reference pitch of A, both above 0.
double centsFromNote(double frequency, double reference);
QString noteName(double frequency, double reference);

// ---- templates ----

template<typename T>
QCoro::Task<T> QuintavellorUsbService::_libraryOperation(std::function<QCoro::Task<T>()> action)
{
    if (closed || failed)
        throw StateError(l10n::tr("Connection closed"));
    if (exclusiveBusy || backupRunning)
        throw StateError(l10n::tr("Already in progress"));
    exclusiveBusy = true;
    ++editCounter;
    QPointer<QuintavellorUsbService> self(this);
    std::exception_ptr error;
    try {
        while (busy) {
            co_await m_clock->delay(busyWaitMs);
            if (!self || closed || failed)
                throw StateError(l10n::tr("Connection closed"));
        }
        if constexpr (std::is_void_v<T>) {
            co_await action();
            if (self)
                exclusiveBusy = false;
            co_return;
        } else {
            T result = co_await action();
            if (self)
                exclusiveBusy = false;
            co_return result;
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        exclusiveBusy = false;
        if (client->closed() && !closed && !failed)
            _fail(error);
    }
    std::rethrow_exception(error);
}
