#include "ui/app_frame.h"

#include "ui/platform_display.h"
#include "ui/theme_follower.h"
#include "ui/theme_text.h"
#include "ui/wheel_guard.h"

#include "ui/motion.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The picture of the frame before a theme change, laid over it and faded out.
class ThemeFade : public QWidget
{
public:
    ThemeFade(QPixmap before, QWidget *frame) : QWidget(frame), m_before(std::move(before))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(frame->rect());
    }

    void setOpacity(double opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        painter.drawPixmap(0, 0, m_before);
    }

private:
    QPixmap m_before;
    double m_opacity = 1;
};

} // namespace

AppFrame::AppFrame(QWidget *parent) : QWidget(parent)
{
    loadAppFonts();
    wheel_guard::install();
    // Read before the frame replaces the application's palette with its own.
    platform_display::brightness();
    setObjectName(QStringLiteral("appFrame"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void AppFrame::rebuild(Settings settings)
{
    m_settings = std::move(settings);
    setLocale(m_settings.locale);
    applyDisplay();
    applyTheme(m_built && animationsEnabled());
    m_built = true;
}

const Theme &AppFrame::theme() const
{
    Brightness brightness = Brightness::dark;
    switch (m_settings.mode) {
    case ThemeMode::light:
        brightness = Brightness::light;
        break;
    case ThemeMode::dark:
        break;
    case ThemeMode::system:
        brightness = platform_display::brightness();
        break;
    }
    return brightness == Brightness::light ? m_settings.light : m_settings.dark;
}

DisplaySettings AppFrame::display() const
{
    return m_display;
}

const Theme &AppFrame::fallbackTheme()
{
    static const Theme theme = buildTheme(Brightness::dark, QStringLiteral("graphite"));
    return theme;
}

AppFrame *AppFrame::of(const QWidget *screen)
{
    for (const QWidget *widget = screen; widget; widget = widget->parentWidget())
        if (auto *frame = qobject_cast<AppFrame *>(const_cast<QWidget *>(widget)))
            return frame;
    return nullptr;
}

void AppFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyDisplay();
}

void AppFrame::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The platform's own look changed: the "system" mode may now pick the other theme.
    if (event->type() == QEvent::ThemeChange && m_built)
        applyTheme(animationsEnabled());
}

void AppFrame::applyTheme(bool animate)
{
    const Theme &chosen = theme();
    const QPalette target = chosen.palette();
    const QString sheet = chosen.styleSheet();
    if (target == QApplication::palette() && sheet == styleSheet())
        return;
    if (animate && isVisible())
        fadeFrom(grab());
    // The palette goes to the whole application, so that popups, menus and tooltips (windows of
    // their own) take it too. Widgets under a style sheet keep the palette they had when they
    // were polished: setting the sheet again polishes every one anew with the new palette.
    QApplication::setPalette(target);
    if (sheet == styleSheet())
        setStyleSheet(QString());
    setStyleSheet(sheet);
    setPalette(target);
    reapplyThemeFollowers(this);
}

void AppFrame::fadeFrom(const QPixmap &before)
{
    auto *cover = new ThemeFade(before, this);
    cover->show();
    cover->raise();
    auto *fade = new QVariantAnimation(cover);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setDuration(motion::duration(this, themeAnimationMs));
    connect(fade, &QVariantAnimation::valueChanged, cover,
            [cover](const QVariant &t) { cover->setOpacity(t.toDouble()); });
    connect(fade, &QVariantAnimation::finished, cover, &QObject::deleteLater);
    fade->start();
}

void AppFrame::applyDisplay()
{
    const DisplaySettings display{.textScaleFactor = platform_display::textScaleFactor(),
                                  .width = double(width()),
                                  .disableAnimations = platform_display::animationsOff() || m_settings.reducedMotion};
    const bool scaleChanged = Screen::textScaler(display) != Screen::textScaler(m_display);
    const bool motionChanged = display.disableAnimations != m_display.disableAnimations;
    m_display = display;
    if (scaleChanged || !m_built) {
        // Like the palette, the body font goes to the whole application: widgets under a style
        // sheet inherit the application's font, not their parent's.
        const QFont body = fontFor(this, TextStyles::bodyMedium);
        QApplication::setFont(body);
        setFont(body);
        reapplyTextStyles(this);
    }
    if (m_built && (scaleChanged || motionChanged))
        Q_EMIT displayChanged();
}

const Theme &themeOf(const QWidget *widget)
{
    const AppFrame *frame = AppFrame::of(widget);
    return frame ? frame->theme() : AppFrame::fallbackTheme();
}

TextScaler textScalerOf(const QWidget *widget)
{
    const AppFrame *frame = AppFrame::of(widget);
    return frame ? frame->textScaler() : TextScaler{};
}

bool animationsEnabledFor(const QWidget *widget)
{
    const AppFrame *frame = AppFrame::of(widget);
    return !frame || frame->animationsEnabled();
}
