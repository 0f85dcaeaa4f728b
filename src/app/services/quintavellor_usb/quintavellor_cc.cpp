// MIDI CC assignments on the real pedal: the controllers as read for an assignment, the
// conflicts an assignment raises, the ordered writes that settle them, and the session's
// operations that read, check and write them in exclusive transfers.

#include "services/quintavellor_usb/quintavellor_cc.h"

#include "l10n/l10n.h"
#include "services/errors.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "services/quintavellor_usb/session_shared.h"
#include "services/zarvo_protocol.h"

#include <algorithm>
#include <cmath>

namespace {

// The source value that marks a controller as driven by MIDI CC: midi() compares against it and
// changes() writes it.
const QString kMidiCc = QStringLiteral("MIDI CC");
const QString kLinkSuffix = QStringLiteral("\\lnk");
// Upper limit of link slots looked for on a controller. One with fewer slots is still accepted as
// long as the session does not know the absent paths.
constexpr int kLinkSlots = 3;
constexpr int kHighestCc = 127;

// Thrown when a fresh read differs from what the user's decision was based on.
StateError assignmentsChanged()
{
    return StateError(l10n::tr("The assignments changed on the pedal. Check them and try again."));
}

StateError notConfirmed()
{
    return StateError(l10n::tr("The pedal did not confirm the assignment."));
}

// The write line of one assignment write: a link slot's as the pedal reads it, every other value
// as JSON (CC numbers as 21.0, sources as JSON strings).
QString writeLine(const QString &path, const Json &value)
{
    // Link slots have their own line format and need a string. A JSON null or number is refused
    // here, before anything is sent.
    if (QuintavellorUsbService::isControllerLink(path)) {
        if (!value.is_string())
            throw ArgumentError(l10n::tr("Invalid path"));
        return controllerLinkLine(path, json::valueText(value));
    }
    Json payload = Json::object();
    payload["value"] = value;
    return QStringLiteral("write ") + path + u':' + json::text(payload);
}

// Writes one value and reads it back; StateError when the pedal holds another.
QCoro::Task<> writeConfirmed(ZarvoSend send, QString path, Json value)
{
    // Sending alone does not count as success: the value is read back, and a missing value is
    // treated like a different one. Comparison goes through _same instead of plain JSON equality.
    co_await send(writeLine(path, value));
    const std::optional<Json> read = co_await readValue(send, path);
    if (!read || !QuintavellorUsbService::_same(*read, value))
        throw notConfirmed();
}

// The slot a link key belongs to: "lnk2\lnk" -> "lnk2".
QString slotOf(const QString &linkKey)
{
    return linkKey.left(linkKey.size() - kLinkSuffix.size());
}

// The writes being gathered: a path is left out when the value read for it is already the one
// to write.
class WriteList
{
public:
    // Call order is write order, which changes() relies on. A key that was not read has nothing to
    // compare with and is therefore written.
    void write(const CcController &controller, const QString &key, const Json &value)
    {
        const std::optional<Json> read = controller.value(key);
        if (read && *read == value)
            return;
        m_writes.append({controller.path + u'\\' + key, value});
    }

    // Moves the list out, so it is called once, after the last write.
    CcWrites take() { return std::move(m_writes); }

private:
    CcWrites m_writes;
};

} // namespace

// ---- CcController ----

CcController CcController::fromReply(const QString &path, const ZarvoTree &reply,
                                     const std::function<bool(const QString &path)> &known)
{
    // The reply must contain the controller itself and have no invalid parts. A partly understood
    // reply would otherwise look like a controller with fewer links.
    const ZarvoNode *self = reply.node(path);
    if (!self || !reply.invalid().isEmpty())
        throw unexpectedReply();
    // Eleven keys in all: the source, the CC number, and link, minimum and maximum for each of
    // three slots.
    QStringList keys = {QStringLiteral("src"), QStringLiteral("opt1_address")};
    for (int n = 1; n <= kLinkSlots; ++n)
        for (const char *child : {"lnk", "min", "max"})
            keys << QStringLiteral("lnk%1\\%2").arg(n).arg(QLatin1String(child));

    CcController controller;
    controller.path = path;
    controller.name = self->name();
    for (const QString &key : std::as_const(keys)) {
        const QString full = path + u'\\' + key;
        const ZarvoNode *node = reply.node(full);
        const std::optional<Json> value = node ? node->value() : std::nullopt;
        // A key absent from the reply is skipped if the session does not know its path either. If
        // the session does know it, the reply is incomplete and is rejected.
        if (!value && !known(full))
            continue;
        // The source and the links are text; the CC number and the range ends are numbers. Later
        // code relies on these types.
        const bool text = key == QLatin1String("src") || key.endsWith(kLinkSuffix);
        if (!value || (text ? !value->is_string() : !value->is_number()))
            throw unexpectedReply();
        controller.values[json::toStd(key)] = *value;
    }

    // The CC number and its limits are mandatory, even though the loop above may skip an unknown
    // key.
    const ZarvoNode *address = reply.node(path + QStringLiteral("\\opt1_address"));
    const std::optional<Json> addressValue = address ? address->value() : std::nullopt;
    const std::optional<double> min = address ? json::numberMember(address->meta(), "min") : std::nullopt;
    const std::optional<double> max = address ? json::numberMember(address->meta(), "max") : std::nullopt;
    if (!addressValue || !addressValue->is_number() || !min || !max)
        throw unexpectedReply();
    // The limits are rounded inwards and clipped to 0..127: 0.5 to 20.7 gives 1..20, and -3 to 200
    // gives 0..127. If the lower end exceeds the upper, allowed stays empty and no number can be
    // chosen.
    const double low = std::max(0.0, std::ceil(*min));
    const double high = std::min(double(kHighestCc), std::floor(*max));
    for (double number = low; number <= high; ++number)
        controller.allowed.append(int(number));
    return controller;
}

int CcController::address() const
{
    const std::optional<Json> read = value(QStringLiteral("opt1_address"));
    return read && read->is_number() ? int(std::trunc(read->get<double>())) : 0;
}

// Returns the slots that exist, occupied or not. changes() pairs the links of two controllers by
// their position in this result.
QStringList CcController::links() const
{
    QStringList keys;
    for (const auto &[key, read] : values.items()) {
        const QString name = json::toQString(key);
        if (name.endsWith(kLinkSuffix))
            keys.append(name);
    }
    return keys;
}

// A slot holding an empty string exists but is free.
QStringList CcController::used() const
{
    QStringList keys = links();
    keys.removeIf([this](const QString &key) { return value(key) == Json(""); });
    return keys;
}

// Global controllers live under the settings branch. They are re-read through readSettings()
// instead of one by one, and a spare must be on the same side of this divide as the edited
// controller.
bool CcController::global() const
{
    return path.startsWith(QStringLiteral("root\\settings\\"));
}

// A controller without a source value counts as MIDI.
bool CcController::midi() const
{
    const std::optional<Json> source = value(QStringLiteral("src"));
    return !source || *source == Json(json::toStd(kMidiCc));
}

// nullopt means the key was not read, which differs from an empty string, the mark of a free slot.
std::optional<Json> CcController::value(const QString &key) const
{
    const Json *read = json::member(values, json::toStd(key).c_str());
    return read ? std::optional<Json>(*read) : std::nullopt;
}

// The display name is left out, so a different name alone does not count as a changed assignment.
bool CcController::operator==(const CcController &other) const
{
    return path == other.path && json::sameText(values, other.values) && allowed == other.allowed;
}

// ---- CcAssignment ----

QStringList CcAssignment::previousLinks() const
{
    // Links the edited controller already has while one of its slots is being assigned. They
    // matter because giving the controller a CC number for the new link affects them too. Empty
    // when no slot is edited or the source is not MIDI.
    return slot && edited().midi() ? edited().used() : QStringList();
}

// One entry per controller: its CC number, or -1 if it is not MIDI or has no links and so occupies
// none. Previous links add a further entry at position controllers.size(). With four controllers,
// index 4 thus stands for the edited controller's earlier links.
QList<int> CcAssignment::original() const
{
    QList<int> entries;
    for (const CcController &controller : controllers)
        entries.append(controller.midi() && !controller.used().isEmpty() ? controller.address() : -1);
    if (!previousLinks().isEmpty())
        entries.append(cc);
    return entries;
}

// Positions in original() that conflict with cc, leaving out the edited controller itself. With cc
// 21, index 0 and entries 21, -1, 21, 30 the result is {2}; previous links add a fifth entry and
// the result becomes {2, 4}. The cc >= 0 test keeps a negative cc from matching the -1 entries.
QList<int> CcAssignment::owners() const
{
    const QList<int> entries = original();
    QList<int> positions;
    for (int i = 0; i < controllers.size(); ++i)
        if (i != index && cc >= 0 && entries.at(i) == cc)
            positions.append(i);
    if (!previousLinks().isEmpty())
        positions.append(int(controllers.size()));
    return positions;
}

// Finds the first controller that could take over the previous links: another one on the same
// global or preset side, without used links, with at least as many slots as there are links to
// move, and with a number to choose.
std::optional<int> CcAssignment::spare() const
{
    const qsizetype needed = previousLinks().size();
    for (int i = 0; i < controllers.size(); ++i) {
        const CcController &candidate = controllers.at(i);
        if (i != index && candidate.global() == edited().global() && candidate.used().isEmpty()
            && candidate.links().size() >= needed && !candidate.allowed.isEmpty())
            return i;
    }
    return std::nullopt;
}

// The position after the last controller stands for the previous links. They would move to the
// spare, so the spare's numbers apply, and without a spare there is no choice.
QList<int> CcAssignment::choices(int i) const
{
    if (i == controllers.size()) {
        const std::optional<int> spareAt = spare();
        return spareAt ? controllers.at(*spareAt).allowed : QList<int>();
    }
    return controllers.at(i).allowed;
}

// Sharing is possible if the previous links are the sole conflict and the edited slot is still
// free. The new target then joins them under the same number.
bool CcAssignment::canShare() const
{
    return owners() == QList<int>{int(controllers.size())} && slot && edited().value(*slot) == Json("");
}

// Without a slot, editing a controller that is not on MIDI means switching it to MIDI.
bool CcAssignment::enabling() const
{
    return !edited().midi() && !slot;
}

// Turns the decisions into ordered writes without sending anything. chosen has one number per
// original() entry, of which the conflicting positions are read; -1 removes that owner's links.
// Conflicts are settled first and the edited controller's own change comes last.
CcWrites CcAssignment::changes(const QList<int> &chosen, bool share) const
{
    const QList<int> entries = original();
    if (chosen.size() != entries.size() || (share && !canShare()))
        throw ArgumentError(QString());
    const int n = int(controllers.size());
    const CcController &e = edited();
    WriteList writes;

    // A slot on a controller with another source skips this block: no CC number is involved, and
    // the link alone is written.
    if (e.midi() || enabling()) {
        if (!e.allowed.contains(cc) || taken.contains(cc))
            throw StateError(l10n::tr("This CC number is reserved or outside the controller range."));
        const QList<int> conflicts = owners();
        // Numbers that an owner may not move to. Conflicting controllers are left out because they
        // are about to be renumbered, and each accepted choice is added, so two owners cannot get
        // the same one. With 7 taken, cc 21 and another controller on 30, choosing 30 throws,
        // while 22 passes and is then blocked for the next owner.
        QList<int> inUse = taken;
        inUse.append(cc);
        for (int i = 0; i < n; ++i)
            if (i != index && !conflicts.contains(i) && entries.at(i) >= 0)
                inUse.append(entries.at(i));

        for (const int owner : conflicts) {
            if (share && owner == n)
                continue;
            const int number = chosen.at(owner);
            if (number != -1) {
                if (!choices(owner).contains(number) || inUse.contains(number))
                    throw ArgumentError(QString());
                inUse.append(number);
            }
            if (owner == n && number != -1) {
                // Dereferencing is valid because choices() is empty without a spare, so the check
                // above would already have thrown. The spare gets its number and source before any
                // link arrives.
                const CcController &spareController = controllers.at(*spare());
                writes.write(spareController, QStringLiteral("opt1_address"), Json(double(number)));
                if (!spareController.midi())
                    writes.write(spareController, QStringLiteral("src"), Json(json::toStd(kMidiCc)));
                const QStringList moved = previousLinks();
                const QStringList spareLinks = spareController.links();
                // Links are packed into the spare's first slots: lnk1 and lnk3 of the edited
                // controller go to lnk1 and lnk2. spare() has ensured enough slots. The range ends
                // precede the link, so the link becomes active with its range in place.
                for (qsizetype j = 0; j < moved.size(); ++j) {
                    const QString from = slotOf(moved.at(j));
                    const QString to = slotOf(spareLinks.at(j));
                    for (const QString &child : {QStringLiteral("\\min"), QStringLiteral("\\max"), kLinkSuffix})
                        if (const std::optional<Json> read = e.value(from + child))
                            writes.write(spareController, to + child, *read);
                }
            }
            // Reached when links are removed, and also after a move, when the old copies must be
            // cleared. The slot being edited is passed over because the final write replaces its
            // value anyway.
            if (number == -1 || owner == n) {
                const CcController &cleared = owner == n ? e : controllers.at(owner);
                for (const QString &key : cleared.used())
                    if (owner != n || key != *slot)
                        writes.write(cleared, key, Json(""));
                continue;
            }
            // An owner that keeps its links just gets another number; the links themselves stay
            // untouched.
            writes.write(controllers.at(owner), QStringLiteral("opt1_address"), Json(double(number)));
        }
        if (!slot) {
            writes.write(e, QStringLiteral("opt1_address"), Json(double(cc)));
            if (enabling())
                writes.write(e, QStringLiteral("src"), Json(json::toStd(kMidiCc)));
        }
    }
    // Last, once the conflicts are out of the way. A missing target is written as an empty string,
    // which frees the slot.
    if (slot)
        writes.write(e, *slot, Json(json::toStd(target.value_or(QString()))));
    return writes.take();
}

// ---- the session's operations ----

namespace {

// A free coroutine with parameters by value: they are copied into its frame, so it does not depend
// on the lambda that started it.
QCoro::Task<CcAssignment> readCcTransfer(QPointer<QuintavellorUsbService> session, QString controller,
                                         std::optional<int> number, std::optional<QString> slot,
                                         std::optional<QString> target, ZarvoSend send)
{
    // The service may be gone by the time the transfer gets its turn.
    if (!session)
        throw connectionClosed();
    co_return co_await session->_readCc(controller, number, slot, target, send);
}

// Reads everything again, and writes in order only when nothing moved; a write the pedal does
// not confirm rolls back the earlier ones that took effect, as long as the same preset is loaded.
QCoro::Task<> applyCcTransfer(QPointer<QuintavellorUsbService> session, CcAssignment assignment, CcWrites writes,
                              QHash<QString, Json> kept, ZarvoSend send)
{
    if (!session)
        throw connectionClosed();
    const CcController &edited = assignment.edited();
    const std::optional<QString> slot =
        assignment.slot ? std::optional<QString>(edited.path + u'\\' + *assignment.slot) : std::nullopt;
    // Repeats the original read with the same arguments. The preset and all controllers must
    // match, because the writes and the values kept for rollback were derived from them.
    const CcAssignment fresh = co_await session->_readCc(edited.path, assignment.cc, slot, assignment.target, send);
    if (fresh.preset != assignment.preset || fresh.controllers != assignment.controllers)
        throw assignmentsChanged();

    qsizetype written = 0;
    std::exception_ptr error;
    try {
        for (const auto &[path, value] : writes) {
            // Counted before the write, so that a failing one is included in the rollback: it may
            // have reached the pedal although its confirmation failed. If the second of three
            // writes fails, written is 2 and entries 1 and 0 are examined.
            ++written;
            co_await writeConfirmed(send, path, value);
        }
    } catch (...) {
        // The exception is stored because co_await is not permitted inside a catch handler, and
        // the rollback has to wait for the pedal.
        error = std::current_exception();
    }
    if (!error)
        co_return;
    if (session && !session->client->closed() && co_await readPreset(send) == assignment.preset) {
        // Goes backwards, undoing the latest write first. A path is restored if the pedal still
        // holds the value written here and an earlier value is known; anything changed since is
        // left alone.
        for (qsizetype i = written - 1; i >= 0; --i) {
            const auto &[path, value] = writes.at(i);
            const std::optional<Json> now = co_await readValue(send, path);
            if (now && QuintavellorUsbService::_same(*now, value) && kept.contains(path))
                co_await writeConfirmed(send, path, kept.value(path));
        }
    }
    std::rethrow_exception(error);
}

QCoro::Task<> restoreLearnTransfer(QString address, QString preset, int cc, int number, ZarvoSend send)
{
    const std::optional<QString> loaded = co_await readPreset(send);
    const std::optional<Json> current = co_await readValue(send, address);
    // The earlier number is put back only while the same preset is loaded and the address still
    // holds the assigned cc, so that a later change is not overwritten.
    if (loaded != preset || !current || !QuintavellorUsbService::_same(*current, Json(cc)))
        throw assignmentsChanged();
    co_await writeConfirmed(send, address, Json(double(number)));
}

} // namespace

QCoro::Task<CcAssignment> QuintavellorUsbService::prepareCcAssignment(QString controller, std::optional<int> number,
                                                                      std::optional<QString> slot,
                                                                      std::optional<QString> target)
{
    QPointer<QuintavellorUsbService> self(this);
    // The lambda holds the weak pointer and copies of the arguments, since the transfer may start
    // after this call has suspended.
    const auto job = [self, controller, number, slot, target](ZarvoSend send) {
        return readCcTransfer(self, controller, number, slot, target, send);
    };
    auto transfer = client->listTransfer(job);
    co_return co_await std::move(transfer);
}

QCoro::Task<CcAssignment> QuintavellorUsbService::_readCc(QString controller, std::optional<int> number,
                                                          std::optional<QString> slot, std::optional<QString> target,
                                                          ZarvoSend send)
{
    // Everything the read needs from the session is taken now, before the pedal answers.
    const QStringList paths = controllerPaths();
    const qsizetype index = paths.indexOf(controller);
    const ParamLabels linkable = linkableParams();
    const bool linkableTarget = target && std::any_of(linkable.cbegin(), linkable.cend(), [&target](const auto &entry) {
                                    return entry.first == *target;
                                });
    // A slot is a full path here: it must be a controller link below this controller, and its
    // target must be among the linkable parameters. Without a slot the target is ignored.
    if (index < 0 || (slot && (!isControllerLink(*slot) || !slot->startsWith(controller + u'\\') || !linkableTarget)))
        throw ArgumentError(QString());
    const QSet<QString> known = knownPaths;
    CcAssignment assignment;
    // Collects the CC numbers held by the session's MIDI nodes, which changes() then refuses.
    // Fractional values are skipped: 21.0 counts as 21, 21.5 does not.
    for (const ZarvoNode &node : midiNodes) {
        const std::optional<Json> value = node.value();
        if (_ccPath().match(node.path()).hasMatch() && value && value->is_number()
            && std::trunc(value->get<double>()) == value->get<double>())
            assignment.taken.append(int(value->get<double>()));
    }

    const std::optional<QString> preset = co_await readPreset(send);
    if (!preset)
        throw unexpectedReply();
    assignment.preset = *preset;
    // Controllers are read one after another in the order of paths, so the index found above is
    // valid for both lists.
    for (const QString &path : paths) {
        const ZarvoTree reply = ZarvoTree::parse(co_await send(QStringLiteral("browse ") + path));
        assignment.controllers.append(
            CcController::fromReply(path, reply, [&known](const QString &key) { return known.contains(key); }));
    }
    assignment.index = int(index);
    if (slot) {
        // Cuts off the controller path and the backslash after it, leaving a key such as
        // "lnk2\lnk". The controller must really have that slot in the reply.
        const QString key = slot->mid(controller.size() + 1);
        if (!assignment.edited().links().contains(key))
            throw ArgumentError(QString());
        assignment.slot = key;
        assignment.target = target;
    }
    // Without a requested number the controller's present one is used, for instance when only a
    // link is added.
    assignment.cc = number.value_or(assignment.edited().address());
    co_return assignment;
}

QCoro::Task<> QuintavellorUsbService::applyCcAssignment(CcAssignment assignment, QList<int> chosen, bool share)
{
    if (closed || failed || exclusiveBusy)
        throw StateError(l10n::tr("Already in progress"));
    const CcWrites writes = assignment.changes(chosen, share);
    // Run for its exceptions, with the result dropped: a value that cannot be formatted stops the
    // assignment before the first write.
    for (const auto &[path, value] : writes)
        writeLine(path, value);
    // Values before the change under their full paths, from which the transfer restores them if a
    // write fails.
    QHash<QString, Json> kept;
    for (const CcController &controller : assignment.controllers)
        for (const auto &[key, value] : controller.values.items())
            kept.insert(controller.path + u'\\' + json::toQString(key), value);

    QPointer<QuintavellorUsbService> self(this);
    const auto job = [self, assignment, writes, kept](ZarvoSend send) {
        return applyCcTransfer(self, assignment, writes, kept, send);
    };
    std::exception_ptr error;
    try {
        auto transfer = client->listTransfer(job);
        co_await std::move(transfer);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        throw connectionClosed();

    // The session's copy follows the pedal through re-reads, also after a failed transfer.
    const auto written = [&writes](const QString &prefix) {
        return std::any_of(writes.cbegin(), writes.cend(),
                           [&prefix](const auto &write) { return write.first.startsWith(prefix); });
    };
    if (!closed && !failed && !client->closed()) {
        for (const CcController &controller : assignment.controllers) {
            // Global controllers are covered together by the settings read below, and untouched
            // ones need no re-read.
            if (controller.global() || !written(controller.path + u'\\'))
                continue;
            co_await rereadController(controller.path);
            if (!self)
                throw connectionClosed();
        }
        if (written(QStringLiteral("root\\settings\\"))) {
            try {
                co_await readSettings();
            } catch (...) {
                // A failed settings read must not hide the transfer's own error, which is rethrown
                // at the end. If the transfer succeeded, this failure is reported instead.
                if (!error)
                    throw;
            }
        }
    }
    if (error)
        std::rethrow_exception(error);
}

// Puts number back in place of the cc that the assignment carries, through an exclusive transfer
// that checks both preset and address first. Afterwards the controller is re-read, so that the
// session's copy agrees with the pedal.
QCoro::Task<> QuintavellorUsbService::restoreLearnAddress(CcAssignment assignment, int number)
{
    const QString address = assignment.edited().path + QStringLiteral("\\opt1_address");
    const auto job = [address, preset = assignment.preset, cc = assignment.cc, number](ZarvoSend send) {
        return restoreLearnTransfer(address, preset, cc, number, send);
    };
    QPointer<QuintavellorUsbService> self(this);
    auto transfer = client->listTransfer(job);
    co_await std::move(transfer);
    if (!self)
        throw connectionClosed();
    co_await _rereadControllerOf(address);
}
