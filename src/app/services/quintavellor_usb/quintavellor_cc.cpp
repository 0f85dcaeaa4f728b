// MIDI CC assignments on the real pedal: the controllers as read for an assignment, the
// conflicts an assignment raises and the ordered writes that settle them.

#include "services/quintavellor_usb/quintavellor_cc.h"

#include "l10n/l10n.h"
#include "services/errors.h"
#include "services/zarvo_protocol.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kMidiCc = QStringLiteral("MIDI CC");
const QString kLinkSuffix = QStringLiteral("\\lnk");
constexpr int kLinkSlots = 3;
constexpr int kHighestCc = 127;

StateError unexpectedReply()
{
    return StateError(l10n::tr("Unexpected reply from the pedal."));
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
    void write(const CcController &controller, const QString &key, const Json &value)
    {
        const std::optional<Json> read = controller.value(key);
        if (read && *read == value)
            return;
        m_writes.append({controller.path + u'\\' + key, value});
    }

    CcWrites take() { return std::move(m_writes); }

private:
    CcWrites m_writes;
};

} // namespace

// ---- CcController ----

CcController CcController::fromReply(const QString &path, const ZarvoTree &reply,
                                     const std::function<bool(const QString &path)> &known)
{
    const ZarvoNode *self = reply.node(path);
    if (!self || !reply.invalid().isEmpty())
        throw unexpectedReply();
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
        if (!value && !known(full))
            continue;
        const bool text = key == QLatin1String("src") || key.endsWith(kLinkSuffix);
        if (!value || (text ? !value->is_string() : !value->is_number()))
            throw unexpectedReply();
        controller.values[json::toStd(key)] = *value;
    }

    const ZarvoNode *address = reply.node(path + QStringLiteral("\\opt1_address"));
    const std::optional<Json> addressValue = address ? address->value() : std::nullopt;
    const std::optional<double> min = address ? json::numberMember(address->meta(), "min") : std::nullopt;
    const std::optional<double> max = address ? json::numberMember(address->meta(), "max") : std::nullopt;
    if (!addressValue || !addressValue->is_number() || !min || !max)
        throw unexpectedReply();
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

QStringList CcController::used() const
{
    QStringList keys = links();
    keys.removeIf([this](const QString &key) { return value(key) == Json(""); });
    return keys;
}

bool CcController::global() const
{
    return path.startsWith(QStringLiteral("root\\settings\\"));
}

bool CcController::midi() const
{
    const std::optional<Json> source = value(QStringLiteral("src"));
    return !source || *source == Json(json::toStd(kMidiCc));
}

std::optional<Json> CcController::value(const QString &key) const
{
    const Json *read = json::member(values, json::toStd(key).c_str());
    return read ? std::optional<Json>(*read) : std::nullopt;
}

bool CcController::operator==(const CcController &other) const
{
    return path == other.path && json::sameText(values, other.values) && allowed == other.allowed;
}

// ---- CcAssignment ----

QStringList CcAssignment::previousLinks() const
{
    return slot && edited().midi() ? edited().used() : QStringList();
}

QList<int> CcAssignment::original() const
{
    QList<int> entries;
    for (const CcController &controller : controllers)
        entries.append(controller.midi() && !controller.used().isEmpty() ? controller.address() : -1);
    if (!previousLinks().isEmpty())
        entries.append(cc);
    return entries;
}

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

QList<int> CcAssignment::choices(int i) const
{
    if (i == controllers.size()) {
        const std::optional<int> spareAt = spare();
        return spareAt ? controllers.at(*spareAt).allowed : QList<int>();
    }
    return controllers.at(i).allowed;
}

bool CcAssignment::canShare() const
{
    return owners() == QList<int>{int(controllers.size())} && slot && edited().value(*slot) == Json("");
}

bool CcAssignment::enabling() const
{
    return !edited().midi() && !slot;
}

CcWrites CcAssignment::changes(const QList<int> &chosen, bool share) const
{
    const QList<int> entries = original();
    if (chosen.size() != entries.size() || (share && !canShare()))
        throw ArgumentError(QString());
    const int n = int(controllers.size());
    const CcController &e = edited();
    WriteList writes;

    if (e.midi() || enabling()) {
        if (!e.allowed.contains(cc) || taken.contains(cc))
            throw StateError(l10n::tr("This CC number is reserved or outside the controller range."));
        const QList<int> conflicts = owners();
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
                const CcController &spareController = controllers.at(*spare());
                writes.write(spareController, QStringLiteral("opt1_address"), Json(double(number)));
                if (!spareController.midi())
                    writes.write(spareController, QStringLiteral("src"), Json(json::toStd(kMidiCc)));
                const QStringList moved = previousLinks();
                const QStringList spareLinks = spareController.links();
                for (qsizetype j = 0; j < moved.size(); ++j) {
                    const QString from = slotOf(moved.at(j));
                    const QString to = slotOf(spareLinks.at(j));
                    for (const QString &child : {QStringLiteral("\\min"), QStringLiteral("\\max"), kLinkSuffix})
                        if (const std::optional<Json> read = e.value(from + child))
                            writes.write(spareController, to + child, *read);
                }
            }
            if (number == -1 || owner == n) {
                const CcController &cleared = owner == n ? e : controllers.at(owner);
                for (const QString &key : cleared.used())
                    if (owner != n || key != *slot)
                        writes.write(cleared, key, Json(""));
                continue;
            }
            writes.write(controllers.at(owner), QStringLiteral("opt1_address"), Json(double(number)));
        }
        if (!slot) {
            writes.write(e, QStringLiteral("opt1_address"), Json(double(cc)));
            if (enabling())
                writes.write(e, QStringLiteral("src"), Json(json::toStd(kMidiCc)));
        }
    }
    if (slot)
        writes.write(e, *slot, Json(json::toStd(target.value_or(QString()))));
    return writes.take();
}
