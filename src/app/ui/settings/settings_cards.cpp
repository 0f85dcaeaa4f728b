#include "ui/settings/settings_cards.h"

#include "ui/app_frame.h"
#include "ui/widgets/list_tile.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/themed_icon.h"

#include <QPainter>
#include <QVBoxLayout>

FilledCard::FilledCard(QWidget *parent) : QWidget(parent), m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
}

void FilledCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(themeOf(this).colors.surfaceContainer));
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

CollapsibleCard::CollapsibleCard(const QString &id, const QString &icon, const QString &title, const QString &subtitle,
                                 QWidget *parent)
    : FilledCard(parent),
      m_id(id),
      m_icon(icon),
      m_title(title),
      m_subtitle(subtitle),
      m_header(new ListTile(icon, title, subtitle)),
      m_content(new QWidget),
      m_contentColumn(new QVBoxLayout(m_content))
{
    setObjectName(QStringLiteral("pedal-settings-") + id);
    m_header->setObjectName(QStringLiteral("pedal-settings-") + id + QStringLiteral("-header"));
    m_contentColumn->setContentsMargins(0, 0, 0, 8);
    m_contentColumn->setSpacing(8);
    letTileNarrow(m_header);
    column()->addWidget(m_header);
    column()->addWidget(m_content);
    m_content->hide();
    setOpen(false);
    connect(m_header, &QAbstractButton::clicked, this, [this] {
        setOpen(!isOpen());
        Q_EMIT toggled(isOpen());
    });
}

bool CollapsibleCard::isOpen() const
{
    return !m_content->isHidden();
}

void CollapsibleCard::setOpen(bool open)
{
    m_content->setVisible(open);
    m_header->setContent(m_icon, m_title, m_subtitle,
                         open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), false);
}

void letTileNarrow(ListTile *tile)
{
    for (QWidget *part : tile->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<IconGlyph *>(part))
            continue;
        part->setMinimumWidth(0);
        part->setSizePolicy(QSizePolicy::Ignored, part->sizePolicy().verticalPolicy());
    }
}

FilledCard *settingsCard(const QString &title, const QList<QWidget *> &children)
{
    auto *card = new FilledCard;
    card->column()->addWidget(new SectionLabel(title));
    for (QWidget *child : children)
        card->column()->addWidget(child);
    card->column()->addSpacing(8);
    return card;
}
