#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// ZIP archives in memory, without ZIP64, encryption or archive comments of our own: the
// stored-only writer of preset bundles and full backups, the lenient reader of backups and the
// validating reader of bundle files chosen by the user.

// The entries of an archive by name ("/" separates folders), in insertion order, names unique.
class ZipEntries
{
public:
    struct Entry
    {
        QString name;
        QByteArray data;
        bool operator==(const Entry &) const = default;
    };

    // Adds an entry at the end, or replaces the bytes of the entry of that name where it stands.
    void insert(const QString &name, const QByteArray &data);
    bool contains(const QString &name) const { return m_index.contains(name); }
    QByteArray value(const QString &name) const;
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    QStringList names() const;

    QList<Entry>::const_iterator begin() const { return m_entries.begin(); }
    QList<Entry>::const_iterator end() const { return m_entries.end(); }

    bool operator==(const ZipEntries &other) const { return m_entries == other.m_entries; }

private:
    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_index;
};

// A ZIP file holding every entry stored (method 0), names in UTF-8, in the entries' order. An
// archive beyond the format's fields (more than 65,535 entries, a name over 65,535 bytes, sizes
// or offsets of 4 GiB) fails with ArgumentError.
QByteArray zipStore(const ZipEntries &entries);

// The stored entries found by walking the local headers from the start; never fails. Deflated
// entries are skipped, a later entry replaces an earlier one of the same name, and a damaged or
// cut-off tail ends the list.
ZipEntries unzipStore(const QByteArray &bytes);

// Every file entry (stored or deflated) of an archive that passes all checks: size, end record,
// central directory against local headers, safe relative names, no duplicates, links or shared
// bytes, sizes and CRC-32. Fails with FormatError ("Invalid ZIP size", "Damaged or unsupported
// ZIP", "ZIP size limit exceeded", "ZIP size mismatch", or the UTF-8 or deflate decoder's own
// error); never gives a partial result.
ZipEntries unzipStoreChecked(const QByteArray &bytes);
