#include "ui/top_bar.h"

#include "l10n/l10n.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"
#include "ui/preset_display.h"
#include "ui/responsive.h"
#include "ui/theme_text.h"
#include "ui/top_meters.h"
#include "ui/wheel_guard.h"
#include "ui/widgets/brand.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/plain_text.h"
#include "ui/widgets/signal_bars.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/themed_icon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSlider>
#include <QWheelEvent>
#include <QWidgetAction>

namespace {

constexpr int sidePadding = 12;
constexpr int chipHeight = 40;
constexpr int chipNameWidth = 150;
constexpr int volumeSliderWidth = 160;
const TextStyle tempoStyle = TextStyles::monoValue.withSize(15).withWeight(700);
const TextStyle tapsLeftStyle = TextStyles::labelLarge;

// The width a label needs for `text` in `font`.
int labelWidth(const QFont &font, const QString &text)
{
    const QFontMetrics metrics(font);
    return std::max(metrics.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, text).width(),
                    int(std::ceil(QFontMetricsF(font).horizontalAdvance(text))));
}

QString volumeIcon(qint64 volume)
{
    return volume > 0 ? QStringLiteral("volume_up") : QStringLiteral("volume_off");
}

qint64 masterVolume(AppState &state)
{
    return std::clamp<qint64>(state.settings().masterVolume, 0, 100);
}

} // namespace

namespace top_bar_detail {

// ---- SessionItem ----

SessionItem::SessionItem(const QString &icon, bool selected, const QString &text, const QString &trailing,
                         QWidget *parent)
    : QAbstractButton(parent), m_selected(selected)
{
    setText(text);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    row->addWidget(
        new IconGlyph(icon, roleColor(selected ? &ColorScheme::primary : &ColorScheme::onSurfaceVariant), 20));
    QLabel *label = plainLabel(text);
    applyTextStyle(label, TextStyles::bodyMedium);
    row->addWidget(label, 1);
    if (!trailing.isEmpty())
        row->addWidget(new IconGlyph(trailing, roleColor(&ColorScheme::onSurfaceVariant), 18));
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    setMinimumWidth(220);
}

void SessionItem::paintEvent(QPaintEvent *)
{
    if (!underMouse())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), argb(op(themeOf(this).colors.onSurface, 0.08)));
}

void SessionItem::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    update();
}

void SessionItem::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

// ---- DeviceChip ----

DeviceChip::DeviceChip(bool compact, std::function<void()> onDevices, QWidget *parent)
    : QPushButton(parent),
      m_compact(compact),
      m_onDevices(std::move(onDevices)),
      m_transport(new IconGlyph(QStringLiteral("usb"), roleColor(&ColorScheme::onSurface), 18)),
      m_bars(new SignalBars(LinkQuality{}, 14)),
      m_name(new FitLabel(QString(), TextStyles::bodyMedium.withSize(13), 1)),
      m_more(new QLabel),
      m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("top-device-chip"));
    setFixedHeight(chipHeight);
    setCursor(Qt::PointingHandCursor);
    m_name->setFitting(false);
    m_name->setMaximumWidth(chipNameWidth);
    setTextColor(m_more, TextColor::muted);
    applyTextStyle(m_more, TextStyles::labelSmall);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 4, 0);
    row->setSpacing(6);
    row->addWidget(m_transport, 0, Qt::AlignVCenter);
    row->addWidget(m_bars, 0, Qt::AlignVCenter);
    row->addWidget(m_name, 0, Qt::AlignVCenter);
    row->addWidget(m_more, 0, Qt::AlignVCenter);
    row->addWidget(new IconGlyph(QStringLiteral("arrow_drop_down"), roleColor(&ColorScheme::onSurfaceVariant), 24), 0,
                   Qt::AlignVCenter);
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (child != m_menu)
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_menu->setObjectName(QStringLiteral("top-device-menu"));
    connect(m_menu, &QMenu::aboutToHide, this, [this] {
        if (!m_reopenGuard) {
            m_reopenGuard = AppScope::read(this).clock()->createTimer(this);
            m_reopenGuard->setSingleShot(true);
        }
        m_reopenGuard->start(reopenGuardMs);
    });
    connect(this, &QPushButton::clicked, this, &DeviceChip::toggleMenu);
    setCompact(compact);
}

QSize DeviceChip::sizeHint() const
{
    return {layout()->sizeHint().width(), chipHeight};
}

QSize DeviceChip::minimumSizeHint() const
{
    return {layout()->minimumSize().width(), chipHeight};
}

void DeviceChip::setCompact(bool compact)
{
    m_compact = compact;
    m_name->setVisible(!compact);
}

void DeviceChip::refresh(AppState &state)
{
    if (state.session != m_session) {
        disconnect(m_follow);
        m_session = state.session;
        if (m_session)
            m_follow =
                connect(&m_session->service->quality(), &ObservableBase::changed, this, &DeviceChip::showQuality);
    }
    const qsizetype others = state.sessions.size() - 1;
    m_more->setVisible(others > 0);
    m_more->setText(QStringLiteral("+") + QString::number(others));
    showQuality();
}

void DeviceChip::showQuality()
{
    if (!m_session)
        return;
    const LinkQuality quality = m_session->service->quality().value();
    const DeviceInfo info = m_session->service->info();
    m_weak = quality.weak() || m_session->linkTrouble;
    m_transport->setIcon(::icon(quality.transport));
    m_bars->setQuality(quality);
    m_bars->setVisible(signalBarsShown(quality));
    m_name->setText(info.displayName());
    QString tip = info.displayName() + QStringLiteral(" · ") + label(quality.transport);
    if (quality.rssi)
        tip += QStringLiteral(" · ") + QString::number(*quality.rssi) + QStringLiteral(" dBm");
    if (m_weak)
        tip += u'\n' + l10n::tr("Weak signal: move closer or use USB");
    setPlainToolTip(this, tip);
    update();
}

void DeviceChip::toggleMenu()
{
    // The press that closed the menu (outside it, on this chip) must not open it again.
    if (m_menu->isVisible() || (m_reopenGuard && m_reopenGuard->isActive())) {
        m_menu->close();
        return;
    }
    fillMenu();
    m_menu->popup(mapToGlobal(QPoint(0, height() + 4)));
}

void DeviceChip::fillMenu()
{
    m_menu->clear();
    AppState &state = AppScope::read(this);
    const QList<DeviceSessionPtr> sessions = state.sessions;
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        const DeviceSessionPtr session = sessions.at(i);
        const bool current = session == state.session;
        auto *item =
            new SessionItem(current ? QStringLiteral("radio_button_checked") : QStringLiteral("radio_button_unchecked"),
                            current, session->service->info().displayName(), ::icon(session->service->transport()));
        item->setObjectName(QStringLiteral("top-device-menu-session-") + QString::number(i));
        auto *action = new QWidgetAction(m_menu);
        action->setDefaultWidget(item);
        m_menu->addAction(action);
        connect(item, &QAbstractButton::clicked, this, [this, session] {
            m_menu->close();
            AppScope::read(this).switchTo(session);
        });
    }
    m_menu->addSeparator();
    auto *devices = new SessionItem(QStringLiteral("cable"), false, l10n::tr("Devices…"), QString());
    devices->setObjectName(QStringLiteral("top-device-menu-devices"));
    auto *action = new QWidgetAction(m_menu);
    action->setDefaultWidget(devices);
    m_menu->addAction(action);
    connect(devices, &QAbstractButton::clicked, this, [this] {
        m_menu->close();
        if (m_onDevices)
            m_onDevices();
    });
}

void DeviceChip::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = themeOf(this).colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(argb(m_weak ? op(weakBorder, 0.7) : c.outline), 1));
    painter.setBrush(isDown() || underMouse() ? argb(op(c.onSurface, isDown() ? 0.10 : 0.08))
                                              : QColor(Qt::transparent));
    painter.drawRoundedRect(box, 6, 6);
}

// ---- VolumeSlider ----

VolumeSlider::VolumeSlider(bool inSheet, QWidget *parent)
    : QWidget(parent), m_slider(new QSlider(Qt::Horizontal)), m_value(new QLabel)
{
    setObjectName(inSheet ? QStringLiteral("top-volume-sheet-slider") : QStringLiteral("top-volume-slider"));
    m_slider->setObjectName(QStringLiteral("top-volume-slider-control"));
    m_slider->setRange(0, 100);
    m_slider->installEventFilter(this);
    wheel_guard::keepWheel(m_slider);
    applyTextStyle(m_value, TextStyles::monoValue.withSize(13));
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_value->setFixedWidth(inSheet ? 44 : 38);
    connect(m_slider, &QSlider::valueChanged, this, &VolumeSlider::setVolume);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_slider, 1);
    row->addWidget(m_value);
    auto *column = new QVBoxLayout(this);
    if (inSheet) {
        column->setContentsMargins(24, 20, 24, 28);
        column->setSpacing(12);
        auto *title = new QLabel(l10n::tr("Master volume"));
        applyTextStyle(title, TextStyles::titleMedium);
        column->addWidget(title);
    } else {
        column->setContentsMargins(0, 0, 0, 0);
        // The slider, the gap and the value's box together.
        setFixedWidth(volumeSliderWidth);
        setToolTip(l10n::tr("Master volume"));
    }
    column->addLayout(row);
}

QString VolumeSlider::valueText() const
{
    return m_value->text();
}

void VolumeSlider::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_state)
        m_state = &AppScope::of(this, [this] { refresh(); });
    refresh();
}

void VolumeSlider::refresh()
{
    if (!m_state->session)
        return;
    const qint64 volume = masterVolume(*m_state);
    m_slider->setEnabled(m_state->canEdit());
    m_value->setText(QString::number(volume) + u'%');
    if (!m_slider->isSliderDown()) {
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(int(volume));
    }
}

void VolumeSlider::setVolume(qint64 volume)
{
    if (m_state && m_state->session)
        m_state->setMasterVolume(std::clamp<qint64>(volume, 0, 100));
}

bool VolumeSlider::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_slider || event->type() != QEvent::Wheel)
        return QWidget::eventFilter(watched, event);
    const auto *wheel = static_cast<QWheelEvent *>(event);
    // Scroll-phase events carry no movement at all.
    if (wheel->angleDelta().isNull() && wheel->pixelDelta().isNull())
        return true;
    if (!m_state || !m_state->session || !m_state->canEdit())
        return true;
    const int delta = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->pixelDelta().y();
    setVolume(masterVolume(*m_state) + (delta > 0 ? 1 : -1));
    return true;
}

// ---- VolumeControl ----

VolumeControl::VolumeControl(QWidget *parent)
    : QWidget(parent),
      m_button(iconButton(QStringLiteral("top-volume"), QStringLiteral("volume_up"), QString(), 22)),
      m_icon(new IconGlyph(QStringLiteral("volume_up"), roleColor(&ColorScheme::onSurfaceVariant), 20)),
      m_slider(new VolumeSlider(false))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_button);
    row->addWidget(m_icon);
    row->addWidget(m_slider);
    connect(m_button, &QPushButton::clicked, this, &VolumeControl::openSheet);
}

void VolumeControl::setCompact(bool compact)
{
    m_compact = compact;
    m_button->setVisible(compact);
    m_icon->setVisible(!compact);
    m_slider->setVisible(!compact);
}

void VolumeControl::refresh(AppState &state)
{
    const qint64 volume = masterVolume(state);
    setThemedIcon(m_button, volumeIcon(volume), roleColor(&ColorScheme::onSurfaceVariant), 22);
    m_button->setToolTip(l10n::tr("Master volume {0}%", volume));
    m_button->setEnabled(state.canEdit());
    m_icon->setIcon(volumeIcon(volume));
}

void VolumeControl::openSheet()
{
    ModalHost::of(this).open(
        new VolumeSlider(true),
        {.placement = ModalPlacement::bottom, .maxWidth = 560, .objectName = QStringLiteral("top-volume-sheet")});
}

// ---- TapButton ----

TapButton::TapButton(QWidget *parent) : QPushButton(parent), m_global(new QLabel), m_value(new QLabel)
{
    setObjectName(QStringLiteral("top-tap"));
    setProperty("variant", QStringLiteral("outlined"));
    setFixedHeight(chipHeight);
    auto *tap = new QLabel(QStringLiteral("TAP"));
    applyTextStyle(tap, TextStyles::labelLarge.withWeight(700));
    m_global->setText(l10n::tr("GLOBAL"));
    applyTextStyle(m_global, TextStyles::labelSmall.withSize(8));
    setTextColor(m_global, TextColor::muted);
    auto *caption = new QVBoxLayout;
    caption->setSpacing(0);
    caption->addStretch(1);
    caption->addWidget(tap, 0, Qt::AlignHCenter);
    caption->addWidget(m_global, 0, Qt::AlignHCenter);
    caption->addStretch(1);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);
    row->addLayout(caption);
    row->addWidget(m_value, 0, Qt::AlignVCenter);
    for (QLabel *label : {tap, m_global, m_value})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QPushButton::clicked, this, [this] { AppScope::read(this).tap(); });
}

void TapButton::refresh(AppState &state)
{
    const bool real = state.session->pedal() != nullptr;
    m_global->setVisible(real);
    setToolTip(real ? l10n::tr("Global tempo of the pedal (effects with Lock = Global follow it). Tap at least 4 "
                               "times. The preset tempo is in the preset panel.")
                    : l10n::tr("Tap at least 4 times"));
    if (state.tapsLeft == 0) {
        const qint64 tempo = real ? state.settings().tempo : state.bpm();
        applyTextStyle(m_value, tempoStyle);
        m_value->setText(QString::number(tempo) + QStringLiteral(" BPM"));
    } else {
        applyTextStyle(m_value, tapsLeftStyle);
        m_value->setText(l10n::tr("{0} more", state.tapsLeft));
    }
}

QSize TapButton::sizeHint() const
{
    const int shown = m_value->sizeHint().width();
    return {layout()->sizeHint().width() - shown + std::max(shown, widestValue()), chipHeight};
}

int TapButton::widestValue() const
{
    int widest = labelWidth(fontFor(this, tempoStyle), QStringLiteral("888 BPM"));
    const QFont counting = fontFor(this, tapsLeftStyle);
    for (qint64 left = 1; left < AppState::tapsForTempo; ++left)
        widest = std::max(widest, labelWidth(counting, l10n::tr("{0} more", left)));
    return widest;
}

QString TapButton::valueText() const
{
    return m_value->text();
}

} // namespace top_bar_detail

// ---- TopBar ----

using namespace top_bar_detail;

TopBar::Shape TopBar::shapeFor(double windowWidth, bool compact)
{
    Shape shape;
    shape.firstRowHeight = compact || windowWidth < 1150 ? 44 : 56;
    shape.palette = windowWidth >= 1200;
    shape.meters = !compact && windowWidth >= 1150;
    shape.volume = windowWidth >= 520;
    shape.volumeCompact = compact || windowWidth < 1500;
    shape.tap = !compact;
    return shape;
}

TopBar::TopBar(bool compact, Actions actions, QWidget *parent)
    : QWidget(parent),
      m_compact(compact),
      m_actions(std::move(actions)),
      m_searching(new QWidget),
      m_searchRow(new QHBoxLayout(m_searching)),
      m_spinner(new Spinner(18)),
      m_status(new FitLabel(QString(), TextStyles::bodyMedium, 1)),
      m_session(new QWidget),
      m_controls(new QWidget),
      m_controlRow(new QHBoxLayout(m_controls)),
      m_palette(iconButton(QStringLiteral("top-palette"), QStringLiteral("search"),
                           l10n::tr("Commands") + QStringLiteral(" · Ctrl/Cmd+K"), 22)),
      m_meters(new TopMeters),
      m_volume(new VolumeControl),
      m_tuner(new SelectableIconButton(QStringLiteral("top-tuner"))),
      m_tap(new TapButton),
      m_chip(new DeviceChip(compact, m_actions.onDevices)),
      m_display(new PresetLcd(compact, m_actions.onSave))
{
    setObjectName(QStringLiteral("preset-top-bar"));
    m_status->setObjectName(QStringLiteral("top-bar-status"));
    m_status->setFitting(false);
    m_status->setTextColor(TextColor::muted);
    m_searching->setObjectName(QStringLiteral("top-bar-searching"));
    m_searching->setFixedHeight(barHeightWithoutSession);
    m_searchRow->setContentsMargins(sidePadding + 4, 0, sidePadding + 4, 0);
    m_searchRow->setSpacing(16);
    m_searchRow->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_searchRow->addWidget(m_status, 1, Qt::AlignVCenter);

    m_controls->setObjectName(QStringLiteral("preset-controls-bar"));
    // A window narrower than the controls clips them rather than growing.
    m_controls->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_controlRow->setContentsMargins(sidePadding, 0, sidePadding, 0);
    m_controlRow->setSpacing(8);
    m_controlRow->addWidget(m_palette, 0, Qt::AlignVCenter);
    m_controlRow->addWidget(m_meters, 0, Qt::AlignVCenter);
    m_controlRow->addStretch(1);
    m_controlRow->addWidget(m_volume, 0, Qt::AlignVCenter);
    m_controlRow->addWidget(m_tuner, 0, Qt::AlignVCenter);
    m_controlRow->addWidget(m_tap, 0, Qt::AlignVCenter);
    m_controlRow->addWidget(m_chip, 0, Qt::AlignVCenter);
    m_tuner->setToolTip(l10n::tr("Tuner"));
    connect(m_tuner, &QPushButton::clicked, this, [this] {
        if (m_actions.onTuner)
            m_actions.onTuner();
    });
    connect(m_palette, &QPushButton::clicked, this, [this] {
        if (m_actions.onCommands)
            m_actions.onCommands();
    });

    auto *sessionColumn = new QVBoxLayout(m_session);
    sessionColumn->setContentsMargins(0, 0, 0, 8);
    sessionColumn->setSpacing(4);
    sessionColumn->addWidget(m_controls);
    auto *displayRow = new QHBoxLayout;
    displayRow->setContentsMargins(sidePadding, 0, sidePadding, 0);
    displayRow->addWidget(m_display);
    sessionColumn->addLayout(displayRow);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_searching);
    column->addWidget(m_session);
    m_session->hide();
}

void TopBar::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    m_chip->setCompact(compact);
    m_display->setCompact(compact);
    if (m_state)
        refresh();
}

void TopBar::setActions(Actions actions)
{
    m_actions = std::move(actions);
    m_chip->setOnDevices(m_actions.onDevices);
    m_display->setOnSave(m_actions.onSave);
}

TopBar::Shape TopBar::shape() const
{
    return shapeFor(Screen::width(this), m_compact);
}

void TopBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_state)
        return;
    m_state = &AppScope::of(this, [this] { refresh(); });
    connect(&m_state->manager->scanning(), &ObservableBase::changed, this, &TopBar::refreshStatus);
    refresh();
}

void TopBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_state)
        refresh();
}

void TopBar::placeLogo(QHBoxLayout *row, BrevadoLogo *&logo)
{
    const double height = Screen::isPhone(this) ? 22 : 24;
    if (logo && logo->sizeHint().height() == qRound(height))
        return;
    delete logo;
    logo = new BrevadoLogo(height, BrevadoMark::full);
    logo->setObjectName(QStringLiteral("top-logo"));
    row->insertWidget(0, logo, 0, Qt::AlignVCenter);
}

void TopBar::refreshStatus()
{
    AppState &state = *m_state;
    const bool scanning = state.manager->scanning().value();
    const bool connecting = !state.connecting.isEmpty();
    m_spinner->setVisible(scanning || connecting);
    m_status->setText(connecting ? l10n::tr("Connecting…")
                                 : (scanning ? l10n::tr("Looking for pedals…") : l10n::tr("No pedal connected")));
}

void TopBar::refresh()
{
    AppState &state = *m_state;
    const bool withSession = state.session != nullptr;
    m_searching->setVisible(!withSession);
    m_session->setVisible(withSession);
    if (!withSession) {
        placeLogo(m_searchRow, m_searchLogo);
        refreshStatus();
        return;
    }

    const Shape shape = this->shape();
    placeLogo(m_controlRow, m_controlLogo);
    m_controls->setFixedHeight(shape.firstRowHeight);
    m_palette->setVisible(shape.palette);
    m_meters->setService(state.session->service.get());
    m_meters->setVisible(shape.meters);
    m_volume->setVisible(shape.volume);
    m_volume->setCompact(shape.volumeCompact);
    m_volume->refresh(state);
    m_tuner->setChecked(state.tunerOn);
    setThemedIcon(m_tuner, QStringLiteral("music_note"),
                  roleColor(state.tunerOn ? &ColorScheme::primary : &ColorScheme::onSurfaceVariant), 22,
                  state.tunerOn ? icons::IconStyle::filled : icons::IconStyle::outlined);
    m_tap->setVisible(shape.tap);
    m_tap->refresh(state);
    m_chip->refresh(state);
    m_display->refresh(state);
}
