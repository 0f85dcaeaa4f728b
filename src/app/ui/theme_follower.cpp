#include "ui/theme_follower.h"

#include "ui/app_frame.h"

#include <QEvent>
#include <QWidget>

namespace {

class ThemeFollower : public QObject
{
public:
    ThemeFollower(QWidget *widget, std::function<void(const Theme &)> apply)
        : QObject(widget), m_widget(widget), m_apply(std::move(apply))
    {
        setObjectName(objectKey());
        widget->installEventFilter(this);
        reapply();
    }

    static QString objectKey() { return QStringLiteral("themeFollower"); }

    void replace(std::function<void(const Theme &)> apply)
    {
        m_apply = std::move(apply);
        reapply();
    }

    void reapply() { m_apply(themeOf(m_widget)); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
            reapply();
        return false;
    }

private:
    QWidget *m_widget;
    std::function<void(const Theme &)> m_apply;
};

} // namespace

void followTheme(QWidget *widget, std::function<void(const Theme &)> apply)
{
    if (auto *follower = dynamic_cast<ThemeFollower *>(
            widget->findChild<QObject *>(ThemeFollower::objectKey(), Qt::FindDirectChildrenOnly)))
        follower->replace(std::move(apply));
    else
        new ThemeFollower(widget, std::move(apply));
}

ThemeColor roleColor(QRgb ColorScheme::*role)
{
    return [role](const Theme &theme) { return argb(theme.colors.*role); };
}

ThemeColor fixedColor(QRgb colour)
{
    return [colour](const Theme &) { return argb(colour); };
}

void setThemedColor(QWidget *widget, QPalette::ColorRole role, ThemeColor colour)
{
    followTheme(widget, [widget, role, colour = std::move(colour)](const Theme &theme) {
        QPalette palette = widget->palette();
        palette.setColor(role, colour(theme));
        widget->setPalette(palette);
    });
}

void reapplyThemeFollowers(QWidget *root)
{
    for (QObject *each : root->findChildren<QObject *>(ThemeFollower::objectKey()))
        if (auto *follower = dynamic_cast<ThemeFollower *>(each))
            follower->reapply();
}
