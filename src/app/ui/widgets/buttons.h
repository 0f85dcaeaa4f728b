#pragma once

#include <QString>

class QPushButton;

// Buttons of the theme, named by their element key.
//     auto *scan = variantButton(QStringLiteral("devices-scan-again"), l10n::tr("Scan again"),
//                                QStringLiteral("text"), QStringLiteral("refresh"));

// A push button of a variant of the style sheet ("text", "outlined"; empty for filled), with the
// icon `icon` in the variant's text colour when one is given.
QPushButton *variantButton(const QString &key, const QString &text, const QString &variant = {},
                           const QString &icon = {});
// An icon button: the icon in onSurfaceVariant, `toolTip` when hovered.
QPushButton *iconButton(const QString &key, const QString &icon, const QString &toolTip, int pixelSize = 20);
// Draws `button` in the theme's error colours, following the theme: a filled button on `error`
// with `onError` text, an outlined one with `error` text and side. Disabled, it keeps the
// variant's disabled look.
void showAsDestructive(QPushButton *button);
