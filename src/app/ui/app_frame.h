#pragma once

#include "services/app_appearance.h"
#include "ui/screen.h"
#include "ui/theme.h"

#include <QLocale>
#include <QPalette>
#include <QWidget>

class QVariantAnimation;

// The application frame: the themed surface on which the pages are shown. It applies the
// light or dark theme the mode picks (following the platform for "system"), the language's
// locale, and the display settings every page reads: the text scaler and whether animations
// run.
class AppFrame : public QWidget
{
    Q_OBJECT
public:
    static constexpr int themeAnimationMs = 200;
    // The size of body text before scaling, for Qt's own widgets.
    static constexpr double bodyTextSize = 14;

    struct Settings
    {
        Theme light;
        Theme dark;
        ThemeMode mode = ThemeMode::dark;
        QLocale locale;
        bool reducedMotion = false;
    };

    explicit AppFrame(QWidget *parent = nullptr);

    // Applies new settings. A change of the theme's colours fades over 200 ms while animations
    // run.
    void rebuild(Settings settings);

    const Settings &settings() const { return m_settings; }
    // The theme in use.
    const Theme &theme() const;
    DisplaySettings display() const;
    TextScaler textScaler() const { return Screen::textScaler(display()); }
    bool animationsEnabled() const { return !display().disableAnimations; }

    // The nearest frame at or above `screen`, or nothing.
    static AppFrame *of(const QWidget *screen);

Q_SIGNALS:
    // The text scaler or the animation setting changed.
    void displayChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyTheme(bool animate);
    void applyDisplay();

    Settings m_settings;
    bool m_built = false;
    DisplaySettings m_display;
    QPalette m_from;
    QPalette m_to;
    QVariantAnimation *m_fade;
};
