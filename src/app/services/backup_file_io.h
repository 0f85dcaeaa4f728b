#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

// Reading and writing the files the user chose in the backup file dialogs. Errors are
// StateErrors holding the system's text.

// The largest file the user may choose to restore, load or upload; a file above it is not read.
// A backup of a pedal with every slot full is about 20 MB, a library file at most 32 MiB.
inline constexpr qint64 maxChosenFileBytes = 64 * 1024 * 1024;

// The whole content of the file; FormatError "{0} is too large: more than {1} MB." with the
// file's name when it holds more than maxChosenFileBytes.
QByteArray readChosenFile(const QString &path);
// The whole content, or nothing when the file holds more than `maxSize` bytes.
std::optional<QByteArray> readChosenFile(const QString &path, qint64 maxSize);

// Replaces the file with `bytes`, flushed and synced to the disk; an error leaves the old file.
void writeChosenFile(const QString &path, const QByteArray &bytes);

// The extension a save dialog filters on: the part after the last "." ("brevado-block.json"
// gives "json").
QString filterExtension(const QString &extension);

// `path` as chosen when it already ends, ignoring case, with "." + `extension`; otherwise with
// "." + `extension` appended.
QString withExtension(const QString &path, const QString &extension);
