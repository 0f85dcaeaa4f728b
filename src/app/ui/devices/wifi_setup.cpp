#include "ui/devices/wifi_setup.h"

#include "l10n/l10n.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"
#include "ui/screen_tasks.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/themed_icon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>

namespace {

QString here()
{
    return l10n::tr("this computer");
}

QString signalIcon(int signal)
{
    if (signal >= 70)
        return QStringLiteral("wifi");
    return signal >= 40 ? QStringLiteral("wifi_2_bar") : QStringLiteral("wifi_1_bar");
}

} // namespace

QCoro::Task<> showWifiSetup(QWidget *context, DeviceSessionPtr session, std::shared_ptr<WifiScanner> scanner)
{
    if (!session)
        session = AppScope::read(context).session;
    if (!session)
        throw StateError(l10n::tr("No pedal connected"));
    if (!scanner)
        scanner = createScanner();
    auto *sheet = new WifiSetup(std::move(session), std::move(scanner));
    ModalLayer *layer = ModalHost::of(context).open(sheet, {.placement = ModalPlacement::bottom,
                                                            .maxWidth = WifiSetup::maxWidth,
                                                            .objectName = QStringLiteral("wifi-setup-sheet")});
    co_await layer->result();
}

QString wifiStateText(const WifiStatus &status)
{
    switch (status.state) {
    case WifiState::disconnected:
        return l10n::tr("Not on a Wi-Fi network");
    case WifiState::connecting:
        return l10n::tr("Joining “{0}”…", status.ssid);
    case WifiState::connected:
        return l10n::tr("On “{0}”", status.ssid);
    case WifiState::disconnecting:
        return l10n::tr("Leaving Wi-Fi…");
    case WifiState::disabled:
        return l10n::tr("Wi-Fi is off on the pedal");
    }
    return QString();
}

// ---- WifiStatusText ----

WifiStatusText::WifiStatusText(const DeviceSessionPtr &session, QWidget *parent)
    : FitLabel(QString(), TextStyles::bodySmall, 1, TextStyles::bodySmall.size, Qt::AlignLeft, {}, parent),
      m_service(session->service.get())
{
    setObjectName(QStringLiteral("wifi-status"));
    setFitting(false);
    connect(&m_service->wifi(), &ObservableBase::changed, this, &WifiStatusText::refresh);
    refresh();
}

void WifiStatusText::refresh()
{
    if (!m_service)
        return;
    const WifiStatus status = m_service->wifi().value();
    setText(wifiStateText(status));
    setTextColor(status.connected() ? TextColor::normal : TextColor::muted);
}

// ---- the rows ----

namespace wifi_detail {

Note::Note(const QString &icon, const QString &text, QWidget *parent)
    : QWidget(parent),
      m_icon(new IconGlyph(icon, roleColor(&ColorScheme::onSurfaceVariant), 20)),
      m_text(new QLabel(text))
{
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    applyTextStyle(m_text, TextStyles::bodyMedium);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
}

void Note::setContent(const QString &icon, const QString &text, ThemeColor iconColour)
{
    m_icon->setIcon(icon);
    m_icon->setColor(iconColour ? std::move(iconColour) : roleColor(&ColorScheme::onSurfaceVariant));
    m_text->setText(text);
}

QString Note::text() const
{
    return m_text->text();
}

QString Note::icon() const
{
    return m_icon->name();
}

void Note::setAction(QPushButton *button)
{
    static_cast<QHBoxLayout *>(layout())->addWidget(button, 0, Qt::AlignVCenter);
}

void Note::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(argb(themeOf(this).colors.surfaceContainerHighest));
    painter.drawRoundedRect(rect(), 8, 8);
}

} // namespace wifi_detail

// ---- WifiSetup ----

WifiSetup::WifiSetup(DeviceSessionPtr session, std::shared_ptr<WifiScanner> scanner, QWidget *parent)
    : QWidget(parent),
      m_session(std::move(session)),
      m_service(m_session->service),
      m_scanner(std::move(scanner)),
      m_content(new QWidget),
      m_title(new QLabel),
      m_onWifiNote(new Note(QStringLiteral("info"),
                            l10n::tr("You’re connected to the pedal over Wi-Fi. If it changes network, the app will "
                                     "find it again on the new one, or connect it with USB or Bluetooth."))),
      m_joiningNote(new Note(QStringLiteral("wifi_find"),
                             l10n::tr("Connecting to Wi-Fi can take a few minutes. Keep the USB cable connected "
                                      "until the connection is confirmed."))),
      m_joiningBar(new QProgressBar),
      m_resultNote(new Note(QString(), QString())),
      m_useWifiNow(
          variantButton(QStringLiteral("wifi-use-wifi-now"), l10n::tr("Use Wi-Fi now"), QStringLiteral("text"))),
      m_savedRow(new QWidget),
      m_savedName(new QLabel),
      m_savedJoin(variantButton(QStringLiteral("wifi-saved-join"), l10n::tr("Join"), QStringLiteral("text"))),
      m_scanSpinner(new Spinner(18)),
      m_searchAgain(
          iconButton(QStringLiteral("wifi-search-again"), QStringLiteral("refresh"), l10n::tr("Search again"))),
      m_scanProblemNote(new Note(QStringLiteral("location_off"), QString())),
      m_list(new QVBoxLayout),
      m_otherTile(
          new NetworkTile(QStringLiteral("add"), l10n::tr("Other network…"), l10n::tr("Hidden, or not in the list"))),
      m_form(new QWidget),
      m_name(new LabeledField(l10n::tr("Network name"))),
      m_savedPasswordRow(new QWidget),
      m_password(new LabeledField(l10n::tr("Password"))),
      m_reveal(iconButton(QStringLiteral("wifi-reveal"), QStringLiteral("visibility"), l10n::tr("Show password"))),
      m_join(new SpinnerButton(l10n::tr("Join"), QStringLiteral("wifi"))),
      m_cancel(variantButton(QStringLiteral("wifi-cancel"), l10n::tr("Cancel"), QStringLiteral("text")))
{
    setObjectName(QStringLiteral("wifi-setup"));
    const DeviceInfo info = m_service->info();

    // Header.
    auto *headerIcon = new IconGlyph(QStringLiteral("wifi"), roleColor(&ColorScheme::primary), 24);
    m_title->setText(l10n::tr("Wi-Fi for {0}", info.name));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setObjectName(QStringLiteral("wifi-title"));
    applyTextStyle(m_title, TextStyles::titleMedium);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(m_title);
    titles->addWidget(new WifiStatusText(m_session));
    QPushButton *closeButton = iconButton(QStringLiteral("wifi-close"), QStringLiteral("close"), l10n::tr("Close"));
    connect(closeButton, &QPushButton::clicked, this, &WifiSetup::close);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(headerIcon, 0, Qt::AlignVCenter);
    header->addLayout(titles, 1);
    header->addWidget(closeButton, 0, Qt::AlignTop);

    // Notes.
    m_onWifiNote->setObjectName(QStringLiteral("wifi-on-wifi-note"));
    m_joiningNote->setObjectName(QStringLiteral("wifi-joining"));
    auto *bar = static_cast<QProgressBar *>(m_joiningBar);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: #ff9900; }"));
    m_resultNote->setObjectName(QStringLiteral("wifi-result"));
    m_resultNote->setAction(m_useWifiNow);
    connect(m_useWifiNow, &QPushButton::clicked, this, &WifiSetup::useWifiNow);

    // The network stored on the pedal.
    m_savedRow->setObjectName(QStringLiteral("wifi-saved"));
    m_savedName->setTextFormat(Qt::PlainText);
    applyTextStyle(m_savedName, TextStyles::bodyLarge);
    auto *savedTexts = new QVBoxLayout;
    savedTexts->setSpacing(0);
    savedTexts->addWidget(m_savedName);
    savedTexts->addWidget(
        wrappedLabel(l10n::tr("Network saved on the pedal"), TextStyles::bodySmall, TextColor::muted));
    auto *savedLine = new QHBoxLayout(m_savedRow);
    savedLine->setContentsMargins(16, 4, 8, 4);
    savedLine->setSpacing(16);
    savedLine->addWidget(new IconGlyph(QStringLiteral("bookmark"), roleColor(&ColorScheme::onSurfaceVariant), 24));
    savedLine->addLayout(savedTexts, 1);
    savedLine->addWidget(m_savedJoin);
    connect(m_savedJoin, &QPushButton::clicked, this, [this] {
        if (m_savedNetwork)
            _connect(*m_savedNetwork, true);
    });

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);

    // The list's header and explanation.
    auto *listHeader = new QHBoxLayout;
    listHeader->setContentsMargins(16, 0, 8, 0);
    listHeader->addWidget(new CapsLabel(l10n::tr("Networks near {0}", here())), 1);
    listHeader->addWidget(m_scanSpinner, 0, Qt::AlignVCenter);
    listHeader->addWidget(m_searchAgain, 0, Qt::AlignVCenter);
    connect(m_searchAgain, &QPushButton::clicked, this, [this] { _scan(); });
    QLabel *explanation = wrappedLabel(l10n::tr("The pedal can’t search for networks itself, so this list comes from "
                                                "{0}. Keep it near the pedal for a similar list.",
                                                here()),
                                       TextStyles::bodySmall);
    explanation->setContentsMargins(16, 0, 16, 0);
    m_scanProblemNote->setObjectName(QStringLiteral("wifi-scan-problem"));

    m_otherTile->setObjectName(QStringLiteral("wifi-other-network"));
    connect(m_otherTile, &QAbstractButton::clicked, this, [this] { _pick(std::nullopt); });
    buildForm();
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    m_list->addWidget(m_otherTile);
    m_list->addWidget(m_form);

    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(12);
    column->addLayout(header);
    column->addWidget(m_onWifiNote);
    column->addWidget(m_joiningNote);
    column->addWidget(m_joiningBar);
    column->addWidget(m_resultNote);
    column->addWidget(m_savedRow);
    column->addWidget(divider);
    column->addLayout(listHeader);
    column->addWidget(explanation);
    column->addWidget(m_scanProblemNote);
    column->addLayout(m_list);
    column->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_content);
    m_content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    connect(&m_service->wifi(), &ObservableBase::changed, this, &WifiSetup::_wifiChanged);
    render();
    _loadSavedNetwork();
    if (dynamic_cast<QuintavellorUsbService *>(m_service.get()))
        _refreshStatus();
    _scan();
}

WifiSetup::~WifiSetup()
{
    // Nothing typed outlives the sheet.
    m_name->field()->clear();
    m_password->field()->clear();
}

void WifiSetup::buildForm()
{
    m_form->setObjectName(QStringLiteral("wifi-form"));
    m_name->setObjectName(QStringLiteral("wifi-name"));
    m_name->field()->setObjectName(QStringLiteral("wifi-name-field"));
    connect(m_name->field(), &QLineEdit::textEdited, this, [this](const QString &text) {
        m_name->setError(std::nullopt);
        m_useSavedPassword = m_savedNetwork && text == *m_savedNetwork && passwordText().isEmpty();
        render();
    });

    // The password the pedal keeps, shown instead of the field.
    auto *saved = new LabeledField(l10n::tr("Password"));
    saved->field()->setText(l10n::tr("Password saved on the pedal"));
    saved->field()->setReadOnly(true);
    saved->field()->setObjectName(QStringLiteral("wifi-saved-password"));
    QPushButton *change =
        iconButton(QStringLiteral("wifi-change-password"), QStringLiteral("edit"), l10n::tr("Change password"));
    saved->addTrailing(change);
    connect(change, &QPushButton::clicked, this, [this] {
        m_useSavedPassword = false;
        render();
        m_password->field()->setFocus();
    });
    auto *savedLayout = new QVBoxLayout(m_savedPasswordRow);
    savedLayout->setContentsMargins(0, 0, 0, 0);
    savedLayout->addWidget(saved);

    QLineEdit *password = m_password->field();
    m_password->setObjectName(QStringLiteral("wifi-password"));
    password->setObjectName(QStringLiteral("wifi-password-field"));
    password->setEchoMode(QLineEdit::Password);
    // Masked with bullets (U+2022).
    password->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                  | Qt::ImhNoAutoUppercase);
    m_password->addTrailing(m_reveal);
    connect(password, &QLineEdit::textEdited, this, [this] { m_password->setError(std::nullopt); });
    connect(password, &QLineEdit::returnPressed, this, &WifiSetup::_join);
    connect(m_reveal, &QPushButton::clicked, this, [this] {
        m_showPassword = !m_showPassword;
        render();
    });

    m_join->setObjectName(QStringLiteral("wifi-join"));
    connect(m_join, &QPushButton::clicked, this, &WifiSetup::_join);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_picked.reset();
        m_otherNetwork = false;
        render();
    });
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_join);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);

    auto *column = new QVBoxLayout(m_form);
    column->setContentsMargins(16, 8, 16, 12);
    column->setSpacing(12);
    column->addWidget(m_name);
    column->addWidget(m_savedPasswordRow);
    column->addWidget(m_password);
    column->addLayout(buttons);
}

QSize WifiSetup::sizeHint() const
{
    const QWidget *area = AppFrame::of(this);
    if (!area)
        area = window();
    const int content = m_content->sizeHint().height();
    const int room = area && area != this ? int(area->height() * maxHeightShare) : content;
    return {maxWidth, qMin(content, room)};
}

bool WifiSetup::isOpen(const QPointer<WifiSetup> &sheet)
{
    if (!sheet)
        return false;
    const ModalLayer *layer = ModalLayer::of(sheet);
    return !layer || !layer->isClosed();
}

QString WifiSetup::hereName() const
{
    const WifiStatus status = m_service->wifi().value();
    return status.connected() ? status.ssid : QString();
}

std::optional<QString> WifiSetup::currentName() const
{
    if (m_otherNetwork)
        return m_name->field()->text();
    if (m_picked)
        return m_picked->ssid;
    return std::nullopt;
}

QString WifiSetup::passwordText() const
{
    return m_password->field()->text();
}

void WifiSetup::render()
{
    const DeviceInfo info = m_service->info();
    const Transport transport = m_service->transport();
    m_onWifiNote->setVisible(transport == Transport::wifi);
    m_joiningNote->setVisible(m_joining);
    m_joiningBar->setVisible(m_joining);

    m_resultNote->setVisible(m_result.has_value());
    if (m_result) {
        m_resultNote->setContent(m_resultOk ? QStringLiteral("check_circle") : QStringLiteral("error"), *m_result,
                                 m_resultOk ? fixedColor(successGreen) : roleColor(&ColorScheme::error));
    }
    m_useWifiNow->setVisible(m_resultOk && transport != Transport::wifi && info.transports.contains(Transport::wifi));

    m_savedRow->setVisible(m_savedNetwork.has_value());
    m_savedName->setText(m_savedNetwork.value_or(QString()));
    m_savedJoin->setEnabled(!m_joining && !(m_savedNetwork && hereName() == *m_savedNetwork && !hereName().isEmpty()));

    m_scanSpinner->setVisible(m_scanning);
    m_searchAgain->setVisible(!m_scanning);
    m_searchAgain->setEnabled(!m_joining);
    m_scanProblemNote->setVisible(m_scanProblem.has_value());
    if (m_scanProblem)
        m_scanProblemNote->setContent(QStringLiteral("location_off"), *m_scanProblem);

    renderTiles();
    renderForm();
    updateGeometry();
}

void WifiSetup::renderTiles()
{
    QSet<QString> names;
    for (const WifiNetwork &network : std::as_const(m_networks))
        names.insert(network.ssid);
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (names.contains(it.key())) {
            ++it;
        } else {
            delete it.value();
            it = m_tiles.erase(it);
        }
    }

    const QString onNetwork = hereName();
    const bool formUnderTile = !m_otherNetwork && m_picked && m_picked->secured;
    QList<QWidget *> order;
    for (const WifiNetwork &network : std::as_const(m_networks)) {
        NetworkTile *&tile = m_tiles[network.ssid];
        if (!tile) {
            tile = new NetworkTile(QString(), QString(), QString(), m_content);
            tile->setObjectName(QStringLiteral("wifi-network-") + network.ssid);
            connect(tile, &QAbstractButton::clicked, this, [this, ssid = network.ssid] {
                for (const WifiNetwork &each : std::as_const(m_networks))
                    if (each.ssid == ssid)
                        return _pick(each);
            });
        }
        const bool isHere = !onNetwork.isEmpty() && onNetwork == network.ssid;
        QStringList parts;
        if (isHere)
            parts.append(l10n::tr("Pedal is on this network"));
        parts.append(network.secured ? l10n::tr("Secured") : l10n::tr("Open"));
        parts.append(QString::number(network.signal) + u'%');
        tile->setContent(signalIcon(network.signal), network.ssid, parts.join(QStringLiteral(" · ")),
                         isHere ? QStringLiteral("check") : (network.secured ? QStringLiteral("lock") : QString()),
                         isHere);
        tile->setSelected(!m_otherNetwork && m_picked && m_picked->ssid == network.ssid);
        tile->setEnabled(!m_joining);
        order.append(tile);
        if (formUnderTile && m_picked->ssid == network.ssid)
            order.append(m_form);
    }
    m_otherTile->setSelected(m_otherNetwork);
    m_otherTile->setEnabled(!m_joining);
    order.append(m_otherTile);
    if (!order.contains(m_form))
        order.append(m_form);
    for (int i = 0; i < order.size(); ++i) {
        if (m_list->indexOf(order.at(i)) != i) {
            m_list->removeWidget(order.at(i));
            m_list->insertWidget(i, order.at(i));
        }
    }
}

void WifiSetup::renderForm()
{
    const bool listedSecured =
        !m_otherNetwork && m_picked && m_picked->secured
        && std::any_of(m_networks.cbegin(), m_networks.cend(),
                       [this](const WifiNetwork &network) { return network.ssid == m_picked->ssid; });
    const bool shown = m_otherNetwork || listedSecured;
    const bool wasShown = m_form->isVisibleTo(this);
    m_form->setVisible(shown);
    m_name->setVisible(m_otherNetwork);
    m_name->setEnabled(!m_joining);
    m_savedPasswordRow->setVisible(m_useSavedPassword);
    m_savedPasswordRow->setEnabled(!m_joining);
    m_password->setVisible(!m_useSavedPassword);
    m_password->setEnabled(!m_joining);
    m_password->setLabel(m_otherNetwork ? l10n::tr("Password (empty for open networks)") : l10n::tr("Password"));
    m_password->field()->setEchoMode(m_showPassword ? QLineEdit::Normal : QLineEdit::Password);
    m_reveal->setToolTip(m_showPassword ? l10n::tr("Hide password") : l10n::tr("Show password"));
    setThemedIcon(m_reveal, m_showPassword ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                  roleColor(&ColorScheme::onSurfaceVariant), 20);
    m_join->setText(m_joining ? l10n::tr("Joining…") : l10n::tr("Join"));
    m_join->setBusy(m_joining);
    m_join->setEnabled(!m_joining);
    m_cancel->setVisible(!m_joining);
    if (shown && !wasShown)
        (m_otherNetwork ? m_name->field() : m_password->field())->setFocus();
}

// ---- the operations ----

QCoro::Task<> WifiSetup::_loadSavedNetwork()
{
    QPointer<WifiSetup> self(this);
    const DeviceServicePtr service = m_service;
    std::optional<QString> saved;
    try {
        saved = co_await service->savedWifiNetwork();
    } catch (...) {
        // An unreadable stored network reads as none.
    }
    if (!isOpen(self))
        co_return;
    m_savedNetwork = saved;
    if (!m_joining && passwordText().isEmpty())
        m_useSavedPassword = m_savedNetwork && m_savedNetwork == currentName();
    render();
}

QCoro::Task<> WifiSetup::_refreshStatus()
{
    const DeviceServicePtr service = m_service;
    try {
        if (auto *pedal = dynamic_cast<QuintavellorUsbService *>(service.get()))
            co_await pedal->refreshWifiStatus();
    } catch (...) {
        // The status line keeps the state it had.
    }
}

QCoro::Task<> WifiSetup::_scan()
{
    if (m_scanning)
        co_return;
    QPointer<WifiSetup> self(this);
    const std::shared_ptr<WifiScanner> scanner = m_scanner;
    m_scanning = true;
    m_scanProblem.reset();
    render();
    std::optional<QList<WifiNetwork>> networks;
    std::optional<QString> problem;
    try {
        networks = co_await scanner->scan();
    } catch (const WifiScanException &error) {
        problem = error.message();
    } catch (...) {
        problem = l10n::tr("Couldn’t list Wi-Fi networks. You can type the name.");
    }
    if (!isOpen(self))
        co_return;
    if (networks)
        m_networks = *networks;
    m_scanProblem = problem;
    m_scanning = false;
    render();
}

void WifiSetup::_pick(std::optional<WifiNetwork> network)
{
    m_picked = network;
    m_otherNetwork = !network;
    m_password->field()->clear();
    m_useSavedPassword = network && m_savedNetwork == network->ssid;
    m_result.reset();
    m_password->setError(std::nullopt);
    m_name->setError(std::nullopt);
    m_target.reset();
    m_resultOk = false;
    render();
    if (network && !network->secured)
        _join();
}

void WifiSetup::_join()
{
    if (m_joining)
        return;
    const QString ssid = currentName().value_or(QString());
    const QString password = passwordText();
    const bool secure = m_otherNetwork ? !password.isEmpty() : (m_picked && m_picked->secured);
    const DeviceInfo info = m_service->info();
    if (m_useSavedPassword) {
        m_name->setError(std::nullopt);
        m_password->setError(std::nullopt);
    } else {
        m_name->setError(wifiNameError(ssid, &info));
        m_password->setError(wifiPasswordError(password, secure, &info));
    }
    m_result.reset();
    render();
    if (!m_name->error() && !m_password->error())
        _connect(ssid, m_useSavedPassword);
}

QCoro::Task<> WifiSetup::_connect(QString ssid, bool useSavedPassword)
{
    if (m_joining)
        co_return;
    QPointer<WifiSetup> self(this);
    const DeviceServicePtr service = m_service;
    const QString password = passwordText();
    m_joining = true;
    m_target = ssid;
    m_result.reset();
    m_resultOk = false;
    render();

    WifiJoin result = WifiJoin::failed;
    try {
        if (useSavedPassword)
            result = co_await service->joinSavedWifi(ssid);
        else
            result = co_await service->joinWifi(ssid, password);
    } catch (...) {
        // Every failure of the join is its "failed" result.
    }
    if (!isOpen(self))
        co_return;
    m_joining = false;
    m_resultOk = result == WifiJoin::joined;
    m_result = joinMessage(result, service->info().name, ssid);
    if (m_resultOk) {
        m_picked.reset();
        m_otherNetwork = false;
        m_password->field()->clear();
    }
    render();
    co_await _loadSavedNetwork();
}

void WifiSetup::_wifiChanged()
{
    const WifiStatus status = m_service->wifi().value();
    if (!m_joining && m_target && status.connected() && status.ssid == *m_target) {
        m_resultOk = true;
        m_result = joinMessage(WifiJoin::joined, m_service->info().name, status.ssid);
        m_password->field()->clear();
    }
    render();
}

QString WifiSetup::joinMessage(WifiJoin result, const QString &pedal, const QString &ssid)
{
    switch (result) {
    case WifiJoin::joined:
        return l10n::tr("{0} is on “{1}”.", pedal, ssid);
    case WifiJoin::wrongPassword:
        return l10n::tr("Wrong password for “{0}”. Check it and try again.", ssid);
    case WifiJoin::notFound:
        return l10n::tr("The pedal can’t reach “{0}”. Move it closer to the router, or pick a 2.4 GHz network.", ssid);
    case WifiJoin::disabled:
        return l10n::tr("Turn Wi-Fi on at the pedal, then tap Join again.");
    case WifiJoin::unavailable:
        return l10n::tr("The pedal did not provide its Wi-Fi settings. Reconnect it and try again.");
    case WifiJoin::notConnected:
        return l10n::tr("The network settings are saved on the pedal, but it has not connected to “{0}”. You can "
                        "retry without entering the password again.",
                        ssid);
    case WifiJoin::failed:
        break;
    }
    return l10n::tr("The pedal couldn’t join “{0}”. Try again.", ssid);
}

void WifiSetup::useWifiNow()
{
    QWidget *stays = AppFrame::of(this);
    if (!stays)
        stays = window();
    runShowingFailure(stays, AppScope::read(this).switchTransport(m_session, Transport::wifi));
    close();
}

void WifiSetup::close()
{
    if (ModalLayer *layer = ModalLayer::of(this))
        layer->dismiss();
}
