#pragma once

#include <QObject>
#include <QString>
#include <memory>

// One running copy of the program per login session. The first copy claims the name; a later
// start finds it taken, has the running copy's main window raised (restored when minimised) and
// should exit.
//
// Windows: the session-local mutex "Local\BrevadoApp"; a later start finds the running copy's
// window by its class and title and raises it itself.
// Elsewhere: a lock file "<name>.lock" and a local socket "<name>.socket" in the session's runtime
// folder (without one, a name that holds the display); a later start asks the running copy over
// the socket, which emits raiseRequested() and answers. The later start prints one line when the
// running copy answered, an error when it did not.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Claim {
        first,
        // A running copy took the start over: its window is raised.
        alreadyRunning,
        // A running copy holds the name but did not answer (not on Windows).
        notAnswering,
    };

    // The default name: the mutex name on Windows, "<runtime folder>/BrevadoApp" elsewhere, or
    // "<temporary folder>/BrevadoApp-<user id>-<display>" when the session has no runtime folder.
    static QString defaultName();

    explicit SingleInstance(const QString &name = defaultName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // When the name cannot be claimed for another reason than a running copy (no access to the
    // folder, no mutex), the program runs without the guard and this returns `first`.
    Claim claim();
    // Gives the name up, so that a new start becomes the first copy.
    void release();

Q_SIGNALS:
    // A later start asked this copy to raise its main window.
    void raiseRequested();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
