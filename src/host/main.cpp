#include "app_entry.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QMainWindow>

namespace {

QString appLibraryPath()
{
#if defined(_WIN32)
    const QString name = QStringLiteral("app.dll");
#else
    const QString name = QStringLiteral("libapp.so");
#endif
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("data/") + name);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Brevado"));
    window.setGeometry(10, 10, 1280, 800);
    window.setMinimumSize(900, 600);
    auto *content = new QWidget(&window);
    window.setCentralWidget(content);

    // By absolute path only: the library search order never decides which app runs.
    QLibrary library(appLibraryPath());
    const auto start = reinterpret_cast<BrevadoAppStart>(library.resolve(BREVADO_APP_START_SYMBOL));
    if (!start) {
        qWarning("Brevado: %s", qUtf8Printable(library.errorString()));
        return 1;
    }
    const QByteArrayList arguments = [&] {
        QByteArrayList list;
        for (const QString &argument : QCoreApplication::arguments().mid(1))
            list << argument.toUtf8();
        return list;
    }();
    std::vector<const char *> pointers;
    for (const QByteArray &argument : arguments)
        pointers.push_back(argument.constData());
    if (!start(content, int(pointers.size()), pointers.data()))
        return 1;

    window.show();
    return application.exec();
}
