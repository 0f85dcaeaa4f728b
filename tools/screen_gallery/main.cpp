/*
 * Renders the registered screens to PNG files, one for each chosen screen, window size and
 * brightness. Listing the screens or giving an unknown name ends the run before a picture is made.
 * Each picture gets a fresh scene: the appearance is set, the scene is built, the screen fills it,
 * the theme animation runs out and the window is saved. The first picture that cannot be saved
 * ends the run with exit code 1.
 */
#include "gallery.h"

#include "services/app_appearance.h"
#include "services/app_paths.h"
#include "ui/app_frame.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>

// screen_gallery --out DIR [NAME...]: renders the named screens (default: all) into DIR.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOption({QStringLiteral("out"), QStringLiteral("Folder of the pictures."), QStringLiteral("dir"),
                       QStringLiteral("build/screens")});
    options.addOption({QStringLiteral("list"), QStringLiteral("Lists the screens and ends.")});
    options.addPositionalArgument(QStringLiteral("screens"), QStringLiteral("Names of the screens (default all)."));
    // Ends the program itself for the help option or an option it does not know.
    options.process(app);

    QTextStream out(stdout);
    const QList<GalleryScreen> screens = GalleryEntry::all();
    if (options.isSet(QStringLiteral("list"))) {
        for (const GalleryScreen &screen : screens)
            out << screen.name << '\n';
        return 0;
    }
    const QStringList wanted = options.positionalArguments();
    // All names are checked before rendering starts, so a mistyped one does not leave half a set
    // of pictures.
    for (const QString &name : wanted)
        if (std::none_of(screens.begin(), screens.end(), [&name](const auto &s) { return s.name == name; })) {
            QTextStream(stderr) << "screen_gallery: no screen named " << name << '\n';
            return 1;
        }

    // Settings the screens change stay in a folder of their own.
    QTemporaryDir support;
    // Has to come before the first scene, which may read or write settings. The folder is removed
    // when `support` goes out of scope at the end of main.
    app_paths::overrideSupportDir(support.path());
    const QDir folder(options.value(QStringLiteral("out")));
    folder.mkpath(QStringLiteral("."));

    int written = 0;
    // Goes through the registered screens, not the names given, so a name given twice is rendered
    // once.
    for (const GalleryScreen &screen : screens) {
        if (!wanted.isEmpty() && !wanted.contains(screen.name))
            continue;
        for (const QSize &size : screen.sizes)
            for (const Brightness brightness : {Brightness::dark, Brightness::light}) {
                // Set before the scene is made, so its window is built with this mode in force.
                AppAppearance::mode().set(brightness == Brightness::dark ? ThemeMode::dark : ThemeMode::light);
                GalleryScene scene(size, brightness, screen.manager);
                screen.build(scene);
                // Waits a little longer than the theme animation, so the picture does not catch
                // colours halfway between two themes.
                GalleryScene::settle(AppFrame::themeAnimationMs + 100);
                // The screen "block-editor-eq" at 420 by 800 in dark gives
                // "block-editor-eq-420x800-dark.png".
                const QString file = folder.filePath(QStringLiteral("%1-%2x%3-%4.png")
                                                         .arg(screen.name)
                                                         .arg(size.width())
                                                         .arg(size.height())
                                                         .arg(brightness == Brightness::dark ? "dark" : "light"));
                if (!scene.grab().save(file)) {
                    QTextStream(stderr) << "screen_gallery: cannot write " << file << '\n';
                    return 1;
                }
                ++written;
            }
    }
    out << written << " pictures in " << folder.path() << '\n';
    return 0;
}
