#include "ui/app_frame.h"

#include "ui/platform_display.h"

#include <QEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace {

constexpr QPalette::ColorGroup paletteGroups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};

QColor mix(const QColor &from, const QColor &to, double t)
{
    const auto lerp = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

QPalette mix(const QPalette &from, const QPalette &to, double t)
{
    QPalette result = to;
    for (const QPalette::ColorGroup group : paletteGroups)
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = QPalette::ColorRole(role);
            result.setColor(group, r, mix(from.color(group, r), to.color(group, r), t));
        }
    return result;
}

} // namespace

AppFrame::AppFrame(QWidget *parent) : QWidget(parent), m_fade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("appFrame"));
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->setDuration(themeAnimationMs);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &t) { setPalette(mix(m_from, m_to, t.toDouble())); });
    connect(m_fade, &QVariantAnimation::finished, this, [this] { setPalette(m_to); });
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
    // The platform's own colours changed: the "system" mode may now pick the other theme.
    if (event->type() == QEvent::ApplicationPaletteChange && m_built)
        applyTheme(animationsEnabled());
}

void AppFrame::applyTheme(bool animate)
{
    const Theme &chosen = theme();
    const QPalette target = chosen.palette();
    const QString sheet = chosen.styleSheet();
    if (sheet != styleSheet())
        setStyleSheet(sheet);
    m_fade->stop();
    if (animate && target != palette()) {
        m_from = palette();
        m_to = target;
        m_fade->start();
    } else {
        m_to = target;
        setPalette(target);
    }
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
        QFont body = font();
        body.setPixelSize(int(std::lround(textScaler().scale(bodyTextSize))));
        setFont(body);
    }
    if (m_built && (scaleChanged || motionChanged))
        Q_EMIT displayChanged();
}
