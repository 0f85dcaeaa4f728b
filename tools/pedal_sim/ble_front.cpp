/*
 * Passes bytes between a central and a PedalConnection that lives for one link: write() feeds it,
 * and what it sends comes back cut into notifications. Answers sent while notifications are off
 * are dropped, not kept for later.
 */
#include "pedal_sim/ble_front.h"

#include "pedal_sim/pedal_connection.h"
#include "pedal_sim/pedal_engine.h"

namespace pedalsim {

BleFront::BleFront(PedalEngine *engine, QObject *parent) : QObject(parent), m_engine(engine) { }

BleFront::~BleFront() = default;

void BleFront::connectCentral()
{
    m_connection = std::make_unique<PedalConnection>(m_engine);
    m_mtu = defaultMtu;
    m_notifying = false;
    connect(m_connection.get(), &PedalConnection::send, this, &BleFront::send);
    // Queued, so that the connection is not destroyed while it is still emitting this signal.
    connect(m_connection.get(), &PedalConnection::hangUp, this, &BleFront::hangUp, Qt::QueuedConnection);
}

void BleFront::disconnectCentral()
{
    m_connection.reset();
    m_notifying = false;
}

void BleFront::hangUp()
{
    if (!m_connection)
        return;
    disconnectCentral();
    Q_EMIT disconnected();
}

int BleFront::exchangeMtu(int wanted)
{
    if (maxMtu <= 0)
        return 0;
    m_mtu = std::clamp(wanted, defaultMtu, maxMtu);
    return m_mtu;
}

void BleFront::write(const QByteArray &bytes)
{
    if (m_connection)
        m_connection->receive(bytes);
}

void BleFront::send(const QByteArray &bytes)
{
    if (!m_notifying)
        return;
    // At the default MTU of 23 this is 20, so 45 bytes leave as 20, 20 and 5.
    const qsizetype size = m_mtu - notificationOverhead;
    for (qsizetype at = 0; at < bytes.size(); at += size)
        Q_EMIT notified(bytes.mid(at, size));
}

} // namespace pedalsim
