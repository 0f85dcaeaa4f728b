#pragma once

#include "models.h"
#include "services/async.h"
#include "services/clock.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

// The operation a frame carries. Shared, so that every transmission of a frame hands the
// receiver the same object (the receiver may mark it as applied).
using FramePayload = std::shared_ptr<QVariantMap>;

// One message on the simulated radio.
struct Frame
{
    qint64 sequence = 0; // unique per link; the first frame sent is 1
    QString key; // what the frame changes
    FramePayload payload;
};

// A dependable channel over a radio that loses frames. Updates (keyed values where only the
// newest counts) are held 20 ms and merged per key, and a newer update of a key drops the older
// unconfirmed one; commands are sent at once and report whether the receiver confirmed them.
// Unconfirmed frames are resent after 150, 300, 600 and 1200 ms and given up 2400 ms after the
// last try.
class ReliableLink final : public QObject
{
    Q_OBJECT
public:
    using SendFunction = std::function<void(const Frame &frame)>;

    static constexpr int coalesceMs = 20;
    static constexpr int firstRetryMs = 150;
    static constexpr int retryLimit = 4;

    ReliableLink(SendFunction send, std::function<void()> onGiveUp, Clock *clock = Clock::system(),
                 QObject *parent = nullptr);
    ~ReliableLink() override;

    void update(const QString &key, QVariantMap payload);
    // True when the receiver confirmed the command; false when it was given up or the link closed.
    QCoro::Task<bool> command(QString key, QVariantMap payload);
    // The receiver's confirmation of one frame.
    void ack(qint64 sequence);
    // Stops for good: waiting commands get false, later calls do nothing.
    void dispose();

    const LinkStats &stats() const { return m_stats; }

private:
    struct InFlight
    {
        Frame frame;
        std::optional<Completion<bool>> done; // set for commands
        int tries = 0; // resends made so far
        Timer *retry = nullptr;
    };

    void _flush();
    void _send(const QString &key, FramePayload payload, std::optional<Completion<bool>> done);
    void _attempt(qint64 sequence);
    void retryDue(qint64 sequence);
    // Removes the frame from the frames in flight and stops its retries.
    std::optional<InFlight> takeInFlight(qint64 sequence);

    SendFunction m_send;
    std::function<void()> m_onGiveUp;
    Clock *m_clock;
    LinkStats m_stats;
    qint64 m_lastSequence = 0;
    bool m_disposed = false;
    Timer *m_flushTimer;
    QList<std::pair<QString, QVariantMap>> m_pending; // in order of first update
    QMap<qint64, InFlight> m_inFlight;
    QMap<QString, qint64> m_latestByKey;
};
