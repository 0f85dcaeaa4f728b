#include "ui/preset_display.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"
#include "ui/theme_follower.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/led_dot.h"
#include "ui/widgets/plain_text.h"
#include "ui/widgets/slot_codes.h"
#include "ui/widgets/themed_icon.h"

#include <QLabel>
#include <QPainter>

namespace {

constexpr int gap = 8;
constexpr int saveMinWidth = 88;
constexpr int markGap = 6;
constexpr int editedSize = 16;
constexpr double ledDiameter = 9;

// The darkest of the theme's surface colours: the LCD's glass.
QRgb darkestSurface(const ColorScheme &c)
{
    QRgb darkest = c.surface;
    for (QRgb each : {c.surfaceDim, c.surfaceContainerLowest, c.surfaceContainerLow, c.surfaceContainer,
                      c.surfaceContainerHigh, c.surfaceContainerHighest})
        if (qGray(each) < qGray(darkest))
            darkest = each;
    return darkest;
}

// The ink of the slot code, the name and the edited mark.
QColor ink(const Theme &theme)
{
    return argb(theme.brightness == Brightness::dark ? PresetLcd::darkInk : theme.colors.onSurface);
}

} // namespace

SelectableIconButton::SelectableIconButton(const QString &key, QWidget *parent) : QPushButton(parent)
{
    setObjectName(key);
    setProperty("variant", QStringLiteral("icon"));
    setCheckable(true);
}

// ---- SaveButton ----

SaveButton::SaveButton(QWidget *parent) : QPushButton(l10n::tr("Save"), parent)
{
    setObjectName(QStringLiteral("preset-save"));
    setToolTip(l10n::tr("Save preset"));
    setCursor(Qt::PointingHandCursor);
    applyTextStyle(this, TextStyles::labelLarge);
}

void SaveButton::setDirty(bool dirty)
{
    if (dirty == m_dirty)
        return;
    m_dirty = dirty;
    update();
}

QColor SaveButton::background() const
{
    return argb(m_dirty ? dirtyBackground : themeOf(this).colors.surfaceContainerHighest);
}

QSize SaveButton::sizeHint() const
{
    const int content = 16 + 18 + 8 + fontMetrics().horizontalAdvance(text()) + 16;
    return {qMax(saveMinWidth, content), PresetLcd::buttonSize};
}

void SaveButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = themeOf(this).colors;
    const QColor foreground = argb(m_dirty ? dirtyForeground : c.onSurface);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF box = QRectF(rect()).adjusted(0, 4, 0, -4);
    painter.setBrush(background());
    painter.drawRoundedRect(box, 6, 6);
    if (isDown() || underMouse()) {
        painter.setBrush(op(foreground, isDown() ? 0.10 : 0.08));
        painter.drawRoundedRect(box, 6, 6);
    }
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const double left = (width() - (18 + 8 + textWidth)) / 2.0;
    const QRectF icon(left, (height() - 18) / 2.0, 18, 18);
    paintIcon(painter, icon, QStringLiteral("save"), foreground);
    if (m_dirty) {
        // The badge: a small dot at the icon's top right, ringed in the button's colour.
        painter.setPen(QPen(background(), 1.5));
        painter.setBrush(foreground);
        painter.drawEllipse(QPointF(icon.right() - 1, icon.top() + 2), 3.5, 3.5);
    }
    painter.setPen(foreground);
    painter.setFont(font());
    painter.drawText(QRectF(icon.right() + 8, 0, textWidth + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- the edited hint ----

QString editedHint(const AppState &state)
{
    if (QuintavellorUsbService *pedal = state.session ? state.session->pedal() : nullptr) {
        if (const std::optional<QString> path = pedal->modifiedPath()) {
            QStringList parts = path->split(u'\\');
            parts.remove(0, qMin<qsizetype>(2, parts.size()));
            return l10n::tr("Changed: {0}", parts.join(QStringLiteral(" › ")));
        }
    }
    return l10n::tr("The preset differs from the one saved on the pedal");
}

// ---- PresetLcd ----

PresetLcd::Shape PresetLcd::shapeFor(double width, double textScale, bool compact)
{
    Shape shape;
    shape.scale = qBound(1.0, textScale, 2.0);
    shape.wide = width >= 900 * shape.scale;
    shape.oneRow = shape.wide || width >= 560 * shape.scale;
    shape.boxWidth = (shape.wide ? 240 : 80) * shape.scale;
    shape.areaHeight = (compact ? 60 : 68) * shape.scale - 8;
    shape.editedMark = width >= 420;
    shape.colourDot = width >= 320;
    return shape;
}

PresetLcd::PresetLcd(bool compact, std::function<void()> onSave, QWidget *parent)
    : QWidget(parent),
      m_compact(compact),
      m_onSave(std::move(onSave)),
      m_previous(iconButton(QStringLiteral("preset-previous"), QStringLiteral("chevron_left"),
                            l10n::tr("Previous preset (Alt+←)"), 24)),
      m_next(iconButton(QStringLiteral("preset-next"), QStringLiteral("chevron_right"), l10n::tr("Next preset (Alt+→)"),
                        24)),
      m_save(new SaveButton),
      m_compare(new SelectableIconButton(QStringLiteral("preset-compare"))),
      m_slot(new QLabel),
      m_name(new FitLabel(QString(), TextStyles::monoValue.withSize(17).withWeight(600), 2, 12, Qt::AlignCenter)),
      m_edited(new IconGlyph(QStringLiteral("edit"), ink, editedSize)),
      m_led(new LedDot(Qt::transparent, ledDiameter))
{
    setObjectName(QStringLiteral("preset-display"));
    for (QPushButton *step : {m_previous, m_next})
        step->setMinimumSize(buttonSize, buttonSize);
    m_slot->setObjectName(QStringLiteral("current-preset-slot"));
    m_name->setObjectName(QStringLiteral("current-preset-name"));
    m_edited->setObjectName(QStringLiteral("preset-edited"));
    m_led->setObjectName(QStringLiteral("preset-led"));
    m_compare->setMinimumSize(buttonSize, buttonSize);
    setThemedIcon(m_compare, QStringLiteral("compare_arrows"), roleColor(&ColorScheme::onSurfaceVariant), 24);
    for (QWidget *child :
         std::initializer_list<QWidget *>{m_previous, m_next, m_save, m_compare, m_slot, m_name, m_edited, m_led})
        child->setParent(this);

    connect(m_previous, &QPushButton::clicked, this, [this] { AppScope::read(this).step(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] { AppScope::read(this).step(1); });
    connect(m_compare, &QPushButton::clicked, this, [this] { AppScope::read(this).toggleCompare(); });
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (m_onSave)
            m_onSave();
    });
    for (QWidget *text : std::initializer_list<QWidget *>{m_slot, m_name})
        setThemedColor(text, QPalette::WindowText, ink);
    setCompact(compact);
}

void PresetLcd::setCompact(bool compact)
{
    m_compact = compact;
    applyTextStyle(m_slot, TextStyles::monoValue.withSize(compact ? 16 : 20).withWeight(700));
    m_name->setTextStyle(TextStyles::monoValue.withSize(compact ? 14 : 17).withWeight(600));
    updateGeometry();
    layOut();
}

void PresetLcd::refresh(AppState &state)
{
    const DeviceInfo info = state.device().info();
    const Preset *preset = state.preset();
    const QString code = slotCodeOf(state.current(), &info);
    const QString name = preset ? preset->name : QString();
    m_slot->setText(code);
    m_name->setText(name);
    setPlainToolTip(m_name, code + QStringLiteral(" · ") + name);

    m_dirty = state.dirty();
    const bool comparing = state.comparing();
    m_save->setDirty(m_dirty);
    m_compareShown = !state.live() && !m_compact;
    m_compare->setEnabled(m_dirty || comparing);
    m_compare->setChecked(comparing);
    m_compare->setToolTip(comparing ? l10n::tr("Back to your edits") : l10n::tr("Compare with the saved version"));
    m_edited->setToolTip(editedHint(state));
    m_led->setColour(argb(preset ? preset->color : 0));
    layOut();
}

PresetLcd::Shape PresetLcd::shape() const
{
    return shapeFor(width(), textScalerOf(this).scale(16) / 16, m_compact);
}

int PresetLcd::heightForWidth(int width) const
{
    const Shape shape = shapeFor(width, textScalerOf(this).scale(16) / 16, m_compact);
    const int area = qRound(shape.areaHeight) + 2 * padding;
    return shape.wide ? area : area + 1 + buttonSize + 2 * padding;
}

QSize PresetLcd::sizeHint() const
{
    const int width = qMax(320, this->width());
    return {width, heightForWidth(width)};
}

void PresetLcd::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void PresetLcd::layOut()
{
    const Shape shape = this->shape();
    const QRect inner(padding, padding, width() - 2 * padding, qRound(shape.areaHeight));
    const QSize led = m_led->sizeHint();
    const QSize save = m_save->sizeHint();
    const auto centredIn = [](const QRect &box, QSize size) {
        return QRect(box.left() + (box.width() - size.width()) / 2, box.top() + (box.height() - size.height()) / 2,
                     size.width(), size.height());
    };

    m_edited->setVisible(m_dirty && shape.editedMark);
    m_led->setVisible(shape.colourDot);
    m_compare->setVisible(m_compareShown);
    // The marks from the right edge of `right`, vertically centred in it; gives where they begin.
    const auto placeMarks = [&](const QRect &right) {
        int x = right.right() + 1;
        if (m_led->isVisibleTo(this)) {
            x -= led.width();
            m_led->setGeometry(centredIn(QRect(x, right.top(), led.width(), right.height()), led));
        }
        if (m_edited->isVisibleTo(this)) {
            x -= editedSize + markGap;
            m_edited->setGeometry(
                centredIn(QRect(x, right.top(), editedSize, right.height()), QSize(editedSize, editedSize)));
        }
        return x;
    };
    const QSize button(buttonSize, buttonSize);
    const int slotHeight = m_slot->sizeHint().height();

    if (shape.oneRow) {
        const int box = qRound(shape.boxWidth);
        const QRect left(inner.left(), inner.top(), box, inner.height());
        const QRect right(inner.right() + 1 - box, inner.top(), box, inner.height());
        if (shape.wide) {
            m_previous->setGeometry(centredIn(QRect(left.left(), left.top(), buttonSize, left.height()), button));
            m_next->setGeometry(
                centredIn(QRect(left.right() + 1 - buttonSize, left.top(), buttonSize, left.height()), button));
            m_slot->setGeometry(left.adjusted(buttonSize, 0, -buttonSize, 0));
        } else {
            m_slot->setGeometry(left);
        }
        m_slot->setAlignment(Qt::AlignCenter);
        int x = placeMarks(right);
        if (shape.wide) {
            x -= save.width() + gap;
            m_save->setGeometry(centredIn(QRect(x, right.top(), save.width(), right.height()), save));
            if (m_compareShown) {
                x -= buttonSize + 2;
                m_compare->setGeometry(centredIn(QRect(x, right.top(), buttonSize, right.height()), button));
            }
        }
        m_name->setGeometry(
            QRect(QPoint(left.right() + 1 + gap, inner.top()), QPoint(right.left() - 1 - gap, inner.bottom())));
    } else {
        const QRect top(inner.left() + 4, inner.top(), inner.width() - 8, slotHeight);
        m_slot->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_slot->setGeometry(top);
        placeMarks(top);
        m_name->setGeometry(QRect(QPoint(inner.left(), top.bottom() + 1), inner.bottomRight()));
    }

    if (!shape.wide) {
        // Under the divider: previous, save, next and compare, centred.
        const int y = inner.bottom() + 1 + padding + 1 + padding;
        QList<QWidget *> row{m_previous, m_save, m_next};
        if (m_compareShown)
            row.append(m_compare);
        int total = -gap;
        for (QWidget *each : std::as_const(row))
            total += (each == m_save ? save.width() : buttonSize) + gap;
        int x = (width() - total) / 2;
        for (QWidget *each : std::as_const(row)) {
            const int w = each == m_save ? save.width() : buttonSize;
            each->setGeometry(x, y, w, buttonSize);
            x += w + gap;
        }
    }
    m_previous->show();
    m_next->show();
    m_save->show();
}

void PresetLcd::paintEvent(QPaintEvent *)
{
    const Theme &theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(argb(theme.colors.outlineVariant), 1));
    painter.setBrush(argb(darkestSurface(theme.colors)));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    const Shape shape = this->shape();
    if (!shape.wide) {
        const int y = padding + qRound(shape.areaHeight) + padding;
        painter.fillRect(QRect(1, y, width() - 2, 1), argb(theme.colors.outlineVariant));
    }
}
