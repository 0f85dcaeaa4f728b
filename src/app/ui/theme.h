#pragma once

#include <QPalette>
#include <QRgb>
#include <QString>

// The look of every screen: an amber accent on neutral grey surfaces, dark or light, optionally
// tinted by a palette colour. Screens take colours from the roles below; standard Qt widgets get
// them through palette() and styleSheet().

enum class Brightness { light, dark };

// The Material 3 colour roles.
struct ColorScheme
{
    QRgb primary, onPrimary, primaryContainer, onPrimaryContainer;
    QRgb primaryFixed, primaryFixedDim, onPrimaryFixed, onPrimaryFixedVariant;
    QRgb secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QRgb secondaryFixed, secondaryFixedDim, onSecondaryFixed, onSecondaryFixedVariant;
    QRgb tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QRgb tertiaryFixed, tertiaryFixedDim, onTertiaryFixed, onTertiaryFixedVariant;
    QRgb error, onError, errorContainer, onErrorContainer;
    QRgb surface, onSurface, surfaceVariant, onSurfaceVariant, surfaceDim, surfaceBright;
    QRgb surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
    QRgb outline, outlineVariant, shadow, scrim;
    QRgb inverseSurface, onInverseSurface, inversePrimary, surfaceTint;

    bool operator==(const ColorScheme &) const = default;
};

struct Theme
{
    // The accent of the active slider track, filled buttons, switches and the floating action
    // button, the same in both brightnesses, and the colour on it.
    static constexpr QRgb fixedAccent = 0xFFFF9900;
    static constexpr QRgb onFixedAccent = 0xFF140A04;

    Brightness brightness = Brightness::dark;
    ColorScheme colors{};
    QRgb pageBackground = 0;
    // The foreground of outlined and text buttons: the brightness's primary.
    QRgb modeAccent = 0;

    // The roles as a palette for Qt's own widgets.
    QPalette palette() const;
    // Rules for the standard widgets that stand for the theme's components: dividers (a QFrame
    // line), sliders, text fields and buttons (QPushButton: filled; with the property
    // variant "outlined" or "text" the other two kinds).
    QString styleSheet() const;

    bool operator==(const Theme &) const = default;
};

// The theme for a brightness and a palette style key ("graphite", "ivory", "green"; any other
// key gives the ivory tint).
Theme buildTheme(Brightness brightness, const QString &style);

// The colour with its alpha set to round(opacity x 255), clamped to 0..255.
QRgb op(QRgb colour, double opacity);
// The colour moved towards white (t >= 0) or black (t < 0) by |t|, component by component.
QRgb shade(QRgb colour, double t);
