#pragma once

#include "ui/theme.h"

#include <QLabel>
#include <QMargins>
#include <QWidget>
#include <optional>

// Panes and the small captions of page sections.
//     auto *pane = new Pane(list, QMargins(8, 8, 8, 8));
//     column->addWidget(new PaneHeader(l10n::tr("Presets"), {addButton}));

// A framed panel for a page section: filled with surfaceContainerLow, a 1 px outlineVariant
// border, corners of radius 10, the content clipped to the rounded shape; `padding` lies inside
// the frame.
class Pane : public QWidget
{
    Q_OBJECT
public:
    static constexpr int radius = 10;

    explicit Pane(QWidget *content, std::optional<QMargins> padding = std::nullopt, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_content;
    QWidget *m_clip;
    QWidget *m_outline;
};

// A pane's header row: the title (medium title style) taking the free width, then the actions;
// padding 16 left, 12 top, 12 right, 8 bottom.
class PaneHeader : public QWidget
{
    Q_OBJECT
public:
    PaneHeader(const QString &title, const QList<QWidget *> &actions = {}, QWidget *parent = nullptr);

    QLabel *title() const { return m_title; }

private:
    QLabel *m_title;
};

// A section caption: small title style in onSurfaceVariant, padding 16 left, 16 top, 16 right, 8
// bottom. The text is shown as given.
class SectionLabel : public QLabel
{
    Q_OBJECT
public:
    explicit SectionLabel(const QString &text, QWidget *parent = nullptr);
};

// A caption in upper case: size 11, weight 600, letter spacing 1.2, onSurfaceVariant.
class CapsLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CapsLabel(const QString &text, QWidget *parent = nullptr);
};

// A small rounded label: the background (default surfaceContainerHighest) with corners of radius
// 8, padding 8 left and right and 2 above and below, text of size 11, weight 500, letter spacing
// 0.5 in the text colour (default onSurfaceVariant). Colours are ARGB values.
class Tag : public QWidget
{
    Q_OBJECT
public:
    explicit Tag(const QString &text, std::optional<QRgb> background = std::nullopt,
                 std::optional<QRgb> foreground = std::nullopt, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    // Without colours of its own: the secondary-container colours of the theme in use.
    void setHighlighted(bool highlighted);
    // Colours taken from these roles of the theme in use, following its changes.
    void setRoles(QRgb ColorScheme::*background, QRgb ColorScheme::*foreground);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    std::optional<QRgb> m_background;
    std::optional<QRgb> m_foreground;
    QRgb ColorScheme::*m_backgroundRole = nullptr;
    QRgb ColorScheme::*m_foregroundRole = nullptr;
};
