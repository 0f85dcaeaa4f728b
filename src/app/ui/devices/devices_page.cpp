#include "ui/devices/devices_page.h"

#include "l10n/l10n.h"
#include "services/mock_device.h"
#include "services/pedal_endpoint.h"
#include "services/quintavellor_usb/quintavellor_manager.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"
#include "ui/devices/device_card.h"
#include "ui/screen_tasks.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/themed_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

namespace {

// A tip of the radio tips: an icon and a text, both muted.
QWidget *tip(const QString &icon, const QString &text)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 4, 16, 4);
    line->setSpacing(12);
    line->addWidget(new IconGlyph(icon, roleColor(&ColorScheme::onSurfaceVariant), 18), 0, Qt::AlignTop);
    line->addWidget(wrappedLabel(text, TextStyles::bodyMedium, TextColor::muted), 1);
    return row;
}

} // namespace

QList<DeviceRow> deviceRows(const AppState &state)
{
    QList<DeviceRow> rows;
    QSet<QString> taken;
    for (const DeviceSessionPtr &session : state.sessions) {
        const QString key = session->key();
        if (taken.contains(key))
            continue;
        taken.insert(key);
        rows.append({key, session->service->info(), session});
    }
    for (const DeviceInfo &found : state.manager->found().value()) {
        if (taken.contains(found.key))
            continue;
        taken.insert(found.key);
        rows.append({found.key, found, state.sessionFor(found.key)});
    }
    return rows;
}

QCoro::Task<> addPedalByAddress(QWidget *context, QuintavellorUsbManager *manager)
{
    QPointer<QuintavellorUsbManager> finder(manager);
    const auto address = std::make_shared<QString>();
    auto *field = new LabeledField(l10n::tr("IP address"));
    field->setObjectName(QStringLiteral("add-pedal-address"));
    field->setHelper(l10n::tr("The pedal and this device must be on the same network"));
    QLineEdit *edit = field->field();
    edit->setObjectName(QStringLiteral("add-pedal-address-field"));
    edit->setPlaceholderText(QStringLiteral("192.168.1.50:8080 / quintavellor.local"));
    edit->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    // The typed address, trimmed, when the pedal's address rules accept it; else the error shows.
    const auto accepted = [field, address] {
        const QString text = field->field()->text().trimmed();
        if (!PedalEndpoint::valid(text)) {
            field->setError(l10n::tr("Enter an address like 192.168.1.50"));
            return false;
        }
        *address = text;
        return true;
    };
    QMetaObject::invokeMethod(edit, qOverload<>(&QWidget::setFocus), Qt::QueuedConnection);

    DialogOptions dialog;
    dialog.title = l10n::tr("Pedal on Wi-Fi");
    dialog.body = field;
    dialog.actions = {{QStringLiteral("cancel"), l10n::tr("Cancel")},
                      {QStringLiteral("add"), l10n::tr("Add"), ButtonVariant::filled}};
    dialog.accept = [accepted](const QString &key) { return key != QStringLiteral("add") || accepted(); };
    dialog.enterKey = QStringLiteral("add");
    dialog.objectName = QStringLiteral("add-pedal-dialog");
    const QString chosen = co_await showDialog(context, std::move(dialog));
    if (chosen == QStringLiteral("add") && finder)
        finder->addHost(*address);
}

namespace devices_detail {

// ---- SectionToggle ----

SectionToggle::SectionToggle(const QString &title, QWidget *parent)
    : QAbstractButton(parent),
      m_arrow(new IconGlyph(QStringLiteral("expand_more"), roleColor(&ColorScheme::onSurfaceVariant), 24))
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    auto *label = new QLabel(title);
    applyTextStyle(label, TextStyles::bodyLarge.withWeight(600));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->addWidget(label, 1);
    row->addWidget(m_arrow);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::toggled, this, [this](bool open) {
        m_arrow->setIcon(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    });
}

void SectionToggle::paintEvent(QPaintEvent *)
{
    if (!underMouse())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), argb(op(themeOf(this).colors.onSurface, 0.08)));
}

// ---- Simulator ----

Simulator::Simulator(QWidget *parent)
    : QWidget(parent),
      m_intro(wrappedLabel(QString(), TextStyles::bodyMedium, TextColor::muted)),
      m_bypass(variantButton(QStringLiteral("simulator-bypass"), l10n::tr("Bypass selected block"),
                             QStringLiteral("outlined"), QStringLiteral("power_settings_new"))),
      m_stats(new QLabel)
{
    setObjectName(QStringLiteral("simulator"));
    m_intro->setTextFormat(Qt::PlainText);
    applyTextStyle(m_stats, TextStyles::monoValue.withSize(11));
    setTextColor(m_stats, TextColor::muted);
    m_stats->setObjectName(QStringLiteral("simulator-stats"));
    m_stats->setWordWrap(true);

    QPushButton *knob = variantButton(QStringLiteral("simulator-knob"), l10n::tr("Turn a knob"),
                                      QStringLiteral("outlined"), QStringLiteral("tune"));
    QPushButton *footswitch = variantButton(QStringLiteral("simulator-footswitch"), l10n::tr("Press footswitch"),
                                            QStringLiteral("outlined"), QStringLiteral("radio_button_checked"));
    connect(knob, &QPushButton::clicked, this, &Simulator::turnKnob);
    connect(footswitch, &QPushButton::clicked, this, &Simulator::pressFootswitch);
    connect(m_bypass, &QPushButton::clicked, this, &Simulator::bypassSelected);
    auto *buttons = new QWidget;
    auto *flow = new FlowLayout(buttons, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (QPushButton *button : {knob, footswitch, m_bypass})
        flow->addWidget(button);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(new CapsLabel(l10n::tr("Simulator · development only")));
    column->addWidget(m_intro);
    column->addWidget(buttons);
    column->addWidget(m_stats);
}

void Simulator::refresh(AppState &state, MockDeviceService &service)
{
    m_intro->setText(l10n::tr("Act on the simulated {0} as if you were at the pedal.", service.info().name));
    m_bypass->setEnabled(!state.session->blocks.isEmpty());
    const LinkStats &stats = service.linkStats();
    m_stats->setText(l10n::tr("Link: {0} sent · {1} confirmed · {2} resent · {3} merged · {4} given up", stats.sent,
                              stats.confirmed, stats.resent, stats.merged, stats.givenUp));
}

void Simulator::turnKnob()
{
    AppState &state = AppScope::read(this);
    auto *service = state.session ? qobject_cast<MockDeviceService *>(state.session->service.get()) : nullptr;
    if (!service)
        return;
    const std::optional<PedalKnobTurn> turn = service->simulateKnobOnPedal();
    if (!turn)
        return;
    const Block block = state.session->blocks.value(turn->block);
    const Param param = block.params.value(turn->param);
    showMessage(this, l10n::tr("Pedal: {0} · {1} → {2}", block.name, param.name, param.format(turn->value)));
}

void Simulator::pressFootswitch()
{
    AppState &state = AppScope::read(this);
    if (auto *service = state.session ? qobject_cast<MockDeviceService *>(state.session->service.get()) : nullptr)
        service->simulateFootswitch();
}

void Simulator::bypassSelected()
{
    AppState &state = AppScope::read(this);
    auto *service = state.session ? qobject_cast<MockDeviceService *>(state.session->service.get()) : nullptr;
    if (!service || state.session->blocks.isEmpty())
        return;
    service->simulateToggleOnPedal(std::clamp<qint64>(state.session->selected, 0, state.session->blocks.size() - 1));
}

} // namespace devices_detail

// ---- DevicesPage ----

using namespace devices_detail;

DevicesPage::DevicesPage(QWidget *parent)
    : QWidget(parent),
      m_column(new QVBoxLayout),
      m_scanning(new QWidget),
      m_scanAgain(variantButton(QStringLiteral("devices-scan-again"), l10n::tr("Scan again"), QStringLiteral("text"),
                                QStringLiteral("refresh"))),
      m_hint(wrappedLabel(QString(), TextStyles::bodyMedium, TextColor::muted)),
      m_scanReport(new QLabel),
      m_addByAddress(variantButton(QStringLiteral("devices-add-by-address"),
                                   l10n::tr("Add a pedal on Wi-Fi by IP address"), QStringLiteral("text"),
                                   QStringLiteral("wifi"))),
      m_empty(buildEmpty()),
      m_cardColumn(new QVBoxLayout),
      m_radioTips(buildRadioTips()),
      m_simulator(new Simulator),
      m_simulatorPane(new Pane(m_simulator))
{
    setObjectName(QStringLiteral("devices-page"));
    m_cardColumn->setContentsMargins(0, 0, 0, 0);
    m_cardColumn->setSpacing(12);

    auto *content = new QWidget;
    content->setLayout(m_column);
    m_column->setContentsMargins(0, 0, 0, 12);
    m_column->setSpacing(12);
    m_column->addWidget(buildDevicesPane());
    m_column->addWidget(m_empty);
    m_column->addLayout(m_cardColumn);
    m_column->addWidget(m_radioTips);
    m_column->addWidget(m_simulatorPane);
    m_column->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

QWidget *DevicesPage::buildDevicesPane()
{
    auto *looking = wrappedLabel(l10n::tr("Looking for pedals…"), TextStyles::bodyMedium, TextColor::muted);
    looking->setWordWrap(false);
    auto *scanningRow = new QHBoxLayout(m_scanning);
    scanningRow->setContentsMargins(0, 0, 4, 0);
    scanningRow->setSpacing(8);
    scanningRow->addWidget(new Spinner(16));
    scanningRow->addWidget(looking);
    m_scanning->setObjectName(QStringLiteral("devices-scanning"));
    auto *actions = new QWidget;
    auto *actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->addWidget(m_scanning);
    actionRow->addWidget(m_scanAgain);
    connect(m_scanAgain, &QPushButton::clicked, this, [this] {
        if (m_state)
            m_state->manager->startScan();
    });

    m_hint->setObjectName(QStringLiteral("devices-hint"));
    m_scanReport->setObjectName(QStringLiteral("devices-scan-report"));
    m_scanReport->setTextFormat(Qt::PlainText);
    m_scanReport->setWordWrap(true);
    m_scanReport->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(m_scanReport, TextColor::muted);
    applyTextStyle(m_scanReport, TextStyles::bodySmall);
    connect(m_addByAddress, &QPushButton::clicked, this, [this] {
        if (QuintavellorUsbManager *manager = realManager())
            runShowingFailure(this, addPedalByAddress(this, manager));
    });

    auto *pane = new QWidget;
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(6);
    column->addWidget(new PaneHeader(l10n::tr("Devices"), {actions}));
    for (QWidget *line : std::initializer_list<QWidget *>{m_hint, m_scanReport}) {
        line->setContentsMargins(16, 0, 16, 0);
        column->addWidget(line);
    }
    auto *addRow = new QHBoxLayout;
    addRow->setContentsMargins(4, 0, 16, 0);
    addRow->addWidget(m_addByAddress);
    addRow->addStretch(1);
    column->addLayout(addRow);
    return new Pane(pane);
}

QWidget *DevicesPage::buildEmpty()
{
    auto *title = new QLabel(l10n::tr("No pedals found"));
    applyTextStyle(title, TextStyles::titleMedium.withWeight(600));
    QLabel *line =
        wrappedLabel(l10n::tr("Check the cable, or that the pedal's Wi-Fi or Bluetooth is on, then scan again."),
                     TextStyles::bodyMedium, TextColor::muted);
    line->setAlignment(Qt::AlignHCenter);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 32, 24, 32);
    column->setSpacing(8);
    column->addWidget(new IconGlyph(QStringLiteral("usb_off"), roleColor(&ColorScheme::onSurfaceVariant), 40), 0,
                      Qt::AlignHCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addWidget(line);
    auto *pane = new Pane(content);
    pane->setObjectName(QStringLiteral("devices-empty"));
    return pane;
}

QWidget *DevicesPage::buildRadioTips()
{
    auto *toggle = new SectionToggle(l10n::tr("Better wireless connection"));
    toggle->setObjectName(QStringLiteral("radio-tips-toggle"));
    auto *tips = new QWidget;
    tips->setObjectName(QStringLiteral("radio-tips-list"));
    auto *list = new QVBoxLayout(tips);
    list->setContentsMargins(0, 0, 0, 12);
    list->setSpacing(4);
    list->addWidget(tip(QStringLiteral("usb"),
                        l10n::tr("USB is the most reliable link and the only one for long firmware updates.")));
    list->addWidget(tip(QStringLiteral("wifi"), l10n::tr("Wi-Fi reaches further than Bluetooth. Use the 2.4 GHz band, "
                                                         "away from the router's crowded channels.")));
    list->addWidget(tip(QStringLiteral("open_in_full"),
                        l10n::tr("Keep the pedal's top in sight of the phone or computer: the metal enclosure blocks "
                                 "the signal from below and behind.")));
    list->addWidget(
        tip(QStringLiteral("devices_other"),
            l10n::tr("Keep other Bluetooth gear (wireless systems, headphones) away from the pedalboard.")));
    list->addWidget(tip(QStringLiteral("sync"), l10n::tr("If the signal drops, the app keeps every change and resends "
                                                         "it until the pedal confirms.")));
    tips->hide();
    connect(toggle, &QAbstractButton::toggled, tips, &QWidget::setVisible);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(toggle);
    column->addWidget(tips);
    auto *pane = new Pane(content);
    pane->setObjectName(QStringLiteral("radio-tips"));
    return pane;
}

QList<DeviceCard *> DevicesPage::cards() const
{
    QList<DeviceCard *> shown;
    for (int i = 0; i < m_cardColumn->count(); ++i)
        if (auto *card = qobject_cast<DeviceCard *>(m_cardColumn->itemAt(i)->widget()))
            shown.append(card);
    return shown;
}

void DevicesPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_state)
        return;
    m_state = &AppScope::of(this, [this] { refresh(); });
    connect(&m_state->manager->found(), &ObservableBase::changed, this, &DevicesPage::refresh);
    connect(&m_state->manager->scanning(), &ObservableBase::changed, this, &DevicesPage::refresh);
    refresh();
}

QuintavellorUsbManager *DevicesPage::realManager() const
{
    return m_state ? qobject_cast<QuintavellorUsbManager *>(m_state->manager) : nullptr;
}

void DevicesPage::refresh()
{
    AppState &state = *m_state;
    QuintavellorUsbManager *real = realManager();
    const bool scanning = state.manager->scanning().value();
    m_scanning->setVisible(scanning);
    m_scanAgain->setVisible(!scanning);

    if (state.sessions.size() >= 2)
        m_hint->setText(l10n::tr("Several pedals are connected. Pick the one to edit; the others stay connected."));
    else if (real)
        m_hint->setText(l10n::tr("Connect the pedal with a USB data cable, or turn on its Bluetooth, or put it on the "
                                 "same Wi-Fi network: pedals appear by themselves. Close Zarvo-Control and Brevado "
                                 "Update first."));
    else
        m_hint->setText(l10n::tr(
            "Plug in a pedal with USB, or turn on its Wi-Fi or Bluetooth. Pedals on USB connect by themselves."));
    const std::optional<QString> report = real ? real->scanStatus() : std::nullopt;
    m_scanReport->setVisible(report.has_value());
    m_scanReport->setText(report.value_or(QString()));
    m_addByAddress->setVisible(real != nullptr);

    const QList<DeviceRow> rows = deviceRows(state);
    m_empty->setVisible(rows.isEmpty() && !scanning);
    renderCards(rows);

    m_radioTips->setVisible(!real);
    auto *simulated = state.session ? qobject_cast<MockDeviceService *>(state.session->service.get()) : nullptr;
    m_simulatorPane->setVisible(simulated != nullptr);
    if (simulated)
        m_simulator->refresh(state, *simulated);
}

void DevicesPage::renderCards(const QList<DeviceRow> &rows)
{
    QSet<QString> keys;
    for (const DeviceRow &row : rows)
        keys.insert(row.key);
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (keys.contains(it.key())) {
            ++it;
        } else {
            delete it.value();
            it = m_cards.erase(it);
        }
    }
    for (int i = 0; i < rows.size(); ++i) {
        DeviceCard *&card = m_cards[rows.at(i).key];
        if (!card) {
            card = new DeviceCard(this);
            m_cardColumn->insertWidget(i, card);
        } else if (m_cardColumn->indexOf(card) != i) {
            m_cardColumn->removeWidget(card);
            m_cardColumn->insertWidget(i, card);
        }
        card->setDevice(rows.at(i).info, rows.at(i).session);
        card->show();
    }
}
