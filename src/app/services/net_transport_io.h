#pragma once

#include "services/clock.h"
#include "services/zarvo_protocol.h"

#include <QString>
#include <memory>
#include <qcorotask.h>

// The pedal on the local network: one TCP connection carrying the framed tree protocol.

// Connects to the pedal (with the system's own connect time-out) and gives the link over that
// connection, TCP no-delay on. A failed connection throws StateError with the socket's text.
// The link's 30 s answer limit and 400 ms quiet rule run on `clock`.
QCoro::Task<std::shared_ptr<ZarvoTransport>> openTcp(QString host, int port, Clock *clock = Clock::system());
