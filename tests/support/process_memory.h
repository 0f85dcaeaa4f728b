#pragma once

#include <QFile>
#include <QtGlobal>
#include <unistd.h>

// The memory this test process holds right now (its resident set), in bytes; 0 when the
// system does not tell.
inline qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}
