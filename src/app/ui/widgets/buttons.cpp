#include "ui/widgets/buttons.h"

#include "ui/theme_follower.h"
#include "ui/widgets/themed_icon.h"

#include <QPushButton>

QPushButton *variantButton(const QString &key, const QString &text, const QString &variant, const QString &icon)
{
    auto *button = new QPushButton(text);
    button->setObjectName(key);
    if (!variant.isEmpty())
        button->setProperty("variant", variant);
    if (!icon.isEmpty()) {
        const bool filled = variant.isEmpty();
        setThemedIcon(button, icon, [filled](const Theme &theme) {
            return argb(filled ? theme.components.filledForeground : theme.modeAccent);
        });
    }
    return button;
}

QPushButton *iconButton(const QString &key, const QString &icon, const QString &toolTip, int pixelSize)
{
    auto *button = new QPushButton;
    button->setObjectName(key);
    button->setProperty("variant", QStringLiteral("icon"));
    button->setToolTip(toolTip);
    setThemedIcon(button, icon, roleColor(&ColorScheme::onSurfaceVariant), pixelSize);
    return button;
}

void showAsDestructive(QPushButton *button)
{
    followTheme(button, [button](const Theme &theme) {
        const QString error = argb(theme.colors.error).name();
        const QString sheet = button->property("variant").toString() == QLatin1String("outlined")
                                  ? QStringLiteral("QPushButton:enabled { color: %1; border-color: %1; }").arg(error)
                                  : QStringLiteral("QPushButton:enabled { background: %1; color: %2; }")
                                        .arg(error, argb(theme.colors.onError).name());
        // Setting a sheet polishes the button again, even the same sheet: only a new one is set.
        if (sheet != button->styleSheet())
            button->setStyleSheet(sheet);
    });
}
