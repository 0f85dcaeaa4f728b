/*
 * Lays out two panes with a handle between them from one observable width. Dragging, keys and the
 * accessibility interface do not move widgets themselves: they change the stored width through
 * nudge() or reset(), and its change signal leads to place(), which sets the three geometries. The
 * stored width and the shown one can differ, because the bounds depend on the space at hand. A
 * resize only lays out again and leaves the stored value alone, so a pane squeezed by a small
 * window gets its width back when the window grows.
 */
#include "ui/play/editor_split_view.h"

#include "l10n/l10n.h"
#include "ui/app_frame.h"
#include "ui/theme.h"
#include "ui/theme_icons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

// The strip between the panes: hovered, focused or dragged, it takes the primary container look.
class EditorSplitView::Handle : public QWidget
{
public:
    explicit Handle(EditorSplitView *split) : QWidget(split), m_split(split)
    {
        // The accessibility factory below finds the handle by this name, so the two strings must
        // stay equal.
        setObjectName(QStringLiteral("editor-resize-handle"));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::SplitHCursor);
        // Qt sends the hover events that event() waits for only to widgets with this attribute.
        setAttribute(Qt::WA_Hover);
        setToolTip(l10n::tr("Drag to resize · double-click to reset · arrow keys for fine steps"));
        setAccessibleName(l10n::tr("Resize pedal image"));
    }

    EditorSplitView *split() const { return m_split; }
    bool active() const { return m_hovered || hasFocus() || m_dragging; }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
            m_hovered = event->type() == QEvent::HoverEnter;
            update();
        }
        return QWidget::event(event);
    }

    void focusInEvent(QFocusEvent *event) override
    {
        QWidget::focusInEvent(event);
        update();
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        setFocus(Qt::MouseFocusReason);
        // Global, because the handle moves along with the drag, and a position relative to it
        // would shift with every step.
        m_lastX = event->globalPosition().x();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        const double x = event->globalPosition().x();
        // The drag begins with the first move, not with the press, so a plain click does not set
        // the flag.
        if (!m_dragging) {
            m_dragging = true;
            update();
        }
        // Only the distance since the last move is passed on, and nudge() clamps the result.
        // Movement beyond a bound is not stored: from 310 with a maximum of 320, going 30 right
        // and then 10 left ends at 310.
        m_split->nudge(x - m_lastX);
        m_lastX = x;
    }

    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (m_dragging) {
            m_dragging = false;
            update();
        }
    }

    void mouseDoubleClickEvent(QMouseEvent *) override { m_split->reset(); }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (!hasFocus()) {
            QWidget::keyPressEvent(event);
            return;
        }
        switch (event->key()) {
        case Qt::Key_Left:
            m_split->nudge(-step);
            break;
        case Qt::Key_Right:
            m_split->nudge(step);
            break;
        case Qt::Key_Home:
            m_split->reset();
            break;
        default:
            // Other keys go to the base class, which ignores them so that the parent widgets can
            // handle them.
            QWidget::keyPressEvent(event);
        }
    }

    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &c = themeOf(this).colors;
        const bool on = active();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), argb(on ? c.primaryContainer : c.surfaceContainerLow));
        painter.fillRect(QRectF(width() / 2.0 - 0.5, 0, 1, height()), argb(on ? c.primary : c.outlineVariant));
        // The grip of 22 x 36 is painted after the centre line and covers its middle part.
        const QRectF grip(width() / 2.0 - 11, height() / 2.0 - 18, 22, 36);
        QPainterPath box;
        box.addRoundedRect(grip, 6, 6);
        painter.fillPath(box, argb(on ? c.primaryContainer : c.surfaceContainerHigh));
        paintIcon(painter, QRectF(grip.center() - QPointF(10, 10), QSizeF(20, 20)), QStringLiteral("drag_indicator"),
                  argb(on ? c.onPrimaryContainer : c.onSurfaceVariant));
    }

private:
    EditorSplitView *m_split;
    bool m_hovered = false;
    bool m_dragging = false;
    double m_lastX = 0;
};

namespace {

// The handle as a reader sees it: the shown width as its value, stepped up and down by the
// increase and decrease actions.
class HandleAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit HandleAccessible(QWidget *handle) : QAccessibleWidget(handle, QAccessible::Slider) { }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The caller casts the returned pointer back to the value interface, so it must point at
        // that base. With two base classes, a plain `this` would have another address.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return qRound(split()->shownWidth()); }
    // Written as a difference so that it takes the same clamped way as a drag: asked for 400 while
    // 180 is shown in a view 1000 wide, it moves by 220 and ends at 320.
    void setCurrentValue(const QVariant &value) override { split()->nudge(value.toDouble() - split()->shownWidth()); }
    QVariant maximumValue() const override { return qRound(EditorSplitView::maximumFor(split()->width())); }
    QVariant minimumValue() const override { return qRound(EditorSplitView::minWidth); }
    QVariant minimumStepSize() const override { return EditorSplitView::step; }

    QStringList actionNames() const override
    {
        return {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()};
    }
    void doAction(const QString &name) override
    {
        if (name == QAccessibleActionInterface::increaseAction())
            split()->nudge(EditorSplitView::step);
        else if (name == QAccessibleActionInterface::decreaseAction())
            split()->nudge(-EditorSplitView::step);
    }

private:
    // Valid because the handle is created as a direct child of the split view; it must not be put
    // under another parent.
    EditorSplitView *split() const { return static_cast<EditorSplitView *>(widget()->parentWidget()); }
};

QAccessibleInterface *handleAccessible(const QString &className, QObject *object)
{
    // Handle has no Q_OBJECT, so its meta class name is plain QWidget and the object name has to
    // tell it apart. A null result leaves the object to the other factories.
    if (className == QLatin1String("QWidget") && object->objectName() == QLatin1String("editor-resize-handle"))
        return new HandleAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

EditorSplitView::EditorSplitView(Observable<double> &width, QWidget *left, QWidget *right, QWidget *parent)
    : QWidget(parent), m_width(width), m_left(left), m_handle(new Handle(this)), m_right(right)
{
    // The initialiser of a function static runs once, so the first split view installs the factory
    // for the whole process.
    static const bool installed = [] {
        QAccessible::installFactory(handleAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    // Both panes become children of this view, which from then on deletes them.
    m_left->setParent(this);
    m_left->setObjectName(QStringLiteral("editor-preview"));
    m_right->setParent(this);
    m_right->setObjectName(QStringLiteral("editor-controls"));
    // The observable is held by reference and must outlive this view. Views on the same observable
    // follow each other's changes. The first layout comes with the first resize event, not from
    // the constructor.
    connect(&m_width, &ObservableBase::changed, this, &EditorSplitView::place);
}

double EditorSplitView::maximumFor(double available)
{
    // Leaves 384 px beside the left pane, 24 of them for the handle. 900 px give 320, 600 give
    // 216, and 450 give 66, raised to 120. The result is never below minWidth, which std::clamp
    // needs for its bounds.
    return std::max(minWidth, std::min(available - 384, 320.0));
}

double EditorSplitView::shownFor(double stored, double available)
{
    return std::clamp(stored, minWidth, maximumFor(available));
}

void EditorSplitView::nudge(double delta)
{
    // Starts from the shown width, not the stored one. With 300 stored and 216 shown in 600 px, a
    // step left stores 200; counted from 300 it would store 284 and the pane would not move.
    m_width.set(std::clamp(shownWidth() + delta, minWidth, maximumFor(width())));
}

void EditorSplitView::reset()
{
    // Stored without a clamp, since the shown width is clamped on reading: in 500 px the pane
    // takes 120 while 180 stays stored.
    m_width.set(defaultWidth);
}

void EditorSplitView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void EditorSplitView::place()
{
    // Rounded once and used for all three widgets, so they meet without a gap or an overlap. In a
    // view narrower than left pane and handle together, the right pane gets width 0 instead of a
    // negative one.
    const int left = qRound(shownWidth());
    m_left->setGeometry(0, 0, left, height());
    m_handle->setGeometry(left, 0, handleWidth, height());
    m_right->setGeometry(left + handleWidth, 0, std::max(0, width() - left - handleWidth), height());
    // Sent after a resize too, because the new bounds may have changed the shown width.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(m_handle, qRound(shownWidth()));
        QAccessible::updateAccessibility(&changed);
    }
}
