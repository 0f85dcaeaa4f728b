#pragma once

#include "ui/widgets/themed_icon.h"

#include <QAbstractButton>

class FitLabel;
class QHBoxLayout;
class QLabel;

// A row of a list: the leading icon, a title on one line, a subtitle, the trailing icon; drawn
// selected, hovered and pressed, and tapped as a button.
class ListTile : public QAbstractButton
{
    Q_OBJECT
public:
    ListTile(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    void setContent(const QString &icon, const QString &title, const QString &subtitle, const QString &trailing,
                    bool trailingPrimary);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QString title() const;
    void setSubtitle(const QString &subtitle);
    QString subtitle() const;
    QString trailingIcon() const;
    // A widget in place of the leading icon (taken over; it takes no clicks), or of the trailing
    // icon (taken over; it takes its own clicks). A later widget replaces the earlier one.
    void setLeading(QWidget *widget);
    void setTrailing(QWidget *widget);
    QWidget *trailing() const { return m_trailingWidget; }
    // The subtitle in a colour of the theme instead of onSurfaceVariant.
    void setSubtitleColor(ThemeColor colour);
    // A denser row: 4 px less above and below.
    void setDense(bool dense);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *m_row;
    IconGlyph *m_leading;
    FitLabel *m_title;
    QLabel *m_subtitle;
    IconGlyph *m_trailing;
    QWidget *m_leadingWidget = nullptr;
    QWidget *m_trailingWidget = nullptr;
    bool m_selected = false;
};
