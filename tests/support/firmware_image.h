#pragma once

#include <QByteArray>

namespace simtest {

// A firmware image of `size` bytes: an ELF header (64-bit little-endian for AArch64 unless told
// otherwise), `inside` (the model's name) in the middle, varied bytes elsewhere.
inline QByteArray firmwareImage(qsizetype size, const QByteArray &inside = QByteArrayLiteral("Quintavellor PRO"),
                                quint8 machine = 0xB7, quint8 elfClass = 2, quint8 order = 1)
{
    QByteArray image(size, '\0');
    for (qsizetype i = 20; i < size; ++i)
        image[i] = char(i * 31 + 7);
    const QByteArray header = QByteArray("\x7F"
                                         "ELF",
                                         4)
                              + char(elfClass) + char(order);
    image.replace(0, header.size(), header);
    image[18] = char(machine);
    image[19] = 0;
    if (!inside.isEmpty())
        image.replace(size / 2, inside.size(), inside);
    return image;
}

} // namespace simtest
