#pragma once

#include <QByteArray>
#include <QIODevice>

// A write-only device in front of another one, for tests of failing I/O: it passes at most
// `chunk` bytes per call on (short writes), and after `failAfter` bytes in total every write
// fails like a full disk, leaving a torn file behind. It records what it passed on.
class FaultyDevice : public QIODevice
{
public:
    static constexpr qint64 never = -1;

    explicit FaultyDevice(QIODevice *target, qint64 failAfter = never, qint64 chunk = never);

    const QByteArray &passed() const { return m_passed; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    QIODevice *m_target;
    qint64 m_failAfter;
    qint64 m_chunk;
    QByteArray m_passed;
};
