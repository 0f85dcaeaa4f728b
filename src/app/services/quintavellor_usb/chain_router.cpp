/*
 * Rewrites the pedal's router row so that its blocks follow a new chain order, or gives nothing
 * when the order cannot be laid out. A row alternates block places (even) with connectors (odd),
 * "p" between neighbours of one parallel group and "s" otherwise. routerFor checks that the chain
 * holds exactly the known blocks and hands the row to RouterLayout, which keeps locked places as
 * they are and fills the sections between locked blocks from left to right. Each section first
 * tries to keep its old empty places and packs its blocks if that fails. The connectors are set
 * once all blocks are placed, and a last check rejects groups with a gap inside.
 */
#include "services/quintavellor_usb/chain_router.h"

#include <QHash>
#include <QSet>

namespace {

const QString blockPrefix = QStringLiteral("root\\app\\");

QString textOf(const Json &element)
{
    return element.is_string() ? json::toQString(element.get<std::string>()) : QString();
}

// An even place holding "" or a block path.
bool isBlockPlace(const Json &row, qsizetype place)
{
    const Json &element = row[size_t(place)];
    // The type is tested before get_ref, which would throw on anything but a string. An even place
    // with some other text is no block place and stays as it is.
    return place % 2 == 0 && element.is_string()
           && (element.get_ref<const std::string &>().empty() || textOf(element).startsWith(blockPrefix));
}

bool sameGroup(const Block *a, const Block *b)
{
    // Group 0 means no group, so two blocks that both have 0 do not belong together; a null block
    // matches nothing.
    return a && b && a->group != 0 && a->group == b->group;
}

// Lays the chain out on a copy of the pedal's row, one section between locked blocks at a time.
class RouterLayout
{
public:
    RouterLayout(Json row, const Json &fixed, const QList<Block> &chain)
        : m_oldRow(row), m_row(std::move(row)), m_fixed(fixed)
    {
        for (const Block &block : chain)
            m_blocks.insert(block.nodePath, block);
        for (qsizetype place = 0; place < qsizetype(m_row.size()); ++place)
            if (isBlockPlace(m_row, place))
                m_places.append(place);
    }

    std::optional<Json> encode(const QList<Block> &chain)
    {
        QStringList lockedBlocks;
        QList<qsizetype> anchors; // locked block places that hold a block
        qsizetype filled = 0;
        for (qsizetype place : m_places) {
            const QString path = textOf(m_oldRow[size_t(place)]);
            if (path.isEmpty())
                continue;
            // Counts locked and unlocked blocks alike; the total must equal the chain's length, or
            // a block would be lost or added.
            ++filled;
            if (locked(place)) {
                lockedBlocks.append(path);
                anchors.append(place);
            }
        }
        if (filled != chain.size())
            return std::nullopt;
        QStringList lockedInChain;
        for (const Block &block : chain)
            if (lockedBlocks.contains(block.nodePath))
                lockedInChain.append(block.nodePath);
        // Locked blocks cannot move, so the chain must name them in the order the row has them.
        // One missing from the chain also fails here.
        if (lockedInChain != lockedBlocks)
            return std::nullopt;

        // Only unlocked places are emptied; locked blocks stay in m_row, where blockAt and nearest
        // find them as neighbours.
        for (qsizetype place : m_places)
            if (!locked(place))
                m_row[size_t(place)] = "";

        qsizetype cursor = 0;
        // N locked blocks make N + 1 sections, with both bounds exclusive. In a row of 9 elements
        // with one locked block at place 4, the first section has places 0 and 2, the second 6 and
        // 8.
        for (qsizetype section = 0; section <= anchors.size(); ++section) {
            const qsizetype low = section == 0 ? -1 : anchors[section - 1];
            const qsizetype high = section == anchors.size() ? qsizetype(m_row.size()) : anchors[section];
            QList<qsizetype> free;
            for (qsizetype place : m_places)
                if (place > low && place < high && !locked(place))
                    free.append(place);
            // Takes the chain's blocks up to the next locked one. For A, L, B with L locked, the
            // first section gets A, the cursor skips L and the second gets B.
            QList<const Block *> blocks;
            while (cursor < chain.size() && !lockedBlocks.contains(chain[cursor].nodePath))
                blocks.append(&m_blocks[chain[cursor++].nodePath]);
            ++cursor; // the locked block that ends the section
            const Block *left = section == 0 ? nullptr : blockAt(low);
            const Block *right = section == anchors.size() ? nullptr : blockAt(high);
            // Blocks cannot spill past a locked block, so a section with too few places makes the
            // whole order impossible.
            if (blocks.size() > free.size())
                return std::nullopt;
            if (!keepEmptyPlaces(free, blocks) && !pack(free, blocks, left, right))
                return std::nullopt;
        }
        if (!connect() || spansGap())
            return std::nullopt;
        // Puts the row back into the outer array that routerRow took it from.
        return Json::array({m_row});
    }

private:
    bool locked(qsizetype place) const { return routerPlaceLocked(m_fixed, place); }

    const Block *blockAt(qsizetype place) const
    {
        const auto it = m_blocks.constFind(textOf(m_row[size_t(place)]));
        return it == m_blocks.constEnd() ? nullptr : &*it;
    }

    void fill(const QList<qsizetype> &places, const QList<const Block *> &blocks)
    {
        // Places beyond the last block become "", so an empty block list clears them all.
        for (qsizetype i = 0; i < places.size(); ++i)
            m_row[size_t(places[i])] = i < blocks.size() ? json::toStd(blocks[i]->nodePath) : std::string();
    }

    // The nearest block on either side of `place` in the row as it stands.
    const Block *nearest(qsizetype place, int step) const
    {
        // Steps through block places only and can cross the section's ends. Later sections are
        // still cleared at this point, so on that side only locked blocks are found.
        qsizetype i = m_places.indexOf(place) + step;
        for (; i >= 0 && i < m_places.size(); i += step)
            if (const Block *block = blockAt(m_places[i]))
                return block;
        return nullptr;
    }

    // Leaves the section's old empty places empty and fills the others in order, unless the
    // count does not fit or an empty place would split a parallel group.
    bool keepEmptyPlaces(const QList<qsizetype> &free, const QList<const Block *> &blocks)
    {
        QList<qsizetype> marked;
        QList<qsizetype> others;
        for (qsizetype place : free)
            (textOf(m_oldRow[size_t(place)]).isEmpty() ? marked : others).append(place);
        // Three free places, one of them empty before, fit exactly two blocks; with any other
        // count the old gaps cannot all be kept.
        if (marked.size() != free.size() - blocks.size())
            return false;
        fill(others, blocks);
        for (qsizetype place : marked) {
            if (sameGroup(nearest(place, -1), nearest(place, 1))) {
                // Undoes the attempt, leaving the section empty for pack.
                fill(free, {});
                return false;
            }
        }
        return true;
    }

    // Blocks first and empty places last, except that a trailing run of the group of the locked
    // block on the right moves to the right end, next to it.
    bool pack(const QList<qsizetype> &free, const QList<const Block *> &blocks, const Block *left, const Block *right)
    {
        const qsizetype count = blocks.size();
        qsizetype k = count;
        // With no spare place nothing needs to move. If the section has no blocks, its left
        // neighbour stands in for the last one, to find a group that reaches from one locked block
        // to the other.
        if (count < free.size() && sameGroup(count > 0 ? blocks.last() : left, right)) {
            k = count - 1;
            // Walks back to the start of the run. For A, B1, B2 with both Bs in the group on the
            // right, k goes from 2 to 1; five free places then become A, "", "", B1, B2.
            while (k >= 0 && sameGroup(k > 0 ? blocks[k - 1] : left, blocks[k]))
                --k;
            // The run reaches the locked block on the left too, so a spare place would have to
            // split the group wherever it went.
            if (k < 0)
                return false;
        }
        QList<const Block *> laid = blocks.mid(0, k);
        for (qsizetype i = count; i < free.size(); ++i)
            laid.append(nullptr);
        laid.append(blocks.mid(k));
        for (qsizetype i = 0; i < free.size(); ++i)
            m_row[size_t(free[i])] = laid[i] ? json::toStd(laid[i]->nodePath) : std::string();
        return true;
    }

    // Sets the connector between each two neighbouring block places.
    bool connect()
    {
        for (qsizetype i = 0; i + 1 < m_places.size(); ++i) {
            const qsizetype p = m_places[i];
            const qsizetype q = m_places[i + 1];
            const Block *x = blockAt(p);
            const Block *y = blockAt(q);
            const bool grouped = sameGroup(x, y);
            // Two neighbours in one group must differ in path, or the order is refused.
            if (grouped && x->path == y->path)
                return false;
            // Something that is not a block place lies between the two, so no single connector
            // joins them: a group cannot continue across it, and ungrouped blocks need no change.
            if (q - p != 2) {
                if (grouped)
                    return false;
                continue;
            }
            const char *connector = grouped ? "p" : "s";
            Json &element = m_row[size_t(p + 1)];
            // A locked connector is never rewritten; it must already have the value this layout
            // needs.
            if (locked(p + 1) && element != connector)
                return false;
            if (element.is_string())
                element = connector;
        }
        return true;
    }

    // A group whose blocks lie on both sides of an empty place.
    bool spansGap() const
    {
        // Needed besides the checks in keepEmptyPlaces and pack, which look only at a section's
        // unlocked places: a locked empty place can split a group as well.
        for (qsizetype i = 0; i < m_places.size(); ++i) {
            const Block *block = blockAt(m_places[i]);
            if (!block || block->group == 0)
                continue;
            qsizetype next = i + 1;
            while (next < m_places.size() && textOf(m_row[size_t(m_places[next])]).isEmpty())
                ++next;
            if (next > i + 1 && next < m_places.size() && sameGroup(block, blockAt(m_places[next])))
                return true;
        }
        return false;
    }

    // Declared before m_row because members are initialized in this order: the constructor copies
    // the row here before moving it there.
    const Json m_oldRow;
    Json m_row;
    const Json &m_fixed;
    // Layout code holds pointers into this hash, so nothing may be inserted after the constructor;
    // encode must get the same chain.
    QHash<QString, Block> m_blocks;
    QList<qsizetype> m_places;
};

} // namespace

std::optional<Json> routerRow(const Json &value)
{
    // Exactly one inner row is accepted; a value with two rows gives nothing.
    if (value.is_array() && value.size() == 1 && value[0].is_array())
        return value[0];
    return std::nullopt;
}

// Flags use the same indexes as the row, connectors included. A missing, short or non-boolean
// entry means unlocked.
bool routerPlaceLocked(const Json &fixed, qsizetype place)
{
    if (!fixed.is_array() || fixed.empty() || !fixed[0].is_array())
        return false;
    const Json &flags = fixed[0];
    return place >= 0 && place < qsizetype(flags.size()) && flags[size_t(place)].is_boolean()
           && flags[size_t(place)].get<bool>();
}

std::optional<Json> routerFor(const Json &value, const Json &fixed, const QStringList &blockPaths,
                              const QList<Block> &chain)
{
    QSet<QString> order;
    for (const Block &block : chain)
        order.insert(block.nodePath);
    const QSet<QString> present(blockPaths.cbegin(), blockPaths.cend());
    // Equal sizes alone would let A, A pass for A, B; the set drops the duplicate, 1 against 2,
    // and the last test compares the paths themselves.
    if (chain.size() != blockPaths.size() || order.size() != chain.size() || order != present)
        return std::nullopt;
    std::optional<Json> row = routerRow(value);
    if (!row)
        return std::nullopt;
    return RouterLayout(std::move(*row), fixed, chain).encode(chain);
}
