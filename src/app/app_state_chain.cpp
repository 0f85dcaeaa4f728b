// The app state's chain and parameter editing.

#include "app_state.h"

#include "l10n/l10n.h"
#include "services/async.h"
#include "services/errors.h"
#include "services/quintavellor_usb/quintavellor_service.h"

#include <QMap>
#include <algorithm>
#include <numeric>

namespace {

const QString kDelay = QStringLiteral("Delay");

qint64 lastOfGroup(const QList<Block> &blocks, qint64 group)
{
    for (qint64 i = blocks.size() - 1; i >= 0; --i)
        if (blocks.at(i).group == group)
            return i;
    return -1;
}

// The group of block `index`; a series block starts a new group on its path 0.
qint64 joinedGroup(QList<Block> &blocks, qint64 index)
{
    Block &joined = blocks[index];
    if (joined.group == 0) {
        joined.group = AppState::_nextGroup(blocks);
        joined.path = 0;
    }
    return joined.group;
}

qint64 indexOf(const QList<Block> &blocks, const QString &nodePath)
{
    for (qint64 i = 0; i < blocks.size(); ++i)
        if (blocks.at(i).nodePath == nodePath)
            return i;
    return -1;
}

bool within(const QList<Block> &blocks, qint64 index)
{
    return index >= 0 && index < blocks.size();
}

} // namespace

// ---- getters ----

DeviceSession &AppState::_current() const
{
    if (!session)
        throw StateError(l10n::tr("Pedal not connected"));
    return *session;
}

QList<Block> &AppState::blocks() const
{
    return _current().blocks;
}

Block *AppState::block() const
{
    // Editors still on screen while the session goes away ask once more before they leave.
    if (!session)
        return nullptr;
    DeviceSession &s = _current();
    return s.blocks.isEmpty() ? nullptr : &s.blocks[s.clampedSelection()];
}

qint64 AppState::selected() const
{
    return _current().selected;
}

void AppState::setSelected(qint64 index)
{
    _current().selected = index;
}

std::optional<IoPort> AppState::io() const
{
    return _current().io;
}

QList<ChainSegment> AppState::segments() const
{
    const QList<Block> &chain = blocks();
    QList<ChainSegment> found;
    for (qint64 i = 0; i < chain.size();) {
        const qint64 group = chain.at(i).group;
        if (group == 0) {
            found.append(ChainSegment{.group = 0, .start = i});
            ++i;
            continue;
        }
        QMap<qint64, QList<qint64>> lanes;
        const qint64 start = i;
        for (; i < chain.size() && chain.at(i).group == group; ++i)
            lanes[chain.at(i).path].append(i);
        found.append(ChainSegment{.group = group, .start = start, .lanes = lanes.values()});
    }
    return found;
}

qint64 AppState::pathCount(qint64 group) const
{
    return _pathCount(blocks(), group);
}

qint64 AppState::_pathCount(const QList<Block> &blocks, qint64 group)
{
    if (group == 0)
        return 0;
    QSet<qint64> paths;
    for (const Block &each : blocks)
        if (each.group == group)
            paths.insert(each.path);
    return paths.size();
}

// ---- selection ----

void AppState::select(qint64 index)
{
    if (!session)
        return;
    DeviceSession &s = *session;
    s.selected = index;
    _focus(s);
    s.io.reset();
    _tunerOff();
    notifyListeners();
}

void AppState::selectIo(std::optional<IoPort> port)
{
    if (!session)
        return;
    session->io = port;
    _tunerOff();
    notifyListeners();
}

void AppState::setDragging(bool value)
{
    if (dragging == value)
        return;
    dragging = value;
    notifyListeners();
}

void AppState::toggleChainFit()
{
    if (dragging)
        return;
    chainFit = !chainFit;
    notifyListeners();
}

// ---- parameters and blocks ----

void AppState::setParam(qint64 index, double value)
{
    const std::optional<qint64> at = _editableSelection();
    if (!at || index < 0 || index >= session->blocks.at(*at).params.size())
        return;
    Param &param = session->blocks[*at].params[index];
    const double clamped = param.clampValue(value);
    if (clamped == param.value)
        return;
    param.value = clamped;
    session->service->setParam(*at, index, clamped);
    _changed();
}

void AppState::setType(qint64 type)
{
    const std::optional<qint64> at = _editableSelection();
    if (!at)
        return;
    session->blocks[*at].type = type;
    session->service->setBlockType(*at, type);
    _changed();
}

bool AppState::canToggleBlock(std::optional<qint64> index) const
{
    if (!canEdit())
        return false;
    const qint64 at = index.value_or(session->selected);
    if (!within(session->blocks, at))
        return false;
    if (const QuintavellorUsbService *pedal = session->pedal())
        return pedal->_tree.node(session->blocks.at(at).nodePath + QStringLiteral("\\on_off")) != nullptr;
    return true;
}

void AppState::toggleBlock(std::optional<qint64> index)
{
    if (!canToggleBlock(index))
        return;
    const qint64 at = index.value_or(session->selected);
    Block &toggled = session->blocks[at];
    toggled.on = !toggled.on;
    session->service->setBlockEnabled(at, toggled.on);
    _changed();
}

void AppState::setNode(const QString &path, const Json &value)
{
    if (!canEdit())
        return;
    QuintavellorUsbService *pedal = session->pedal();
    if (!pedal)
        return;
    pedal->setNode(path, value);
    _changed();
}

// ---- chain structure ----

void AppState::addBlock(const Block &added)
{
    // A lost demo link leaves the chain as it was, like every other edit.
    if (_unavailable() || !canEdit())
        return;
    QList<Block> &chain = session->blocks;
    const auto delay = std::find_if(chain.cbegin(), chain.cend(), [](const Block &b) { return b.name == kDelay; });
    const qint64 at = delay - chain.cbegin();
    Block copy = chainCopy({added}).first();
    copy.group = 0;
    copy.path = 0;
    chain.insert(at, std::move(copy));
    const QList<qsizetype> order = _normalize(chain);
    _selectEdited(order.indexOf(at));
    _chainChanged();
}

void AppState::addPedalBlock(const SpareBlock &choice)
{
    if (!canEdit())
        return;
    QuintavellorUsbService *pedal = session->pedal();
    if (!pedal)
        return;
    const Block *after = block();
    // The pedal answers with a fresh snapshot or a failure.
    runDetached(pedal->addPedalBlock(choice.id, after ? std::optional(after->nodePath) : std::nullopt));
}

void AppState::removeSelected()
{
    // A lost demo link leaves the chain as it was, like every other edit.
    const std::optional<qint64> at = _editableSelection();
    QList<Block> &chain = session->blocks;
    if (!at || chain.at(*at).fixed)
        return;
    if (QuintavellorUsbService *pedal = session->pedal()) {
        runDetached(pedal->removePedalBlock(chain.at(*at).nodePath));
        return;
    }
    chain.removeAt(*at);
    _normalize(chain);
    _selectEdited(chain.isEmpty() ? 0 : std::clamp<qint64>(*at - 1, 0, chain.size() - 1));
    _chainChanged();
}

std::optional<QString> AppState::moveBlock(qint64 from, qint64 to, qint64 group, qint64 path)
{
    if (!canEdit())
        return std::nullopt;
    QList<Block> &chain = session->blocks;
    if (!within(chain, from))
        return std::nullopt;
    if (chain.at(from).fixed)
        return l10n::tr("Fixed block");
    Block moving = chain.takeAt(from);
    const qint64 oldGroup = moving.group;
    const qint64 oldPath = moving.path;
    if (from < to)
        --to;
    // Nothing goes before the demo's fixed first block.
    if (!session->pedal() && to < 1 && !chain.isEmpty() && chain.first().fixed)
        to = 1;
    to = std::clamp<qint64>(to, 0, chain.size());
    moving.group = group;
    moving.path = group != 0 ? path : 0;
    chain.insert(to, std::move(moving));
    if (to != from || group != oldGroup || (group != 0 && path != oldPath))
        return _finishMove(to);
    session->selected = to;
    notifyListeners();
    return std::nullopt;
}

std::optional<QString> AppState::_finishMove(qint64 index)
{
    QList<Block> &chain = session->blocks;
    qint64 at = _normalize(chain).indexOf(index);
    std::optional<QString> message;
    if (const QuintavellorUsbService *pedal = session->pedal()) {
        // A full section on the pedal: one of its blocks takes the moved block's former place.
        const Block moved = chain.at(at);
        if (const std::optional<Block> displaced = pedal->makeRoomForMove(chain, moved)) {
            _normalize(chain);
            at = std::max<qint64>(0, indexOf(chain, moved.nodePath));
            message = l10n::tr("Section full. {0} moves to the former position of {1}.", displaced->name, moved.name);
        }
    }
    _selectEdited(at);
    _chainChanged();
    return message;
}

std::optional<QString> AppState::parallelWith(qint64 a, qint64 b)
{
    if (!canEdit())
        return std::nullopt;
    QList<Block> &chain = session->blocks;
    if (!within(chain, a) || !within(chain, b))
        return std::nullopt;
    if (a == b) {
        if (chain.at(a).group != 0)
            newPath(a);
        return std::nullopt;
    }
    Block &first = chain[a];
    Block &beside = chain[b];
    if (first.fixed && !beside.fixed)
        return parallelWith(b, a);
    if (first.fixed) {
        // Fixed blocks stay in place: only neighbours on the real pedal can share a group.
        if (!live() || std::abs(a - b) != 1)
            return l10n::tr("Two fixed blocks can’t be put in parallel");
        first.group = joinedGroup(chain, b);
        first.path = _pathCount(chain, first.group);
        _selectEdited(_normalize(chain).indexOf(a));
        _chainChanged();
        return std::nullopt;
    }
    if (first.group != 0 && first.group == beside.group) {
        newPath(a);
        return std::nullopt;
    }
    const qint64 group = joinedGroup(chain, b);
    first.path = _pathCount(chain, group);
    first.group = group;
    Block moving = chain.takeAt(a);
    const qint64 at = lastOfGroup(chain, group) + 1;
    chain.insert(at, std::move(moving));
    return _finishMove(at);
}

void AppState::newPath(std::optional<qint64> index)
{
    if (!canEdit())
        return;
    QList<Block> &chain = session->blocks;
    const qint64 at = index.value_or(session->selected);
    if (!within(chain, at) || chain.at(at).group == 0)
        return;
    chain[at].path = _pathCount(chain, chain.at(at).group);
    _selectEdited(_normalize(chain).indexOf(at));
    _chainChanged();
}

void AppState::toSeries()
{
    const std::optional<qint64> selectedAt = _editableSelection();
    QList<Block> &chain = session->blocks;
    if (!selectedAt || chain.at(*selectedAt).group == 0)
        return;
    qint64 at = *selectedAt;
    const qint64 group = chain.at(at).group;
    const qint64 last = lastOfGroup(chain, group);
    chain[at].group = 0;
    chain[at].path = 0;
    // After the group's other blocks.
    if (at < last) {
        chain.move(at, last);
        at = last;
    }
    _selectEdited(_normalize(chain).indexOf(at));
    _chainChanged();
}

void AppState::setPath(qint64 path)
{
    const std::optional<qint64> at = _editableSelection();
    QList<Block> &chain = session->blocks;
    if (!at || chain.at(*at).group == 0 || chain.at(*at).path == path)
        return;
    chain[*at].path = path;
    _selectEdited(_normalize(chain).indexOf(*at));
    _chainChanged();
}

bool AppState::canInsertInSeries(qint64 index) const
{
    const QList<Block> &chain = blocks();
    if (const QuintavellorUsbService *pedal = session->pedal())
        return pedal->hasSeriesPlace(chain, index);
    return !(index < 1 && !chain.isEmpty() && chain.first().fixed);
}

// ---- recording ----

void AppState::_changed()
{
    DeviceSession &s = _current();
    if (!s.pedal()) {
        s.undo.append(std::exchange(s.demoHead, chainCopy(s.blocks)));
        if (s.undo.size() > DeviceSession::undoLimit)
            s.undo.removeFirst();
        s.redo.clear();
    }
    s.dirty = true;
    notifyListeners();
}

void AppState::_chainChanged()
{
    session->service->setChain(chainCopy(session->blocks));
    _changed();
}

std::optional<qint64> AppState::_editableSelection() const
{
    if (!canEdit() || session->blocks.isEmpty())
        return std::nullopt;
    return session->clampedSelection();
}

void AppState::_selectEdited(qint64 index)
{
    session->selected = index;
    _focus(*session);
}

// ---- the chain's rules ----

QList<qsizetype> AppState::_normalize(QList<Block> &blocks)
{
    QList<qsizetype> order(blocks.size());
    std::iota(order.begin(), order.end(), 0);
    QList<qint64> groups;
    for (Block &each : blocks) {
        if (each.group == 0)
            each.path = 0;
        else if (!groups.contains(each.group))
            groups.append(each.group);
    }
    for (const qint64 group : std::as_const(groups)) {
        QList<qsizetype> members;
        QList<qint64> paths;
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            if (blocks.at(i).group != group)
                continue;
            members.append(i);
            if (!paths.contains(blocks.at(i).path))
                paths.append(blocks.at(i).path);
        }
        if (paths.size() < 2) {
            for (const qsizetype i : std::as_const(members)) {
                blocks[i].group = 0;
                blocks[i].path = 0;
            }
            continue;
        }
        std::sort(paths.begin(), paths.end());
        for (const qsizetype i : std::as_const(members))
            blocks[i].path = paths.indexOf(blocks.at(i).path);
        if (members.last() - members.first() + 1 == members.size())
            continue;
        // The group's blocks, in chain order, go together where its first block stands.
        QList<Block> gathered;
        QList<qsizetype> gatheredOrder;
        for (auto i = members.crbegin(); i != members.crend(); ++i) {
            gathered.prepend(blocks.takeAt(*i));
            gatheredOrder.prepend(order.takeAt(*i));
        }
        for (qsizetype k = 0; k < gathered.size(); ++k) {
            blocks.insert(members.first() + k, std::move(gathered[k]));
            order.insert(members.first() + k, gatheredOrder.at(k));
        }
    }
    return order;
}

qint64 AppState::_nextGroup(const QList<Block> &blocks)
{
    qint64 largest = 0;
    for (const Block &each : blocks)
        largest = std::max(largest, each.group);
    return largest + 1;
}
