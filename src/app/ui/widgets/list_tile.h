#pragma once

#include <QAbstractButton>

class FitLabel;
class IconGlyph;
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
    QString subtitle() const;
    QString trailingIcon() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IconGlyph *m_leading;
    FitLabel *m_title;
    QLabel *m_subtitle;
    IconGlyph *m_trailing;
    bool m_selected = false;
};
