#pragma once

#include "services/async.h"
#include "services/observable.h"

#include <QString>
#include <QStringList>
#include <qcorotask.h>

// Light, dark, or whatever the system uses.
enum class ThemeMode { system, light, dark };

// The appearance choices of the app: theme mode, colour palette and reduced motion, kept in the
// local document "appearance". Loaded once before the first frame; every later change is saved.
class AppAppearance
{
public:
    static Observable<ThemeMode> &mode(); // default dark
    static Observable<QString> &style(); // one of styles(); default "graphite"
    static Observable<bool> &reducedMotion(); // default false

    // The palette keys: "graphite", "ivory", "green".
    static const QStringList &styles();
    // "system", "light", "dark".
    static QString modeName(ThemeMode mode);

    // Reads the document into the three values (a missing or damaged document leaves the
    // defaults), then saves on every change of them. Called once, at start.
    static QCoro::Task<> load();

private:
    // Queues one write of the current values behind the previous save.
    static void _save();
    static SerialChain &_tail();
};
