#pragma once

#include "services/async.h"
#include "services/clock.h"
#include "services/json.h"
#include "services/zarvo_protocol.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// One session's copy of the pedal's "root\app" subtree (chain, blocks, block parameters), kept
// true to the pedal. Values that changed in place are merged into the copy; whenever a change
// may mean more than a new value (a non-float value changed, a node came or went, an editable
// node turned read-only, an enumeration was written) the whole subtree is read again (a
// discover).
//
// Every operation but snapshot() and patch() runs in the store's own chain, one after the other
// whatever the outcome of the previous one, and gives the new copy. The store's reads and writes
// go through the client's own chain, among the other users of the client. Failures of the
// client pass to the caller unchanged and leave the copy as it was.
class ZarvoParameterStore : public QObject
{
    Q_OBJECT
public:
    // Writes one diagnostics line.
    using LogLine = std::function<void(const QString &line)>;

    // A refresh this long after the last whole read reads the whole subtree again.
    static constexpr qint64 maxAgeMs = 30'000;

    explicit ZarvoParameterStore(ZarvoClient *client, Clock *clock = Clock::system(), LogLine log = defaultLog(),
                                 QObject *parent = nullptr);

    // "root\app".
    const QString &root() const { return m_root; }

    // The current copy; throws StateError "Parametri Zarvo non ancora caricati" before the first
    // discover.
    ZarvoTree snapshot() const;

    // Reads the whole subtree.
    QCoro::Task<ZarvoTree> discover();
    // Brings the whole subtree up to date: a merge of one read, or a discover when there is no
    // copy yet, the last whole read is maxAgeMs old, or the read changed more than values.
    QCoro::Task<ZarvoTree> refresh();
    // Brings the subtrees at `paths` up to date, merging when it can (a discover otherwise).
    QCoro::Task<ZarvoTree> refreshPaths(QStringList paths);
    // A verified write of one node of the copy (numbers confirmed within 0.00001); an
    // enumeration other than an on/off switch is followed by a discover.
    QCoro::Task<ZarvoTree> write(QString path, Json value);
    // A checked write (list choices, the preset, the chain) followed by a discover; a refusal
    // (ZarvoRejected) is passed on after the discover.
    QCoro::Task<ZarvoTree> writeStructural(QString path, Json value);
    // Replaces one node's value in the copy at once: no traffic, not queued. Nothing happens
    // without a copy or for a path the copy lacks.
    void patch(const QString &path, const Json &value);

    // The application's diagnostics log.
    static LogLine defaultLog();

private:
    using Job = std::function<QCoro::Task<ZarvoTree>(ZarvoParameterStore &store)>;

    QCoro::Task<ZarvoTree> _queue(Job job);
    static QCoro::Task<ZarvoTree> _startJob(QPointer<ZarvoParameterStore> self, Job job);

    QCoro::Task<ZarvoTree> _discover();
    QCoro::Task<ZarvoTree> _refresh();
    QCoro::Task<ZarvoTree> _refreshPaths(QStringList paths);
    QCoro::Task<ZarvoTree> _write(QString path, Json value);
    QCoro::Task<ZarvoTree> _writeStructural(QString path, Json value);

    // The client; throws when it is gone.
    ZarvoClient &_client() const;
    // The copy with one node put in (replaced in place).
    ZarvoTree _withNode(const ZarvoNode &node) const;

    QPointer<ZarvoClient> m_client;
    const QString m_root;
    Clock *m_clock;
    LogLine m_log;
    std::optional<ZarvoTree> m_snapshot;
    std::optional<qint64> m_loadTimeMs;
    SerialChain m_chain;
};
