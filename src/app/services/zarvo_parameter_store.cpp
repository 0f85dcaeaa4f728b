#include "services/zarvo_parameter_store.h"

#include "l10n/l10n.h"
#include "services/link_log_io.h"

namespace {

const QString kNotLoaded = QStringLiteral("Parametri Zarvo non ancora caricati");

// On/off switches change value without changing what the block offers.
bool isSwitch(const QString &path)
{
    return path.endsWith(QLatin1String("\\on_off"));
}

// Whether `fresh` brings nothing new for `old`: the same value (both present, alike as JSON
// text) and the same metadata.
bool sameNode(const ZarvoNode &old, const ZarvoNode &fresh)
{
    const Json *oldValue = json::member(old.meta(), "value");
    const Json *freshValue = json::member(fresh.meta(), "value");
    return oldValue && freshValue && json::sameText(*oldValue, *freshValue) && !fresh.schemaChanged(&old);
}

// The node to keep for `fresh` in place of `old`: the fresh node when its metadata changed,
// else the old node (with its marks) carrying the fresh value.
ZarvoNode kept(const ZarvoNode &old, const ZarvoNode &fresh)
{
    return fresh.schemaChanged(&old) ? fresh : old.withValue(fresh.valueOrNull());
}

// A value change the copy cannot take as a mere new value: a non-float outside on/off switches.
bool structuralChange(const ZarvoNode &old, const ZarvoNode &fresh)
{
    return !json::sameText(old.valueOrNull(), fresh.valueOrNull()) && !old.isFloat() && !isSwitch(old.path());
}

// The copy `current` brought up to date with a whole read `fresh`; nothing when the read changed
// more than values (path set, a structural value change, an editable node turned read-only).
// Nodes that did not change are kept as they are, sharing their data with the copy.
std::optional<ZarvoTree> mergeWhole(const ZarvoTree &current, const ZarvoTree &fresh)
{
    if (fresh.nodes().size() != current.nodes().size())
        return std::nullopt;
    ZarvoNodeMap nodes;
    nodes.reserve(current.nodes().size());
    for (const ZarvoNode &old : current.nodes()) {
        const ZarvoNode *now = fresh.node(old.path());
        if (!now)
            return std::nullopt;
        if (sameNode(old, *now)) {
            nodes.insert(old);
            continue;
        }
        ZarvoNode node = kept(old, *now);
        if (structuralChange(old, *now) || (old.editable() && !node.editable()))
            return std::nullopt;
        nodes.insert(std::move(node));
    }
    return ZarvoTree(std::move(nodes), current.invalid());
}

// Merges the read `fresh` of the subtree at `path` into `working`; sets `changed` when a node was
// replaced. Gives the diagnostics line of a change the merge cannot take, else nothing.
std::optional<QString> mergeSubtree(ZarvoNodeMap &working, const QString &path, const ZarvoTree &fresh, bool &changed)
{
    qsizetype expected = 0;
    for (const ZarvoNode &node : working)
        if (isWithinPath(node.path(), path))
            ++expected;
    bool sameSet = fresh.nodes().size() == expected;
    for (const ZarvoNode &node : fresh.nodes())
        sameSet = sameSet && isWithinPath(node.path(), path) && working.contains(node.path());
    if (!sameSet)
        return QStringLiteral("full read: %1 has %2 nodes, expected %3")
            .arg(path, QString::number(fresh.nodes().size()), QString::number(expected));
    for (const ZarvoNode &now : fresh.nodes()) {
        const ZarvoNode &old = *working.find(now.path());
        if (json::sameText(old.valueOrNull(), now.valueOrNull()) && !now.schemaChanged(&old))
            continue;
        // Values below "\_" segments (status, meters) change on their own.
        if (structuralChange(old, now) && !now.path().contains(QLatin1String("\\_")))
            return QStringLiteral("full read: %1 changed").arg(now.path());
        working.insert(kept(old, now));
        changed = true;
    }
    return std::nullopt;
}

// Throws when the store was destroyed while a job waited.
void stillAlive(const QPointer<ZarvoParameterStore> &self)
{
    if (!self)
        throw StateError(l10n::tr("Connection closed"));
}

} // namespace

ZarvoParameterStore::ZarvoParameterStore(ZarvoClient *client, Clock *clock, LogLine log, QObject *parent)
    : QObject(parent), m_client(client), m_root(QStringLiteral("root\\app")), m_clock(clock), m_log(std::move(log))
{
    validatePath(m_root);
}

ZarvoParameterStore::LogLine ZarvoParameterStore::defaultLog()
{
    return [](const QString &line) { LinkLog::add(line); };
}

ZarvoTree ZarvoParameterStore::snapshot() const
{
    if (!m_snapshot)
        throw StateError(kNotLoaded);
    return *m_snapshot;
}

QCoro::Task<ZarvoTree> ZarvoParameterStore::discover()
{
    return _queue([](ZarvoParameterStore &store) { return store._discover(); });
}

QCoro::Task<ZarvoTree> ZarvoParameterStore::refresh()
{
    return _queue([](ZarvoParameterStore &store) { return store._refresh(); });
}

QCoro::Task<ZarvoTree> ZarvoParameterStore::refreshPaths(QStringList paths)
{
    return _queue([paths](ZarvoParameterStore &store) { return store._refreshPaths(paths); });
}

QCoro::Task<ZarvoTree> ZarvoParameterStore::write(QString path, Json value)
{
    return _queue([path, value](ZarvoParameterStore &store) { return store._write(path, value); });
}

QCoro::Task<ZarvoTree> ZarvoParameterStore::writeStructural(QString path, Json value)
{
    return _queue([path, value](ZarvoParameterStore &store) { return store._writeStructural(path, value); });
}

void ZarvoParameterStore::patch(const QString &path, const Json &value)
{
    if (!m_snapshot)
        return;
    if (const ZarvoNode *node = m_snapshot->node(path))
        m_snapshot = _withNode(node->withValue(value));
}

QCoro::Task<ZarvoTree> ZarvoParameterStore::_queue(Job job)
{
    QPointer<ZarvoParameterStore> self(this);
    // g++ 12 destroys a lambda made inside a co_await expression twice: make the task first.
    QCoro::Task<ZarvoTree> queued = m_chain.run([self, job] { return _startJob(self, job); });
    co_return co_await std::move(queued);
}

QCoro::Task<ZarvoTree> ZarvoParameterStore::_startJob(QPointer<ZarvoParameterStore> self, Job job)
{
    stillAlive(self);
    QCoro::Task<ZarvoTree> running = job(*self);
    co_return co_await std::move(running);
}

ZarvoClient &ZarvoParameterStore::_client() const
{
    if (!m_client)
        throw StateError(l10n::tr("Connection closed: reconnect the pedal"));
    return *m_client;
}

ZarvoTree ZarvoParameterStore::_withNode(const ZarvoNode &node) const
{
    ZarvoNodeMap nodes = m_snapshot->nodes();
    nodes.insert(node);
    return ZarvoTree(std::move(nodes), m_snapshot->invalid());
}

QCoro::Task<ZarvoTree> ZarvoParameterStore::_discover()
{
    QPointer<ZarvoParameterStore> self(this);
    QCoro::Task<ZarvoTree> reading = _client().browse(m_root);
    ZarvoTree tree = co_await std::move(reading);
    stillAlive(self);
    self->m_snapshot = tree;
    self->m_loadTimeMs = self->m_clock->nowMs();
    co_return tree;
}

QCoro::Task<ZarvoTree> ZarvoParameterStore::_refresh()
{
    QPointer<ZarvoParameterStore> self(this);
    if (!m_snapshot || m_clock->nowMs() - *m_loadTimeMs >= maxAgeMs) {
        QCoro::Task<ZarvoTree> rereading = _discover();
        co_return co_await std::move(rereading);
    }
    QCoro::Task<ZarvoTree> reading = _client().browse(m_root);
    const ZarvoTree fresh = co_await std::move(reading);
    stillAlive(self);
    // Merged into the copy as it stands now, so patches made meanwhile survive.
    std::optional<ZarvoTree> merged = mergeWhole(*self->m_snapshot, fresh);
    if (!merged) {
        QCoro::Task<ZarvoTree> rereading = self->_discover();
        co_return co_await std::move(rereading);
    }
    self->m_snapshot = merged;
    co_return std::move(*merged);
}

QCoro::Task<ZarvoTree> ZarvoParameterStore::_refreshPaths(QStringList paths)
{
    QPointer<ZarvoParameterStore> self(this);
    if (!m_snapshot) {
        QCoro::Task<ZarvoTree> rereading = _discover();
        co_return co_await std::move(rereading);
    }
    ZarvoNodeMap working = m_snapshot->nodes();
    bool changed = false;
    for (const QString &path : std::as_const(paths)) {
        QCoro::Task<ZarvoTree> reading = self->_client().browse(path);
        const ZarvoTree fresh = co_await std::move(reading);
        stillAlive(self);
        if (const std::optional<QString> problem = mergeSubtree(working, path, fresh, changed)) {
            self->m_log(*problem);
            QCoro::Task<ZarvoTree> rereading = self->_discover();
            co_return co_await std::move(rereading);
        }
    }
    // A merge stores the copy taken when the job started; without one, patches made meanwhile stay.
    if (changed)
        self->m_snapshot = ZarvoTree(std::move(working), self->m_snapshot->invalid());
    // A copy: QCoro moves from any non-const lvalue given to co_return.
    co_return ZarvoTree(*self->m_snapshot);
}

QCoro::Task<ZarvoTree> ZarvoParameterStore::_write(QString path, Json value)
{
    QPointer<ZarvoParameterStore> self(this);
    if (!m_snapshot)
        throw StateError(kNotLoaded);
    const ZarvoNode *node = m_snapshot->node(path);
    if (!node)
        throw StateError(l10n::tr("Parameter not offered by the pedal"));
    const ZarvoNode old = *node;
    QCoro::Task<ZarvoNode> writing = _client().writeVerified(old, value);
    const ZarvoNode written = co_await std::move(writing);
    stillAlive(self);
    // Another choice may bring other parameters with it.
    if (old.type() == QLatin1String("enum") && !isSwitch(path)) {
        QCoro::Task<ZarvoTree> rereading = self->_discover();
        co_return co_await std::move(rereading);
    }
    self->m_snapshot = self->_withNode(written);
    co_return ZarvoTree(*self->m_snapshot);
}

QCoro::Task<ZarvoTree> ZarvoParameterStore::_writeStructural(QString path, Json value)
{
    QPointer<ZarvoParameterStore> self(this);
    std::exception_ptr rejected;
    try {
        QCoro::Task<> writing = _client().writeChecked(path, value);
        co_await std::move(writing);
    } catch (const ZarvoRejected &) {
        // The pedal may have taken part of the change: read it back before passing the refusal on.
        rejected = std::current_exception();
    }
    stillAlive(self);
    QCoro::Task<ZarvoTree> rereading = self->_discover();
    ZarvoTree tree = co_await std::move(rereading);
    if (rejected)
        std::rethrow_exception(rejected);
    co_return tree;
}
