#pragma once

#include "services/async.h"
#include "services/clock.h"
#include "services/errors.h"
#include "services/json.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The pedal's parameter tree and the client that talks to one pedal over one link.
//
//   ZarvoNode, ZarvoNodeMap, ZarvoTree   the tree read from browse replies (immutable values)
//   validatePath, isZarvoPath             the tree path syntax
//   ZarvoTransport                        the link under a client (USB serial, TCP, Bluetooth)
//   ZarvoClient                           browse, commands, list transfers, checked writes
//   ZarvoRejected, ZarvoBrowseList        a refused write; a browse's text and tree
//   plistNames                            the names a list-valued node offers
//
// A node works out its style, range and switch labels on first use and keeps them, so a tree is
// used by one thread at a time: the client reads large trees on a worker and hands each over to
// the event loop, which alone uses it from then on.

// One node of the tree: its path, its metadata as received, and two marks set by the tree it
// belongs to. Copies share their data.
class ZarvoNode
{
public:
    ZarvoNode(QString path, Json meta, std::optional<bool> effectScope = std::nullopt, bool ancestorHidden = false);

    const QString &path() const;
    const Json &meta() const;
    // Whether the node lies in an effect block; unknown when the tree does not tell.
    std::optional<bool> effectScope() const { return m_effectScope; }
    // Whether some ancestor present in the tree is hidden itself.
    bool ancestorHidden() const { return m_ancestorHidden; }

    // meta "value"; nothing when absent (a null value is a value).
    std::optional<Json> value() const;
    // meta "value" without a copy; null when absent.
    const Json &valueOrNull() const;
    QString type() const;
    QString unit() const;
    // Display name: the style's vname (pfloat), else meta "desc", else the last path segment.
    QString name() const;
    QStringList options() const;
    bool isFloat() const;
    std::optional<double> min() const;
    std::optional<double> max() const;
    int decimals() const;
    std::optional<double> displayMin() const;
    std::optional<double> displayMax() const;
    // The default as written to the pedal: the style's vdef converted, else meta "def".
    std::optional<Json> wireDefault() const;
    const QStringList &switchLabels() const;
    bool hidden() const { return m_ancestorHidden || _ownHidden(); }
    // Whether meta marks the node read-only ("readonly" or "read_only" true).
    bool readOnly() const;
    // Whether the application may write a new value to the node.
    bool editable() const;

    // Between the display range of a pfloat's style and the 0..1 value the pedal keeps; values
    // pass through unchanged for nodes without that range.
    double toDisplay(double wire) const;
    double toWire(double display) const;
    // The number to write for a value shown on a knob, which holds one decimal more than the
    // node's decimals: taken at that precision, converted with toWire, rounded in decimal to
    // what that precision needs on the pedal's scale and kept in the node's range. So 8.15 on a
    // 0..10 display range goes out as 0.815, not 0.8150000000000001.
    double wireNumber(double shown) const;
    // The switch position of a wire value, and back; nothing for a label the node lacks.
    QString switchLabel(double wire) const;
    std::optional<double> switchValue(const QString &label) const;

    // Returns when `value` may be written to the node; else throws StateError (not editable) or
    // ArgumentError (out of range, not an option).
    void validate(const Json &value) const;
    // A copy with meta "value" replaced in its place (or added last).
    ZarvoNode withValue(const Json &value) const;
    // Whether anything but the value differs from `other` (true when there is no other).
    bool schemaChanged(const ZarvoNode *other) const;

    bool _ownHidden() const;
    const QHash<QString, QString> &_paramStyle() const;
    std::optional<std::pair<double, double>> _modelRange() const;

private:
    // Whether some metadata entry other than "value" differs as JSON text (absent as null).
    bool _metaDiffers(const ZarvoNode &other) const;

    friend class ZarvoTree;
    struct Body;
    ZarvoNode(std::shared_ptr<const Body> body, std::optional<bool> effectScope, bool ancestorHidden);

    std::shared_ptr<const Body> m_body;
    std::optional<bool> m_effectScope;
    bool m_ancestorHidden = false;
};

// Nodes by path in the order they were added. Putting a path that is already there replaces its
// node in place.
class ZarvoNodeMap
{
public:
    using const_iterator = std::vector<ZarvoNode>::const_iterator;

    ZarvoNodeMap() = default;
    ZarvoNodeMap(std::initializer_list<ZarvoNode> nodes);

    const ZarvoNode *find(const QString &path) const;
    bool contains(const QString &path) const { return m_index.contains(path); }
    void insert(ZarvoNode node);
    bool remove(const QString &path);
    void reserve(qsizetype count);

    qsizetype size() const { return qsizetype(m_nodes.size()); }
    bool isEmpty() const { return m_nodes.empty(); }
    const_iterator begin() const { return m_nodes.begin(); }
    const_iterator end() const { return m_nodes.end(); }
    QStringList paths() const;

private:
    friend class ZarvoTree;
    std::vector<ZarvoNode> m_nodes;
    QHash<QString, qsizetype> m_index;
};

// The result of one browse: its nodes and the lines it rejected. Every tree works out its nodes'
// effect-block and hidden-ancestor marks when it is made.
class ZarvoTree
{
public:
    ZarvoTree();
    ZarvoTree(ZarvoNodeMap nodes, QStringList invalid);

    // Reads reply text; bad lines never fail the read, they end up in invalid().
    static ZarvoTree parse(const QString &text);

    const ZarvoNodeMap &nodes() const;
    // One entry per rejected line: its path as written, or "(risposta senza percorso)".
    const QStringList &invalid() const;
    const ZarvoNode *node(const QString &path) const { return nodes().find(path); }

private:
    struct Data;
    std::shared_ptr<const Data> m_data;
};

// The entry of invalid() for a line without a colon.
inline const QString kZarvoLineWithoutPath = QStringLiteral("(risposta senza percorso)");

// Whether `path` is "root" followed by backslash-separated segments without backslash, slash,
// white space, colon or control characters.
bool isZarvoPath(QStringView path);
// Throws FormatError "Percorso Zarvo non valido" unless isZarvoPath(path).
void validatePath(const QString &path);
// Whether `entry` is `path` itself or a path below it.
bool isWithinPath(QStringView entry, QStringView path);

// The link to one pedal. Links frame each command with encodeZarvoCommand, serialise their own
// requests and fail a request when the link is broken.
class ZarvoTransport
{
public:
    virtual ~ZarvoTransport() = default;
    // Sends one command and gives the text of one reply frame (which may be blank).
    virtual QCoro::Task<QString> request(QString command) = 0;
    // Waits for the pending request, then releases the port, socket or connection.
    virtual QCoro::Task<> close() = 0;
};

// A checked write read back as another value. The client stays open.
class ZarvoRejected : public AppError
{
public:
    using AppError::AppError;
};

// A verified write the pedal answered or read back with another value. The client stays open.
class ZarvoUnconfirmed : public StateError
{
public:
    using StateError::StateError;
};

struct ZarvoBrowseList
{
    QString raw;
    ZarvoTree tree;
};

class ZarvoClient;

// What a list transfer sends its commands with: one raw command, the client's time-out and
// failure rules, outside the request chain. Valid only while the transfer runs.
class ZarvoSend
{
public:
    QCoro::Task<QString> operator()(QString command) const;

private:
    friend class ZarvoClient;
    explicit ZarvoSend(ZarvoClient *client) : m_client(client) { }
    QPointer<ZarvoClient> m_client;
};

// The command that writes `value` to `path`: "write <path>:{"value":<value as compact JSON>}".
QString zarvoWriteCommand(const QString &path, const Json &value);

// The one object through which the application talks to one pedal. Requests run one at a time
// in the order they were asked for. Any link failure, time-out or protocol error (a reply that
// does not fit the request) closes the client and its transport for good; a bad path, a command
// too long for a frame, a refused value or a write the pedal did not take fails only its own
// request. Destroying a client closes its transport too.
class ZarvoClient : public QObject
{
    Q_OBJECT
public:
    ZarvoClient(std::shared_ptr<ZarvoTransport> transport, int timeoutMs, Clock *clock = Clock::system(),
                QObject *parent = nullptr);
    ~ZarvoClient() override;

    // Browse replies from this many characters on (about 900 nodes) are read on a worker thread;
    // smaller ones take a few milliseconds on the event loop.
    static constexpr qsizetype workerReplyChars = 128 * 1024;

    bool closed() const { return m_closed; }
    int timeoutMs() const { return m_timeoutMs; }
    // The link under the client.
    const std::shared_ptr<ZarvoTransport> &transport() const { return m_transport; }

    // The subtree at `path`, checked for damage ("root" and "root\app", one second try) and for
    // nodes outside the path.
    QCoro::Task<ZarvoTree> browse(QString path);
    // The same read without the check for nodes outside the path.
    QCoro::Task<ZarvoBrowseList> browseList(QString path);
    // One raw command; the reply text as it came.
    QCoro::Task<QString> command(QString text);
    // Holds the request chain while `job(send)` runs (a callable returning QCoro::Task<T>), so
    // nothing else reaches the pedal between its commands; gives the job's result.
    // g++ 12 destroys a lambda written inside a co_await expression twice: build the task in a
    // statement of its own, then co_await it.
    template<typename Job>
    auto listTransfer(Job job)
        -> QCoro::Task<typename async_detail::TaskValue<std::invoke_result_t<Job, ZarvoSend>>::type>;
    // Writes `value`; with `verify`, reads it back and throws ZarvoRejected unless the pedal
    // kept it (numbers within 0.0001).
    QCoro::Task<> writeChecked(QString path, Json value, bool verify = true);
    // Validates and writes `value` to a known node and confirms it from the reply and a
    // read-back (numbers within 0.00001); gives the node as read back.
    QCoro::Task<ZarvoNode> writeVerified(ZarvoNode node, Json value);
    // Closes once, after the requests already queued; later calls wait for the same close.
    QCoro::Task<> close();

private:
    friend class ZarvoSend;
    struct Once;

    template<typename Job>
    auto _queue(Job job) -> QCoro::Task<typename async_detail::TaskValue<std::invoke_result_t<Job>>::type>;
    template<typename T>
    static QCoro::Task<T> _guarded(QPointer<ZarvoClient> self, std::function<QCoro::Task<T>()> job);
    // Throws the error of a job that starts on a closed (or destroyed) client.
    static void _checkOpen(const QPointer<ZarvoClient> &self);

    QCoro::Task<QString> _request(QString command);
    QCoro::Task<ZarvoBrowseList> _browseFrame(QString path);
    QCoro::Task<ZarvoTree> _read(QString path);
    QCoro::Task<> _writeCheckedJob(QString path, Json value, bool verify);
    QCoro::Task<ZarvoNode> _writeVerifiedJob(ZarvoNode node, Json value);
    QCoro::Task<> _runClose(std::shared_ptr<Once> closing);
    static QCoro::Task<> _closeTransportNow(std::shared_ptr<ZarvoTransport> transport, std::shared_ptr<Once> once);
    ZarvoTree _parseResponse(const QString &text, const QString &path, const ZarvoTree &parsed, bool valuesOnly);
    [[noreturn]] void _protocolError(const QString &message);
    void _closeTransport();

    std::shared_ptr<ZarvoTransport> m_transport;
    int m_timeoutMs;
    Clock *m_clock;
    SerialChain m_chain;
    std::shared_ptr<Once> m_closing;
    std::shared_ptr<Once> m_transportClosing;
    bool m_closed = false;
};

// The names a list-valued node offers: its list's text items (each once, empty ones dropped;
// with keepSlots one name per item, "" for items that are not texts), else its options, else
// the names of the direct children of `path`.
QStringList plistNames(const ZarvoTree &tree, const QString &path, bool keepSlots = false);

// ---- templates ----

template<typename T>
QCoro::Task<T> ZarvoClient::_guarded(QPointer<ZarvoClient> self, std::function<QCoro::Task<T>()> job)
{
    _checkOpen(self);
    if constexpr (std::is_void_v<T>)
        co_await job();
    else
        co_return co_await job();
}

template<typename Job>
auto ZarvoClient::_queue(Job job) -> QCoro::Task<typename async_detail::TaskValue<std::invoke_result_t<Job>>::type>
{
    using T = typename async_detail::TaskValue<std::invoke_result_t<Job>>::type;
    QPointer<ZarvoClient> self(this);
    return m_chain.run([self, job = std::move(job)]() mutable {
        return _guarded<T>(self, std::function<QCoro::Task<T>()>(std::move(job)));
    });
}

template<typename Job>
auto ZarvoClient::listTransfer(Job job)
    -> QCoro::Task<typename async_detail::TaskValue<std::invoke_result_t<Job, ZarvoSend>>::type>
{
    return _queue([send = ZarvoSend(this), job = std::move(job)]() mutable { return job(send); });
}
