#pragma once

// The one entry point of the app library. The host creates the application object and the main
// window, then calls it with the window's content area and the command-line arguments after the
// program name (UTF-8); the app builds its root view inside the content area. It returns false
// when the view could not be built.

class QWidget;

#if defined(_WIN32)
#define BREVADO_APP_API __declspec(dllexport)
#else
#define BREVADO_APP_API __attribute__((visibility("default")))
#endif

extern "C" {
using BrevadoAppStart = bool (*)(QWidget *content, int argc, const char *const *argv);
BREVADO_APP_API bool brevado_app_start(QWidget *content, int argc, const char *const *argv);
}

#define BREVADO_APP_START_SYMBOL "brevado_app_start"
