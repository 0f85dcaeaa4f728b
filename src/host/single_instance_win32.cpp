#include "single_instance.h"

#include "running_window.h"
#include "single_instance_mutex.h"
#include "win32_window.h"

struct SingleInstance::Private
{
    QString name;
    std::unique_ptr<win32::SingleInstanceMutex> mutex;
};

QString SingleInstance::defaultName()
{
    return QString::fromWCharArray(win32::singleInstanceMutexName);
}

SingleInstance::SingleInstance(const QString &name, QObject *parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->name = name;
}

SingleInstance::~SingleInstance()
{
    release();
}

SingleInstance::Claim SingleInstance::claim()
{
    d->mutex = std::make_unique<win32::SingleInstanceMutex>(reinterpret_cast<const wchar_t *>(d->name.utf16()));
    if (!d->mutex->alreadyRunning())
        return Claim::first;
    // When the running copy's window is not there yet (it is still starting), nothing is raised.
    win32::raiseRunningWindow(win32::windowClassName, win32::windowTitle);
    d->mutex.reset();
    return Claim::alreadyRunning;
}

void SingleInstance::release()
{
    d->mutex.reset();
}
