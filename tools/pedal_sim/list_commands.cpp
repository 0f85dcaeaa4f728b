/*
 * Answers dread, dwrite and dswap, which read, write and exchange the slots of a list in the
 * pedal's tree. The argument is a list path, a colon and a JSON object; the answer has the same
 * form, or is empty when the request cannot be used. Data travels as hexadecimal chunks counted
 * from 1. A write opens with chunk 0, sends its chunks in order and is committed by chunk -1;
 * until then they are staged in the ListTransfers object that the handlers share, and the tree
 * keeps the old slot.
 */
#include "pedal_sim/list_commands.h"

#include "pedal_sim/pedal_engine.h"

#include <memory>

namespace pedalsim {

namespace {

// The most that commit() gets of a header; a name without a zero byte ends here at the latest.
constexpr int headerBytes = 128;

struct ListRequest
{
    QString list;
    Json object;

    std::optional<int> integer(const char *key) const
    {
        // A missing key and a value of another type, such as "2" in quotes, both give nullopt, so
        // the handlers need a single check.
        if (!object.contains(key) || !object[key].is_number_integer())
            return std::nullopt;
        return object[key].get<int>();
    }
};

std::optional<ListRequest> listRequest(const PedalTree &tree, const Command &command)
{
    // The first colon ends the path; the later ones belong to the JSON. A position below 1 means
    // that there is no colon or no path before it.
    const qsizetype colon = command.argument.indexOf(QLatin1Char(':'));
    if (colon < 1)
        return std::nullopt;
    ListRequest request{command.argument.left(colon), Json()};
    const auto object = parseJson(command.argument.mid(colon + 1).toUtf8());
    if (!tree.isList(request.list) || !object || !object->is_object())
        return std::nullopt;
    request.object = *object;
    return request;
}

QByteArray reply(const QString &list, const Json &object)
{
    return list.toUtf8() + ':' + compact(object);
}

QString headerName(const QByteArray &header)
{
    // The name ends at the first zero byte, so an all-zero header gives an empty name, which
    // commit() can take as the order to empty the slot.
    const qsizetype end = header.indexOf('\0');
    return QString::fromUtf8(end < 0 ? header : header.left(end));
}

// A slot being written: the data so far and the chunk expected next (-1 once complete).
struct Staging
{
    // Holds whole chunks, so it can be longer than the slot; commit() cuts it to size.
    QByteArray data;
    int next = 1;
};

class ListTransfers
{
public:
    QByteArray read(PedalEngine &engine, const Command &command)
    {
        const PedalTree &tree = engine.tree();
        const auto request = listRequest(tree, command);
        const auto index = request ? request->integer("index") : std::nullopt;
        const auto chunk = request ? request->integer("chunk") : std::nullopt;
        const int chunkBytes = request ? tree.listAttribute(request->list, "chunk") : 0;
        // An index exists only if the request does, so testing it first also guards the use of
        // request->list further on.
        if (!index || !chunk || *index < 0 || *index >= tree.listSlots(request->list).size() || *chunk < 1
            || chunkBytes < 1)
            return {};
        // A copy: the zeros added below fill the answer up to the list's size and leave the slot
        // in the tree alone.
        QByteArray data = tree.listSlots(request->list)[*index].data;
        const int size = tree.listAttribute(request->list, "size");
        if (data.size() < size)
            data.append(QByteArray(size - data.size(), '\0'));
        Json answer = Json::object();
        answer["index"] = *index;
        answer["chunk"] = *chunk;
        // With size 10 and chunks of 4, chunk 3 starts at byte 8 and has two bytes; a chunk past
        // the end has an empty value.
        answer["value"] = toHex(data.mid(qsizetype(*chunk - 1) * chunkBytes, chunkBytes)).toStdString();
        return reply(request->list, answer);
    }

    QByteArray write(PedalEngine &engine, const Command &command)
    {
        PedalTree &tree = engine.tree();
        const auto request = listRequest(tree, command);
        const auto index = request ? request->integer("index") : std::nullopt;
        const auto chunk = request ? request->integer("chunk") : std::nullopt;
        const auto hex = request && request->object.contains("value") ? textOf(request->object["value"]) : std::nullopt;
        const auto bytes = hex ? fromHex(hex->toLatin1()) : std::nullopt;
        const int size = request ? tree.listAttribute(request->list, "size") : 0;
        const int chunkBytes = request ? tree.listAttribute(request->list, "chunk") : 0;
        if (!index || !chunk || !bytes || *index < 0 || *index >= tree.listSlots(request->list).size() || size < 1
            || chunkBytes < 1)
            return {};
        // One staging for each list and slot, so writes to different slots can run side by side.
        const QString key = request->list + QLatin1Char('#') + QString::number(*index);
        const int acked = answersWithoutIndex(tree, request->list) ? -1 : *index;
        // Comes before the staging and the tree are touched, so a refused chunk stores nothing.
        if (command.fault(FaultKind::Refuse))
            return ack(request->list, acked, refuse(key, *chunk));
        // Rounds up: size 10 in chunks of 4 gives (10 + 3) / 4 = 3 chunks.
        const int last = (size + chunkBytes - 1) / chunkBytes;
        int next = -1;
        if (*chunk == 0) {
            // Replaces an unfinished write to the same slot, so chunk 0 also serves to start over.
            m_staging.insert(key, {QByteArray(qsizetype(last) * chunkBytes, '\0'), 1});
            next = 1;
        } else if (*chunk > 0) {
            auto staging = m_staging.find(key);
            // No write is open for this slot; 0 asks for the opening chunk.
            if (staging == m_staging.end())
                return ack(request->list, acked, 0);
            // A chunk that is repeated, out of order or too long changes nothing, and the answer
            // names the one still expected.
            if (*chunk == staging->next && bytes->size() <= chunkBytes) {
                staging->data.replace(qsizetype(*chunk - 1) * chunkBytes, bytes->size(), *bytes);
                // With three chunks the answers are 2, 3 and -1; after that no chunk above 0
                // matches, and only the commit is left.
                staging->next = *chunk == last ? -1 : *chunk + 1;
            }
            next = staging->next;
        } else {
            next = commit(tree, request->list, *index, key, bytes->left(headerBytes));
        }
        return ack(request->list, acked, next);
    }

    QByteArray swap(PedalEngine &engine, const Command &command)
    {
        PedalTree &tree = engine.tree();
        const auto request = listRequest(tree, command);
        const auto a = request ? request->integer("index") : std::nullopt;
        const auto b = request ? request->integer("index2") : std::nullopt;
        const qsizetype count = request ? tree.listSlots(request->list).size() : 0;
        if (!a || !b || *a < 0 || *b < 0 || *a >= count || *b >= count)
            return {};
        // A refused swap gets the same answer as one that was done; only reading the slots shows
        // the difference.
        if (!command.fault(FaultKind::Refuse))
            tree.swapSlots(request->list, *a, *b);
        Json answer = Json::object();
        answer["index"] = *a;
        answer["index2"] = *b;
        return reply(request->list, answer);
    }

private:
    // The lists of neural models acknowledge written chunks with the index -1.
    static bool answersWithoutIndex(const PedalTree &tree, const QString &list)
    {
        const Json *meta = tree.meta(list);
        const Json itemType = meta ? meta->value("item_type", Json()) : Json();
        return itemType == Json("nam") || itemType == Json("pnam");
    }

    static QByteArray ack(const QString &list, int index, int next)
    {
        Json answer = Json::object();
        answer["index"] = index;
        answer["chunk"] = next;
        return reply(list, answer);
    }

    // A chunk the pedal does not take: the answer names the chunk it still expects; a refused
    // commit drops the write.
    int refuse(const QString &key, int chunk)
    {
        const auto staging = m_staging.find(key);
        if (staging == m_staging.end())
            return 0;
        if (chunk < 0) {
            m_staging.erase(staging);
            return 0;
        }
        // A refused chunk 0 leaves the write that was already open as it was.
        return chunk == 0 ? 0 : staging->next;
    }

    // Chunk -1: commits a complete write, or renames (empties, for an all-zero header) the slot.
    int commit(PedalTree &tree, const QString &list, int index, const QString &key, const QByteArray &header)
    {
        const QString name = headerName(header);
        // Copied before the slot changes, because the rename below needs the old name and data.
        const ListSlot old = tree.listSlots(list)[index];
        if (const auto staging = m_staging.constFind(key); staging != m_staging.constEnd()) {
            // Chunks are still missing: the write stays open and the tree unchanged, and the
            // answer names the next chunk.
            if (staging->next != -1)
                return staging->next;
            tree.setSlot(list, index, {name, staging->data.left(tree.listAttribute(list, "size"))});
            // With the staging gone, a further chunk -1 for this slot renames or empties it.
            m_staging.remove(key);
        } else if (name.isEmpty()) {
            tree.setSlot(list, index, {});
        } else if (!old.name.isEmpty()) {
            // A rename keeps the data. An empty slot stays empty, though the answer is -1 all the
            // same.
            tree.setSlot(list, index, {name, old.data});
        }
        renameLoadedPreset(tree, list, old.name, tree.listSlots(list)[index].name);
        return -1;
    }

    // The loaded preset follows a rename of its slot.
    static void renameLoadedPreset(PedalTree &tree, const QString &list, const QString &from, const QString &to)
    {
        const QString preset = QStringLiteral("root\\app\\preset");
        const Json *meta = tree.meta(preset);
        // Only a change from one name to another counts, and only if the preset node refers to
        // this list and holds the old name; emptying the slot leaves the preset's value alone.
        if (from.isEmpty() || to.isEmpty() || from == to || !meta || meta->value("ref", Json()) != toStd(list)
            || tree.value(preset) != toStd(from))
            return;
        tree.setValue(preset, toStd(to));
    }

    // An entry lives from chunk 0 until its commit succeeds or is refused.
    QHash<QString, Staging> m_staging;
};

} // namespace

void addListCommands(PedalEngine &engine)
{
    // Shared by the three handlers, so it lives as long as the engine keeps one of them, and open
    // writes last from one command to the next.
    auto transfers = std::make_shared<ListTransfers>();
    engine.addCommand(QStringLiteral("dread"),
                      [transfers](PedalEngine &e, const Command &c) { return transfers->read(e, c); });
    engine.addCommand(QStringLiteral("dwrite"),
                      [transfers](PedalEngine &e, const Command &c) { return transfers->write(e, c); });
    engine.addCommand(QStringLiteral("dswap"),
                      [transfers](PedalEngine &e, const Command &c) { return transfers->swap(e, c); });
}

} // namespace pedalsim
