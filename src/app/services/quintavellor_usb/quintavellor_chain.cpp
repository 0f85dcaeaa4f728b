// Chain operations of the live session: the blocks outside the chain, adding, replacing and
// removing blocks by editing the router row, making room in a full section for a moved block,
// and the pedal's chain commands. Every change writes the whole row back through the structural
// write, which records it as one undoable edit.

#include "services/quintavellor_usb/quintavellor_service.h"

#include "services/quintavellor_usb/chain_router.h"
#include "services/quintavellor_usb/session_shared.h"
#include "services/zarvo_parameter_store.h"

#include <QRegularExpression>

namespace {

// The closing separator keeps root\app itself, and a sibling such as root\apple, from matching the
// prefix.
const QString kAppPrefix = QStringLiteral("root\\app\\");

// A visible block node right below root\app.
bool isBlockNode(const ZarvoNode &node)
{
    // Two separators make three segments, as in root\app\delay. A parameter one level deeper, such
    // as root\app\delay\mix, has three separators and is left out.
    return json::stringMember(node.meta(), "item_type") == QStringLiteral("block") && node.path().count(u'\\') == 2
           && !node.hidden();
}

// Takes the text after "cat:" up to the next semicolon, so a style "cat:Delay;x" gives "Delay". A
// node without a style, or with a style that names no category, gives an empty text.
QString categoryOf(const ZarvoNode &node)
{
    static const QRegularExpression category(QStringLiteral("cat:([^;]+)"));
    const Json *style = json::member(node.meta(), "style");
    return style ? category.match(json::valueText(*style)).captured(1) : QString();
}

// The row's entries as texts (other entries as "").
QStringList entriesOf(const Json &row)
{
    // Keeps one text per row entry, even for entries that are no text, so that an index in this
    // list is also the place in the row. placeOf() relies on that.
    QStringList entries;
    for (const Json &entry : row)
        entries << (entry.is_string() ? json::valueText(entry) : QString());
    return entries;
}

// Returns the first match, or -1 when no block has this path.
qsizetype indexOfPath(const QList<Block> &blocks, const QString &path)
{
    for (qsizetype i = 0; i < blocks.size(); ++i)
        if (blocks[i].nodePath == path)
            return i;
    return -1;
}

// The router row and its locks as the session's tree holds them.
struct RowView
{
    // The session is held by reference while the row is copied on construction. A view therefore
    // shows one moment: the coroutines below use it only before their first co_await.
    const QuintavellorUsbService &session;
    std::optional<Json> row;

    // The row is empty when the tree has no usable router value. Callers must check it before
    // placeOf(), section() or placesBetween(), which read it without asking.
    explicit RowView(const QuintavellorUsbService &session) : session(session), row(session._routerRow()) { }

    bool locked(qsizetype place) const { return session._lockedSlot(place); }

    // An even place of `places` (the row or an edited copy) that takes a block: a text, not locked.
    bool open(const Json &places, qsizetype place) const
    {
        // Blocks stand at even places and the connectors between them at odd ones. The text test
        // looks at `places`, which may be an edited copy, while the lock comes from the tree by
        // index, so a copy must keep the row's length and order.
        return place % 2 == 0 && places[size_t(place)].is_string() && !locked(place);
    }

    // The row index of a block path; -1 when it stands nowhere.
    qsizetype placeOf(const QString &path) const { return path.isEmpty() ? -1 : entriesOf(*row).indexOf(path); }

    // The section bounds around `position` of the editor's chain: the row places of the fixed
    // blocks before and after it (-1 and the row's length when there are none).
    std::pair<qsizetype, qsizetype> section(const QList<Block> &blocks, qsizetype before, qsizetype after) const
    {
        // Takes indexes into the editor's chain and returns places in the row, both bounds
        // exclusive. With fixed blocks at places 2 and 8 the result is {2, 8}, which leaves places
        // 4 and 6 for the section. A fixed block that is not in the row counts as absent, so the
        // section then reaches to that end of the row.
        const qsizetype low = before < 0 ? -1 : placeOf(blocks[before].nodePath);
        const qsizetype found = after < 0 ? -1 : placeOf(blocks[after].nodePath);
        return {low, found < 0 ? qsizetype(row->size()) : found};
    }

    // The unlocked even places strictly between two bounds that hold a text.
    QList<qsizetype> placesBetween(qsizetype low, qsizetype high) const
    {
        // Both empty and filled places are counted, because any text passes open(). The result is
        // the capacity of the section, not its free room.
        QList<qsizetype> places;
        for (qsizetype place = low + 1; place < high; ++place)
            if (open(*row, place))
                places << place;
        return places;
    }
};

// The last fixed block below `index` (at or below with `inclusive`) and the first at or after it.
std::pair<qsizetype, qsizetype> fixedAround(const QList<Block> &blocks, qsizetype index, bool inclusive)
{
    // With fixed blocks at 0 and 4 and index 4, the result is {0, 4} without `inclusive`: an
    // insertion at 4 still lands in front of the second fixed block.
    qsizetype before = -1;
    // The index may equal the size of the list when something is to go at the end, hence the
    // bounds test inside the downward search.
    for (qsizetype i = inclusive ? index : index - 1; i >= 0; --i)
        if (i < blocks.size() && blocks[i].fixed) {
            before = i;
            break;
        }
    qsizetype after = -1;
    for (qsizetype i = index; i < blocks.size(); ++i)
        if (blocks[i].fixed) {
            after = i;
            break;
        }
    return {before, after};
}

} // namespace

// Compares the tree's visible block nodes with the row and keeps those that stand nowhere, in tree
// order. Without a readable row nothing counts as placed, so every visible block is listed;
// addPedalBlock() and replaceBlock() check for the row separately.
QList<SpareBlock> QuintavellorUsbService::spareBlocks() const
{
    const RowView view(*this);
    const QStringList placed = view.row ? entriesOf(*view.row) : QStringList();
    QList<SpareBlock> spare;
    for (const ZarvoNode &node : _tree.nodes())
        if (isBlockNode(node) && !placed.contains(node.path()))
            spare.append({categoryOf(node), node.path(), node.name()});
    return spare;
}

// Groups the visible block nodes by name and category, in the order each pair first appears. With
// two nodes of the same name and category, one of them in the row, the entry has both paths in
// `ids` and only the other in `available`.
QList<BlockCatalogueEntry> QuintavellorUsbService::blockCatalogue() const
{
    const RowView view(*this);
    const QStringList placed = view.row ? entriesOf(*view.row) : QStringList();
    QList<BlockCatalogueEntry> entries;
    // Maps a key to an index rather than to a pointer, because appending to `entries` can move its
    // elements.
    QHash<QString, qsizetype> byKey;
    for (const ZarvoNode &node : _tree.nodes()) {
        if (!isBlockNode(node))
            continue;
        const QString category = categoryOf(node);
        const QString key = node.name() + u'|' + category;
        if (!byKey.contains(key)) {
            byKey.insert(key, entries.size());
            // The values follow the field order of BlockCatalogueEntry: available, category, ids,
            // name.
            entries.append({{}, category, {}, node.name()});
        }
        // This reference is taken after the possible append and used only within this pass, so it
        // can't be left pointing at moved storage.
        BlockCatalogueEntry &entry = entries[byKey.value(key)];
        entry.ids << node.path();
        if (!placed.contains(node.path()))
            entry.available << node.path();
    }
    return entries;
}

// Puts a spare block into an empty, unlocked place, preferably behind `after`. Returns false
// without a message when the id is not spare or there is no row, and reports a failure to the user
// when the chain has no free place.
QCoro::Task<bool> QuintavellorUsbService::addPedalBlock(QString id, std::optional<QString> after)
{
    const RowView view(*this);
    const QList<SpareBlock> spare = spareBlocks();
    const bool isSpare = std::any_of(spare.cbegin(), spare.cend(), [&id](const SpareBlock &b) { return b.id == id; });
    if (!view.row || !isSpare)
        co_return false;
    Json row = *view.row;
    // An absent or unknown `after` gives -1, which is raised to 0 so that the search starts at the
    // front of the row.
    const qsizetype from = std::max<qsizetype>(0, view.placeOf(after.value_or(QString())));
    const auto freeFrom = [&](qsizetype start) -> qsizetype {
        for (qsizetype place = start; place < qsizetype(row.size()); ++place)
            if (view.open(row, place) && row[size_t(place)] == Json(""))
                return place;
        return -1;
    };
    // The search runs from `after` to the end and, if that finds nothing, once more from the
    // front. With `after` at place 4 and empty places at 2 and 8, the block goes to 8; if only 2
    // is empty, it goes there.
    qsizetype place = freeFrom(from);
    if (place < 0)
        place = freeFrom(0);
    if (place < 0) {
        _send(std::make_shared<const DeviceFailure>(l10n::tr("No free place in the chain: remove a block first.")));
        co_return false;
    }
    row[size_t(place)] = json::toStd(id);
    co_return co_await _writeRow(std::move(row));
}

// Swaps the text at one place and leaves the connectors alone, so the new block takes over the old
// one's position and wiring. The new id must be spare, which keeps a block from standing in the
// row twice.
QCoro::Task<bool> QuintavellorUsbService::replaceBlock(QString oldId, QString newId)
{
    const RowView view(*this);
    const QList<SpareBlock> spare = spareBlocks();
    const bool isSpare =
        std::any_of(spare.cbegin(), spare.cend(), [&newId](const SpareBlock &b) { return b.id == newId; });
    const qsizetype place = view.row ? view.placeOf(oldId) : -1;
    if (!isSpare || place < 0 || place % 2 != 0 || view.locked(place))
        co_return false;
    Json row = *view.row;
    row[size_t(place)] = json::toStd(newId);
    co_return co_await _writeRow(std::move(row));
}

// Only a locked place gets a message; a block that isn't in the row or stands at an odd place just
// returns false.
QCoro::Task<bool> QuintavellorUsbService::removePedalBlock(QString id)
{
    const RowView view(*this);
    const qsizetype place = view.row ? view.placeOf(id) : -1;
    if (place < 0 || place % 2 != 0)
        co_return false;
    if (view.locked(place)) {
        _send(std::make_shared<const DeviceFailure>(l10n::tr("This block is fixed and can’t be removed.")));
        co_return false;
    }
    Json row = *view.row;
    // The place is emptied and not erased. Erasing it would shift each later entry by one and swap
    // the roles of even and odd places.
    row[size_t(place)] = "";
    // The connectors on both sides are reset from "p" to "s": removing the block at place 4 looks
    // at places 3 and 5. The bounds test covers the first and last place, which have a neighbour
    // on one side only.
    for (const qsizetype connector : {place - 1, place + 1})
        if (connector >= 0 && connector < qsizetype(row.size()) && row[size_t(connector)] == Json("p"))
            row[size_t(connector)] = "s";
    co_return co_await _writeRow(std::move(row));
}

// The router's value is an array with the row as its element, so the row is wrapped before the
// structural write. The callers pass a complete edited copy, never a single changed entry.
QCoro::Task<bool> QuintavellorUsbService::_writeRow(Json row)
{
    Json router = Json::array();
    router.push_back(std::move(row));
    co_return co_await _structural(kRouterPath, std::move(router));
}

// Tells whether the section around `position` has any unlocked block place, filled or empty. A yes
// therefore doesn't promise free room; makeRoomForMove() deals with a full section.
bool QuintavellorUsbService::hasSeriesPlace(const QList<Block> &blocks, qsizetype position) const
{
    const RowView view(*this);
    if (!view.row)
        return false;
    const auto [before, after] = fixedAround(blocks, position, false);
    const auto [low, high] = view.section(blocks, before, after);
    return !view.placesBetween(low, high).isEmpty();
}

// `blocks` already shows the moved block at its new position, while the session's row still has it
// at the old one. The comparison of the two tells which section it left. On success `blocks` is
// replaced by the new arrangement and the block that gave way is returned; otherwise `blocks`
// stays as it was.
std::optional<Block> QuintavellorUsbService::makeRoomForMove(QList<Block> &blocks, const Block &moved) const
{
    // When the arrangement already fits the router, no block has to give way.
    if (_routerFor(blocks))
        return std::nullopt;
    const RowView view(*this);
    const qsizetype oldPlace = view.row ? view.placeOf(moved.nodePath) : -1;
    const qsizetype newIndex = indexOfPath(blocks, moved.nodePath);
    if (moved.fixed || oldPlace < 0 || newIndex < 0)
        return std::nullopt;
    // The search for the lower bound starts at the moved block's own index, and the bounds are
    // then turned into row places.
    const auto [before, after] = fixedAround(blocks, newIndex, true);
    const auto [low, high] = view.section(blocks, before, after);
    // A move inside one section adds no block to it, so displacing another one would not help.
    if (oldPlace > low && oldPlace < high)
        return std::nullopt;
    // Takes the blocks strictly between the bounds: with fixed blocks at 1 and 5 this is mid(2,
    // 3), the blocks 2, 3 and 4. The moved block is among them.
    const QList<Block> section = blocks.mid(before + 1, (after < 0 ? blocks.size() : after) - before - 1);
    // Goes on only when the section holds exactly one block too many, such as four blocks for
    // three places. Sending one block away solves just that case.
    if (section.size() != view.placesBetween(low, high).size() + 1)
        return std::nullopt;

    // Blocks in series give way first, then those in parallel groups; from the side the moved
    // block came from.
    const bool fromEarlier = oldPlace <= low;
    QList<Block> candidates;
    // The first pass gathers blocks with group 0 and the second those in a group, so a parallel
    // group is broken up only when no block in series can go.
    for (const bool parallel : {false, true}) {
        QList<Block> group;
        for (const Block &block : section) {
            // The moved block must stay where the user put it, and so must the members of the
            // group it has just joined.
            if (block.nodePath == moved.nodePath || (block.group != 0) != parallel
                || (moved.group != 0 && block.group == moved.group))
                continue;
            group.append(block);
        }
        // A block that came from further down the chain makes the last blocks of the section the
        // first candidates.
        if (!fromEarlier)
            std::reverse(group.begin(), group.end());
        candidates += group;
    }

    // Each candidate is taken out and tried near the place the moved block left, so the two
    // sections exchange one block.
    for (const Block &candidate : std::as_const(candidates)) {
        QList<Block> rest = blocks;
        rest.removeAt(indexOfPath(rest, candidate.nodePath));
        // Looks for the first block whose row place lies behind the vacated one; without such a
        // block the candidate goes to the end. If place 10 was vacated and the block at place 12
        // has index 4 in `rest`, the candidate is inserted at 4.
        qsizetype target = rest.size();
        for (qsizetype i = 0; i < rest.size(); ++i)
            if (rest[i].nodePath != moved.nodePath && view.placeOf(rest[i].nodePath) > oldPlace) {
                target = i;
                break;
            }
        // The candidate arrives as a plain series block; its old group and path belong to the
        // section it leaves.
        Block copy = candidate;
        copy.group = 0;
        copy.path = 0;
        QList<qsizetype> tries{target};
        // Inserting between two members of one group would split it. With a group at indexes 2 to
        // 4 and a target of 3, the candidate is tried at 5, right behind the group, and then at 2,
        // right in front.
        if (target >= 1 && target < rest.size() && rest[target - 1].group != 0
            && rest[target - 1].group == rest[target].group) {
            const qint64 group = rest[target].group;
            qsizetype first = target - 1;
            while (first > 0 && rest[first - 1].group == group)
                --first;
            qsizetype last = target;
            while (last + 1 < rest.size() && rest[last + 1].group == group)
                ++last;
            tries = {last + 1, first};
        }
        for (const qsizetype at : std::as_const(tries)) {
            QList<Block> arranged = rest;
            arranged.insert(at, copy);
            // The first arrangement that has a router wins, so the order of candidates and
            // positions decides the result.
            if (_routerFor(arranged)) {
                blocks = arranged;
                return copy;
            }
        }
    }
    return std::nullopt;
}

// Lists the commands the editor can offer. A path with any segment that starts with an underscore
// is left out.
QList<ZarvoNode> QuintavellorUsbService::chainActions() const
{
    QList<ZarvoNode> actions;
    for (const ZarvoNode &node : _tree.nodes())
        if (node.type() == QStringLiteral("action") && node.path().startsWith(kAppPrefix)
            && !anySegmentStartsWith(node.path(), u"_"))
            actions.append(node);
    return actions;
}

// Checks the command, lets earlier edits settle, then runs the steps as a library operation. A
// path that is unknown, is no action, lies outside root\app or contains "factory" is refused
// before anything is sent.
QCoro::Task<> QuintavellorUsbService::runChainAction(QString path)
{
    const ZarvoNode *node = _tree.node(path);
    if (!node || node->type() != QStringLiteral("action") || !path.startsWith(kAppPrefix)
        || path.contains(QStringLiteral("factory")))
        throw StateError(l10n::tr("This command can’t be run: {0}", path));
    QPointer<QuintavellorUsbService> self(this);
    co_await settleEdits();
    // The session may be destroyed during the wait, and then no member may be touched; the pointer
    // is tested before `this` is used again.
    if (!self)
        throw connectionClosed();
    QCoro::Task<> running = _libraryOperation<void>([this, path]() { return _runChainActionSteps(path); });
    co_await std::move(running);
}

// Runs the command, reads the tree again and records the difference as an edit. `applying` is set
// throughout and cleared on success and on failure alike.
QCoro::Task<> QuintavellorUsbService::_runChainActionSteps(QString path)
{
    QPointer<QuintavellorUsbService> self(this);
    applying = true;
    try {
        _publish();
        // The values must be taken before the command is sent, because _recordEdit() needs the
        // state from before the change.
        const Json before = _editValues();
        co_await _looseWrite(QStringLiteral("write ") + path + QStringLiteral(R"(:{"value":"run"})"));
        if (!self)
            throw connectionClosed();
        log(QStringLiteral("action: ") + path);
        // The reply doesn't tell which parameters the command changed, so the tree is discovered
        // afresh.
        ZarvoTree tree = co_await store->discover();
        if (!self)
            throw connectionClosed();
        _tree = std::move(tree);
        // Replacing the tree makes earlier node pointers useless, so the node is looked up again.
        // If the command is gone from the new tree, its path serves as the name of the edit.
        const ZarvoNode *node = _tree.node(path);
        _recordEdit(before, node ? node->name() : path);
        presetEdited = true;
    } catch (...) {
        // After an error the state is reset only if the session still exists, and it is published
        // only while the session is open. The error then goes on to the caller.
        if (self) {
            applying = false;
            if (!closed && !failed)
                _republish();
        }
        throw;
    }
    applying = false;
    if (!closed && !failed)
        _republish();
}

// Tells the user that a function is not offered; after closing it does nothing.
void QuintavellorUsbService::_unsupported(const QString &what)
{
    if (!closed)
        _send(
            std::make_shared<const DeviceFailure>(l10n::tr("{0}: not available with this version of the app.", what)));
}

// A router node without a value is passed on as JSON null, so routerRow() decides what counts as a
// row.
std::optional<Json> QuintavellorUsbService::_routerRow() const
{
    const ZarvoNode *router = _tree.node(kRouterPath);
    return router ? routerRow(router->value().value_or(Json())) : std::nullopt;
}

// Without a router node, or without its "fixed" member, no place counts as locked.
bool QuintavellorUsbService::_lockedSlot(qsizetype place) const
{
    const ZarvoNode *router = _tree.node(kRouterPath);
    const Json *fixed = router ? json::member(router->meta(), "fixed") : nullptr;
    return fixed && routerPlaceLocked(*fixed, place);
}
