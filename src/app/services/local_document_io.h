#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcorotask.h>

class QFileDevice;
class QIODevice;

// The app's own small JSON documents ("appearance", "block-presets"), one file "<name>.json"
// each in the application-support folder. The store does not look inside the text.

// The document's whole text, or nothing when it does not exist. Unreadable files and malformed
// UTF-8 fail.
QCoro::Task<std::optional<QString>> readLocalDocument(QString name);

// Replaces the document's text (UTF-8) through replaceFileDurably. Writers that several callers
// use queue their writes themselves, one after the other.
QCoro::Task<> writeLocalDocument(QString name, QString text);

// Replaces the file at `path` so that a reader sees either its old or its new content: the bytes
// go to `path` + ".tmp", are flushed and synced to the disk, and that file is renamed over
// `path`. Fails with a StateError holding the system's text; the old file is then untouched and
// the temporary file removed.
void replaceFileDurably(const QString &path, const QByteArray &bytes);

// Pushes what was written to an open file down to the disk; false when the system refuses.
bool syncToDisk(QFileDevice &file);

namespace local_document_io {

// Test seam: given the open temporary file, the device its bytes are written through (tests put
// a device that fails after some bytes in front of it). An empty function writes to the file.
using WriteDevice = std::function<std::unique_ptr<QIODevice>(QIODevice *file)>;
void overrideWriteDevice(WriteDevice wrap);

// Test seam: the sync of the temporary file, called once its bytes are flushed and before it is
// renamed over the document; false fails the write. An empty function calls syncToDisk.
using SyncFile = std::function<bool(QFileDevice &file)>;
void overrideSync(SyncFile sync);

} // namespace local_document_io
