// The app state's presets, history, compare, tempo, tuner, settings, uploads and firmware.

#include "app_state.h"

#include "l10n/l10n.h"
#include "services/async.h"
#include "services/errors.h"
#include "services/quintavellor_usb/quintavellor_service.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace {

// The first remainder can be negative, so count is added before the second one: with 60 entries,
// -1 becomes 59 and 60 becomes 0. The count must be positive, because zero cannot be a divisor.
qint64 wrapped(qint64 index, qint64 count)
{
    return ((index % count) + count) % count;
}

// A transfer by its place counted from the oldest: transfers only ever come in at the front.
Transfer &transferFromOldest(DeviceSession &target, qsizetype place)
{
    // With three transfers, place 0 is index 2; a fourth put in front moves that entry to index 3
    // while its place stays 0.
    return target.transfers[target.transfers.size() - 1 - place];
}

} // namespace

// ---- getters ----

QList<Preset> &AppState::presets() const
{
    return _current().presets;
}

qint64 AppState::current() const
{
    return _current().current;
}

void AppState::setCurrent(qint64 index)
{
    _current().current = index;
}

Preset *AppState::preset() const
{
    DeviceSession &s = _current();
    // The pointer leads into the session's own list, so it must not be kept across a change to
    // that list. It is null when current lies outside the list, as it does when the list is empty.
    return s.current >= 0 && s.current < s.presets.size() ? &s.presets[s.current] : nullptr;
}

bool AppState::dirty() const
{
    const DeviceSession &s = _current();
    if (const QuintavellorUsbService *pedal = s.pedal())
        return pedal->modified();
    return s.dirty;
}

void AppState::setDirty(bool value)
{
    _current().dirty = value;
}

bool AppState::comparing() const
{
    return _current().comparing;
}

qint64 AppState::bpm() const
{
    return _current().bpm;
}

void AppState::setBpm(qint64 value)
{
    _current().bpm = value;
}

// ---- presets ----

QCoro::Task<> AppState::loadPreset(qint64 index)
{
    if (!canEdit() || session->presets.isEmpty())
        co_return;
    const DeviceSessionPtr target = session;
    const qint64 wanted = wrapped(index, target->presets.size());
    // The index changes before the service answers and also identifies this load: the check after
    // the await drops an answer whose wanted index is no longer current.
    target->current = wanted;
    target->dirty = false;
    target->comparing = false;
    // The chain parked by toggleCompare belongs to the preset being left; kept, it could come back
    // over the new one.
    target->compare.reset();
    notifyListeners();

    // The object may be destroyed while the task waits, so its members are touched afterwards only
    // once this pointer is known to be non-null.
    QPointer<AppState> self(this);
    const DeviceServicePtr service = target->service;
    std::optional<QList<Block>> chain;
    try {
        chain = co_await service->loadPreset(wanted);
    } catch (...) {
        if (self && !disposed) {
            notice = errorText(std::current_exception());
            notifyListeners();
        }
    }
    // A later load overtook this one: its answer is not shown.
    if (!self || disposed || !chain || target->current != wanted)
        co_return;
    // The recorded steps belong to the former chain, so they go before the new one becomes both
    // the working blocks and the saved state that toggleCompare shows.
    target->undo.clear();
    target->redo.clear();
    target->demoHead = chainCopy(*chain);
    target->saved = chainCopy(*chain);
    target->blocks = chainCopy(*chain);
    target->selected = target->clampedSelection();
    notifyListeners();
}

void AppState::step(qint64 delta)
{
    if (!session || session->presets.isEmpty())
        return;
    const QuintavellorUsbService *pedal = session->pedal();
    const QStringList slotNames = pedal ? pedal->presetSlots() : QStringList();
    if (slotNames.isEmpty()) {
        // Without slot names the step is plain arithmetic and loadPreset does the wrapping. The
        // returned task may be dropped, since a QCoro task starts at once and runs on without its
        // handle.
        loadPreset(session->current + delta);
        return;
    }
    // The next slot that holds a preset; the last candidate of a step of one is the current slot.
    const qint64 count = slotNames.size();
    for (qint64 k = 1; k <= count; ++k) {
        // From slot 4 of 5, a delta of 1 tries 0, 1, 2, 3 and then 4, and a delta of -1 tries 3,
        // 2, 1, 0 and then 4. If every name is empty, nothing is loaded.
        const qint64 candidate = wrapped(session->current + delta * k, count);
        if (!slotNames.at(candidate).isEmpty()) {
            loadPreset(candidate);
            return;
        }
    }
}

void AppState::save()
{
    if (!session || _unavailable())
        return;
    DeviceSession &s = *session;
    // While comparing, blocks holds the saved chain. Leaving compare first brings the edited chain
    // back; otherwise the old state would be saved over itself, without the edits.
    if (s.comparing)
        toggleCompare();
    s.saved = chainCopy(s.blocks);
    s.dirty = false;
    runDetached(s.service->savePreset(s.current));
    notifyListeners();
}

QCoro::Task<bool> AppState::savePresetOnPedal()
{
    if (!canEdit() || !session->pedal())
        co_return false;
    const DeviceServicePtr service = session->service;
    QPointer<AppState> self(this);
    bool saved = false;
    try {
        // Refusals and failures reach the notice as the pedal's own events.
        saved = co_await static_cast<QuintavellorUsbService *>(service.get())->saveLoadedPreset();
    } catch (...) { }
    if (self && !disposed)
        notifyListeners();
    co_return saved;
}

void AppState::updatePreset(const std::function<void(Preset &)> &change)
{
    if (!session)
        return;
    DeviceSession &s = *session;
    const bool real = s.pedal() != nullptr;
    Preset *edited = preset();
    if ((real && !canEdit()) || !edited)
        return;
    change(*edited);
    if (real)
        s.dirty = true;
    s.service->setPresetInfo(s.current, *edited);
    notifyListeners();
}

QCoro::Task<bool> AppState::movePreset(qint64 from, qint64 to)
{
    if (!canMovePresets())
        co_return false;
    const DeviceSessionPtr target = session;
    const qint64 count = target->presets.size();
    if (from < 0 || from >= count)
        co_return false;
    // A target beyond the ends is pulled to the nearest one, so 75 in a list of 60 means 59,
    // whereas a bad source index was refused above.
    to = std::clamp<qint64>(to, 0, count - 1);
    if (to == from)
        co_return true;
    QPointer<AppState> self(this);
    const DeviceServicePtr service = target->service;

    if (!target->pedal()) {
        target->presets.move(from, to);
        // The current index follows its preset. Moving 2 to 5 turns a current 2 into 5 and lowers
        // 3, 4 and 5 by one; moving 5 to 2 raises 2, 3 and 4 by one. Other positions stay.
        qint64 &current = target->current;
        if (current == from)
            current = to;
        else if (from < current && current <= to)
            --current;
        else if (to <= current && current < from)
            ++current;
        notifyListeners();
        co_return co_await service->movePreset(from, to);
    }

    target->movingPresets = true;
    notifyListeners();
    // A failure is held back until the moving flag is cleared and the listeners are told; thrown
    // at once, it would leave movingPresets set.
    std::exception_ptr error;
    bool moved = false;
    try {
        moved = co_await service->movePreset(from, to);
    } catch (...) {
        error = std::current_exception();
    }
    target->movingPresets = false;
    if (self)
        notifyListeners();
    if (error)
        std::rethrow_exception(error);
    co_return moved;
}

bool AppState::canMovePresets() const
{
    if (!canEdit())
        return false;
    const QuintavellorUsbService *pedal = session->pedal();
    return !pedal || pedal->canReorderPresets();
}

void AppState::toggleCompare()
{
    if (!session || _unavailable())
        return;
    DeviceSession &s = *session;
    if (s.comparing) {
        // The edited blocks themselves come back, with every value as it was left.
        if (s.compare)
            s.blocks = std::move(*s.compare);
        s.compare.reset();
        s.comparing = false;
    } else {
        // One exchange parks the edited chain in compare and puts a copy of the saved one in its
        // place, so the next toggle can move the edits back.
        s.compare = std::exchange(s.blocks, chainCopy(s.saved));
        s.comparing = true;
    }
    s.selected = s.clampedSelection();
    s.service->setChain(chainCopy(s.blocks));
    notifyListeners();
}

// ---- history ----

QCoro::Task<> AppState::undoEdit(bool redo)
{
    if (redo ? !canRedo() : !canUndo())
        co_return;
    if (QuintavellorUsbService *pedal = session->pedal()) {
        // The pedal's new values arrive as a snapshot.
        const DeviceServicePtr service = session->service;
        QPointer<AppState> self(this);
        try {
            QCoro::Task<> stepping = redo ? pedal->redoEdit() : pedal->undoEdit();
            co_await std::move(stepping);
        } catch (...) {
            if (self)
                notice = errorText(std::current_exception());
        }
        if (self)
            notifyListeners();
        co_return;
    }
    DeviceSession &s = *session;
    QList<QList<Block>> &from = redo ? s.redo : s.undo;
    QList<QList<Block>> &to = redo ? s.undo : s.redo;
    // The current chain goes onto the opposite stack before the newest entry is taken. With undo
    // holding A and B and blocks holding C, an undo leaves A in undo, C in redo and B in blocks.
    // The check at the top guarantees that takeLast finds an entry.
    to.append(chainCopy(s.blocks));
    s.blocks = from.takeLast();
    s.demoHead = chainCopy(s.blocks);
    s.selected = s.clampedSelection();
    s.service->setChain(chainCopy(s.blocks));
    s.dirty = true;
    notifyListeners();
}

bool AppState::canUndo() const
{
    if (!canEdit())
        return false;
    if (const QuintavellorUsbService *pedal = session->pedal())
        return pedal->canUndoEdit();
    return !session->undo.isEmpty();
}

bool AppState::canRedo() const
{
    if (!canEdit())
        return false;
    if (const QuintavellorUsbService *pedal = session->pedal())
        return pedal->canRedoEdit();
    return !session->redo.isEmpty();
}

// ---- tempo, tuner, settings ----

void AppState::tap()
{
    const qint64 now = m_clock->nowMs();
    // A pause longer than tapPauseMs starts a new series, so the idle time does not enter the
    // average.
    if (!taps.isEmpty() && now - taps.last() > tapPauseMs)
        taps.clear();
    taps.append(now);
    if (taps.size() < tapsForTempo) {
        tapsLeft = tapsForTempo - taps.size();
        notifyListeners();
        return;
    }
    // Over every tap so far: the average interval, whole milliseconds from the first tap.
    const double interval = double(now - taps.first()) / double(taps.size() - 1);
    // Taps within the same millisecond give an interval of zero, which counts as the fastest tempo
    // instead of becoming a divisor.
    const double exact = interval > 0 ? 60000.0 / interval : double(maxTapTempo);
    const qint64 tempo =
        std::clamp<qint64>(std::llround(std::min(exact, double(maxTapTempo))), minTapTempo, maxTapTempo);
    tapsLeft = 0;
    if (!session) {
        notifyListeners();
        return;
    }
    session->bpm = tempo;
    // updateSettings notifies the listeners itself, so only the other branch has to do it here.
    if (session->pedal() && canEdit())
        updateSettings([tempo](DeviceSettings &settings) { settings.tempo = tempo; });
    else
        notifyListeners();
}

void AppState::toggleTuner()
{
    if (!session)
        return;
    if (tunerOn) {
        _tunerOff();
    } else {
        // The flag is set before the start is requested, because _startTuner turns it off again
        // after a failure only if it finds it on.
        tunerOn = true;
        session->io.reset();
        if (session->pedal())
            _startTuner(session);
    }
    notifyListeners();
}

QCoro::Task<> AppState::_startTuner(DeviceSessionPtr target)
{
    QPointer<AppState> self(this);
    const DeviceServicePtr service = target->service;
    try {
        co_await static_cast<QuintavellorUsbService *>(service.get())->startTuner();
    } catch (...) {
        // The view that asked for it may have closed, or belong to another pedal by now.
        if (self && !disposed && session == target && tunerOn) {
            tunerOn = false;
            notice = l10n::tr("The tuner did not start: {0}", errorText(std::current_exception()));
            notifyListeners();
        }
    }
}

QCoro::Task<> AppState::setTunerRef(QString hz)
{
    if (!canEdit() || !session->pedal())
        co_return;
    const DeviceSessionPtr target = session;
    const DeviceServicePtr service = target->service;
    QPointer<AppState> self(this);
    try {
        co_await static_cast<QuintavellorUsbService *>(service.get())->setTunerRef(hz);
        // The setting changes only after the call has ended without an error, and only for a whole
        // number: "440" is stored, while "440.5" leaves the former value.
        bool number = false;
        const qint64 reference = hz.toLongLong(&number);
        if (number)
            target->settings.tunerRef = reference;
    } catch (...) {
        if (self)
            notice = l10n::tr("Tuner reference not set: {0}", errorText(std::current_exception()));
    }
    if (self)
        notifyListeners();
}

void AppState::updateSettings(const std::function<void(DeviceSettings &)> &change)
{
    if (!session || (session->pedal() && !canEdit()))
        return;
    change(session->settings);
    session->service->setSettings(session->settings);
    notifyListeners();
}

void AppState::setInputGain(qint64 db)
{
    updateSettings([db](DeviceSettings &settings) { settings.input1Gain = std::clamp<qint64>(db, -15, 15); });
}

void AppState::setInput2Gain(qint64 db)
{
    updateSettings([db](DeviceSettings &settings) { settings.input2Gain = std::clamp<qint64>(db, -15, 15); });
}

void AppState::setMasterVolume(qint64 volume)
{
    updateSettings([volume](DeviceSettings &settings) { settings.masterVolume = std::clamp<qint64>(volume, 0, 100); });
}

// ---- uploads ----

QCoro::Task<> AppState::uploadFile(DeviceSessionPtr target, QString fileName, QByteArray bytes, Source source,
                                   LibraryKind kind)
{
    if (!target || !sessions.contains(target) || target->linkLost)
        throw StateError(l10n::tr("Pedal not connected"));
    target->transfers.prepend(Transfer{.name = fileName, .kind = kind});
    // The place is the entry's distance from the oldest, 0 for the first upload and 1 for the
    // next. An index from the front would shift as soon as another upload is prepended.
    const qsizetype place = target->transfers.size() - 1;
    notifyListeners();

    QPointer<AppState> self(this);
    // The session holds the service, so a strong pointer in a callback that the service keeps
    // would tie the two together in a cycle.
    const std::weak_ptr<DeviceSession> weak = target;
    const ProgressCallback progress = [self, weak, place](double done) {
        const DeviceSessionPtr owner = weak.lock();
        if (!owner)
            return;
        // Reports stop at 0.99, so 1 appears only once the upload call has returned.
        transferFromOldest(*owner, place).progress = std::clamp(done, 0.0, 0.99);
        if (self)
            self->notifyListeners();
    };
    const DeviceServicePtr service = target->service;
    const qsizetype size = bytes.size();
    std::exception_ptr error;
    try {
        const std::optional<PnamVariant> variant = co_await service->upload(fileName, kind, std::move(bytes), progress);
        transferFromOldest(*target, place).variant = variant;
        if (!target->pedal()) {
            // Only the last dot splits the name: "room.v2.wav" becomes "room.v2" with format
            // "WAV", and a name without a dot is kept whole with an empty format.
            const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
            target->library[kind].append(LibraryItem{.name = dot < 0 ? fileName : fileName.left(dot),
                                                     .source = source,
                                                     .format = dot < 0 ? QString() : fileName.mid(dot + 1).toUpper(),
                                                     .size = QString::number(size) + QStringLiteral(" B"),
                                                     .onPedal = true});
        }
        transferFromOldest(*target, place).progress = 1;
    } catch (...) {
        error = std::current_exception();
        transferFromOldest(*target, place).error = errorText(error);
    }
    if (self)
        notifyListeners();
    if (error)
        std::rethrow_exception(error);
}

LibraryKind AppState::guessKind(const QString &fileName)
{
    // The text after the last dot decides, in any letter case, so "Room.WAV" gives irs. An unknown
    // extension or none falls through to amps, so the drive kinds are never guessed.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    if (extension == QStringLiteral("wav"))
        return LibraryKind::irs;
    if (extension == QStringLiteral("pst"))
        return LibraryKind::presets;
    if (extension == QStringLiteral("pnam"))
        return LibraryKind::parametricAmps;
    if (extension == QStringLiteral("zramp"))
        return LibraryKind::zramps;
    return LibraryKind::amps;
}

// ---- firmware and notices ----

QCoro::Task<> AppState::updateFirmware()
{
    // The optional doubles as the running mark: 0 is a value too, so a second call returns even
    // before the first progress report.
    if (!session || session->firmwareProgress)
        co_return;
    const DeviceSessionPtr target = session;
    target->firmwareProgress = 0;
    notifyListeners();

    QPointer<AppState> self(this);
    const std::weak_ptr<DeviceSession> weak = target;
    const ProgressCallback progress = [self, weak](double done) {
        if (const DeviceSessionPtr owner = weak.lock())
            owner->firmwareProgress = done;
        if (self)
            self->notifyListeners();
    };
    const DeviceServicePtr service = target->service;
    bool updated = false;
    try {
        updated = co_await service->updateFirmware(progress);
    } catch (...) {
        // An update that fails ends like one the pedal refuses; the notice tells why.
        if (self)
            notice = errorText(std::current_exception());
    }
    // Cleared on success and failure alike, or the check at the top would refuse every later
    // update.
    target->firmwareProgress.reset();
    if (updated)
        target->firmwareNoticeClosed = true;
    if (self)
        notifyListeners();
}

void AppState::closeUpdate()
{
    if (!updater)
        return;
    // updater is emptied before dispose() runs, so code called from there already finds no
    // updater.
    std::exchange(updater, nullptr)->dispose();
    notifyListeners();
}

void AppState::closeFirmwareNotice()
{
    if (session)
        session->firmwareNoticeClosed = true;
    notifyListeners();
}

void AppState::closeAppNotice()
{
    appNoticeClosed = true;
    notifyListeners();
}
