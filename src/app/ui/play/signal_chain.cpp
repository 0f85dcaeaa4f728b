#include "ui/play/signal_chain.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"
#include "ui/blur.h"
#include "ui/motion.h"
#include "ui/play/chain_tile.h"
#include "ui/responsive.h"
#include "ui/theme.h"
#include "ui/theme_icons.h"
#include "ui/theme_text.h"
#include "ui/widgets/message_host.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>

namespace detail {

void Fork::paint(QPainter &painter, const QSizeF &size) const
{
    const double w = size.width();
    const double stem = m_splitting ? 0 : w;
    const double lane = m_splitting ? w : 0;
    const double middle = w / 2;
    const double centre = laneHeight / 2;
    const QColor wire = argb(0xFF5A5F67);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(wire, 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < m_lanes; ++i) {
        const double y = centre + laneHeight * i;
        QPainterPath curve({stem, centre});
        curve.cubicTo({middle, centre}, {middle, y}, {lane, y});
        painter.drawPath(curve);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(wire);
    painter.drawEllipse(QPointF(stem, centre), 4, 4);
    painter.setBrush(argb(0xFF0C0D0F));
    painter.drawEllipse(QPointF(stem, centre), 1.8, 1.8);
    painter.restore();
}

void DashedBox::paint(QPainter &painter, const QSizeF &size) const
{
    if (size.height() < 6)
        return;
    QPainterPath outline;
    outline.addRoundedRect(QRectF(QPointF(0, 0), size), 7, 7);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_fill)
        painter.fillPath(outline, argb(*m_fill));
    // Dashes of 5 and gaps of 4 along the outline from where its path begins; the pen's pattern
    // counts in pen widths.
    constexpr double width = 1.2;
    QPen dashes(argb(m_stroke), width, Qt::CustomDashLine, Qt::FlatCap);
    dashes.setDashPattern({5 / width, 4 / width});
    painter.setPen(dashes);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
}

} // namespace detail

namespace chain {

namespace {

using Kind = Element::Kind;

constexpr QRgb kWire = 0xFF5A5F67;

// A bar 2.5 high across `width` at the row's middle, grey or lit.
void paintCable(QPainter &painter, double x, double width, bool lit)
{
    if (width <= 0)
        return;
    QPainterPath bar;
    bar.addRoundedRect(QRectF(x, rowHeight / 2 - 1.25, width, 2.5), 1.25, 1.25);
    if (lit)
        paintSoftShape(painter, bar, argb(op(Theme::fixedAccent, 0.6)), 6);
    painter.fillPath(bar, argb(lit ? Theme::fixedAccent : kWire));
}

// Every element widget of the row paints in unscaled pixels.
class Item : public QWidget
{
public:
    Item(Element element, QWidget *parent) : QWidget(parent), m_element(std::move(element)) { }

    const Element &element() const { return m_element; }
    void setElement(const Element &element) { m_element = element; }
    void setScale(double scale)
    {
        if (scale != m_scale) {
            m_scale = scale;
            update();
        }
    }
    double scale() const { return m_scale; }

protected:
    // A painter in the element's own unscaled pixels.
    void begin(QPainter &painter) const
    {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(m_scale, m_scale);
    }

private:
    Element m_element;
    double m_scale = 1;
};

} // namespace

// A place that takes dropped blocks: lit while a block it would take hovers over it.
class DropTarget : public Item
{
public:
    using Item::Item;

    bool hovered() const { return m_hovered; }
    void setHovered(bool hovered)
    {
        if (hovered != m_hovered) {
            m_hovered = hovered;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        begin(painter);
        if (element().kind == Kind::seriesGap || element().kind == Kind::laneGap) {
            paintCable(painter, 0, gapWidth, m_hovered);
            if (m_hovered) {
                QPainterPath bar;
                bar.addRoundedRect(QRectF(gapWidth / 2 - 1.5, (rowHeight - 68) / 2, 3, 68), 1.5, 1.5);
                paintSoftShape(painter, bar, argb(op(Theme::fixedAccent, 0.6)), 6);
                painter.fillPath(bar, argb(Theme::fixedAccent));
            }
            return;
        }
        const QSizeF size(element().rect.width(), element().rect.height());
        const QRgb ink = m_hovered ? Theme::fixedAccent : op(Theme::fixedAccent, 0.55);
        detail::DashedBox(ink, m_hovered ? std::optional<QRgb>(op(Theme::fixedAccent, 0.14)) : std::nullopt)
            .paint(painter, size);
        if (size.height() < 6)
            return;
        const QString label = element().kind == Kind::newPathSlot ? l10n::tr("New path {0}", pathName(element().lane))
                                                                  : l10n::tr("Parallel");
        painter.setClipRect(QRectF(QPointF(0, 0), size));
        const QFont font = fontFor(this, TextStyles::labelMedium);
        const double textWidth = QFontMetricsF(font).horizontalAdvance(label);
        const double natural = 16 + 4 + textWidth;
        const double room = size.width() - 12;
        painter.translate(size.width() / 2, size.height() / 2);
        if (natural > room)
            painter.scale(room / natural, room / natural);
        paintIcon(painter, QRectF(-natural / 2, -8, 16, 16), QStringLiteral("call_split"), argb(ink));
        painter.setPen(argb(ink));
        painter.setFont(font);
        painter.drawText(QRectF(-natural / 2 + 20, -10, textWidth + 1, 20), Qt::AlignLeft | Qt::AlignVCenter, label);
    }

private:
    bool m_hovered = false;
};

namespace {

// The IN or OUT jack: a socket, the word and the gain or the volume below it.
class Jack : public Item
{
public:
    Jack(Element element, QString value, bool selected, QWidget *parent)
        : Item(std::move(element), parent), m_value(std::move(value)), m_selected(selected)
    {
        const bool input = this->element().kind == Kind::inJack;
        setObjectName(input ? QStringLiteral("chain-jack-in") : QStringLiteral("chain-jack-out"));
        setToolTip(input ? l10n::tr("Input: gain for In 1 and In 2")
                         : l10n::tr("Output: volume, ground lift, headphones"));
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(input ? QStringLiteral("IN") : QStringLiteral("OUT"));
        setAccessibleDescription(m_value);
    }

    bool selected() const { return m_selected; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
            return;
        AppScope::read(this).selectIo(element().kind == Kind::inJack ? IoPort::input : IoPort::output);
    }

    void paintEvent(QPaintEvent *) override
    {
        const Theme &theme = themeOf(this);
        const ColorScheme &c = theme.colors;
        const bool input = element().kind == Kind::inJack;
        QPainter painter(this);
        begin(painter);
        const QRectF box(4, 20, jackWidth - 8, 48);
        QPainterPath outline;
        outline.addRoundedRect(box, 8, 8);
        painter.fillPath(outline, m_selected ? argb(op(Theme::fixedAccent, 0.14)) : argb(c.surfaceContainer));
        painter.strokePath(outline, QPen(argb(m_selected ? Theme::fixedAccent : c.outlineVariant), 1));

        const QString word = input ? QStringLiteral("IN") : QStringLiteral("OUT");
        const QFont wordFont = fontFor(this, TextStyle{12, 700, 0.5});
        const double wordWidth = QFontMetricsF(wordFont).horizontalAdvance(word);
        const double rowWidth = 14 + 4 + wordWidth;
        const double left = box.center().x() - rowWidth / 2;
        const double socketX = input ? left : left + rowWidth - 14;
        const double wordX = input ? left + 18 : left;
        const QPointF socket(socketX + 7, box.top() + 16);
        if (m_selected) {
            QPainterPath glow;
            glow.addEllipse(socket, 9, 9);
            paintSoftShape(painter, glow, argb(op(Theme::fixedAccent, 0.7)), 6);
        }
        QRadialGradient metal(socket - QPointF(2, 2), 9);
        metal.setColorAt(0, argb(0xFFE4E6EA));
        metal.setColorAt(1, argb(0xFF7A8088));
        painter.setPen(Qt::NoPen);
        painter.setBrush(metal);
        painter.drawEllipse(socket, 7, 7);
        painter.setBrush(argb(0xFF000000));
        painter.drawEllipse(socket, 2.5, 2.5);

        painter.setFont(wordFont);
        painter.setPen(argb(m_selected ? c.primary : c.onSurface));
        painter.drawText(QRectF(wordX, socket.y() - 9, wordWidth + 1, 18), Qt::AlignLeft | Qt::AlignVCenter, word);
        painter.setFont(fontFor(this, TextStyles::monoValue.withSize(10)));
        painter.setPen(argb(c.onSurfaceVariant));
        painter.drawText(QRectF(box.left(), box.top() + 28, box.width(), 14), Qt::AlignCenter, m_value);
    }

private:
    QString m_value;
    bool m_selected;
};

} // namespace

// A block's tile: the face, its state strip with the strip's action, and the drag source.
class BlockTile : public Item
{
public:
    BlockTile(Element element, Block block, bool selected, SignalChain *chain, QWidget *parent)
        : Item(std::move(element), parent),
          m_block(std::move(block)),
          m_selected(selected),
          m_chain(chain),
          m_longPress(new QTimer(this))
    {
        const QString key = blockKey(m_block);
        setObjectName(QStringLiteral("chain-face-") + key);
        setAccessibleName(tileLabel(m_block));
        setAccessibleDescription(selected ? l10n::tr("Selected for editing") : QString());
        const bool wide = Screen::width(chain) >= SignalChain::wideWindow;
        if (wide)
            setToolTip(tileToolTip(m_block, selected));
        if (!m_block.fixed && wide)
            setCursor(Qt::OpenHandCursor);
        m_longPress->setSingleShot(true);
        m_longPress->setInterval(SignalChain::longPressMs);
        QObject::connect(m_longPress, &QTimer::timeout, this, [this] { startDrag(); });

        AppState &state = AppScope::read(chain);
        const qint64 index = this->element().index;
        std::function<void()> action;
        if (!state.dragging) {
            if (!selected)
                action = [this, index] { AppScope::read(this).select(index); };
            else if (state.canToggleBlock(index))
                action = [this, index] {
                    AppState &current = AppScope::read(this);
                    if (!current.dragging)
                        current.toggleBlock(index);
                };
        }
        m_strip = new QWidget(this);
        m_strip->setObjectName(QStringLiteral("chain-state-") + key);
        auto *tap = new StripTap(action, m_strip);
        tap->setObjectName(QStringLiteral("chain-bypass-") + key);
        tap->setToolTip(stripToolTip(m_block, selected, bool(action)));
        tap->setCursor(action ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

    const Block &block() const { return m_block; }
    bool selected() const { return m_selected; }
    // The selection moved while the tile stays (under a drag).
    void setSelected(bool selected)
    {
        if (selected != m_selected) {
            m_selected = selected;
            update();
        }
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const QRectF strip(0, tileHeight - 18, tileWidth, 18);
        const QRect scaled = QRectF(strip.topLeft() * scale(), strip.size() * scale()).toAlignedRect();
        m_strip->setGeometry(scaled);
        m_strip->findChild<StripTap *>()->setGeometry(m_strip->rect());
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        begin(painter);
        if (m_chain->draggedIndex() == element().index)
            painter.setOpacity(0.25);
        paintTileFace(painter, this, m_block, {.selected = m_selected});
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        m_pressedAt = event->position().toPoint();
        m_lastGlobal = event->globalPosition();
        m_pressed = true;
        if (!m_block.fixed && Screen::width(m_chain) < SignalChain::wideWindow)
            m_longPress->start();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        m_lastGlobal = event->globalPosition();
        if (m_dragging) {
            m_chain->moveDrag(event->globalPosition());
            return;
        }
        if (m_pressed && !m_block.fixed && (event->buttons() & Qt::LeftButton)
            && Screen::width(m_chain) >= SignalChain::wideWindow && event->position().toPoint() != m_pressedAt)
            startDrag();
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        m_longPress->stop();
        const bool tapped = m_pressed && !m_dragging;
        m_pressed = false;
        if (m_dragging) {
            m_dragging = false;
            m_chain->endDrag(event->globalPosition());
        } else if (tapped && rect().contains(event->position().toPoint())) {
            AppScope::read(this).select(element().index);
        }
    }

private:
    void startDrag()
    {
        if (!m_pressed || m_dragging)
            return;
        m_dragging = true;
        m_chain->beginDrag(this, m_pressedAt);
        m_chain->moveDrag(m_lastGlobal);
    }

    Block m_block;
    bool m_selected;
    SignalChain *m_chain;
    QTimer *m_longPress;
    QWidget *m_strip;
    QPoint m_pressedAt;
    QPointF m_lastGlobal;
    bool m_pressed = false;
    bool m_dragging = false;
};

// The row of the chain's elements at one scale; paints the cables, forks, badges and the tiles'
// shadows, and places the element widgets.
class ChainRow : public QWidget
{
public:
    explicit ChainRow(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("signal-chain-content")); }

    void build(const Layout &layout, const AppState &state, SignalChain *chain)
    {
        qDeleteAll(m_items);
        m_items.clear();
        m_layout = layout;
        const DeviceSession &session = *state.session;
        for (const Element &element : m_layout.elements) {
            Item *item = nullptr;
            switch (element.kind) {
            case Kind::inJack:
                item = new Jack(element, formatDb(session.settings.input1Gain), session.io == IoPort::input, this);
                break;
            case Kind::outJack:
                item = new Jack(element, QString::number(session.settings.masterVolume), session.io == IoPort::output,
                                this);
                break;
            case Kind::tile:
                item = new BlockTile(element, session.blocks.at(element.index),
                                     element.index == session.selected && !session.io, chain, this);
                break;
            case Kind::seriesGap:
            case Kind::laneGap:
            case Kind::parallelSlot:
            case Kind::newPathSlot:
                item = new DropTarget(element, this);
                item->setObjectName(targetKey(element, session.blocks));
                break;
            default:
                break;
            }
            if (item)
                item->show();
            m_items.append(item);
        }
    }

    // The same elements at other places (the slots opening or closing) and scale.
    void place(const Layout &layout, double scale)
    {
        m_layout.size = layout.size;
        m_scale = scale;
        for (qsizetype i = 0; i < m_items.size() && i < layout.elements.size(); ++i) {
            m_layout.elements[i] = layout.elements.at(i);
            if (Item *item = m_items.at(i)) {
                const QRectF &r = layout.elements.at(i).rect;
                item->setElement(layout.elements.at(i));
                item->setScale(scale);
                item->setGeometry(QRectF(r.topLeft() * scale, r.size() * scale).toAlignedRect());
            }
        }
        resize((m_layout.size * scale).toSize() + QSize(1, 1));
        update();
    }

    QList<DropTarget *> targets() const
    {
        QList<DropTarget *> found;
        for (Item *item : m_items)
            if (auto *target = dynamic_cast<DropTarget *>(item))
                found.append(target);
        return found;
    }

    void showSelection(qint64 selected)
    {
        for (Item *item : std::as_const(m_items))
            if (auto *tile = dynamic_cast<BlockTile *>(item))
                tile->setSelected(tile->element().index == selected);
        update();
    }

    // The tile whose block is being dragged leaves its shadow out.
    void setDragged(std::optional<qint64> index)
    {
        m_dragged = index;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &theme = themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(m_scale, m_scale);
        for (qsizetype i = 0; i < m_layout.elements.size(); ++i) {
            const Element &element = m_layout.elements.at(i);
            const QRectF &r = element.rect;
            painter.save();
            painter.translate(r.topLeft());
            switch (element.kind) {
            case Kind::cable:
                paintCable(painter, 0, r.width(), false);
                break;
            case Kind::split:
            case Kind::merge:
                detail::Fork(element.kind == Kind::split, int(element.lane)).paint(painter, r.size());
                break;
            case Kind::badge: {
                QPainterPath square;
                square.addRoundedRect(QRectF(0, 0, badgeSize, badgeSize), 4, 4);
                painter.fillPath(square, argb(op(Theme::fixedAccent, 0.14)));
                painter.setPen(argb(theme.colors.primary));
                painter.setFont(fontFor(this, TextStyle{10, 700}));
                painter.drawText(QRectF(0, 0, badgeSize, badgeSize), Qt::AlignCenter, pathName(element.lane));
                break;
            }
            case Kind::tile:
                if (element.index != m_dragged)
                    paintTileShadow(painter, theme, false, static_cast<BlockTile *>(m_items.at(i))->selected());
                break;
            default:
                break;
            }
            painter.restore();
        }
    }

private:
    Layout m_layout;
    std::optional<qint64> m_dragged;
    QList<Item *> m_items;
    double m_scale = 1;
};

QString targetKey(const Element &target, const QList<Block> &blocks)
{
    switch (target.kind) {
    case Kind::seriesGap:
        return QStringLiteral("chain-gap-%1").arg(target.index);
    case Kind::laneGap:
        return QStringLiteral("chain-gap-%1-%2-%3").arg(target.group).arg(target.lane).arg(target.index);
    case Kind::parallelSlot:
        return QStringLiteral("chain-parallel-") + blockKey(blocks.at(target.index));
    case Kind::newPathSlot:
        return QStringLiteral("chain-new-path-%1").arg(target.group);
    default:
        return {};
    }
}

bool accepts(const Element &target, const QList<Block> &blocks, qint64 dragged)
{
    if (dragged < 0 || dragged >= blocks.size())
        return false;
    const Block &block = blocks.at(dragged);
    switch (target.kind) {
    case Kind::seriesGap:
        return target.enabled && !block.fixed;
    case Kind::laneGap:
        return !block.fixed;
    case Kind::parallelSlot:
    case Kind::newPathSlot:
        if (dragged == target.index)
            return block.group != 0;
        if (block.fixed)
            return target.index >= 0 && target.index < blocks.size() && !blocks.at(target.index).fixed;
        return true;
    default:
        return false;
    }
}

std::optional<QString> drop(AppState &state, const Element &target, qint64 dragged)
{
    state.setDragging(false);
    switch (target.kind) {
    case Kind::seriesGap:
        return state.moveBlock(dragged, target.index, 0, 0);
    case Kind::laneGap:
        return state.moveBlock(dragged, target.index, target.group, target.lane);
    case Kind::parallelSlot:
    case Kind::newPathSlot:
        return state.parallelWith(dragged, target.index);
    default:
        return std::nullopt;
    }
}

} // namespace chain

using namespace chain;

struct SignalChain::Drag
{
    qint64 index;
    QPointer<BlockTile> tile;
    QPoint grab; // the pointer in the tile, in the tile's pixels
    QPoint faceOffset;
    QLabel *lifted;
    QPointer<DropTarget> hover;
};

SignalChain::SignalChain(bool fit, QWidget *parent)
    : QWidget(parent),
      m_fit(fit),
      m_scroll(new QScrollArea(this)),
      m_fitViewport(new QWidget(this)),
      m_slots(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("signal-chain"));
    m_scroll->setObjectName(QStringLiteral("signal-chain-large-scroll"));
    m_scroll->horizontalScrollBar()->setObjectName(QStringLiteral("signal-chain-scrollbar"));
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(false);
    m_scroll->setWidget(new QWidget);
    m_scroll->widget()->setObjectName(QStringLiteral("signal-chain-scroll-content"));
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollBar:horizontal { height: %1px; border-radius: 4px; margin: 0; }"
                       "QScrollBar::handle:horizontal { border-radius: 3px; min-width: 24px; }"
                       "QScrollBar:vertical { width: 5px; border-radius: 2px; margin: 12px 0 12px 0; }"
                       "QScrollBar::handle:vertical { border-radius: 2px; min-height: 24px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                       // The two bars belong to separate axes and share no corner piece.
                       "QAbstractScrollArea::corner { background: transparent; border: none; }")
            .arg(scrollBarHeight));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->widget()->setAutoFillBackground(false);
    m_fitViewport->setObjectName(QStringLiteral("signal-chain-fit-viewport"));
    m_slots->setStartValue(0.0);
    m_slots->setEndValue(0.0);
    connect(m_slots, &QVariantAnimation::valueChanged, this, [this] { place(); });
}

SignalChain::~SignalChain() = default;

void SignalChain::setFit(bool fit)
{
    if (fit == m_fit)
        return;
    m_fit = fit;
    updateGeometry();
    if (m_state)
        rebuild();
}

std::optional<qint64> SignalChain::draggedIndex() const
{
    return m_drag ? std::optional<qint64>(m_drag->index) : std::nullopt;
}

int SignalChain::heightForWidth(int width) const
{
    if (m_rowSize.isEmpty())
        return 0;
    // The row widget is one pixel larger than its scaled size, for the antialiased edges.
    if (m_fit) {
        const double scale = fitScale(m_rowSize, QSizeF(width, QWIDGETSIZE_MAX));
        return qRound(m_rowSize.height() * scale) + 1 + 12;
    }
    return int(std::ceil(m_rowSize.height())) + 1 + scrollTopRoom + scrollBottomRoom;
}

QSize SignalChain::sizeHint() const
{
    const int across = m_rowSize.isEmpty() ? 0 : int(std::ceil(m_rowSize.width())) + 1 + 24;
    return {across, heightForWidth(width())};
}

void SignalChain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_state)
        return;
    m_state = &AppScope::of(this, [this] { refresh(); });
    rebuild();
}

void SignalChain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_scroll->setGeometry(rect());
    m_fitViewport->setGeometry(rect());
    if (!m_state || m_drag)
        return;
    if (signature() != m_signature)
        rebuild();
    else
        place();
}

void SignalChain::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_row)
        m_row->update();
}

void SignalChain::refresh()
{
    animateSlots(m_state->dragging);
    if (m_drag && m_row && m_state->session)
        m_row->showSelection(m_state->session->io ? -1 : m_state->session->selected);
    if (m_queued)
        return;
    m_queued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_queued = false;
            if (!m_drag && signature() != m_signature)
                rebuild();
        },
        Qt::QueuedConnection);
}

QString SignalChain::signature() const
{
    const AppState &state = *m_state;
    if (!state.session)
        return {};
    const DeviceSession &session = *state.session;
    QStringList parts{QString::number(session.selected),
                      session.io ? enumText(*session.io) : QString(),
                      QString::number(session.settings.input1Gain),
                      QString::number(session.settings.masterVolume),
                      QString::number(state.dragging),
                      QString::number(state.canToggleBlock(session.selected)),
                      QString::number(Screen::width(this) >= wideWindow),
                      QString::number(m_fit)};
    for (const Block &block : session.blocks)
        parts << block.nodePath << block.name << block.description << QString::number(block.on)
              << QString::number(block.fixed) << QString::number(block.group) << QString::number(block.path);
    for (qint64 i = 0; i <= session.blocks.size(); ++i)
        parts << QString::number(state.canInsertInSeries(i));
    return parts.join(QChar(0x1F));
}

void SignalChain::rebuild()
{
    if (!m_state)
        return;
    m_signature = signature();
    m_scroll->setVisible(!m_fit);
    m_fitViewport->setVisible(m_fit);
    QWidget *host = m_fit ? m_fitViewport : m_scroll->widget();
    if (m_row && m_row->parentWidget() != host) {
        delete m_row;
        m_row = nullptr;
    }
    if (!m_state->session) {
        delete m_row;
        m_row = nullptr;
        settleRowSize({});
        return;
    }
    if (!m_row) {
        m_row = new ChainRow(host);
        m_row->show();
        m_revealed.clear();
    }
    const AppState &state = *m_state;
    const Layout layout = layOut(
        state.segments(), state.blocks().size(), [&state](qint64 index) { return state.canInsertInSeries(index); },
        m_slots->currentValue().toDouble());
    m_row->build(layout, state, this);
    place();
}

void SignalChain::place()
{
    if (!m_row || !m_state || !m_state->session)
        return;
    const AppState &state = *m_state;
    const Layout layout = layOut(
        state.segments(), state.blocks().size(), [&state](qint64 index) { return state.canInsertInSeries(index); },
        m_slots->currentValue().toDouble());
    settleRowSize(layout.size);
    if (m_fit) {
        const double scale = fitScale(layout.size, QSizeF(size()));
        m_row->place(layout, scale);
        m_row->move((width() - m_row->width()) / 2, 6);
        return;
    }
    m_row->place(layout, 1);
    QWidget *content = m_scroll->widget();
    const int viewport = m_scroll->viewport()->width();
    content->resize(std::max(m_row->width() + 24, viewport),
                    scrollTopRoom + m_row->height() + scrollBottomRoom - scrollBarHeight);
    m_row->move((content->width() - m_row->width()) / 2, scrollTopRoom);
    revealSelection();
}

void SignalChain::revealSelection()
{
    const DeviceSession &session = *m_state->session;
    const bool block = !session.io && session.selected >= 0 && session.selected < session.blocks.size();
    const QString key = block ? blockKey(session.blocks.at(session.selected)) : QString();
    if (key == m_revealed || m_scroll->viewport()->width() <= 0)
        return;
    m_revealed = key;
    if (QWidget *tile = key.isEmpty() ? nullptr : m_row->findChild<QWidget *>(QStringLiteral("chain-face-") + key))
        m_scroll->ensureWidgetVisible(tile, 24, 0);
}

void SignalChain::settleRowSize(QSizeF size)
{
    if (size == m_rowSize)
        return;
    m_rowSize = size;
    updateGeometry();
}

void SignalChain::animateSlots(bool open)
{
    const double target = open ? openSlotHeight : 0;
    if (m_slots->endValue().toDouble() == target)
        return;
    const double from = m_slots->currentValue().toDouble();
    m_slots->stop();
    m_slots->setStartValue(from);
    m_slots->setEndValue(target);
    m_slots->setDuration(std::max(1, motion::duration(this, 140)));
    if (motion::duration(this, 140) == 0) {
        m_slots->setCurrentTime(m_slots->duration());
        place();
        return;
    }
    m_slots->start();
}

void SignalChain::beginDrag(BlockTile *tile, QPoint grabbedAt)
{
    if (m_drag || !m_state)
        return;
    const qint64 index = tile->element().index;
    auto *lifted = new QLabel(this);
    lifted->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPoint faceOffset;
    lifted->setPixmap(liftedImage(this, tile->block(), tile->scale(), &faceOffset));
    lifted->adjustSize();
    m_drag.reset(new Drag{index, tile, grabbedAt, faceOffset, lifted, nullptr});
    m_row->setDragged(index);
    m_state->select(index);
    m_state->setDragging(true);
    lifted->show();
    lifted->raise();
    tile->update();
}

void SignalChain::moveDrag(QPointF globalPos)
{
    if (!m_drag)
        return;
    const QPoint at = mapFromGlobal(globalPos).toPoint();
    m_drag->lifted->move(at - m_drag->grab - m_drag->faceOffset);
    DropTarget *target = targetAt(globalPos);
    if (target && !accepts(target->element(), m_state->blocks(), m_drag->index))
        target = nullptr;
    if (target == m_drag->hover)
        return;
    if (m_drag->hover)
        m_drag->hover->setHovered(false);
    m_drag->hover = target;
    if (target)
        target->setHovered(true);
}

void SignalChain::endDrag(QPointF globalPos)
{
    if (!m_drag)
        return;
    const std::unique_ptr<Drag> ended = std::move(m_drag);
    delete ended->lifted;
    if (m_row)
        m_row->setDragged(std::nullopt);
    DropTarget *target = targetAt(globalPos);
    std::optional<QString> message;
    if (target && accepts(target->element(), m_state->blocks(), ended->index))
        message = drop(*m_state, target->element(), ended->index);
    m_state->setDragging(false);
    if (message)
        showMessage(this, *message);
    m_signature.clear();
    refresh();
}

DropTarget *SignalChain::targetAt(QPointF globalPos) const
{
    if (!m_row)
        return nullptr;
    for (DropTarget *target : m_row->targets()) {
        if (target->height() <= 0 || target->width() <= 0)
            continue;
        if (target->rect().contains(target->mapFromGlobal(globalPos).toPoint()))
            return target;
    }
    return nullptr;
}
