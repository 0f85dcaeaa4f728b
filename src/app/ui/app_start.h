#pragma once

#include "services/clock.h"

#include <qcorotask.h>

class BrevadoApp;
class QuintavellorUsbManager;
class QWidget;

// The steps of the app's start that come after the toolkit is ready.
namespace app_start {

inline constexpr int updateCheckDelayMs = 4000;

// The chosen language, then the appearance, so that the first frame shows both. Never fails:
// unreadable choices leave the defaults.
QCoro::Task<> loadChoices();

// Shows the root view over the real pedals' finder (taken over) inside `content` and asks for a
// newer release of the app 4 s later, whether or not a pedal is connected.
BrevadoApp *showRootView(QWidget *content, QuintavellorUsbManager *manager, Clock *clock = Clock::system());

} // namespace app_start
