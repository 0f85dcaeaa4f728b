#pragma once

#include <QLibrary>
#include <QString>
#include <string>
#include <vector>

class QWidget;

// The app library, loaded by its absolute path from data/ beside the program (never through the
// library search order) and started inside the main window.
class AppLibrary
{
public:
    // <program folder>/data/libapp.so (app.dll on Windows).
    static QString pathBesideProgram();

    explicit AppLibrary(const QString &path);

    // Calls the library's entry point with the window's content area and the program's
    // arguments. False when the library or its entry point cannot be loaded or the entry point
    // fails; errorText() then says why.
    bool start(QWidget *content, const std::vector<std::string> &arguments);
    QString errorText() const { return m_error; }

private:
    QLibrary m_library;
    QString m_error;
};
