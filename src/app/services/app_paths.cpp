#include "services/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace app_paths {
namespace {

QString &supportOverride()
{
    static QString dir;
    return dir;
}

QString &programOverride()
{
    static QString dir;
    return dir;
}

QString &documentsOverride()
{
    static QString dir;
    return dir;
}

} // namespace

QString supportDir()
{
    if (!supportOverride().isEmpty())
        return supportOverride();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString programDir()
{
    if (!programOverride().isEmpty())
        return programOverride();
    return QCoreApplication::applicationDirPath();
}

QString documentsDir()
{
    if (!documentsOverride().isEmpty())
        return documentsOverride();
#if defined(_WIN32)
    const QByteArray home = qgetenv("USERPROFILE");
#else
    const QByteArray home = qgetenv("HOME");
#endif
    const QString base = home.isEmpty() ? QDir::homePath() : QString::fromLocal8Bit(home);
    return QDir(base).filePath(QStringLiteral("Documents"));
}

void overrideSupportDir(const QString &dir)
{
    supportOverride() = dir;
}

void overrideProgramDir(const QString &dir)
{
    programOverride() = dir;
}

void overrideDocumentsDir(const QString &dir)
{
    documentsOverride() = dir;
}

} // namespace app_paths
