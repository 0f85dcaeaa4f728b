#pragma once

#include "services/app_appearance.h"
#include "ui/responsive.h"
#include "ui/theme.h"

#include <QLocale>
#include <QPalette>
#include <QWidget>

// The application frame: the themed surface on which the pages are shown. It applies the
// light or dark theme the mode picks (following the platform for "system"), the language's
// locale, and the display settings every page reads: the text scaler and whether animations
// run.
class AppFrame : public QWidget
{
    Q_OBJECT
public:
    static constexpr int themeAnimationMs = 200;

    struct Settings
    {
        Theme light;
        Theme dark;
        ThemeMode mode = ThemeMode::dark;
        QLocale locale;
        bool reducedMotion = false;
    };

    explicit AppFrame(QWidget *parent = nullptr);

    // Applies new settings. The theme goes to the frame's style sheet and to the application's
    // palette (popups and tooltips are windows of their own); a change of it fades over 200 ms
    // while animations run.
    void rebuild(Settings settings);

    const Settings &settings() const { return m_settings; }
    // The theme in use.
    const Theme &theme() const;
    DisplaySettings display() const;
    TextScaler textScaler() const { return Screen::textScaler(display()); }
    bool animationsEnabled() const { return !display().disableAnimations; }

    // The nearest frame at or above `screen`, or nothing.
    static AppFrame *of(const QWidget *screen);
    // The theme used outside any frame: dark graphite.
    static const Theme &fallbackTheme();

Q_SIGNALS:
    // The text scaler or the animation setting changed.
    void displayChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyTheme(bool animate);
    void applyDisplay();

    // Lays the picture of the frame before a theme change over it and fades it out.
    void fadeFrom(const QPixmap &before);

    Settings m_settings;
    bool m_built = false;
    DisplaySettings m_display;
};

// What an element at `widget` is shown with, from the frame above it; outside a frame the dark
// graphite theme, text unscaled and animations on.
const Theme &themeOf(const QWidget *widget);
TextScaler textScalerOf(const QWidget *widget);
bool animationsEnabledFor(const QWidget *widget);

// The one overlay of type T (the modal layer, the messages) over the frame above `context`, or
// over its window outside a frame; `make(root)` makes it on first use.
template<typename T, typename Make>
T &overlayOf(QWidget *context, Make make)
{
    QWidget *root = AppFrame::of(context);
    if (!root)
        root = context->window();
    if (auto *existing = root->findChild<T *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *make(root);
}
