#pragma once

#include "services/async.h"
#include "services/zarvo_protocol.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

// An in-memory pedal link for client tests: each request takes the next scripted step (a reply,
// a failure, or a hold that the test releases later); with no step left the responder answers.
// Replies arrive on a later turn of the event loop, as from a real link. Commands are framed as
// a link frames them, so a command the framing refuses fails the same way.
class ScriptedTransport final : public ZarvoTransport
{
public:
    using Responder = std::function<QString(const QString &command)>;

    static std::shared_ptr<ScriptedTransport> create() { return std::make_shared<ScriptedTransport>(); }

    // Queues the answer to one request.
    ScriptedTransport &reply(const QString &text);
    ScriptedTransport &fail(std::exception_ptr error);
    template<typename E>
    ScriptedTransport &fail(E error)
    {
        return fail(std::make_exception_ptr(std::move(error)));
    }
    // The next request waits until release() or fail is called, or the link closes.
    ScriptedTransport &hold();
    // Answers the request held by hold().
    void release(const QString &text);
    void releaseWithError(std::exception_ptr error);
    // Answers requests once the script is used up (default: every request fails).
    void setResponder(Responder responder) { m_responder = std::move(responder); }
    // The transport's close fails (the client must ignore that).
    void setCloseFails(bool fails) { m_closeFails = fails; }

    const QStringList &requests() const { return m_requests; }
    int closeCalls() const { return m_closeCalls; }
    bool holding() const { return m_held.has_value(); }

    QCoro::Task<QString> request(QString command) override;
    QCoro::Task<> close() override;

private:
    struct Step
    {
        enum Kind { Reply, Fail, Hold } kind;
        QString text;
        std::exception_ptr error;
    };

    std::deque<Step> m_steps;
    Responder m_responder;
    QStringList m_requests;
    std::optional<Completion<QString>> m_held;
    int m_closeCalls = 0;
    bool m_closeFails = false;
    bool m_closed = false;
};
