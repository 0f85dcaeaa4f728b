// The pedal's MIDI set-up on the real pedal: its controllers (what a MIDI CC or the expression
// pedal drives, over which range), their links to parameters, learn, the program-change table,
// and `_looseWrite`, the session's way of sending one raw command line between queued writes.
// Every change goes to the pedal first and reaches the screens through a re-read.

#include "services/quintavellor_usb/quintavellor_service.h"

#include "services/quintavellor_usb/session_shared.h"
#include "services/zarvo_parameter_store.h"

#include <QRegularExpression>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>

namespace {

const QString kProgramChanges = QStringLiteral("root\\cpst");
const QString kMidiTempo = QStringLiteral("root\\midi_tempo");
const QString kSep = QStringLiteral("\\");
constexpr int kLinkSlots = 3;
constexpr int kHighestProgram = 127;

// The value of the node at `path` in a tree, when it has one.
std::optional<Json> valueIn(const ZarvoTree &tree, const QString &path)
{
    const ZarvoNode *node = tree.node(path);
    return node ? node->value() : std::nullopt;
}

// A table of integers from a node's value; nothing when it is not one.
std::optional<QList<int>> integerList(const std::optional<Json> &value)
{
    if (!value || !value->is_array())
        return std::nullopt;
    QList<int> table;
    for (const Json &item : *value) {
        if (!item.is_number_integer())
            return std::nullopt;
        table.append(item.get<int>());
    }
    return table;
}

} // namespace

QCoro::Task<QList<int>> readProgramTable(QPointer<QuintavellorUsbService> session, ZarvoSend send)
{
    const ZarvoTree tree = ZarvoTree::parse(co_await send(QStringLiteral("browse ") + kProgramChanges));
    const ZarvoNode *node = tree.node(kProgramChanges);
    const std::optional<QList<int>> table = integerList(node ? node->value() : std::nullopt);
    if (!table)
        throw unexpectedReply();
    if (session)
        session->midiNodes.insert(*node);
    co_return *table;
}

QCoro::Task<QList<int>> writeProgramTable(QPointer<QuintavellorUsbService> session, QList<int> table, ZarvoSend send)
{
    Json payload = Json::object();
    payload["value"] = Json::array();
    for (const int entry : table)
        payload["value"].push_back(entry);
    const QString command = QStringLiteral("write ") + kProgramChanges + u':' + json::text(payload);
    co_await send(command);
    const QList<int> after = co_await readProgramTable(session, send);
    if (after != table)
        throw StateError(l10n::tr("The pedal did not confirm the Program Change table."));
    co_return after;
}

namespace {

// Reads, compares, writes and reads again as one transfer, so nothing comes between.
QCoro::Task<QList<int>> programChangeTransfer(QPointer<QuintavellorUsbService> session, QList<int> table,
                                              QList<int> shown, ZarvoSend send)
{
    const QList<int> before = co_await readProgramTable(session, send);
    if (before != shown)
        throw programTableChanged();
    co_return co_await writeProgramTable(session, table, send);
}

} // namespace

QStringList QuintavellorUsbService::controllerPaths() const
{
    QStringList preset;
    QStringList global;
    for (const QString &path : knownPaths) {
        if (!_controllerPath().match(path).hasMatch())
            continue;
        (path.contains(QStringLiteral("\\app\\")) ? preset : global).append(path);
    }
    std::sort(preset.begin(), preset.end());
    std::sort(global.begin(), global.end());
    return preset + global;
}

std::optional<QString> QuintavellorUsbService::_controllerRootOf(const QString &path)
{
    static const QRegularExpression root(
        QStringLiteral(R"(^root\\(?:app\\output\\pst|settings\\misc)\\ctl\d+(?=\\|$))"));
    const QRegularExpressionMatch match = root.match(path);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0);
}

ParamLabels QuintavellorUsbService::linkableParams() const
{
    ParamLabels labels;
    for (const ZarvoNode &node : _tree.nodes()) {
        const Json *link = json::member(node.meta(), "link");
        if (!link || *link != Json(true) || node.hidden())
            continue;
        const QStringList segments = node.path().split(u'\\');
        QStringList parts;
        bool dropped = false;
        for (qsizetype i = 3; i <= segments.size(); ++i) {
            const ZarvoNode *part = _tree.node(segments.first(i).join(kSep));
            if (part && part->hidden()) {
                dropped = true;
                break;
            }
            const QString label = part ? part->name() : segments.at(i - 1);
            if (parts.isEmpty() || parts.last() != label)
                parts.append(label);
        }
        if (!dropped && !parts.isEmpty())
            labels.append({node.path(), parts.join(QStringLiteral(" › "))});
    }
    return labels;
}

QCoro::Task<ZarvoTree> QuintavellorUsbService::_browseChecked(QString path)
{
    QPointer<QuintavellorUsbService> self(this);
    try {
        QCoro::Task<ZarvoTree> reading = client->browse(path);
        co_return co_await std::move(reading);
    } catch (...) {
        if (self)
            _failIfLinkGone(std::current_exception());
        throw;
    }
}

QCoro::Task<QList<ControllerLinks>> QuintavellorUsbService::controllerLinksFor(QString param)
{
    if (closed || failed)
        throw connectionClosed();
    QPointer<QuintavellorUsbService> self(this);
    QList<ControllerLinks> result;
    int presetNumber = 0;
    int globalNumber = 0;
    const QStringList controllers = controllerPaths();
    for (const QString &controller : controllers) {
        ControllerLinks links;
        links.root = controller;
        links.global = !controller.contains(QStringLiteral("\\app\\"));
        links.number = links.global ? ++globalNumber : ++presetNumber;
        ZarvoTree values = _tree;
        if (!_tree.node(controller)) {
            values = co_await _browseChecked(controller);
            if (!self)
                throw connectionClosed();
        }
        for (int j = 1; j <= kLinkSlots; ++j) {
            const QString slot = controller + QStringLiteral("\\lnk%1\\lnk").arg(j);
            const std::optional<Json> value = valueIn(values, slot);
            if (!value)
                continue;
            const QString text = value->is_null() ? QString() : json::valueText(*value);
            if (!text.isEmpty())
                ++links.used;
            if (text == param)
                links.linkedSlot = slot;
            if (text.isEmpty() && !links.freeSlot)
                links.freeSlot = slot;
        }
        result.append(links);
    }
    co_return result;
}

QCoro::Task<> QuintavellorUsbService::setControllerLink(QString link, QString param)
{
    const ParamLabels linkable = linkableParams();
    const bool known =
        std::any_of(linkable.cbegin(), linkable.cend(), [&param](const auto &entry) { return entry.first == param; });
    if (!isControllerLink(link) || (!param.isEmpty() && !known))
        throw ArgumentError(l10n::tr("This parameter can’t be linked: {0}", param));
    const QString line = controllerLinkLine(link, param);
    QPointer<QuintavellorUsbService> self(this);
    const qint64 started = m_clock->nowMs();
    co_await _looseWrite(line);
    if (!self)
        throw connectionClosed();
    const qint64 elapsed = m_clock->nowMs() - started;
    co_await _rereadControllerOf(link);
    if (!self)
        throw connectionClosed();
    const std::optional<Json> read = valueIn(co_await _browseChecked(link), link);
    if (!self)
        throw connectionClosed();
    const QString shown = read ? json::valueText(*read) : QStringLiteral("?");
    log(QStringLiteral("link: %1 → %2 ms, pedal reads \"%3\"").arg(line, QString::number(elapsed), shown));
    if (!read || !read->is_string() || json::valueText(*read).trimmed() != param)
        throw StateError(l10n::tr("The pedal did not keep the link (it reads \"{0}\").", shown));
}

QCoro::Task<> QuintavellorUsbService::setControllerValue(QString path, Json value)
{
    const QString root = _controllerRootOf(path).value_or(QString());
    const ZarvoNode *found = _tree.node(path);
    if (!found && settingsTree)
        found = settingsTree->node(path);
    const bool editable = _controllerPath().match(root).hasMatch() && found && !anySegmentStartsWith(path, u"_");
    const QString type = found ? found->type() : QString();
    if (!editable || (type != QStringLiteral("float") && type != QStringLiteral("enum")))
        throw StateError(l10n::tr("This setting can’t be changed: {0}", path));
    const ZarvoNode node = *found;
    if (type == QStringLiteral("float")) {
        const std::optional<double> min = node.min();
        const std::optional<double> max = node.max();
        if (!value.is_number() || !std::isfinite(value.get<double>()) || !min || !max || value.get<double>() < *min
            || value.get<double>() > *max)
            throw ArgumentError(l10n::tr("Invalid value for {0}", node.name()));
    } else if (!value.is_string() || !node.options().contains(json::valueText(value))) {
        throw ArgumentError(l10n::tr("Invalid option for {0}", node.name()));
    }

    QPointer<QuintavellorUsbService> self(this);
    const QString address = root + QStringLiteral("\\opt1_address");
    const bool learnStart = path.endsWith(QStringLiteral("\\lrn")) && value == Json("ON");
    try {
        std::optional<Json> before;
        if (learnStart)
            before = valueIn(co_await client->browse(address), address);
        std::exception_ptr refused;
        try {
            co_await client->writeChecked(path, value);
        } catch (const ZarvoRejected &) {
            if (!learnStart || !before || !before->is_number())
                throw;
            refused = std::current_exception();
        }
        if (refused) {
            // The pedal may learn a CC before the write is read back: learn has then ended with
            // a new number, which counts as done.
            const ZarvoTree now = co_await client->browse(root);
            const std::optional<Json> learned = valueIn(now, address);
            if (valueIn(now, root + QStringLiteral("\\lrn")) != Json("OFF") || !learned || !learned->is_number()
                || _same(*learned, *before))
                std::rethrow_exception(refused);
        }
    } catch (...) {
        if (self)
            _failIfLinkGone(std::current_exception());
        throw;
    }
    if (!self)
        throw connectionClosed();
    co_await _rereadControllerOf(path);
}

QCoro::Task<LinkRange> QuintavellorUsbService::controllerLinkRange(QString link)
{
    const QString slot = link.left(link.lastIndexOf(u'\\'));
    const ZarvoTree read = co_await _browseChecked(slot);
    const std::optional<Json> min = valueIn(read, slot + QStringLiteral("\\min"));
    const std::optional<Json> max = valueIn(read, slot + QStringLiteral("\\max"));
    if (!min || !max || !min->is_number() || !max->is_number())
        throw unexpectedReply();
    co_return LinkRange{max->get<double>(), min->get<double>()};
}

QCoro::Task<> QuintavellorUsbService::rereadController(QString controller)
{
    if (closed || failed || !_tree.node(controller))
        co_return;
    QPointer<QuintavellorUsbService> self(this);
    while (busy) {
        co_await m_clock->delay(busyWaitMs);
        if (!self || closed || failed)
            co_return;
    }
    busy = true;
    try {
        const QStringList paths = {controller};
        const ZarvoTree tree = co_await store->refreshPaths(paths);
        if (!self)
            co_return;
        if (!closed)
            _apply(tree);
    } catch (...) {
        if (!self)
            co_return;
        // A link that stays open only missed this read; the next poll catches up.
        _failIfLinkGone(std::current_exception());
    }
    _releaseBusy();
}

QCoro::Task<> QuintavellorUsbService::_rereadControllerOf(QString path)
{
    const QString controller = _controllerRootOf(path).value_or(path);
    if (_tree.node(controller)) {
        presetEdited = true;
        co_await rereadController(controller);
    } else {
        co_await readSettings();
    }
}

QCoro::Task<ZarvoTree> QuintavellorUsbService::readMidi()
{
    if (closed || failed)
        throw connectionClosed();
    QPointer<QuintavellorUsbService> self(this);
    ZarvoNodeMap nodes = midiNodes;
    try {
        for (const QString &path : {kProgramChanges, kMidiTempo}) {
            if (!midiNodes.contains(path))
                continue;
            const ZarvoTree read = co_await client->browse(path);
            if (!self)
                throw connectionClosed();
            const ZarvoNode *node = read.node(path);
            if (!node)
                throw unexpectedReply();
            nodes.insert(*node);
        }
    } catch (...) {
        if (self)
            _failIfLinkGone(std::current_exception());
        throw;
    }
    midiNodes = nodes;
    co_return ZarvoTree(std::move(nodes), {});
}

QCoro::Task<QList<int>> QuintavellorUsbService::writeProgramChanges(QList<int> table, QList<int> shown, int count)
{
    const ZarvoNode *current = midiNodes.find(kProgramChanges);
    const std::optional<Json> value = current ? current->value() : std::nullopt;
    const bool fits =
        value && value->is_array() && qsizetype(value->size()) == table.size() && count == table.size()
        && std::all_of(table.cbegin(), table.cend(), [](int entry) { return entry >= -1 && entry <= kHighestProgram; });
    if (!fits)
        throw ArgumentError(l10n::tr("Each preset takes a Program Change number from 0 to 127 (or none)."));
    if (closed || failed)
        throw connectionClosed();
    QPointer<QuintavellorUsbService> self(this);
    const auto job = [self, table, shown](ZarvoSend send) { return programChangeTransfer(self, table, shown, send); };
    try {
        auto transfer = client->listTransfer(job);
        co_return co_await std::move(transfer);
    } catch (...) {
        if (self)
            _failIfLinkGone(std::current_exception());
        throw;
    }
}

QCoro::Task<> QuintavellorUsbService::_looseWrite(QString line)
{
    if (closed || failed)
        throw connectionClosed();
    ++editCounter;
    QPointer<QuintavellorUsbService> self(this);
    while (busy) {
        co_await m_clock->delay(busyWaitMs);
        if (!self || closed || failed)
            throw connectionClosed();
    }
    busy = true;
    try {
        co_await client->command(line);
    } catch (...) {
        if (self) {
            _failIfLinkGone(std::current_exception());
            _releaseBusy();
        }
        throw;
    }
    if (self)
        _releaseBusy();
}

void QuintavellorUsbService::_failIfLinkGone(std::exception_ptr error)
{
    if (client->closed() && !closed)
        _fail(error);
}
