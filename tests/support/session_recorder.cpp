#include "session_recorder.h"

#include "services/quintavellor_usb/quintavellor_service.h"

namespace simtest {

void SessionRecorder::follow(QuintavellorUsbService &session)
{
    session.log = [this](const QString &line) { logLines << line; };
    QObject::connect(
        &session, &DeviceService::events, &context, [this](DeviceEventPtr event) { events << event; },
        Qt::QueuedConnection);
}

void SessionRecorder::forget()
{
    events.clear();
    logLines.clear();
}

QStringList SessionRecorder::eventTexts() const
{
    QStringList texts;
    for (const DeviceEventPtr &event : events) {
        if (dynamic_cast<const LiveSnapshot *>(event.get()))
            texts << QStringLiteral("LiveSnapshot");
        else if (const auto *failure = dynamic_cast<const DeviceFailure *>(event.get()))
            texts << QStringLiteral("DeviceFailure: ") + failure->message;
        else if (dynamic_cast<const LinkLost *>(event.get()))
            texts << QStringLiteral("LinkLost");
        else
            texts << QStringLiteral("other");
    }
    return texts;
}

const DeviceSnapshot *SessionRecorder::lastSnapshot() const
{
    for (auto it = events.crbegin(); it != events.crend(); ++it)
        if (const auto *live = dynamic_cast<const LiveSnapshot *>(it->get()))
            return &live->snapshot;
    return nullptr;
}

} // namespace simtest
