#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Reading and writing the files the user chose in the backup file dialogs. Errors are
// StateErrors holding the system's text.

// The whole content of the file.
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
