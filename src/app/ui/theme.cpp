#include "ui/theme.h"

#include <QColor>
#include <algorithm>
#include <cmath>

namespace {

// The standard tonal-spot scheme of the seed 0xFFFF9900 (contrast 0).
constexpr ColorScheme tonalSpotDark{
    .primary = 0xFFFCB975,
    .onPrimary = 0xFF4A2800,
    .primaryContainer = 0xFF693C00,
    .onPrimaryContainer = 0xFFFFDCBD,
    .primaryFixed = 0xFFFFDCBD,
    .primaryFixedDim = 0xFFFCB975,
    .onPrimaryFixed = 0xFF2C1600,
    .onPrimaryFixedVariant = 0xFF693C00,
    .secondary = 0xFFE1C1A4,
    .onSecondary = 0xFF402C18,
    .secondaryContainer = 0xFF59422C,
    .onSecondaryContainer = 0xFFFEDCBE,
    .secondaryFixed = 0xFFFEDCBE,
    .secondaryFixedDim = 0xFFE1C1A4,
    .onSecondaryFixed = 0xFF291806,
    .onSecondaryFixedVariant = 0xFF59422C,
    .tertiary = 0xFFBFCC9A,
    .onTertiary = 0xFF2A3410,
    .tertiaryContainer = 0xFF404B25,
    .onTertiaryContainer = 0xFFDBE8B5,
    .tertiaryFixed = 0xFFDBE8B5,
    .tertiaryFixedDim = 0xFFBFCC9A,
    .onTertiaryFixed = 0xFF161F01,
    .onTertiaryFixedVariant = 0xFF404B25,
    .error = 0xFFFFB4AB,
    .onError = 0xFF690005,
    .errorContainer = 0xFF93000A,
    .onErrorContainer = 0xFFFFDAD6,
    .surface = 0xFF19120C,
    .onSurface = 0xFFEFE0D5,
    .surfaceVariant = 0xFF51453A,
    .onSurfaceVariant = 0xFFD5C3B5,
    .surfaceDim = 0xFF19120C,
    .surfaceBright = 0xFF403830,
    .surfaceContainerLowest = 0xFF130D07,
    .surfaceContainerLow = 0xFF211A14,
    .surfaceContainer = 0xFF261E18,
    .surfaceContainerHigh = 0xFF302921,
    .surfaceContainerHighest = 0xFF3C332C,
    .outline = 0xFF9D8E81,
    .outlineVariant = 0xFF51453A,
    .shadow = 0xFF000000,
    .scrim = 0xFF000000,
    .inverseSurface = 0xFFEFE0D5,
    .onInverseSurface = 0xFF372F28,
    .inversePrimary = 0xFF855318,
    .surfaceTint = 0xFFFCB975,
};

constexpr ColorScheme tonalSpotLight{
    .primary = 0xFF855318,
    .onPrimary = 0xFFFFFFFF,
    .primaryContainer = 0xFFFFDCBD,
    .onPrimaryContainer = 0xFF693C00,
    .primaryFixed = 0xFFFFDCBD,
    .primaryFixedDim = 0xFFFCB975,
    .onPrimaryFixed = 0xFF2C1600,
    .onPrimaryFixedVariant = 0xFF693C00,
    .secondary = 0xFF725A42,
    .onSecondary = 0xFFFFFFFF,
    .secondaryContainer = 0xFFFEDCBE,
    .onSecondaryContainer = 0xFF59422C,
    .secondaryFixed = 0xFFFEDCBE,
    .secondaryFixedDim = 0xFFE1C1A4,
    .onSecondaryFixed = 0xFF291806,
    .onSecondaryFixedVariant = 0xFF59422C,
    .tertiary = 0xFF58633A,
    .onTertiary = 0xFFFFFFFF,
    .tertiaryContainer = 0xFFDBE8B5,
    .onTertiaryContainer = 0xFF404B25,
    .tertiaryFixed = 0xFFDBE8B5,
    .tertiaryFixedDim = 0xFFBFCC9A,
    .onTertiaryFixed = 0xFF161F01,
    .onTertiaryFixedVariant = 0xFF404B25,
    .error = 0xFFBA1A1A,
    .onError = 0xFFFFFFFF,
    .errorContainer = 0xFFFFDAD6,
    .onErrorContainer = 0xFF93000A,
    .surface = 0xFFFFF8F5,
    .onSurface = 0xFF211A14,
    .surfaceVariant = 0xFFF2DFD1,
    .onSurfaceVariant = 0xFF51453A,
    .surfaceDim = 0xFFE6D7CD,
    .surfaceBright = 0xFFFFF8F5,
    .surfaceContainerLowest = 0xFFFFFFFF,
    .surfaceContainerLow = 0xFFFFF1E7,
    .surfaceContainer = 0xFFFAEBE0,
    .surfaceContainerHigh = 0xFFF4E6DB,
    .surfaceContainerHighest = 0xFFEFE0D5,
    .outline = 0xFF837468,
    .outlineVariant = 0xFFD5C3B5,
    .shadow = 0xFF000000,
    .scrim = 0xFF000000,
    .inverseSurface = 0xFF372F28,
    .onInverseSurface = 0xFFFDEEE3,
    .inversePrimary = 0xFFFCB975,
    .surfaceTint = 0xFF855318,
};

// The roles the app sets itself over the generated scheme.
void applyFixedRoles(ColorScheme &c, Brightness brightness)
{
    const bool dark = brightness == Brightness::dark;
    const auto pick = [dark](QRgb darkValue, QRgb lightValue) { return dark ? darkValue : lightValue; };
    c.primary = pick(0xFFFF9900, 0xFF8A5000);
    c.onPrimary = pick(0xFF140A04, 0xFFFFFFFF);
    c.primaryContainer = pick(0xFF3D2B10, 0xFFFFE4B8);
    c.onPrimaryContainer = pick(0xFFFFDEA8, 0xFF332000);
    c.secondary = pick(0xFFB9BDC4, 0xFF4E535B);
    c.onSecondary = pick(0xFF15171A, 0xFFFFFFFF);
    c.secondaryContainer = pick(0xFF2C3036, 0xFFE3E5E8);
    c.onSecondaryContainer = pick(0xFFECEDEF, 0xFF16181B);
    c.tertiaryContainer = pick(0xFF2B3138, 0xFFE1E7EE);
    c.onTertiaryContainer = pick(0xFFC9D3DE, 0xFF1C2630);
    c.surface = pick(0xFF111214, 0xFFF6F6F7);
    c.onSurface = pick(0xFFE8E8EA, 0xFF16181B);
    c.onSurfaceVariant = pick(0xFFB0B4BC, 0xFF51565E);
    c.surfaceContainerLowest = pick(0xFF0B0C0D, 0xFFFFFFFF);
    c.surfaceContainerLow = pick(0xFF17181B, 0xFFFFFFFF);
    c.surfaceContainer = pick(0xFF1C1E21, 0xFFF0F1F2);
    c.surfaceContainerHigh = pick(0xFF232529, 0xFFE9EAEC);
    c.surfaceContainerHighest = pick(0xFF2B2E33, 0xFFE1E3E6);
    c.outline = pick(0xFF4A4E55, 0xFFA3A8AF);
    c.outlineVariant = pick(0xFF2C2F34, 0xFFDADCDF);
    c.inverseSurface = pick(0xFFE8E8EA, 0xFF1C1E21);
    c.onInverseSurface = pick(0xFF17181B, 0xFFECEDEF);
    c.inversePrimary = pick(0xFF8A5000, 0xFFFF9900);
}

// Each component, alpha included, moved from `colour` towards `target` by `share`.
QRgb towards(QRgb colour, QRgb target, double share)
{
    const auto mix = [share](int from, int to) {
        return std::clamp(int(std::lround(from + (to - from) * share)), 0, 255);
    };
    return qRgba(mix(qRed(colour), qRed(target)), mix(qGreen(colour), qGreen(target)),
                 mix(qBlue(colour), qBlue(target)), mix(qAlpha(colour), qAlpha(target)));
}

void applyTint(ColorScheme &c, const QString &style, Brightness brightness)
{
    if (style == QStringLiteral("graphite"))
        return;
    const QRgb tint = style == QStringLiteral("green") ? 0xFF52725D : 0xFFC4A77D;
    const double strength = brightness == Brightness::dark ? 0.12 : 0.10;
    for (QRgb *role : {&c.surface, &c.surfaceContainerLowest, &c.surfaceContainerLow, &c.surfaceContainer,
                       &c.surfaceContainerHigh, &c.surfaceContainerHighest})
        *role = towards(*role, tint, strength);
}

ComponentTheme componentsOf(const ColorScheme &c, QRgb modeAccent)
{
    ComponentTheme k;
    k.dividerColor = c.outlineVariant;
    k.sliderActiveTrack = Theme::fixedAccent;
    k.sliderInactiveTrack = c.surfaceContainerHighest;
    k.sliderThumb = c.onSurface;
    k.fieldBorder = c.outlineVariant;
    k.filledBackground = Theme::fixedAccent;
    k.filledForeground = Theme::onFixedAccent;
    k.outlinedForeground = modeAccent;
    k.outlinedSide = c.outline;
    k.textForeground = modeAccent;
    k.segmentedSide = c.outline;
    k.switchThumbOn = Theme::onFixedAccent;
    k.switchTrackOn = Theme::fixedAccent;
    k.railBackground = c.surfaceContainerLowest;
    k.railIndicator = c.surfaceContainerHighest;
    k.railSelectedIcon = c.primary;
    k.railSelectedLabel = c.onSurface;
    k.railUnselectedLabel = c.onSurfaceVariant;
    k.navigationBarBackground = c.surfaceContainerLowest;
    k.navigationBarIndicator = c.surfaceContainerHighest;
    k.fabBackground = Theme::fixedAccent;
    k.fabForeground = Theme::onFixedAccent;
    return k;
}

} // namespace

Theme buildTheme(Brightness brightness, const QString &style)
{
    Theme theme;
    theme.brightness = brightness;
    theme.colors = brightness == Brightness::dark ? tonalSpotDark : tonalSpotLight;
    applyFixedRoles(theme.colors, brightness);
    applyTint(theme.colors, style, brightness);
    theme.pageBackground = theme.colors.surface;
    theme.modeAccent = brightness == Brightness::dark ? 0xFFFF9900 : 0xFF8A5000;
    theme.components = componentsOf(theme.colors, theme.modeAccent);
    return theme;
}

QRgb op(QRgb colour, double opacity)
{
    const int alpha = std::clamp(int(std::lround(opacity * 255)), 0, 255);
    return (colour & 0x00FFFFFFu) | (QRgb(alpha) << 24);
}

QColor op(const QColor &colour, double opacity)
{
    return argb(op(colour.rgba(), opacity));
}

QRgb shade(QRgb colour, double t)
{
    return towards(colour, t >= 0 ? 0xFFFFFFFFu : 0xFF000000u, std::min(std::abs(t), 1.0));
}

QPalette Theme::palette() const
{
    const ColorScheme &c = colors;
    QPalette p;
    const auto set = [&p](QPalette::ColorRole role, QRgb colour) { p.setColor(role, QColor::fromRgba(colour)); };
    set(QPalette::Window, pageBackground);
    set(QPalette::WindowText, c.onSurface);
    set(QPalette::Base, c.surface);
    set(QPalette::AlternateBase, c.surfaceContainerLow);
    set(QPalette::Text, c.onSurface);
    set(QPalette::PlaceholderText, c.onSurfaceVariant);
    set(QPalette::Button, c.surfaceContainerHigh);
    set(QPalette::ButtonText, c.onSurface);
    set(QPalette::BrightText, c.error);
    set(QPalette::Highlight, c.primary);
    set(QPalette::HighlightedText, c.onPrimary);
    set(QPalette::Link, modeAccent);
    set(QPalette::LinkVisited, modeAccent);
    set(QPalette::ToolTipBase, c.inverseSurface);
    set(QPalette::ToolTipText, c.onInverseSurface);
    set(QPalette::Light, c.surfaceContainerHighest);
    set(QPalette::Midlight, c.surfaceContainerHigh);
    set(QPalette::Mid, c.outline);
    set(QPalette::Dark, c.outlineVariant);
    set(QPalette::Shadow, c.shadow);
    // Disabled content: the text colour at 38 %, containers at 12 %, laid over the page. Opaque:
    // the toolkit's own buttons (those of its file dialogs) shade a see-through fill into one that
    // hides the label.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, argb(towards(pageBackground, c.onSurface, 0.38)));
    p.setColor(QPalette::Disabled, QPalette::Button, argb(towards(pageBackground, c.onSurface, 0.12)));
    return p;
}
