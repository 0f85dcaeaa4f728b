#pragma once

#include "services/zarvo_protocol.h"

#include <QList>
#include <QWidget>

class ListTile;
class QVBoxLayout;

// The cards of the pedal settings page.
//     auto *card = settingsCard(l10n::tr("Protection"), {tile, field, buttons});
//     auto *group = new CollapsibleCard("backup", "shield", l10n::tr("Backup and security"), …);

// A card filled with the theme's surface container, corners of radius 12.
class FilledCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int radius = 12;

    explicit FilledCard(QWidget *parent = nullptr);

    // The card's column: children are stretched to its width.
    QVBoxLayout *column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_column;
};

// A filled card whose header tile (icon, title, subtitle, chevron) opens and closes its content,
// keyed "pedal-settings-<id>". The content exists while the card is closed, only not shown.
class CollapsibleCard : public FilledCard
{
    Q_OBJECT
public:
    CollapsibleCard(const QString &id, const QString &icon, const QString &title, const QString &subtitle,
                    QWidget *parent = nullptr);

    QString id() const { return m_id; }
    ListTile *header() const { return m_header; }
    QWidget *content() const { return m_content; }
    QVBoxLayout *contentColumn() const { return m_contentColumn; }
    bool isOpen() const;
    void setOpen(bool open);

Q_SIGNALS:
    void toggled(bool open);

private:
    QString m_id;
    QString m_icon;
    QString m_title;
    QString m_subtitle;
    ListTile *m_header;
    QWidget *m_content;
    QVBoxLayout *m_contentColumn;
};

// Lets a tile be narrower than its texts: they are cut at the tile's end.
void letTileNarrow(ListTile *tile);

// The plain card the fixed cards share: the title as a section label, the children stretched to
// the card's width, 8 px below them.
FilledCard *settingsCard(const QString &title, const QList<QWidget *> &children);
