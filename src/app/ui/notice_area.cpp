#include "ui/notice_area.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "services/app_settings.h"
#include "services/app_updates.h"
#include "services/url_launcher.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"
#include "ui/screen_tasks.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/themed_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

namespace {

constexpr int iconSize = 18;
constexpr int rowLeft = 16;
constexpr int iconGap = 12;
constexpr int rowVertical = 6;
constexpr int progressGap = 6;

} // namespace

Notice::Notice(const QString &key, QWidget *parent)
    : QWidget(parent),
      m_icon(new IconGlyph(
          QString(), [this](const Theme &) { return accent(); }, iconSize)),
      m_text(new QLabel),
      m_actions(new QHBoxLayout),
      m_close(iconButton(key + QStringLiteral("-close"), QStringLiteral("close"), l10n::tr("Close"), 18))
{
    setObjectName(key);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setObjectName(key + QStringLiteral("-text"));
    applyTextStyle(m_text, TextStyles::bodyMedium.withSize(13));

    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_content.onClose)
            m_content.onClose();
    });

    auto *row = new QHBoxLayout;
    row->setContentsMargins(rowLeft, rowVertical, 8, rowVertical);
    row->setSpacing(iconGap);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1);
    m_actions->setSpacing(4);
    row->addLayout(m_actions);
    row->addWidget(m_close, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 1);
    column->setSpacing(0);
    column->addLayout(row);
    column->addSpacing(0);
}

void Notice::setContent(NoticeContent content)
{
    m_content = std::move(content);
    m_icon->setIcon(m_content.icon);
    m_text->setText(m_content.text);
    m_close->setVisible(bool(m_content.onClose));

    QStringList labels;
    for (const NoticeAction &action : std::as_const(m_content.actions))
        labels.append(action.key + u'\n' + action.label);
    if (labels != m_actionLabels) {
        m_actionLabels = labels;
        while (QLayoutItem *item = m_actions->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (qsizetype i = 0; i < m_content.actions.size(); ++i) {
            QPushButton *button = variantButton(objectName() + u'-' + m_content.actions.at(i).key,
                                                m_content.actions.at(i).label, QStringLiteral("text"));
            connect(button, &QPushButton::clicked, this, [this, i] {
                if (i < m_content.actions.size() && m_content.actions.at(i).run)
                    m_content.actions.at(i).run();
            });
            m_actions->addWidget(button, 0, Qt::AlignVCenter);
        }
    }

    auto *column = static_cast<QVBoxLayout *>(layout());
    if (QSpacerItem *space = column->itemAt(1)->spacerItem())
        space->changeSize(0, m_content.progress ? progressHeight + progressGap : 0, QSizePolicy::Minimum,
                          QSizePolicy::Fixed);
    column->invalidate();
    update();
}

QColor Notice::accent() const
{
    return m_content.warning ? argb(warningAccent) : argb(themeOf(this).colors.primary);
}

void Notice::paintEvent(QPaintEvent *)
{
    const Theme &theme = themeOf(this);
    const QColor colour = accent();
    QPainter painter(this);
    painter.fillRect(rect(), op(colour, 0.10));
    painter.fillRect(QRect(0, 0, stripeWidth, height()), colour);
    painter.fillRect(QRect(0, height() - 1, width(), 1), argb(theme.colors.outlineVariant));
    if (m_content.progress) {
        const double fraction = qBound(0.0, *m_content.progress, 1.0);
        const QRectF track(m_text->x(), height() - 1 - progressGap - progressHeight, width() - m_text->x() - rowLeft,
                           progressHeight);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(op(colour, 0.25));
        painter.drawRoundedRect(track, 1.5, 1.5);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * fraction, progressHeight)), 1.5, 1.5);
    }
}

NoticeArea::NoticeArea(QWidget *parent) : QWidget(parent), m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("notice-area"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
}

QList<Notice *> NoticeArea::notices() const
{
    QList<Notice *> shown;
    for (int i = 0; i < m_column->count(); ++i)
        if (auto *notice = qobject_cast<Notice *>(m_column->itemAt(i)->widget()))
            shown.append(notice);
    return shown;
}

void NoticeArea::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_state) {
        m_state = &AppScope::of(this, [this] { refresh(); });
        refresh();
    }
}

void NoticeArea::refresh()
{
    const QList<std::pair<QString, NoticeContent>> banners = wanted(*m_state);
    QStringList keys;
    for (const auto &banner : banners)
        keys.append(banner.first);
    for (auto it = m_notices.begin(); it != m_notices.end();) {
        if (keys.contains(it.key())) {
            ++it;
        } else {
            delete it.value();
            it = m_notices.erase(it);
        }
    }
    for (qsizetype i = 0; i < banners.size(); ++i) {
        const auto &[key, content] = banners.at(i);
        Notice *&notice = m_notices[key];
        if (!notice)
            notice = new Notice(key, this);
        notice->setContent(content);
        if (m_column->indexOf(notice) != i) {
            m_column->removeWidget(notice);
            m_column->insertWidget(int(i), notice);
        }
        notice->show();
    }
}

QList<std::pair<QString, NoticeContent>> NoticeArea::wanted(AppState &state)
{
    QList<std::pair<QString, NoticeContent>> banners;
    if (const std::optional<AppRelease> &release = state.appUpdate(); release && !state.appNoticeClosed) {
        const QString address = release->download;
        banners.append(
            {QStringLiteral("notice-app-update"),
             {.icon = QStringLiteral("download"),
              .text = l10n::tr("Brevado {0} is available (you have {1}). {2}", release->version,
                               QString::fromLatin1(appVersion), release->notes),
              .actions = {{QStringLiteral("download"), l10n::tr("Download"), [this, address] { download(address); }}},
              .onClose = [&state] { state.closeAppNotice(); }}});
    }

    if (const DeviceSessionPtr session = state.session) {
        const DeviceInfo info = session->service->info();
        const Transport transport = session->service->transport();
        if (state.live() && session->linkLost) {
            banners.append(
                {QStringLiteral("notice-link-lost"),
                 {.icon = QStringLiteral("usb_off"),
                  .text = session->lostCause
                              ? l10n::tr("Connection lost ({0}). The app reconnects by itself; otherwise reconnect "
                                         "from Devices.",
                                         *session->lostCause)
                              : l10n::tr(
                                  "Connection lost. The app reconnects by itself; otherwise reconnect from Devices."),
                  .warning = true}});
        }
        if (session->firmwareProgress) {
            banners.append({QStringLiteral("notice-firmware-updating"),
                            {.icon = QStringLiteral("system_update"),
                             .text = l10n::tr("Updating {0} to firmware {1}… Keep it connected.", info.name,
                                              info.latestFirmware.value_or(QString())),
                             .progress = session->firmwareProgress}});
        } else if (info.updateAvailable() && !session->firmwareNoticeClosed) {
            banners.append(
                {QStringLiteral("notice-firmware-available"),
                 {.icon = QStringLiteral("system_update"),
                  .text = l10n::tr("Firmware {0} is available for {1} (installed {2}).",
                                   info.latestFirmware.value_or(QString()), info.name, info.firmware),
                  .actions = {{QStringLiteral("update"), l10n::tr("Update now"), [this] { updateFirmware(); }}},
                  .onClose = [&state] { state.closeFirmwareNotice(); }}});
        }
        if (session->linkTrouble) {
            const bool usbPossible = info.transports.contains(Transport::usb) && transport != Transport::usb;
            NoticeContent weak{
                .icon = QStringLiteral("signal_cellular_connected_no_internet_0_bar"),
                .text = usbPossible ? l10n::tr(
                            "Weak {0} signal to {1}: some changes had to be resent. Move closer or connect by USB.",
                            label(transport), info.name)
                                    : l10n::tr("Weak {0} signal to {1}: some changes had to be resent. Move closer.",
                                               label(transport), info.name),
                .onClose = [&state] { state.closeLinkNotice(); },
                .warning = true};
            if (usbPossible)
                weak.actions = {{QStringLiteral("use-usb"), l10n::tr("Use USB"), [this] { useUsb(); }}};
            banners.append({QStringLiteral("notice-weak-link"), weak});
        }
    }

    if (state.notice) {
        banners.append({QStringLiteral("notice-app-notice"),
                        {.icon = QStringLiteral("error"),
                         .text = *state.notice,
                         .onClose = [&state] { state.closeNotice(); },
                         .warning = true}});
    }
    return banners;
}

void NoticeArea::download(const QString &address)
{
    if (!address.isEmpty() && UrlLauncher::system()->open(QUrl(address)))
        return;
    showMessage(this, l10n::tr("Download it from {0}", app_settings::makerHost()));
}

void NoticeArea::updateFirmware()
{
    if (!m_state->session)
        return;
    if (m_state->session->service->transport() == Transport::bluetooth) {
        showMessage(this, l10n::tr("Connect by USB or Wi-Fi to update the firmware"));
        return;
    }
    runShowingFailure(this, m_state->updateFirmware());
}

void NoticeArea::useUsb()
{
    if (const DeviceSessionPtr session = m_state->session)
        runShowingFailure(this, m_state->switchTransport(session, Transport::usb));
}
