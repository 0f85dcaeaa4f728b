#pragma once

#include "ui/theme.h"

#include <QColor>
#include <QPalette>
#include <functional>

class QWidget;

// Theme colours a widget holds outside painting (a palette entry, a style sheet, an icon drawn
// once), kept in step with its frame's theme. Painted widgets need none of this: they read
// themeOf(this) in paintEvent, and the frame repaints them.

// A colour taken from the theme in use.
using ThemeColor = std::function<QColor(const Theme &)>;
ThemeColor roleColor(QRgb ColorScheme::*role);
// The same colour in every theme (an ARGB value).
ThemeColor fixedColor(QRgb colour);

// Runs `apply` now, whenever the widget is shown or moved under another parent, and after every
// theme change of its frame.
//     followTheme(button, [button](const Theme &theme) { button->setStyleSheet(...); });
// One follower per widget: a later call replaces the earlier one.
void followTheme(QWidget *widget, std::function<void(const Theme &)> apply);

// Gives `widget` the colour as its palette's `role`, following the theme.
void setThemedColor(QWidget *widget, QPalette::ColorRole role, ThemeColor colour);

// Runs every follower at or below `root` again (the frame, once its new theme is in place).
void reapplyThemeFollowers(QWidget *root);
