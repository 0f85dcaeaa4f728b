#pragma once

#include <QString>
#include <optional>
#include <qcorotask.h>

// The stored language choice and the installer's hand-off:
// - language.txt in the application-support folder: the chosen code, no file = follow the system;
// - install_language.txt beside the program: a code the installer leaves (case and white space
//   around it do not matter);
// - language_installer.txt in the application-support folder: "<installer code> <file time in ms>"
//   of the hand-off already applied, so each installer write wins over language.txt only once.
// No file error escapes from here: a failed read means "follow the system", a failed write keeps
// the choice for this run only.
namespace language_store_io {

// The code to start with: a new installer hand-off first, else the stored choice.
QCoro::Task<std::optional<QString>> readLanguage();
// Stores `code`, or removes the stored choice for nothing.
QCoro::Task<> writeLanguage(std::optional<QString> code);

// The path of language.txt.
QCoro::Task<QString> _file();
// The installer's code when its current hand-off has not been applied yet; applies it (marker,
// then language.txt) when it has a code.
QCoro::Task<std::optional<QString>> _fromInstaller();

} // namespace language_store_io
