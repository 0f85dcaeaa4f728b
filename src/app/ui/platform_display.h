#pragma once

#include "ui/theme.h"

// What the operating system says about the display: its brightness (for the theme mode
// "system"), the user's text size setting and whether animations should be off.
namespace platform_display {

// Windows: the apps' light or dark choice. Elsewhere: the brightness of the platform's own
// window colour as it was at the first call (the app frame asks before it sets its palette).
Brightness brightness();
// Windows: the "Make text bigger" setting (1 to 2.25). Elsewhere 1: the desktop's font settings
// already reach Qt's fonts.
double textScaleFactor();
// Windows: "Show animations in Windows" switched off. Elsewhere false.
bool animationsOff();

} // namespace platform_display
