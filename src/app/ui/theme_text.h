#pragma once

#include "ui/responsive.h"

#include <QFont>
#include <QMetaType>

class QLabel;
class QWidget;

// Text of the screens: Roboto (built into the application, so every machine shows the same),
// sizes in logical pixels (fractions such as 11.5 allowed), scaled by the window's text scaler.
//
// A widget with text of its own takes a style once:
//     applyTextStyle(label, TextStyles::titleMedium);
// and keeps it right when the text scale changes. Painted text asks fontFor(this, style) in
// paintEvent.

struct TextStyle
{
    double size = 14; // logical pixels, before the text scaler
    int weight = 400; // 100..900
    double letterSpacing = 0; // logical pixels
    bool monospace = false;

    TextStyle withSize(double newSize) const;
    TextStyle withWeight(int newWeight) const;
    bool operator==(const TextStyle &) const = default;
};
Q_DECLARE_METATYPE(TextStyle)

// The type scale of the theme, and the monospace value style of slot codes, tempo, volume and
// meter values (tabular figures: every digit of a monospace font is as wide as the others).
namespace TextStyles {
inline constexpr TextStyle headlineSmall{24, 400, 0};
inline constexpr TextStyle titleLarge{22, 400, 0};
inline constexpr TextStyle titleMedium{16, 500, 0.15};
inline constexpr TextStyle titleSmall{14, 500, 0.1};
inline constexpr TextStyle bodyLarge{16, 400, 0.5};
inline constexpr TextStyle bodyMedium{14, 400, 0.25};
inline constexpr TextStyle bodySmall{12, 400, 0.4};
inline constexpr TextStyle labelLarge{14, 500, 0.1};
inline constexpr TextStyle labelMedium{12, 500, 0.5};
inline constexpr TextStyle labelSmall{11, 500, 0.5};
inline constexpr TextStyle monoValue{14, 400, 0.3, true};
} // namespace TextStyles

// Text colours that follow theme changes: the palette roles the theme fills (onSurface,
// onSurfaceVariant, error, primary), set as a widget's foreground role.
enum class TextColor { normal, muted, error, accent };
void setTextColor(QWidget *widget, TextColor colour);

// Registers the fonts built into the application once (Roboto and the two icon fonts); later
// calls do nothing.
void loadAppFonts();

// The font of `style` at the text scale `scaler`, for a device of `logicalDpi`.
QFont fontFor(const TextStyle &style, const TextScaler &scaler = {}, double logicalDpi = 96);
// The font of `style` for text shown in `widget`: the scaler of its frame, its screen's DPI.
QFont fontFor(const QWidget *widget, const TextStyle &style);

// A label that wraps its text, in `style` and `colour`.
QLabel *wrappedLabel(const QString &text, const TextStyle &style, TextColor colour = TextColor::normal);

// Gives `widget` the font of `style` now and whenever the text scale of its frame changes or the
// widget is moved under another frame.
void applyTextStyle(QWidget *widget, const TextStyle &style);
// Fonts anew for every widget at or below `root` that took a style; every other one gets a font
// change, so that text painted with fontFor() is measured and laid out again.
void reapplyTextStyles(QWidget *root);
