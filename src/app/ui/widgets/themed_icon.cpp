#include "ui/widgets/themed_icon.h"

#include "ui/app_frame.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>

namespace {

// Draws its button's icon again when the button's theme may have changed.
class ThemedIcon : public QObject
{
public:
    ThemedIcon(QAbstractButton *button, QString name, ThemeColor colour, int pixelSize, icons::IconStyle style)
        : QObject(button),
          m_button(button),
          m_name(std::move(name)),
          m_colour(std::move(colour)),
          m_pixelSize(pixelSize),
          m_style(style)
    {
        setObjectName(objectKey());
        button->installEventFilter(this);
        apply();
    }

    static QString objectKey() { return QStringLiteral("themedIcon"); }

    // Takes the new icon; draws it only when it differs from the one the button shows, as screens
    // set their icons again on every refresh.
    void change(QString name, ThemeColor colour, int pixelSize, icons::IconStyle style)
    {
        const bool same = name == m_name && pixelSize == m_pixelSize && style == m_style
                          && colour(themeOf(m_button)) == m_drawnColour && m_button->icon().cacheKey() == m_drawn;
        m_name = std::move(name);
        m_colour = std::move(colour);
        m_pixelSize = pixelSize;
        m_style = style;
        if (!same)
            apply();
    }

    void apply()
    {
        m_drawnColour = m_colour(themeOf(m_button));
        m_button->setIconSize(QSize(m_pixelSize, m_pixelSize));
        m_button->setIcon(materialIcon(m_name, m_drawnColour, m_pixelSize, m_style));
        m_drawn = m_button->icon().cacheKey();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
        case QEvent::ParentChange:
        case QEvent::Show:
            apply();
            break;
        default:
            break;
        }
        return false;
    }

private:
    QAbstractButton *m_button;
    QString m_name;
    ThemeColor m_colour;
    int m_pixelSize;
    icons::IconStyle m_style;
    // What the button shows: the icon last drawn, in this colour.
    QColor m_drawnColour;
    qint64 m_drawn = 0;
};

} // namespace

void setThemedIcon(QAbstractButton *button, const QString &name, ThemeColor colour, int pixelSize,
                   icons::IconStyle style)
{
    if (auto *icon = static_cast<ThemedIcon *>(
            button->findChild<QObject *>(ThemedIcon::objectKey(), Qt::FindDirectChildrenOnly)))
        icon->change(name, std::move(colour), pixelSize, style);
    else
        new ThemedIcon(button, name, std::move(colour), pixelSize, style);
}

IconGlyph::IconGlyph(const QString &name, ThemeColor colour, int pixelSize, QWidget *parent, icons::IconStyle style)
    : QWidget(parent), m_name(name), m_colour(std::move(colour)), m_style(style)
{
    setFixedSize(pixelSize, pixelSize);
}

void IconGlyph::setIcon(const QString &name, icons::IconStyle style)
{
    if (name == m_name && style == m_style)
        return;
    m_name = name;
    m_style = style;
    update();
}

void IconGlyph::setColor(ThemeColor colour)
{
    m_colour = std::move(colour);
    update();
}

void IconGlyph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintIcon(painter, rect(), m_name, m_colour(themeOf(this)), m_style);
}
