#include "scripted_transport.h"

#include "services/zarvo_framing.h"

ScriptedTransport &ScriptedTransport::reply(const QString &text)
{
    m_steps.push_back({Step::Reply, text, nullptr});
    return *this;
}

ScriptedTransport &ScriptedTransport::fail(std::exception_ptr error)
{
    m_steps.push_back({Step::Fail, QString(), std::move(error)});
    return *this;
}

ScriptedTransport &ScriptedTransport::hold()
{
    m_steps.push_back({Step::Hold, QString(), nullptr});
    return *this;
}

void ScriptedTransport::release(const QString &text)
{
    if (m_held)
        std::exchange(m_held, std::nullopt)->complete(text);
}

void ScriptedTransport::releaseWithError(std::exception_ptr error)
{
    if (m_held)
        std::exchange(m_held, std::nullopt)->fail(std::move(error));
}

QCoro::Task<QString> ScriptedTransport::request(QString command)
{
    encodeZarvoCommand(command);
    m_requests.append(command);
    if (m_closed)
        throw StateError(QStringLiteral("scripted link closed"));
    Completion<QString> answer;
    if (m_steps.empty()) {
        if (m_responder)
            answer.complete(m_responder(command));
        else
            answer.fail(StateError(QStringLiteral("no scripted reply for: ") + command));
    } else {
        const Step step = m_steps.front();
        m_steps.pop_front();
        if (step.kind == Step::Reply)
            answer.complete(step.text);
        else if (step.kind == Step::Fail)
            answer.fail(step.error);
        else
            m_held = answer;
    }
    co_await async_detail::NextTurn{};
    co_return co_await answer;
}

QCoro::Task<> ScriptedTransport::close()
{
    ++m_closeCalls;
    m_closed = true;
    releaseWithError(std::make_exception_ptr(StateError(QStringLiteral("scripted link closed"))));
    co_await async_detail::NextTurn{};
    if (m_closeFails)
        throw StateError(QStringLiteral("close failed"));
}
