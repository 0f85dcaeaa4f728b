#include "faulty_device.h"

#include <algorithm>

FaultyDevice::FaultyDevice(QIODevice *target, qint64 failAfter, qint64 chunk)
    : m_target(target), m_failAfter(failAfter), m_chunk(chunk)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 FaultyDevice::readData(char *, qint64)
{
    return -1;
}

qint64 FaultyDevice::writeData(const char *data, qint64 size)
{
    qint64 allowed = size;
    if (m_failAfter != never) {
        allowed = std::min(allowed, m_failAfter - m_passed.size());
        if (allowed <= 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
    }
    if (m_chunk != never)
        allowed = std::min(allowed, m_chunk);
    const qint64 written = m_target->write(data, allowed);
    if (written > 0)
        m_passed.append(data, written);
    return written;
}
