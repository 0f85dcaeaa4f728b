#pragma once

// What the benchmarks over a pedal link share: a link that counts its bytes, the pedal_sim
// program, and running the event loop until a task or a condition is done.

#include "services/zarvo_protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace bench {

// A link that counts what it carries: each command and each reply with its ending zero byte.
class CountingLink final : public ZarvoTransport
{
public:
    explicit CountingLink(std::shared_ptr<ZarvoTransport> inner) : m_inner(std::move(inner)) { }

    QCoro::Task<QString> request(QString command) override
    {
        const qint64 before = bytes;
        bytes += command.toUtf8().size() + 1;
        ++commands;
        QCoro::Task<QString> asking = m_inner->request(command);
        const QString reply = co_await std::move(asking);
        bytes += reply.toUtf8().size() + 1;
        if (command.startsWith(QLatin1String("dread "))) {
            ++chunkReads;
            chunkReadBytes += bytes - before;
            const QRegularExpressionMatch hex = kChunkValue.match(reply);
            chunkPayloadBytes += hex.hasMatch() ? hex.capturedLength(1) / 2 : 0;
        }
        co_return reply;
    }
    QCoro::Task<> close() override { return m_inner->close(); }

    qint64 bytes = 0;
    qint64 commands = 0;
    // The slot reads among them: round trips, their bytes, and the file bytes they brought.
    qint64 chunkReads = 0;
    qint64 chunkReadBytes = 0;
    qint64 chunkPayloadBytes = 0;

private:
    inline static const QRegularExpression kChunkValue{QStringLiteral(R"re("value"\s*:\s*"([0-9A-Fa-f]*)")re")};

    std::shared_ptr<ZarvoTransport> m_inner;
};

// Runs the event loop until `done` holds or `limitMs` have passed. A heartbeat wakes the loop
// at least every millisecond, so that the condition is looked at even when nothing else happens.
inline bool runUntil(const std::function<bool()> &done, qint64 limitMs = 30'000)
{
    QTimer heartbeat;
    heartbeat.start(1);
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline void runFor(qint64 ms)
{
    QElapsedTimer waited;
    waited.start();
    runUntil([&] { return waited.elapsed() >= ms; }, ms + 1000);
}

// The pedal_sim program (its own process, so that its work costs the session's event loop
// nothing) listening on a free port of 127.0.0.1. Stopped when destroyed.
class SimProgram
{
public:
    ~SimProgram()
    {
        m_program.terminate();
        m_program.waitForFinished(5000);
    }

    // Starts the program with `arguments` besides its TCP front; the port it listens on, or
    // nothing when it did not say within 10 s.
    std::optional<quint16> start(const QStringList &arguments)
    {
        m_program.start(QStringLiteral(BREVADO_PEDAL_SIM),
                        QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0")} + arguments);
        static const QRegularExpression listening(QStringLiteral(R"(pedal_sim: tcp 127\.0\.0\.1:(\d+))"));
        QByteArray output;
        QRegularExpressionMatch match;
        while (!match.hasMatch()) {
            if (!m_program.waitForReadyRead(10'000))
                return std::nullopt;
            output += m_program.readAllStandardOutput();
            match = listening.match(QString::fromUtf8(output));
        }
        return match.captured(1).toUShort();
    }

private:
    QProcess m_program;
};

// The value below which the share `p` (0 to 1) of `values` lies; 0 when there are none.
inline double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min(values.size() - 1, qsizetype(p * double(values.size()))));
}

template<typename T>
QCoro::Task<> keep(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> result, std::shared_ptr<bool> done)
{
    try {
        *result = co_await std::move(task);
    } catch (...) { }
    *done = true;
}

// The task's result; nothing when it failed or took longer than `limitMs`.
template<typename T>
std::optional<T> wait(QCoro::Task<T> task, qint64 limitMs = 30'000)
{
    auto result = std::make_shared<std::optional<T>>();
    auto done = std::make_shared<bool>(false);
    keep(std::move(task), result, done);
    runUntil([&] { return *done; }, limitMs);
    return *result;
}

} // namespace bench
