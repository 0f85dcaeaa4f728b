#include "ui/widgets/modal_host.h"

#include "ui/app_frame.h"
#include "ui/motion.h"
#include "ui/widgets/message_host.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr double scrimOpacity = 0.32;
// The room a card leaves to the window's edges.
constexpr int sideInset = 40;
constexpr int verticalInset = 24;
constexpr int paletteTop = 80;

bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::Enter:
        return true;
    default:
        return false;
    }
}

// The widget an event for `receiver` acts on: the widget itself, or the parent of a shortcut or
// action.
const QWidget *targetWidget(const QObject *receiver)
{
    for (const QObject *object = receiver; object; object = object->parent())
        if (object->isWidgetType())
            return static_cast<const QWidget *>(object);
    return nullptr;
}

} // namespace

// ---- ModalLayer ----

ModalLayer::ModalLayer(QWidget *content, ModalOptions options, QWidget *parent)
    : QWidget(parent), m_content(content), m_options(std::move(options))
{
    if (!m_options.objectName.isEmpty())
        setObjectName(m_options.objectName);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

ModalLayer::~ModalLayer()
{
    m_result.complete(QVariant());
}

void ModalLayer::done(const QVariant &result)
{
    if (isClosed())
        return;
    m_result.complete(result);
    Q_EMIT finished(result);
}

ModalLayer *ModalLayer::of(const QWidget *widget)
{
    for (const QWidget *each = widget; each; each = each->parentWidget())
        if (auto *layer = qobject_cast<ModalLayer *>(const_cast<QWidget *>(each)))
            return layer;
    return nullptr;
}

void ModalLayer::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = themeOf(this).colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QPainterPath shape;
    if (m_options.placement == ModalPlacement::bottom) {
        // Rounded at the top only: the sheet stands on the window's bottom edge.
        const QRectF r = rect();
        shape.addRoundedRect(r.adjusted(0, 0, 0, sheetRadius), sheetRadius, sheetRadius);
        painter.setBrush(argb(c.surfaceContainerLow));
    } else {
        shape.addRoundedRect(rect(), cardRadius, cardRadius);
        painter.setBrush(argb(c.surfaceContainerHigh));
    }
    painter.drawPath(shape);
}

void ModalLayer::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

bool ModalLayer::event(QEvent *event)
{
    // The content asked for another size.
    if (event->type() == QEvent::LayoutRequest)
        if (auto *host = qobject_cast<ModalHost *>(parentWidget()))
            host->_place(this);
    return QWidget::event(event);
}

// ---- ModalHost ----

ModalHost &ModalHost::of(QWidget *context)
{
    return overlayOf<ModalHost>(context, [](QWidget *root) { return new ModalHost(root); });
}

ModalHost::ModalHost(QWidget *root) : QWidget(root), m_fade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("modalHost"));
    hide();
    root->installEventFilter(this);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_scrim = value.toDouble();
        update();
    });
}

ModalLayer *ModalHost::open(QWidget *content, ModalOptions options)
{
    auto *layer = new ModalLayer(content, std::move(options), this);
    if (m_layers.isEmpty()) {
        m_focusBefore = QApplication::focusWidget();
        qApp->installEventFilter(this);
        setGeometry(parentWidget()->rect());
        show();
        m_fade->setDuration(motion::duration(this, motion::shortMs));
        m_fade->start();
    }
    raise();
    if (auto *messages = parentWidget()->findChild<MessageHost *>(QString(), Qt::FindDirectChildrenOnly))
        messages->raise();
    m_layers.append(layer);
    connect(layer, &ModalLayer::finished, this, [this, layer] { _closed(layer); });
    layer->show();
    _place(layer);
    _cycleFocus(layer, true);
    Q_EMIT layersChanged();
    return layer;
}

ModalLayer *ModalHost::top() const
{
    for (auto it = m_layers.crbegin(); it != m_layers.crend(); ++it)
        if (*it && !(*it)->isClosed())
            return *it;
    return nullptr;
}

QList<ModalLayer *> ModalHost::layers() const
{
    QList<ModalLayer *> open;
    for (const QPointer<ModalLayer> &layer : m_layers)
        if (layer && !layer->isClosed())
            open.append(layer);
    return open;
}

void ModalHost::_closed(ModalLayer *layer)
{
    m_layers.removeAll(layer);
    m_layers.removeAll(nullptr);
    layer->hide();
    layer->deleteLater();
    if (ModalLayer *below = top()) {
        _cycleFocus(below, true);
    } else {
        qApp->removeEventFilter(this);
        m_fade->stop();
        m_scrim = 0;
        hide();
        if (m_focusBefore)
            m_focusBefore->setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT layersChanged();
}

void ModalHost::_place(ModalLayer *layer)
{
    const QRect area = rect();
    const ModalOptions &options = layer->options();
    const QSize hint = layer->sizeHint().expandedTo(layer->minimumSizeHint());
    if (options.placement == ModalPlacement::bottom) {
        const int width = qMin(area.width(), options.maxWidth);
        const int height = qMin(hint.height(), area.height() - verticalInset);
        layer->setGeometry(area.x() + (area.width() - width) / 2, area.bottom() + 1 - height, width, height);
        return;
    }
    // A card wider than the room left by the insets keeps its smallest width, up to the window's.
    const int fitted = qMin(qMin(hint.width(), options.maxWidth), area.width() - 2 * sideInset);
    const int width = qMin(qMax(fitted, layer->minimumSizeHint().width()), area.width());
    const int height = qMin(layer->hasHeightForWidth() ? layer->heightForWidth(width) : hint.height(),
                            area.height() - 2 * verticalInset);
    const int y = options.placement == ModalPlacement::top ? qMin(paletteTop, area.height() - height)
                                                           : (area.height() - height) / 2;
    layer->setGeometry(area.x() + (area.width() - width) / 2, area.y() + qMax(0, y), qMax(0, width), qMax(0, height));
}

void ModalHost::_placeAll()
{
    for (const QPointer<ModalLayer> &layer : std::as_const(m_layers))
        if (layer)
            _place(layer);
}

void ModalHost::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), argb(op(themeOf(this).colors.scrim, scrimOpacity * m_scrim)));
}

void ModalHost::mousePressEvent(QMouseEvent *event)
{
    // A click on the scrim, outside every card.
    event->accept();
    if (ModalLayer *layer = top(); layer && layer->options().dismissible)
        layer->dismiss();
}

bool ModalHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            _placeAll();
        } else if (event->type() == QEvent::ChildAdded) {
            // Above every page the frame shows; transient messages stay above the layers.
            raise();
            if (auto *messages = parentWidget()->findChild<MessageHost *>(QString(), Qt::FindDirectChildrenOnly))
                messages->raise();
        }
        return false;
    }
    ModalLayer *layer = top();
    if (!layer)
        return false;
    const QWidget *target = targetWidget(watched);
    if (event->type() == QEvent::FocusIn && _blocks(watched, layer)) {
        // Focus went outside the layer (a click on a widget under it still gives focus): take it
        // back on the next turn, outside this change.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (ModalLayer *now = top(); now && !now->isAncestorOf(QApplication::focusWidget()))
                    _cycleFocus(now, true);
            },
            Qt::QueuedConnection);
        return false;
    }
    if (!isInputEvent(event->type()))
        return false;
    if (event->type() == QEvent::KeyPress && (target == layer || layer->isAncestorOf(target))) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            if (layer->options().dismissible)
                layer->dismiss();
            return true;
        }
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            _cycleFocus(layer, key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return _blocks(watched, layer);
}

bool ModalHost::_blocks(const QObject *receiver, const ModalLayer *layer) const
{
    const QWidget *target = targetWidget(receiver);
    if (!target)
        return false;
    // Popups, menus and tooltips opened from the layer are windows of their own.
    if (target->window() != window())
        return false;
    return target != this && target != layer && !layer->isAncestorOf(target);
}

void ModalHost::_cycleFocus(ModalLayer *layer, bool forward)
{
    QList<QWidget *> chain;
    for (QWidget *each = layer->nextInFocusChain(); each && each != layer; each = each->nextInFocusChain())
        if (layer->isAncestorOf(each) && each->isVisibleTo(layer) && each->isEnabled()
            && (each->focusPolicy() & Qt::TabFocus))
            chain.append(each);
    if (chain.isEmpty()) {
        layer->setFocus(Qt::OtherFocusReason);
        return;
    }
    const int at = int(chain.indexOf(QApplication::focusWidget()));
    int next = 0;
    if (at >= 0)
        next = forward ? (at + 1) % int(chain.size()) : (at - 1 + int(chain.size())) % int(chain.size());
    chain.at(next)->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}
