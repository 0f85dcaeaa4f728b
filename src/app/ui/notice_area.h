#pragma once

#include <QMap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AppState;
class IconGlyph;
class QBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The banners between the top bar and the page: a newer app, a lost link, firmware to install or
// being installed, a weak wireless link and the app state's notice. The area keeps nothing of its
// own: closing a banner sets a flag or clears a text in the app state.

// A button of a banner; `key` names it "<banner key>-<key>".
struct NoticeAction
{
    QString key;
    QString label;
    std::function<void()> run;
};

// What one banner shows.
struct NoticeContent
{
    QString icon;
    QString text;
    QList<NoticeAction> actions;
    std::function<void()> onClose; // a close button ends the row when set
    bool warning = false; // the orange accent instead of the theme's primary colour
    std::optional<double> progress; // a bar under the row
};

// One banner: a tint of its accent with a 3 px stripe of it at the left and a line at the bottom;
// the icon, the text, the actions and the close button in one row; the progress bar under it.
class Notice : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb warningAccent = 0xFFFF9900;
    static constexpr int stripeWidth = 3;
    static constexpr int progressHeight = 3;

    explicit Notice(const QString &key, QWidget *parent = nullptr);

    // Shows `content` in place: the buttons are made again only when their labels change.
    void setContent(NoticeContent content);
    const NoticeContent &content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor accent() const;

    NoticeContent m_content;
    IconGlyph *m_icon;
    QLabel *m_text;
    QBoxLayout *m_actions;
    QPushButton *m_close;
    QStringList m_actionLabels;
};

class NoticeArea : public QWidget
{
    Q_OBJECT
public:
    explicit NoticeArea(QWidget *parent = nullptr);

    // The banners shown now, from the top.
    QList<Notice *> notices() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    // The banners the state asks for, in their order, by key.
    QList<std::pair<QString, NoticeContent>> wanted(AppState &state);
    void download(const QString &address);
    void updateFirmware();
    void useUsb();

    AppState *m_state = nullptr;
    QVBoxLayout *m_column;
    QMap<QString, Notice *> m_notices;
};
