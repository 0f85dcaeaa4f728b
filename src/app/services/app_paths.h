#pragma once

#include <QString>

// The folders the app reads and writes. Tests point them at temporary folders.
namespace app_paths {

// The user's application-support folder (settings documents, language choice).
QString supportDir();
// The folder of the running program (installer hand-off, the bridge and app libraries).
QString programDir();
// The user's Documents folder under USERPROFILE (Windows) or HOME (diagnostics, downloads).
QString documentsDir();

// Overrides for tests; an empty text restores the platform's folder.
void overrideSupportDir(const QString &dir);
void overrideProgramDir(const QString &dir);
void overrideDocumentsDir(const QString &dir);

} // namespace app_paths
