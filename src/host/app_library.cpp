#include "app_library.h"

#include "app_entry.h"

#include <QCoreApplication>
#include <QDir>

QString AppLibrary::pathBesideProgram()
{
#if defined(_WIN32)
    const QString name = QStringLiteral("data/app.dll");
#else
    const QString name = QStringLiteral("data/libapp.so");
#endif
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(name);
}

AppLibrary::AppLibrary(const QString &path) : m_library(QDir::isAbsolutePath(path) ? path : QString()) { }

bool AppLibrary::start(QWidget *content, const std::vector<std::string> &arguments)
{
    if (m_library.fileName().isEmpty()) {
        m_error = QStringLiteral("the app library path is not absolute");
        return false;
    }
    const auto entry = reinterpret_cast<BrevadoAppStart>(m_library.resolve(BREVADO_APP_START_SYMBOL));
    if (!entry) {
        m_error = m_library.errorString();
        return false;
    }
    std::vector<const char *> pointers;
    pointers.reserve(arguments.size());
    for (const std::string &argument : arguments)
        pointers.push_back(argument.c_str());
    if (!entry(content, int(pointers.size()), pointers.data())) {
        m_error = QStringLiteral("the app could not build its view");
        return false;
    }
    return true;
}
