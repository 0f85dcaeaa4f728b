#include "ui/devices/device_card.h"

#include "l10n/l10n.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"
#include "ui/devices/wifi_setup.h"
#include "ui/motion.h"
#include "ui/offscreen_paint.h"
#include "ui/responsive.h"
#include "ui/screen_tasks.h"
#include "ui/theme_text.h"
#include "ui/widgets/brand.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/signal_bars.h"
#include "ui/widgets/themed_icon.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVariantAnimation>

namespace {

constexpr int cardPadding = 16;
constexpr double cardRadius = 10;
constexpr double chipRadius = 6;

QString oneOf(const QString &text, std::initializer_list<const char *> texts)
{
    for (const char *each : texts)
        if (text == QString::fromUtf8(each))
            return text;
    return QString();
}

bool placeholderFirmware(const QString &firmware)
{
    const QString trimmed = firmware.trimmed();
    return trimmed.isEmpty() || !oneOf(trimmed, {"da leggere", "—", "?"}).isEmpty();
}

} // namespace

QString describeDevice(const DeviceInfo &info, const QString &firmware)
{
    QString text = info.displayModel();
    if (text.startsWith(QStringLiteral("USB seriale")))
        text = l10n::tr("USB port · not answering yet (the pedal may still be starting)");
    else if (text.startsWith(QStringLiteral("In uso")))
        text = l10n::tr("In use by another program: close Zarvo-Control or Brevado Update");
    else if (text == QStringLiteral("Wi-Fi") || text == QStringLiteral("Bluetooth"))
        text = l10n::tr("Brevado pedal");
    if (placeholderFirmware(firmware))
        return text;
    return l10n::tr("{0} · Firmware {1}", text, firmware);
}

QCoro::Task<> connectPedal(QPointer<QWidget> context, QPointer<AppState> state, DeviceInfo info,
                           std::optional<Transport> via)
{
    if (!state)
        co_return;
    DeviceSessionPtr session;
    try {
        session = co_await state->connect(info, via);
    } catch (...) {
        // A failed connection is told below, as one that gave no session.
    }
    if (!session && state && !state->updater && context)
        showMessage(context, l10n::tr("Check that the pedal is on, then try connecting again."));
}

namespace device_detail {

// ---- PedalGlyph ----

namespace {

constexpr double shadowRoom = 8;

// The stand-in pedal: body, display strip and knobs, with its drop shadow.
void paintDrawnPedal(QPainter &painter, const QString &model, bool connected)
{
    const bool pro = model.contains(QStringLiteral("PRO"));
    const QRectF body(shadowRoom, shadowRoom / 2, pro ? 64 : 46, 40);
    painter.setRenderHint(QPainter::Antialiasing);
    drawBlurred(painter, body.translated(0, 3).adjusted(-10, -10, 10, 10), 6 * 0.57735 + 0.5, [body](QPainter &shadow) {
        shadow.setPen(Qt::NoPen);
        shadow.setBrush(argb(0x88000000));
        shadow.drawRoundedRect(body.translated(0, 3), 5, 5);
    });
    QLinearGradient metal(body.topLeft(), body.bottomLeft());
    metal.setColorAt(0, argb(0xFF4A4D53));
    metal.setColorAt(1, argb(0xFF26282C));
    painter.setPen(QPen(argb(0xFF5C6067), 0.8));
    painter.setBrush(metal);
    painter.drawRoundedRect(body, 5, 5);

    const QRectF strip(body.center().x() - body.width() / 4, body.top() + 5, body.width() / 2, 9);
    painter.setPen(connected ? QPen(argb(op(DeviceCard::accent, 0.6)), 0.6) : QPen(Qt::black, 0.6));
    painter.setBrush(argb(connected ? 0xFF1B2A33 : 0xFF111214));
    painter.drawRoundedRect(strip, 2, 2);

    const int knobs = pro ? 4 : 2;
    const double knob = 8;
    const double gap = (body.width() - knobs * knob) / (knobs + 1);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < knobs; ++i) {
        const QRectF circle(body.left() + gap + i * (knob + gap), body.bottom() - 5 - knob, knob, knob);
        QRadialGradient shade(circle.center(), knob / 2);
        shade.setColorAt(0, argb(0xFFDADDE2));
        shade.setColorAt(1, argb(0xFF7D828A));
        painter.setBrush(shade);
        painter.drawEllipse(circle);
    }
}

} // namespace

PedalGlyph::PedalGlyph(const QString &model, bool connected, QWidget *parent)
    : QWidget(parent),
      m_model(model),
      m_connected(connected),
      m_picture(PedalArt::of(model, Screen::size(this, 60), this)),
      m_fade(new QGraphicsOpacityEffect(this)),
      m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("device-glyph"));
    if (m_picture) {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_picture);
    }
    m_fade->setOpacity(connected ? 1 : fadedOpacity);
    setGraphicsEffect(m_fade);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_fade->setOpacity(value.toDouble()); });
}

void PedalGlyph::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    m_connected = connected;
    m_animation->stop();
    m_animation->setStartValue(m_fade->opacity());
    m_animation->setEndValue(connected ? 1.0 : fadedOpacity);
    m_animation->setDuration(motion::duration(this, fadeMs));
    m_animation->start();
    update();
}

double PedalGlyph::opacity() const
{
    return m_fade->opacity();
}

QSize PedalGlyph::sizeHint() const
{
    if (m_picture)
        return m_picture->sizeHint();
    const double width = m_model.contains(QStringLiteral("PRO")) ? 64 : 46;
    return QSizeF(width + 2 * shadowRoom, 40 + 1.5 * shadowRoom + 3).toSize();
}

void PedalGlyph::paintEvent(QPaintEvent *)
{
    if (m_picture)
        return;
    QPainter painter(this);
    paintDrawnPedal(painter, m_model, m_connected);
}

// ---- TransportChip ----

TransportChip::TransportChip(Transport transport, QWidget *parent)
    : QAbstractButton(parent),
      m_transport(transport),
      m_icon(new IconGlyph(::icon(transport), roleColor(&ColorScheme::onSurfaceVariant), 16)),
      m_label(new QLabel(label(transport))),
      m_bars(new SignalBars(LinkQuality{}, 12)),
      m_strength(new QLabel),
      m_fade(new QGraphicsOpacityEffect(this))
{
    setObjectName(QStringLiteral("device-chip-") + ::icon(transport));
    m_fade->setOpacity(0.5);
    m_fade->setEnabled(false);
    setGraphicsEffect(m_fade);
    setCursor(Qt::PointingHandCursor);
    applyTextStyle(m_strength, TextStyles::monoValue.withSize(11));
    setTextColor(m_strength, TextColor::muted);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(6);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    row->addWidget(m_bars, 0, Qt::AlignVCenter);
    row->addWidget(m_strength, 0, Qt::AlignVCenter);
    for (QWidget *part : std::initializer_list<QWidget *>{m_icon, m_label, m_bars, m_strength})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_session) {
            runShowingFailure(this, AppScope::read(this).switchTransport(m_session, m_transport));
        } else {
            AppState &state = AppScope::read(this);
            connectPedal(QPointer<QWidget>(this), QPointer<AppState>(&state), m_info, m_transport);
        }
    });
}

void TransportChip::setDevice(const DeviceInfo &info, const DeviceSessionPtr &session, bool connecting)
{
    m_info = info;
    const bool sameSession = session == m_session;
    m_session = session;
    m_inUse = session && session->service->transport() == m_transport;
    setEnabled(!m_inUse && !connecting);
    // A chip that cannot be used now fades, unless it is the one in use.
    m_fade->setEnabled(!isEnabled() && !m_inUse);
    const QString name = label(m_transport);
    setToolTip(m_inUse ? l10n::tr("In use")
                       : (session ? l10n::tr("Switch to {0}", name) : l10n::tr("Connect with {0}", name)));
    m_icon->setColor(roleColor(m_inUse ? &ColorScheme::primary : &ColorScheme::onSurfaceVariant));
    setTextColor(m_label, m_inUse ? TextColor::accent : TextColor::muted);
    applyTextStyle(m_label, TextStyles::labelLarge.withWeight(m_inUse ? 600 : 500));

    if (!m_inUse || !sameSession)
        disconnect(m_follow);
    if (m_inUse && !m_follow)
        m_follow = connect(&session->service->quality(), &ObservableBase::changed, this, &TransportChip::showQuality);
    showQuality();
}

void TransportChip::showQuality()
{
    if (m_inUse && m_session) {
        m_quality = m_session->service->quality().value();
    } else {
        m_quality = LinkQuality{
            .transport = m_transport,
            .rssi = m_info.rssi.contains(m_transport) ? std::optional(m_info.rssi.value(m_transport)) : std::nullopt};
    }
    m_bars->setQuality(m_quality);
    m_bars->setVisible(signalBarsShown(m_quality));
    const bool strength = m_transport != Transport::usb && m_quality.rssi;
    m_strength->setVisible(strength);
    if (strength)
        m_strength->setText(QString::number(*m_quality.rssi) + QStringLiteral(" dBm"));
    update();
}

bool TransportChip::weak() const
{
    return m_quality.transport != Transport::usb && m_quality.bars() <= 1;
}

void TransportChip::paintEvent(QPaintEvent *)
{
    const Theme &theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(argb(m_inUse ? op(DeviceCard::accent, 0.14) : theme.colors.surfaceContainerHighest));
    if (m_inUse)
        painter.setPen(QPen(argb(DeviceCard::accent), 1));
    else if (weak())
        painter.setPen(QPen(argb(op(theme.colors.error, 0.5)), 1));
    else
        painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(box, chipRadius, chipRadius);
    if (isEnabled() && underMouse()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(argb(op(theme.colors.onSurface, 0.08)));
        painter.drawRoundedRect(box, chipRadius, chipRadius);
    }
}

// ---- LiveHint ----

LiveHint::LiveHint(QWidget *parent) : QWidget(parent), m_text(new QLabel)
{
    setObjectName(QStringLiteral("device-live-hint"));
    m_text->setWordWrap(true);
    setTextColor(m_text, TextColor::muted);
    applyTextStyle(m_text, TextStyles::bodySmall);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new IconGlyph(QStringLiteral("signal_cellular_off"), roleColor(&ColorScheme::error), 16), 0,
                   Qt::AlignTop);
    row->addWidget(m_text, 1);
}

void LiveHint::setSession(const DeviceSessionPtr &session)
{
    if (session != m_session) {
        disconnect(m_follow);
        m_session = session;
        if (session)
            m_follow = connect(&session->service->quality(), &ObservableBase::changed, this, &LiveHint::refresh);
    }
    refresh();
}

QString LiveHint::text() const
{
    return isVisibleTo(parentWidget()) ? m_text->text() : QString();
}

void LiveHint::refresh()
{
    if (!m_session) {
        hide();
        return;
    }
    const LinkQuality quality = m_session->service->quality().value();
    const bool strong = quality.transport == Transport::usb || quality.bars() > 1;
    if (strong && !m_session->linkTrouble) {
        hide();
        return;
    }
    const QString name = label(quality.transport);
    m_text->setText(
        m_session->service->info().transports.contains(Transport::usb)
            ? l10n::tr("Weak {0} signal. Changes still arrive (they are resent until the pedal confirms), "
                       "but may lag. Move within 1–2 m with nothing metal in between, or use the USB cable.",
                       name)
            : l10n::tr("Weak {0} signal. Changes still arrive (they are resent until the pedal confirms), "
                       "but may lag. Move within 1–2 m with nothing metal in between.",
                       name));
    show();
}

// ---- UpdateRow ----

UpdateRow::UpdateRow(QWidget *parent)
    : QWidget(parent),
      m_text(new QLabel),
      m_progress(new QProgressBar),
      m_updateNow(variantButton(QStringLiteral("device-update-now"), l10n::tr("Update now"), QStringLiteral("text")))
{
    setObjectName(QStringLiteral("device-update-row"));
    m_text->setWordWrap(true);
    applyTextStyle(m_text, TextStyles::bodyMedium);
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: #ff9900; }"));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(m_text);
    texts->addWidget(m_progress);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(12);
    row->addWidget(new IconGlyph(QStringLiteral("system_update"), fixedColor(accent), 20), 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(m_updateNow, 0, Qt::AlignVCenter);
    connect(m_updateNow, &QPushButton::clicked, this, &UpdateRow::updateNow);
}

void UpdateRow::setDevice(const DeviceInfo &info, const DeviceSessionPtr &session, bool isCurrent)
{
    m_session = session;
    m_isCurrent = isCurrent;
    const bool updating = session && session->firmwareProgress.has_value();
    const double progress = updating ? *session->firmwareProgress : 0;
    const bool viaBluetooth = session && session->service->transport() == Transport::bluetooth;
    const QString latest = info.latestFirmware.value_or(QString());
    if (updating)
        m_text->setText(l10n::tr("Updating to {0}… keep the pedal on", latest));
    else if (!session)
        m_text->setText(l10n::tr("Firmware {0} is available. Connect to update.", latest));
    else if (viaBluetooth)
        m_text->setText(l10n::tr("Firmware {0} is available. Use USB or Wi-Fi to update.", latest));
    else
        m_text->setText(l10n::tr("Firmware {0} is available.", latest));
    m_progress->setVisible(updating);
    m_progress->setValue(int(qBound(0.0, progress, 1.0) * 1000));
    m_updateNow->setVisible(session && !updating && !viaBluetooth);
}

QString UpdateRow::text() const
{
    return m_text->text();
}

void UpdateRow::updateNow()
{
    if (!m_session)
        return;
    AppState &state = AppScope::read(this);
    if (!m_isCurrent)
        state.switchTo(m_session);
    runShowingFailure(this, state.updateFirmware());
}

void UpdateRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(op(accent, 0.08)));
    painter.drawRoundedRect(rect(), 6, 6);
}

} // namespace device_detail

// ---- DeviceCard ----

using namespace device_detail;

DeviceCard::DeviceCard(QWidget *parent)
    : QWidget(parent),
      m_top(new QHBoxLayout),
      m_title(new QLabel),
      m_titleRow(new QHBoxLayout),
      m_description(new FitLabel(QString(), TextStyles::bodyMedium, 2)),
      m_actions(new QWidget),
      m_connect(variantButton(QStringLiteral("device-connect"), QString())),
      m_edit(variantButton(QStringLiteral("device-edit"), l10n::tr("Edit this"))),
      m_disconnect(variantButton(QStringLiteral("device-disconnect"), QString(), QStringLiteral("icon"))),
      m_chipsRow(new QHBoxLayout),
      m_chips(new QWidget),
      m_wifiRow(new QWidget),
      m_wifiLine(new QHBoxLayout(m_wifiRow)),
      m_liveHint(new LiveHint),
      m_updateRow(new UpdateRow)
{
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setObjectName(QStringLiteral("device-name"));
    applyTextStyle(m_title, TextStyles::titleMedium.withWeight(700));
    m_description->setObjectName(QStringLiteral("device-description"));
    m_description->setFitting(false);
    m_description->setTextColor(TextColor::muted);

    m_titleRow->setSpacing(8);
    m_titleRow->addWidget(m_title, 0, Qt::AlignVCenter);
    m_titleRow->addStretch(1);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addLayout(m_titleRow);
    texts->addWidget(m_description);

    m_disconnect->setToolTip(l10n::tr("Disconnect"));
    setThemedIcon(m_disconnect, QStringLiteral("link_off"), roleColor(&ColorScheme::onSurfaceVariant), 20);
    connect(m_connect, &QPushButton::clicked, this, &DeviceCard::connectNow);
    connect(m_edit, &QPushButton::clicked, this, [this] { state().switchTo(m_session); });
    connect(m_disconnect, &QPushButton::clicked, this, [this] { state().disconnect(m_session); });
    auto *actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    actions->addWidget(m_connect);
    actions->addWidget(m_edit);
    actions->addWidget(m_disconnect);

    m_top->setSpacing(16);
    m_top->addLayout(texts, 1);
    m_top->addWidget(m_actions, 0, Qt::AlignTop);

    new FlowLayout(m_chips, 8);
    m_chipsRow->setSpacing(8);
    m_chipsRow->addWidget(m_chips, 1);

    m_wifiRow->setObjectName(QStringLiteral("device-wifi-row"));
    m_wifiLine->setContentsMargins(0, 0, 0, 0);
    m_wifiLine->setSpacing(8);
    m_wifiLine->addWidget(new IconGlyph(QStringLiteral("router"), roleColor(&ColorScheme::onSurfaceVariant), 18), 0,
                          Qt::AlignVCenter);
    QPushButton *wifiSetup =
        variantButton(QStringLiteral("device-wifi-setup"), l10n::tr("Wi-Fi network…"), QStringLiteral("text"));
    connect(wifiSetup, &QPushButton::clicked, this,
            [this] { runShowingFailure(this, showWifiSetup(this, m_session)); });
    m_wifiLine->addStretch(1);
    m_wifiLine->addWidget(wifiSetup, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    column->setSpacing(12);
    column->addLayout(m_top);
    column->addLayout(m_chipsRow);
    column->addWidget(m_wifiRow);
    column->addWidget(m_liveHint);
    column->addWidget(m_updateRow);
}

AppState &DeviceCard::state() const
{
    return AppScope::read(this);
}

void DeviceCard::setDevice(const DeviceInfo &info, const DeviceSessionPtr &session)
{
    const bool sessionChanged = session != m_session;
    m_info = info;
    m_session = session;
    setObjectName(QStringLiteral("device-card-") + info.key);
    if (sessionChanged && m_wifiStatus) {
        delete m_wifiStatus;
        m_wifiStatus = nullptr;
    }
    render();
}

void DeviceCard::render()
{
    AppState &appState = state();
    m_isCurrent = m_session && m_session == appState.session;
    const bool connecting = appState.connecting.contains(m_info.key);
    const DeviceInfo sessionInfo = m_session ? m_session->service->info() : m_info;

    if (!m_glyph || m_glyph->property("model").toString() != m_info.model) {
        delete m_glyph;
        m_glyph = new PedalGlyph(m_info.model, m_session != nullptr, this);
        m_glyph->setProperty("model", m_info.model);
        m_top->insertWidget(0, m_glyph, 0, Qt::AlignTop);
    }
    m_glyph->setConnected(m_session != nullptr);

    m_title->setText(m_info.displayName());
    QString tag;
    std::optional<QRgb> tagBackground;
    std::optional<QRgb> tagText;
    if (m_isCurrent) {
        tag = l10n::tr("Editing");
        tagBackground = op(accent, 0.2);
        tagText = accent;
    } else if (m_session) {
        tag = l10n::tr("Connected");
    } else if (connecting) {
        tag = l10n::tr("Connecting…");
    }
    if (!m_tag || m_tag->text() != tag) {
        delete m_tag;
        m_tag = nullptr;
        if (!tag.isEmpty()) {
            m_tag = new Tag(tag, tagBackground, tagText);
            m_tag->setObjectName(QStringLiteral("device-tag"));
            m_titleRow->insertWidget(1, m_tag, 0, Qt::AlignVCenter);
        }
    }
    m_description->setText(describeDevice(m_info, sessionInfo.firmware));
    renderActions(connecting);

    QList<Transport> shownTransports;
    for (TransportChip *chip : std::as_const(m_chipList))
        shownTransports.append(chip->transport());
    if (shownTransports != m_info.transports) {
        qDeleteAll(m_chipList);
        m_chipList.clear();
        for (Transport transport : std::as_const(m_info.transports)) {
            auto *chip = new TransportChip(transport, m_chips);
            m_chips->layout()->addWidget(chip);
            m_chipList.append(chip);
        }
    }
    for (TransportChip *chip : std::as_const(m_chipList))
        chip->setDevice(m_info, m_session, connecting);

    const bool demoSession = m_session && !sessionInfo.live;
    m_wifiRow->setVisible(demoSession);
    if (demoSession && !m_wifiStatus) {
        m_wifiStatus = new WifiStatusText(m_session);
        m_wifiLine->insertWidget(1, m_wifiStatus, 1, Qt::AlignVCenter);
    }
    m_liveHint->setSession(demoSession ? m_session : nullptr);

    m_updateRow->setVisible(sessionInfo.updateAvailable());
    if (sessionInfo.updateAvailable())
        m_updateRow->setDevice(sessionInfo, m_session, m_isCurrent);

    setCursor(m_session && !m_isCurrent ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void DeviceCard::renderActions(bool connecting)
{
    m_connect->setVisible(!m_session);
    m_connect->setText(connecting ? l10n::tr("Connecting…") : l10n::tr("Connect"));
    m_connect->setEnabled(!connecting);
    m_edit->setVisible(m_session && !m_isCurrent);
    m_disconnect->setVisible(m_session != nullptr);
}

void DeviceCard::connectNow()
{
    connectPedal(QPointer<QWidget>(this), QPointer<AppState>(&state()), m_info);
}

void DeviceCard::placeActions()
{
    QBoxLayout *target = m_narrow ? static_cast<QBoxLayout *>(m_chipsRow) : m_top;
    if (target->indexOf(m_actions) >= 0)
        return;
    (m_narrow ? static_cast<QBoxLayout *>(m_top) : m_chipsRow)->removeWidget(m_actions);
    target->addWidget(m_actions, 0, m_narrow ? Qt::AlignVCenter : Qt::AlignTop);
}

void DeviceCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool narrow = width() - 2 * cardPadding < narrowWidth;
    if (narrow != m_narrow) {
        m_narrow = narrow;
        placeActions();
    }
}

void DeviceCard::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = themeOf(this).colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double line = m_isCurrent ? 1.5 : 1;
    painter.setPen(QPen(argb(m_isCurrent ? accent : c.outlineVariant), line));
    painter.setBrush(argb(c.surfaceContainerLow));
    painter.drawRoundedRect(QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2), cardRadius, cardRadius);
}

void DeviceCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_session
        && !m_isCurrent) {
        state().switchTo(m_session);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
