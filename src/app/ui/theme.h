#pragma once

#include <QColor>
#include <QMargins>
#include <QPalette>
#include <QRgb>
#include <QString>

// The look of every screen: an amber accent on neutral grey surfaces, dark or light, optionally
// tinted by a palette colour. Screens take colours from the roles below (written as ARGB values;
// argb() turns one into a QColor) and the measures of the components; standard Qt widgets get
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

// Colours and measures of the components, taken from the scheme (tints included). Lengths are
// logical pixels.
struct ComponentTheme
{
    QRgb dividerColor = 0;
    int dividerThickness = 1;

    double sliderTrackHeight = 3;
    QRgb sliderActiveTrack = 0;
    QRgb sliderInactiveTrack = 0;
    QRgb sliderThumb = 0;
    double sliderThumbRadius = 7;

    double fieldRadius = 6;
    QRgb fieldBorder = 0; // an enabled field's 1 px outline
    double fieldLabelGap = 4;

    double buttonRadius = 6;
    QRgb filledBackground = 0;
    QRgb filledForeground = 0;
    QRgb outlinedForeground = 0;
    QRgb outlinedSide = 0;
    QRgb textForeground = 0;

    QRgb segmentedSide = 0;
    double segmentedRadius = 6;

    QRgb switchThumbOn = 0;
    QRgb switchTrackOn = 0;

    QRgb railBackground = 0;
    QRgb railIndicator = 0;
    QRgb railSelectedIcon = 0;
    QRgb railSelectedLabel = 0;
    QRgb railUnselectedLabel = 0;
    double railLabelSize = 12;
    int railSelectedLabelWeight = 600;

    double navigationBarHeight = 64;
    QRgb navigationBarBackground = 0;
    QRgb navigationBarIndicator = 0;
    double navigationIndicatorRadius = 6;

    double listTileRadius = 6;
    QMargins listTilePadding{16, 0, 16, 0};

    double chipRadius = 4;

    QRgb fabBackground = 0;
    QRgb fabForeground = 0;
    double fabRadius = 10;

    bool operator==(const ComponentTheme &) const = default;
};

struct Theme
{
    // The accent of the active slider track, filled buttons, switches and the floating action
    // button, the same in both brightnesses, and the colour on it.
    static constexpr QRgb fixedAccent = 0xFFFF9900;
    static constexpr QRgb onFixedAccent = 0xFF140A04;

    Brightness brightness = Brightness::dark;
    ColorScheme colors{};
    ComponentTheme components{};
    QRgb pageBackground = 0;
    // The foreground of outlined and text buttons: the brightness's primary.
    QRgb modeAccent = 0;

    // The roles as a palette for Qt's own widgets: WindowText and Text onSurface,
    // PlaceholderText onSurfaceVariant, BrightText error, Highlight primary, Link the mode accent
    // (see setTextColor), Window the page background, Base surface.
    QPalette palette() const;
    // Rules for the standard widgets that stand for the theme's components (see
    // theme_style_sheet.cpp): dividers (a QFrame line), sliders, text fields, drop-downs, check
    // boxes, scroll bars, tooltips, menus, progress bars and buttons. A QPushButton is filled;
    // the dynamic property "variant" picks the others: "outlined", "text", "icon", "segment"
    // (checkable, inside a SegmentedButton) or "fab".
    QString styleSheet() const;

    bool operator==(const Theme &) const = default;
};

// The theme for a brightness and a palette style key ("graphite", "ivory", "green"; any other
// key gives the ivory tint).
Theme buildTheme(Brightness brightness, const QString &style);

// The colour with its alpha replaced by round(opacity × 255), clamped to 0..255. For painting,
// argb(op(...)): a QRgb turned into a QColor implicitly loses its alpha.
QRgb op(QRgb colour, double opacity);
QColor op(const QColor &colour, double opacity);

// The colour moved towards white (t ≥ 0) or black (t < 0) by |t|, component by component.
QRgb shade(QRgb colour, double t);

// An ARGB value as a QColor, alpha included (QColor(QRgb) would drop it).
inline QColor argb(QRgb colour)
{
    return QColor::fromRgba(colour);
}
