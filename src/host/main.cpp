#include "app_library.h"
#include "main_window.h"
#include "process_lifetime.h"
#include "program_arguments.h"
#include "single_instance.h"

#include <QApplication>

// Brevado: one running copy per login session, the main window, the app library inside it, the
// event loop. Exit codes: 0 when another copy runs (whether or not it answered) or the window was
// closed; 1 when the window or the app's view could not be made.
int main(int argc, char *argv[])
{
    const std::vector<std::string> arguments = programArguments(argc, argv);
    prepareProcess();
    QApplication application(argc, argv);

    SingleInstance instance;
    if (instance.claim() != SingleInstance::Claim::first)
        return 0;

    MainWindow window;
    if (!window.create())
        return 1;
    AppLibrary app(AppLibrary::pathBesideProgram());
    if (!app.start(window.content(), arguments)) {
        qWarning("Brevado: cannot start %s: %s", qUtf8Printable(AppLibrary::pathBesideProgram()),
                 qUtf8Printable(app.errorText()));
        return 1;
    }
    QObject::connect(&instance, &SingleInstance::raiseRequested, &window, &MainWindow::raise);
    window.showWithFirstFrame();

    const int code = application.exec();
    instance.release();
    endProcess(code);
}
