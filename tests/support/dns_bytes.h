#pragma once

#include <QByteArray>
#include <QByteArrayList>

// Builds DNS message bytes by hand, independently of any encoder, names compressed as the test
// chooses.
struct DnsBytes
{
    QByteArray data;

    DnsBytes &u8(int v)
    {
        data.append(char(v));
        return *this;
    }
    DnsBytes &u16(int v) { return u8(v >> 8).u8(v & 0xFF); }
    DnsBytes &u32(quint32 v) { return u16(int(v >> 16)).u16(int(v & 0xFFFF)); }
    DnsBytes &header(int flags, int questions, int answers, int authorities = 0, int additionals = 0)
    {
        return u16(0).u16(flags).u16(questions).u16(answers).u16(authorities).u16(additionals);
    }
    // Labels without the closing zero.
    DnsBytes &labels(const QByteArrayList &labels)
    {
        for (const QByteArray &label : labels)
            u8(int(label.size())).data.append(label);
        return *this;
    }
    DnsBytes &name(const QByteArrayList &list) { return labels(list).u8(0); }
    DnsBytes &pointer(int offset) { return u8(0xC0 | (offset >> 8)).u8(offset & 0xFF); }
    qsizetype here() const { return data.size(); }
};
