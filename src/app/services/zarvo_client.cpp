#include "l10n/l10n.h"
#include "services/zarvo_framing.h"
#include "services/zarvo_protocol.h"

#include <cmath>

// The client: one request at a time, replies checked against the request, writes confirmed by a
// read-back, and a close for good when the link or the pedal's replies fail.

namespace {

const QString kRootApp = QStringLiteral("root\\app");

// Throws when a job's client was destroyed while the job waited.
void stillAlive(const QPointer<ZarvoClient> &self)
{
    if (!self)
        throw StateError(l10n::tr("Connection closed"));
}

QString lastSegment(const QString &path)
{
    return path.sliced(path.lastIndexOf(QLatin1Char('\\')) + 1);
}

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

bool sameValue(const Json &requested, const Json &returned, double tolerance)
{
    if (requested.is_number() && returned.is_number())
        return std::abs(requested.get<double>() - returned.get<double>()) <= tolerance;
    return json::sameText(requested, returned);
}

Json valueAt(const ZarvoTree &tree, const QString &path)
{
    const ZarvoNode *node = tree.node(path);
    return node ? node->value().value_or(Json()) : Json();
}

// Damage in a reply to "root" or "root\app": a line whose path was cut, or a chain that names
// a block the reply lacks. Empty when the reply is whole.
QString treeProblem(const ZarvoTree &tree)
{
    for (const QString &entry : tree.invalid())
        if (entry == kZarvoLineWithoutPath || entry.contains(QLatin1Char(';')))
            return QStringLiteral("riga con percorso danneggiato");
    const ZarvoNode *router = tree.node(QStringLiteral("root\\app\\router"));
    const Json *rows = router ? json::member(router->meta(), "value") : nullptr;
    if (!rows || !rows->is_array())
        return QString();
    for (const Json &row : *rows) {
        if (!row.is_array())
            continue;
        for (const Json &place : row) {
            if (!place.is_string())
                continue;
            const QString path = json::toQString(place.get_ref<const std::string &>());
            if (path.startsWith(kRootApp + QLatin1Char('\\')) && !tree.nodes().contains(path))
                return QStringLiteral("blocco mancante nella catena: ") + path;
        }
    }
    return QString();
}

// The reply as a protocol error shows it: secrets masked, the first 400 characters, line ends
// and control characters made visible.
QString shownReply(const QString &reply)
{
    QString text = redactReply(reply);
    if (text.size() > 400)
        text = text.first(400) + QStringLiteral("…");
    QString shown;
    shown.reserve(text.size() + 16);
    for (QChar c : std::as_const(text)) {
        const char16_t u = c.unicode();
        if (u == u'\r')
            shown += QStringLiteral("<CR>");
        else if (u == u'\n')
            shown += QStringLiteral("<LF>\n");
        else if (u < 0x20 || u == 0x7f)
            shown += QStringLiteral("<%1>").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

QString timeoutText(const QString &command, int timeoutMs)
{
    return QStringLiteral("Nessuna risposta Zarvo entro %1 s a: %2")
        .arg(QString::number(timeoutMs / 1000.0), redactCommand(command));
}

QCoro::Task<> nothing()
{
    co_return;
}

} // namespace

QString zarvoWriteCommand(const QString &path, const Json &value)
{
    Json object = Json::object();
    object["value"] = value;
    return QStringLiteral("write ") + path + QLatin1Char(':') + json::text(object);
}

struct ZarvoClient::Once
{
    bool started = false;
    bool done = false;
    std::vector<Completion<>> waiters;

    Completion<> wait()
    {
        Completion<> done;
        if (this->done)
            done.complete();
        else
            waiters.push_back(done);
        return done;
    }
    void finish()
    {
        done = true;
        for (Completion<> &waiter : std::exchange(waiters, {}))
            waiter.complete();
    }
};

QCoro::Task<> ZarvoClient::_closeTransportNow(std::shared_ptr<ZarvoTransport> transport, std::shared_ptr<Once> once)
{
    // Runs unawaited; a failure of the transport's close is ignored.
    try {
        co_await transport->close();
    } catch (...) { }
    once->finish();
}

ZarvoClient::ZarvoClient(std::shared_ptr<ZarvoTransport> transport, int timeoutMs, Clock *clock, QObject *parent)
    : QObject(parent),
      m_transport(std::move(transport)),
      m_timeoutMs(timeoutMs),
      m_clock(clock),
      m_closing(std::make_shared<Once>()),
      m_transportClosing(std::make_shared<Once>())
{ }

ZarvoClient::~ZarvoClient()
{
    m_closed = true;
    _closeTransport();
}

void ZarvoClient::_checkOpen(const QPointer<ZarvoClient> &self)
{
    if (!self || self->m_closed)
        throw StateError(l10n::tr("Connection closed: reconnect the pedal"));
}

QCoro::Task<ZarvoTree> ZarvoClient::browse(QString path)
{
    validatePath(path);
    // g++ 12 destroys a lambda made inside a co_await expression twice: make the task first.
    QCoro::Task<ZarvoTree> job = _queue([this, path] { return _read(path); });
    co_return co_await std::move(job);
}

QCoro::Task<ZarvoBrowseList> ZarvoClient::browseList(QString path)
{
    validatePath(path);
    QCoro::Task<ZarvoBrowseList> job = _queue([this, path] { return _browseFrame(path); });
    co_return co_await std::move(job);
}

QCoro::Task<QString> ZarvoClient::command(QString text)
{
    QCoro::Task<QString> job = _queue([this, text] { return _request(text); });
    co_return co_await std::move(job);
}

QCoro::Task<> ZarvoClient::writeChecked(QString path, Json value, bool verify)
{
    QCoro::Task<> job = _queue([this, path, value, verify] { return _writeCheckedJob(path, value, verify); });
    co_await std::move(job);
}

QCoro::Task<ZarvoNode> ZarvoClient::writeVerified(ZarvoNode node, Json value)
{
    QCoro::Task<ZarvoNode> job = _queue([this, node, value] { return _writeVerifiedJob(node, value); });
    co_return co_await std::move(job);
}

QCoro::Task<> ZarvoClient::close()
{
    const std::shared_ptr<Once> closing = m_closing;
    Completion<> done = closing->wait();
    if (!closing->started) {
        closing->started = true;
        m_closed = true;
        _runClose(closing);
    }
    co_await done;
}

QCoro::Task<> ZarvoClient::_runClose(std::shared_ptr<Once> closing)
{
    // Runs unawaited: nothing in it may throw.
    QPointer<ZarvoClient> self(this);
    const std::shared_ptr<Once> transportClosing = m_transportClosing;
    QCoro::Task<> queued = m_chain.run([] { return nothing(); });
    try {
        co_await std::move(queued);
    } catch (...) { }
    // A destroyed client has started closing its transport already.
    if (self)
        self->_closeTransport();
    co_await transportClosing->wait();
    closing->finish();
}

void ZarvoClient::_closeTransport()
{
    if (m_transportClosing->started)
        return;
    m_transportClosing->started = true;
    _closeTransportNow(m_transport, m_transportClosing);
}

QCoro::Task<QString> ZarvoSend::operator()(QString command) const
{
    const QPointer<ZarvoClient> client = m_client;
    stillAlive(client);
    co_return co_await client->_request(command);
}

QCoro::Task<QString> ZarvoClient::_request(QString command)
{
    if (m_closed)
        throw StateError(l10n::tr("Connection closed"));
    // A command no frame can carry is the caller's fault, not the link's: it fails alone.
    checkZarvoCommandLength(command);
    QPointer<ZarvoClient> self(this);
    const std::shared_ptr<ZarvoTransport> transport = m_transport;
    std::exception_ptr failure;
    try {
        co_return co_await withTimeout(transport->request(command), m_timeoutMs, timeoutText(command, m_timeoutMs),
                                       m_clock);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        self->m_closed = true;
        self->_closeTransport();
    }
    std::rethrow_exception(failure);
}

QCoro::Task<ZarvoBrowseList> ZarvoClient::_browseFrame(QString path)
{
    QPointer<ZarvoClient> self(this);
    const bool checkDamage = path == QLatin1String("root") || path == kRootApp;
    for (int attempt = 1;; ++attempt) {
        QString text = co_await _request(QStringLiteral("browse ") + path);
        stillAlive(self);
        ZarvoTree tree;
        if (text.size() >= ZarvoClient::workerReplyChars) {
            // A large tree is read on a worker, so that the screens keep moving meanwhile.
            QCoro::Task<ZarvoTree> reading = runOnWorker([text] { return ZarvoTree::parse(text); });
            tree = co_await std::move(reading);
            stillAlive(self);
        } else {
            tree = ZarvoTree::parse(text);
        }
        const QString problem = checkDamage ? treeProblem(tree) : QString();
        if (problem.isEmpty())
            co_return ZarvoBrowseList{std::move(text), std::move(tree)};
        if (attempt == 2)
            self->_protocolError(QStringLiteral("Lettura incompleta di %1 dopo due tentativi (%2). "
                                                "Riconnetti il pedale.")
                                     .arg(path, problem));
    }
}

QCoro::Task<ZarvoTree> ZarvoClient::_read(QString path)
{
    QPointer<ZarvoClient> self(this);
    const ZarvoBrowseList reply = co_await _browseFrame(path);
    stillAlive(self);
    co_return self->_parseResponse(reply.raw, path, reply.tree, false);
}

ZarvoTree ZarvoClient::_parseResponse(const QString &text, const QString &path, const ZarvoTree &parsed,
                                      bool valuesOnly)
{
    QStringList foreign;
    for (const ZarvoNode &node : parsed.nodes())
        if (!isWithinPath(node.path(), path))
            foreign.append(node.path());
    for (const QString &entry : parsed.invalid())
        if (!isWithinPath(entry, path))
            foreign.append(entry);
    const bool hasNode = parsed.nodes().contains(path);
    if (hasNode && foreign.isEmpty() && !(valuesOnly && !parsed.invalid().isEmpty()))
        return parsed;
    _protocolError(QStringLiteral("Risposta Zarvo incompleta o estranea al percorso: ") + path
                   + QStringLiteral("\nNodo richiesto presente: ")
                   + (hasNode ? QLatin1String("true") : QLatin1String("false"))
                   + QStringLiteral("; righe estranee/non valide: [") + foreign.join(QStringLiteral(", "))
                   + QStringLiteral("]\nRisposta grezza (%1 caratteri):\n").arg(text.size()) + shownReply(text));
}

void ZarvoClient::_protocolError(const QString &message)
{
    m_closed = true;
    _closeTransport();
    throw FormatError(message);
}

QCoro::Task<> ZarvoClient::_writeCheckedJob(QString path, Json value, bool verify)
{
    validatePath(path);
    QPointer<ZarvoClient> self(this);
    const QString reply = co_await _request(zarvoWriteCommand(path, value));
    stillAlive(self);
    if (!isBlank(reply))
        self->_parseResponse(reply, path, ZarvoTree::parse(reply), true);
    if (!verify)
        co_return;
    const ZarvoTree tree = co_await self->_read(path);
    const Json returned = valueAt(tree, path);
    if (!sameValue(value, returned, 0.0001))
        throw ZarvoRejected(l10n::tr("The pedal did not accept the change of {0}: it returned {1}.", lastSegment(path),
                                     redactValue(path, json::text(returned))));
}

namespace {

void confirmVerified(const ZarvoNode &node, const Json &requested, const Json &returned)
{
    if (sameValue(requested, returned, 0.00001))
        return;
    throw ZarvoUnconfirmed(l10n::tr("The pedal returned {0} for {1}; the change to {2} is not confirmed.",
                                    redactValue(node.path(), json::text(returned)), node.name(),
                                    redactValue(node.path(), json::text(requested))));
}

} // namespace

QCoro::Task<ZarvoNode> ZarvoClient::_writeVerifiedJob(ZarvoNode node, Json value)
{
    validatePath(node.path());
    node.validate(value);
    QPointer<ZarvoClient> self(this);
    const QString reply = co_await _request(zarvoWriteCommand(node.path(), value));
    stillAlive(self);
    if (!isBlank(reply)) {
        const ZarvoTree confirmation = self->_parseResponse(reply, node.path(), ZarvoTree::parse(reply), true);
        if (confirmation.nodes().size() != 1)
            self->_protocolError(QStringLiteral("Conferma di scrittura Zarvo ambigua"));
        confirmVerified(node, value, valueAt(confirmation, node.path()));
    }
    const ZarvoTree tree = co_await self->_read(node.path());
    const Json returned = valueAt(tree, node.path());
    confirmVerified(node, value, returned);
    co_return node.withValue(returned);
}
