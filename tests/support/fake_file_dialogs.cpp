#include "fake_file_dialogs.h"

FakeFileDialogs::FakeFileDialogs()
{
    install(this);
}

FakeFileDialogs::~FakeFileDialogs()
{
    install(nullptr);
}

std::optional<QString> FakeFileDialogs::next()
{
    return m_answers.isEmpty() ? std::nullopt : m_answers.takeFirst();
}

QCoro::Task<std::optional<QString>> FakeFileDialogs::openPath(QStringList extensions, QString title)
{
    QStringList line = QStringList{QStringLiteral("open")} + extensions;
    if (!title.isEmpty())
        line.append(QLatin1Char('"') + title + QLatin1Char('"'));
    m_shown.append(line.join(QLatin1Char(' ')));
    co_return next();
}

QCoro::Task<QStringList> FakeFileDialogs::openPaths(QStringList extensions)
{
    m_shown.append((QStringList{QStringLiteral("open files")} + extensions).join(QLatin1Char(' ')));
    const std::optional<QString> paths = next();
    co_return paths ? paths->split(QLatin1Char('\n')) : QStringList();
}

QCoro::Task<std::optional<QString>> FakeFileDialogs::savePath(QString suggestedName, QString extension)
{
    m_shown.append(QStringLiteral("save ") + suggestedName + QLatin1Char(' ') + extension);
    co_return next();
}
