#pragma once

#include "app_state.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcorotask.h>

class QWidget;

// Putting a file from the computer on the pedal: the kinds of list that take it, the name it is
// proposed under, and the "Put on pedal" dialog that confirms both before the upload.
//     const std::optional<LibraryKind> kind = co_await uploadLibraryFile(
//         this, session, QStringLiteral("Crunch.nam"), Source::local, readBytes, LibraryKind::amps);

// Reads the file's bytes once the user has confirmed the upload.
using FileBytesRead = std::function<QCoro::Task<QByteArray>()>;

// The kinds of the session's library, in the library's order, whose list takes a file with
// `extension` (lower case, no dot).
QList<LibraryKind> uploadCandidates(const DeviceSession &session, const QString &extension);

// The name proposed for a file in the list of `kind`: the base name, except for a parametric
// model on the real pedal whose base name is taken in that list, which gets " (2)", " (3)"…
// with the base name cut (whole characters) so that the proposal fits 63 UTF-8 bytes.
QString suggestedName(const DeviceSession &session, LibraryKind kind, const QString &baseName,
                      const QString &extension);

// Asks in the "Put on pedal" dialog for the name and the list, then reads the bytes and uploads
// them through the app state, which shows the transfer. Gives the kind the file went into, or
// nothing when the file fits no list (after the message "Incompatible file for this pedal
// list."), the user cancelled, or the view or the session went away. Failures of the reading and
// of the upload reach the caller.
QCoro::Task<std::optional<LibraryKind>> uploadLibraryFile(QWidget *context, DeviceSessionPtr session, QString fileName,
                                                          Source source, FileBytesRead read, LibraryKind preferred);
