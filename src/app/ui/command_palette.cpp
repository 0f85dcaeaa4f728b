#include "ui/command_palette.h"

#include "l10n/l10n.h"
#include "ui/app_frame.h"
#include "ui/theme_text.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/modal_host.h"

#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

PaletteRow::PaletteRow(const PaletteCommand &command, QWidget *parent)
    : QAbstractButton(parent), m_shortcut(command.shortcut)
{
    setObjectName(QStringLiteral("palette-command"));
    setText(command.label);
    setEnabled(command.enabled);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize PaletteRow::sizeHint() const
{
    return {CommandPalette::contentWidth, height};
}

void PaletteRow::paintEvent(QPaintEvent *)
{
    const Theme &theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double opacity = isEnabled() ? 1 : 0.38;
    if (isEnabled() && (underMouse() || hasFocus() || isDown())) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(argb(op(theme.colors.onSurface, isDown() ? 0.12 : 0.08)));
        painter.drawRoundedRect(QRectF(rect()), theme.components.listTileRadius, theme.components.listTileRadius);
    }
    const QRect inner = rect().marginsRemoved(theme.components.listTilePadding);
    int shortcutWidth = 0;
    if (!m_shortcut.isEmpty()) {
        const QFont font = fontFor(this, TextStyles::labelLarge);
        painter.setFont(font);
        painter.setPen(argb(op(theme.colors.onSurfaceVariant, opacity)));
        shortcutWidth = QFontMetrics(font).horizontalAdvance(m_shortcut) + 16;
        painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, m_shortcut);
    }
    const QFont font = fontFor(this, TextStyles::bodyLarge);
    painter.setFont(font);
    painter.setPen(argb(op(theme.colors.onSurface, opacity)));
    const QRect labelBox = inner.adjusted(0, 0, -shortcutWidth, 0);
    painter.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, labelBox.width()));
}

CommandPalette::CommandPalette(QList<PaletteCommand> commands, QWidget *parent)
    : QWidget(parent), m_commands(std::move(commands))
{
    setObjectName(QStringLiteral("command-palette"));
    // 520 wide where the window has room, narrower in a narrow window.
    setFixedHeight(contentHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("palette-search"));
    m_search->setPlaceholderText(l10n::tr("Search commands"));
    m_search->setAccessibleName(l10n::tr("Search commands"));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textEdited, this, &CommandPalette::_setQuery);
    connect(m_search, &QLineEdit::returnPressed, this, &CommandPalette::_chooseFirst);
    column->addWidget(m_search);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (int index = 0; index < m_commands.size(); ++index) {
        auto *row = new PaletteRow(m_commands.at(index), list);
        connect(row, &PaletteRow::clicked, this, [this, index] { _choose(index); });
        rows->addWidget(row);
        m_rows.append(row);
    }
    rows->addStretch();
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    setFocusProxy(m_search);
}

QSize CommandPalette::sizeHint() const
{
    return {contentWidth, contentHeight};
}

bool CommandPalette::matches(const PaletteCommand &command, const QString &query)
{
    return command.label.toLower().contains(query.toLower());
}

QList<int> CommandPalette::shown() const
{
    QList<int> indexes;
    for (int index = 0; index < m_commands.size(); ++index)
        if (matches(m_commands.at(index), m_query))
            indexes.append(index);
    return indexes;
}

void CommandPalette::_setQuery(const QString &query)
{
    m_query = query;
    for (int index = 0; index < m_rows.size(); ++index)
        m_rows.at(index)->setVisible(matches(m_commands.at(index), m_query));
}

void CommandPalette::_chooseFirst()
{
    for (const int index : shown())
        if (m_commands.at(index).enabled) {
            _choose(index);
            return;
        }
}

void CommandPalette::_choose(int index)
{
    if (ModalLayer *layer = ModalLayer::of(this))
        layer->done(index);
}

QCoro::Task<> showCommandPalette(QWidget *context, QList<PaletteCommand> commands)
{
    const QPointer<QWidget> shownOver(context);
    auto *palette = new CommandPalette(commands);
    QPointer<ModalLayer> layer =
        ModalHost::of(context).open(new DialogCard({.title = l10n::tr("Commands"),
                                                    .body = palette,
                                                    .actions = {{QStringLiteral("close"), l10n::tr("Close")}},
                                                    .objectName = QStringLiteral("command-palette-dialog")}),
                                    {.placement = ModalPlacement::top,
                                     .maxWidth = CommandPalette::contentWidth + 48,
                                     .objectName = QStringLiteral("command-palette-layer")});
    palette->setFocus(Qt::PopupFocusReason);
    const QVariant result = co_await layer->result();
    if (!shownOver || result.typeId() != QMetaType::Int)
        co_return;
    const int index = result.toInt();
    if (index >= 0 && index < commands.size() && commands.at(index).enabled && commands.at(index).run)
        commands.at(index).run();
}
