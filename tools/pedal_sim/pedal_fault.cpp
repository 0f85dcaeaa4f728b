/*
 * Reads fault switches from their text form and applies the active ones to a reply. parse throws
 * std::invalid_argument on text it cannot take. shapeReply works in a fixed order, whatever the
 * order of the switches: first on the bare text, then on the framed bytes, and last on how these
 * are cut into pieces and timed. When several active faults share a kind, the first in the list
 * counts.
 */
#include "pedal_sim/pedal_fault.h"

#include <QStringList>
#include <stdexcept>

namespace pedalsim {

namespace {

struct KindName
{
    FaultKind kind;
    const char *name;
};

constexpr KindName kindNames[] = {
    {FaultKind::Drop, "drop"},         {FaultKind::Delay, "delay"},         {FaultKind::Corrupt, "corrupt"},
    {FaultKind::Truncate, "truncate"}, {FaultKind::Refuse, "refuse"},       {FaultKind::Answer, "answer"},
    {FaultKind::Close, "close"},       {FaultKind::Blank, "blank"},         {FaultKind::Noise, "noise"},
    {FaultKind::Split, "split"},       {FaultKind::Duplicate, "duplicate"}, {FaultKind::Flood, "flood"},
};

// A setting given without "=" arrives here as empty text, which toInt rejects, so it throws as
// well.
int number(const QString &key, const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw std::invalid_argument(QStringLiteral("%1 needs a number, not \"%2\"").arg(key, text).toStdString());
    return value;
}

const Fault *find(const QList<Fault> &faults, FaultKind kind)
{
    for (const Fault &fault : faults) {
        if (fault.kind == kind)
            return &fault;
    }
    return nullptr;
}

void corrupt(QByteArray &payload, const Fault &fault)
{
    if (!fault.find.isEmpty()) {
        const qsizetype at = payload.indexOf(fault.find);
        if (at >= 0)
            payload.replace(at, fault.find.size(), fault.replace);
        return;
    }
    // By default a 10-byte payload gets 0xFF at index 5. A range that runs past the end stops
    // there, and an empty payload stays empty.
    const qsizetype count = fault.bytes < 0 ? 1 : fault.bytes;
    const qsizetype start = fault.offset < 0 ? payload.size() / 2 : fault.offset;
    for (qsizetype i = start; i < start + count && i < payload.size(); ++i)
        payload[i] = char(0xFF);
}

} // namespace

QString Fault::kindName(FaultKind kind)
{
    for (const KindName &entry : kindNames) {
        if (entry.kind == kind)
            return QString::fromLatin1(entry.name);
    }
    return {};
}

Fault Fault::parse(const QString &form)
{
    Fault fault;
    QString rest = form;
    QString value;
    // Cut off before the split at commas, since JSON may hold commas itself:
    // "answer,count=2,value=[1,2]" leaves "answer,count=2" to split and "[1,2]" to parse.
    if (const qsizetype at = rest.indexOf(QLatin1String(",value=")); at >= 0) {
        value = rest.mid(at + 7);
        rest.truncate(at);
    }
    const QStringList parts = rest.split(QLatin1Char(','));
    bool known = false;
    for (const KindName &entry : kindNames) {
        if (parts.first() == QLatin1String(entry.name)) {
            fault.kind = entry.kind;
            known = true;
        }
    }
    if (!known)
        throw std::invalid_argument(QStringLiteral("unknown fault \"%1\"").arg(parts.first()).toStdString());
    for (const QString &part : parts.mid(1)) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        // Without "=" the position is -1 and left gives the whole part. Only the first "="
        // divides, so "find=a=b" searches for "a=b".
        const QString key = part.left(equals);
        const QString text = equals < 0 ? QString() : part.mid(equals + 1);
        if (key == QLatin1String("count"))
            fault.count = number(key, text);
        else if (key == QLatin1String("skip"))
            fault.skip = number(key, text);
        else if (key == QLatin1String("prefix"))
            fault.prefix = text;
        else if (key == QLatin1String("ms"))
            fault.ms = number(key, text);
        else if (key == QLatin1String("bytes"))
            fault.bytes = number(key, text);
        else if (key == QLatin1String("offset"))
            fault.offset = number(key, text);
        else if (key == QLatin1String("find"))
            fault.find = text.toUtf8();
        else if (key == QLatin1String("replace"))
            fault.replace = text.toUtf8();
        else
            throw std::invalid_argument(QStringLiteral("unknown fault setting \"%1\"").arg(part).toStdString());
    }
    if (!value.isNull()) {
        const auto parsed = parseJson(value.toUtf8());
        if (!parsed)
            throw std::invalid_argument(QStringLiteral("value is not JSON: %1").arg(value).toStdString());
        fault.value = *parsed;
    }
    // A JSON null counts as missing too, since fault.value starts out null.
    if (fault.kind == FaultKind::Answer && fault.value.is_null())
        throw std::invalid_argument("answer needs value=JSON");
    return fault;
}

Outgoing shapeReply(const QByteArray &payload, const QList<Fault> &faults)
{
    Outgoing out;
    // Drop wins over the other faults: there are no pieces, and closeAfter stays false even when
    // Close is active.
    if (find(faults, FaultKind::Drop))
        return out;

    QByteArray text = find(faults, FaultKind::Blank) ? QByteArray() : payload;
    if (const Fault *fault = find(faults, FaultKind::Corrupt))
        corrupt(text, *fault);
    // Shortening before the zero byte is added keeps the frame ended: by default "abcd" goes out
    // as "ab" and a zero byte.
    if (const Fault *fault = find(faults, FaultKind::Truncate))
        text.truncate(fault->bytes < 0 ? text.size() / 2 : fault->bytes);

    QByteArray framed = text + '\0';
    if (find(faults, FaultKind::Duplicate))
        framed += framed;
    if (const Fault *fault = find(faults, FaultKind::Flood))
        framed = QByteArray(fault->bytes < 0 ? 2 * 1024 * 1024 + 1 : fault->bytes, ' ');
    if (const Fault *fault = find(faults, FaultKind::Noise))
        framed.prepend(QByteArray(fault->bytes < 0 ? 1 : fault->bytes, '\0'));
    if (const Fault *fault = find(faults, FaultKind::Close)) {
        // Counts framed bytes, with blank and duplicate frames included: "ab" sent twice makes 6
        // bytes, of which 3 remain by default.
        framed.truncate(fault->bytes < 0 ? framed.size() / 2 : fault->bytes);
        out.closeAfter = true;
    }

    // The size is at least 1, because the loop below would not advance at 0. Seven bytes with
    // bytes=3 leave as 3, 3 and 1, with the pause before the second and the third.
    const Fault *split = find(faults, FaultKind::Split);
    const qsizetype pieceSize =
        split ? qMax(1, split->bytes < 0 ? 1 : split->bytes) : qMax<qsizetype>(1, framed.size());
    for (qsizetype at = 0; at < framed.size(); at += pieceSize)
        out.pieces.append({at > 0 && split ? split->ms : 0, framed.mid(at, pieceSize)});
    if (const Fault *fault = find(faults, FaultKind::Delay)) {
        // Close with bytes=0 leaves no pieces; an empty one then carries the pause, so the link
        // closes only after it.
        if (out.pieces.isEmpty())
            out.pieces.append(Piece{});
        out.pieces.first().delayMs = fault->ms;
    }
    return out;
}

} // namespace pedalsim
