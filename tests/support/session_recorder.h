#pragma once

#include "services/device_service.h"

#include <QList>
#include <QObject>
#include <QStringList>

class QuintavellorUsbService;

namespace simtest {

// What a pedal session tells while a test runs: its events, received queued as the app's
// listeners receive them, and its log lines.
struct SessionRecorder
{
    void follow(QuintavellorUsbService &session);
    // Forgets the events and log lines so far.
    void forget();

    // One short text per event: "LiveSnapshot", "DeviceFailure: <message>", "LinkLost" or "other".
    QStringList eventTexts() const;
    // The snapshot of the latest LiveSnapshot event, or nothing.
    const DeviceSnapshot *lastSnapshot() const;

    QObject context;
    QList<DeviceEventPtr> events;
    QStringList logLines;
};

} // namespace simtest
