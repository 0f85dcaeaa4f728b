#include "ui/theme.h"

#include <QStringList>

// The one style sheet of the application frame: Qt's own widgets drawn as the theme's
// components. Colours come from the roles and the component settings; hover, press and disabled
// looks follow the usual Material layers (the foreground over the container at 8 %, 10 %; content
// at 38 %, containers at 12 % when disabled).

namespace {

// "#rrggbb", or "rgba(r, g, b, a)" for a translucent colour.
QString css(const QColor &colour)
{
    if (colour.alpha() == 255)
        return colour.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

QString css(QRgb colour)
{
    return css(argb(colour));
}

// `layer` at `opacity` laid over the opaque `base`.
QString over(QRgb base, QRgb layer, double opacity)
{
    const auto mix = [opacity](int b, int l) { return int(b + (l - b) * opacity + 0.5); };
    return css(qRgb(mix(qRed(base), qRed(layer)), mix(qGreen(base), qGreen(layer)), mix(qBlue(base), qBlue(layer))));
}

// Fills `rule`'s %name placeholders (longest names first, so %outlineVariant is not read as
// %outline followed by "Variant").
QString fill(QString rule, QList<std::pair<QString, QString>> values)
{
    std::sort(values.begin(), values.end(),
              [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
    for (const auto &[name, value] : values)
        rule.replace(QLatin1Char('%') + name, value);
    return rule;
}

} // namespace

QString Theme::styleSheet() const
{
    const ColorScheme &c = colors;
    const ComponentTheme &k = components;
    const QList<std::pair<QString, QString>> values{
        {QStringLiteral("onSurfaceVariant"), css(c.onSurfaceVariant)},
        {QStringLiteral("onSurface"), css(c.onSurface)},
        {QStringLiteral("disabledText"), css(op(c.onSurface, 0.38))},
        {QStringLiteral("disabledFill"), css(op(c.onSurface, 0.12))},
        {QStringLiteral("hover"), css(op(c.onSurface, 0.08))},
        {QStringLiteral("pressed"), css(op(c.onSurface, 0.10))},
        {QStringLiteral("primary"), css(c.primary)},
        {QStringLiteral("error"), css(c.error)},
        {QStringLiteral("outlineVariant"), css(c.outlineVariant)},
        {QStringLiteral("outline"), css(c.outline)},
        {QStringLiteral("containerHighest"), css(c.surfaceContainerHighest)},
        {QStringLiteral("container"), css(c.surfaceContainer)},
        {QStringLiteral("secondaryContainer"), css(c.secondaryContainer)},
        {QStringLiteral("onSecondaryContainer"), css(c.onSecondaryContainer)},
        {QStringLiteral("tonalHover"), over(c.secondaryContainer, c.onSecondaryContainer, 0.08)},
        {QStringLiteral("errorContainer"), css(c.errorContainer)},
        {QStringLiteral("onErrorContainer"), css(c.onErrorContainer)},
        {QStringLiteral("errorContainerHover"), over(c.errorContainer, c.onErrorContainer, 0.08)},
        {QStringLiteral("scrollHandle"), css(op(c.onSurfaceVariant, 0.35))},
        {QStringLiteral("divider"), css(k.dividerColor)},
        {QStringLiteral("trackActive"), css(k.sliderActiveTrack)},
        {QStringLiteral("trackInactive"), css(k.sliderInactiveTrack)},
        {QStringLiteral("thumb"), css(k.sliderThumb)},
        {QStringLiteral("fieldBorder"), css(k.fieldBorder)},
        {QStringLiteral("filledHover"), over(k.filledBackground, k.filledForeground, 0.08)},
        {QStringLiteral("filledPressed"), over(k.filledBackground, k.filledForeground, 0.10)},
        {QStringLiteral("filledBg"), css(k.filledBackground)},
        {QStringLiteral("filledFg"), css(k.filledForeground)},
        {QStringLiteral("accentHover"), css(op(modeAccent, 0.08))},
        {QStringLiteral("accentPressed"), css(op(modeAccent, 0.10))},
        {QStringLiteral("outlinedFg"), css(k.outlinedForeground)},
        {QStringLiteral("outlinedSide"), css(k.outlinedSide)},
        {QStringLiteral("textFg"), css(k.textForeground)},
        {QStringLiteral("segmentSide"), css(k.segmentedSide)},
        {QStringLiteral("fabBg"), css(k.fabBackground)},
        {QStringLiteral("fabFg"), css(k.fabForeground)},
        {QStringLiteral("fabHover"), over(k.fabBackground, k.fabForeground, 0.08)},
        {QStringLiteral("inverseSurface"), css(c.inverseSurface)},
        {QStringLiteral("onInverseSurface"), css(c.onInverseSurface)},
    };

    const QStringList rules{
        // Dividers: QFrame lines 1 px thick.
        QStringLiteral("QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { border: none; background: %divider; "
                       "min-width: 1px; min-height: 1px; max-height: 1px; }\n"
                       "QFrame[frameShape=\"5\"] { max-height: 16777215px; max-width: 1px; }"),
        // Sliders: a 3 px track, a round thumb of radius 7, no halo.
        QStringLiteral("QSlider { min-height: 20px; }\n"
                       "QSlider::groove:horizontal { height: 3px; background: %trackInactive; border-radius: 1px; }\n"
                       "QSlider::sub-page:horizontal { background: %trackActive; border-radius: 1px; }\n"
                       "QSlider::add-page:horizontal { background: %trackInactive; border-radius: 1px; }\n"
                       "QSlider::handle:horizontal { background: %thumb; width: 14px; height: 14px; margin: -6px 0; "
                       "border-radius: 7px; }\n"
                       "QSlider::sub-page:horizontal:disabled { background: %disabledText; }\n"
                       "QSlider::handle:horizontal:disabled { background: %disabledText; }"),
        // Text fields: outlined, dense, not filled, radius 6.
        QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox { background: transparent; "
                       "border: 1px solid %fieldBorder; border-radius: 6px; padding: 5px 9px; "
                       "selection-background-color: %primary; }\n"
                       "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus "
                       "{ border: 2px solid %primary; padding: 4px 8px; }\n"
                       "QLineEdit[error=\"true\"] { border: 2px solid %error; padding: 4px 8px; }\n"
                       "QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QSpinBox:disabled, "
                       "QDoubleSpinBox:disabled { border-color: %disabledFill; color: %disabledText; }"),
        // The search field (PillSearch): filled, radius 6, a line only while enabled and not
        // focused, room for the icon in front.
        QStringLiteral("QLineEdit[variant=\"search\"] { background: %container; border: 1px solid %outlineVariant; "
                       "border-radius: 6px; padding: 9px 12px 9px 38px; }\n"
                       "QLineEdit[variant=\"search\"]:focus, QLineEdit[variant=\"search\"]:disabled "
                       "{ border-color: transparent; padding: 9px 12px 9px 38px; }"),
        // Drop-downs: outlined like a field, or plain (variant "plain": no line at all).
        QStringLiteral("QComboBox { background: transparent; border: 1px solid %fieldBorder; border-radius: 6px; "
                       "padding: 5px 9px; min-height: 20px; }\n"
                       "QComboBox[variant=\"plain\"] { border: none; padding: 5px 0; }\n"
                       "QComboBox:hover { background: %hover; }\n"

                       "QComboBox QAbstractItemView { background: %container; color: %onSurface; border: none; "
                       "outline: none; padding: 4px 0; selection-background-color: %hover; "
                       "selection-color: %onSurface; }\n"
                       "QComboBox:disabled { color: %disabledText; border-color: %disabledFill; }"),
        // Menus and tooltips.
        QStringLiteral("QMenu { background: %container; color: %onSurface; border: none; border-radius: 4px; "
                       "padding: 8px 0; }\n"
                       "QMenu::item { padding: 8px 16px; }\n"
                       "QMenu::item:selected { background: %hover; }\n"
                       "QMenu::item:disabled { color: %disabledText; }\n"
                       "QMenu::separator { height: 1px; background: %divider; margin: 8px 0; }\n"
                       "QToolTip { background: %inverseSurface; color: %onInverseSurface; border: none; "
                       "border-radius: 4px; padding: 4px 8px; }"),
        // Scroll bars: a thin handle on a transparent track.
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }\n"
                       "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }\n"
                       "QScrollBar::handle { background: %scrollHandle; border-radius: 3px; margin: 2px; }\n"
                       "QScrollBar::handle:vertical { min-height: 32px; }\n"
                       "QScrollBar::handle:horizontal { min-width: 32px; }\n"
                       "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }\n"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n"
                       "QScrollArea { background: transparent; border: none; }"),
        // Progress: a 4 px bar in the primary colour.
        QStringLiteral("QProgressBar { background: %containerHighest; border: none; border-radius: 2px; "
                       "max-height: 4px; min-height: 4px; }\n"
                       "QProgressBar::chunk { background: %primary; border-radius: 2px; }"),
        // List tiles: rounded, 16 px side padding.
        QStringLiteral("QListView { background: transparent; border: none; outline: none; }\n"
                       "QListView::item { border-radius: 6px; padding: 0 16px; min-height: 40px; }\n"
                       "QListView::item:hover { background: %hover; }\n"
                       "QListView::item:selected { background: %secondaryContainer; "
                       "color: %onSecondaryContainer; }"),
        // Buttons. Filled: the fixed accent in every enabled state.
        QStringLiteral("QPushButton { background: %filledBg; color: %filledFg; border: none; border-radius: 6px; "
                       "padding: 6px 16px; min-height: 20px; }\n"
                       "QPushButton:hover { background: %filledHover; }\n"
                       "QPushButton:pressed { background: %filledPressed; }\n"
                       "QPushButton:disabled { background: %disabledFill; color: %disabledText; }"),
        // Outlined and text buttons: the mode's accent.
        QStringLiteral("QPushButton[variant=\"outlined\"] { background: transparent; color: %outlinedFg; "
                       "border: 1px solid %outlinedSide; padding: 5px 15px; }\n"
                       "QPushButton[variant=\"text\"] { background: transparent; color: %textFg; padding: 6px 12px; }\n"
                       "QPushButton[variant=\"outlined\"]:hover, QPushButton[variant=\"text\"]:hover "
                       "{ background: %accentHover; }\n"
                       "QPushButton[variant=\"outlined\"]:pressed, QPushButton[variant=\"text\"]:pressed "
                       "{ background: %accentPressed; }\n"
                       "QPushButton[variant=\"outlined\"]:disabled { background: transparent; color: %disabledText; "
                       "border-color: %disabledFill; }\n"
                       "QPushButton[variant=\"text\"]:disabled { background: transparent; color: %disabledText; }"),
        // Tonal buttons: the secondary container; destructive ones: the error container.
        QStringLiteral(
            "QPushButton[variant=\"tonal\"] { background: %secondaryContainer; color: %onSecondaryContainer; }\n"
            "QPushButton[variant=\"tonal\"]:hover { background: %tonalHover; }\n"
            "QPushButton[variant=\"danger\"] { background: %errorContainer; color: %onErrorContainer; }\n"
            "QPushButton[variant=\"danger\"]:hover { background: %errorContainerHover; }\n"
            "QPushButton[variant=\"tonal\"]:disabled, QPushButton[variant=\"danger\"]:disabled "
            "{ background: %disabledFill; color: %disabledText; }"),
        // Icon buttons: a round touch area around a 24 px icon.
        QStringLiteral(
            "QPushButton[variant=\"icon\"], QToolButton { background: transparent; color: %onSurfaceVariant; "
            "border: none; border-radius: 16px; padding: 4px; min-width: 24px; min-height: 24px; }\n"
            "QPushButton[variant=\"icon\"]:hover, QToolButton:hover { background: %hover; }\n"
            "QPushButton[variant=\"icon\"]:pressed, QToolButton:pressed { background: %pressed; }\n"
            // A toggle drawn selected (the tuner's, compare): the secondary container.
            "QPushButton[variant=\"icon\"]:checked { background: %secondaryContainer; }\n"
            "QPushButton[variant=\"icon\"]:disabled, QToolButton:disabled { background: transparent; "
            "color: %disabledText; }"),
        // Segmented buttons: 1 px outline, radius 6 at the ends, the chosen one in the secondary
        // container.
        QStringLiteral(
            "QPushButton[variant=\"segment\"] { background: transparent; color: %onSurface; "
            "border: 1px solid %segmentSide; border-radius: 0; padding: 5px 12px; }\n"
            "QPushButton[variant=\"segment\"][segment=\"first\"] { border-top-left-radius: 6px; "
            "border-bottom-left-radius: 6px; }\n"
            "QPushButton[variant=\"segment\"][segment=\"middle\"], QPushButton[variant=\"segment\"][segment=\"last\"] "
            "{ border-left: none; }\n"
            "QPushButton[variant=\"segment\"][segment=\"last\"] { border-top-right-radius: 6px; "
            "border-bottom-right-radius: 6px; }\n"
            "QPushButton[variant=\"segment\"][segment=\"only\"] { border-radius: 6px; }\n"
            "QPushButton[variant=\"segment\"]:hover { background: %hover; }\n"
            "QPushButton[variant=\"segment\"]:checked { background: %secondaryContainer; "
            "color: %onSecondaryContainer; }\n"
            "QPushButton[variant=\"segment\"]:disabled { color: %disabledText; border-color: %disabledFill; }"),
        // Chips: radius 4, outlined; checked ones in the secondary container.
        QStringLiteral("QPushButton[variant=\"chip\"] { background: transparent; color: %onSurfaceVariant; "
                       "border: 1px solid %outline; border-radius: 4px; padding: 3px 11px; min-height: 18px; }\n"
                       "QPushButton[variant=\"chip\"]:hover { background: %hover; }\n"
                       "QPushButton[variant=\"chip\"]:checked { background: %secondaryContainer; "
                       "color: %onSecondaryContainer; border-color: %secondaryContainer; }\n"
                       "QPushButton[variant=\"chip\"]:disabled { color: %disabledText; border-color: %disabledFill; }"),
        // The floating action button: the fixed accent, radius 10.
        QStringLiteral("QPushButton[variant=\"fab\"] { background: %fabBg; color: %fabFg; border: none; "
                       "border-radius: 10px; padding: 16px; min-width: 24px; min-height: 24px; }\n"
                       "QPushButton[variant=\"fab\"]:hover { background: %fabHover; }"),
    };
    return fill(rules.join(QLatin1Char('\n')), values) + QLatin1Char('\n');
}
