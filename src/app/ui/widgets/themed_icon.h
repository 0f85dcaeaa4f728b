#pragma once

#include "ui/theme.h"
#include "ui/theme_follower.h"
#include "ui/theme_icons.h"

#include <QWidget>
#include <functional>

class QAbstractButton;

// Icons drawn in a colour of the theme that follow every change of the theme.
//     setThemedIcon(button, QStringLiteral("refresh"), roleColor(&ColorScheme::primary));
//     row->addWidget(new IconGlyph(QStringLiteral("error"), roleColor(&ColorScheme::error), 18));

// Gives `button` the Material icon `name` in `colour`, drawn again whenever the theme of its
// frame changes. A later call replaces the icon.
void setThemedIcon(QAbstractButton *button, const QString &name, ThemeColor colour, int pixelSize = 18,
                   icons::IconStyle style = icons::IconStyle::filled);

// One Material icon, `pixelSize` square, painted in a colour of the theme.
class IconGlyph : public QWidget
{
    Q_OBJECT
public:
    IconGlyph(const QString &name, ThemeColor colour, int pixelSize, QWidget *parent = nullptr,
              icons::IconStyle style = icons::IconStyle::filled);

    QString name() const { return m_name; }
    void setIcon(const QString &name, icons::IconStyle style = icons::IconStyle::filled);
    void setColor(ThemeColor colour);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    ThemeColor m_colour;
    icons::IconStyle m_style;
};
