#pragma once

// Marks the screen classes that code outside the app library (the screen tests) reaches; the
// library hides everything else.
#if defined(_WIN32)
#  if defined(BREVADO_APP_BUILD)
#    define BREVADO_UI_API __declspec(dllexport)
#  else
#    define BREVADO_UI_API __declspec(dllimport)
#  endif
#else
#  define BREVADO_UI_API __attribute__((visibility("default")))
#endif
