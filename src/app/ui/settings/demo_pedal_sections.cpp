#include "ui/settings/demo_pedal_sections.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"
#include "ui/devices/wifi_setup.h"
#include "ui/screen_tasks.h"
#include "ui/settings/settings_blocks.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/choosers.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/led_dot.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/themed_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The destructive-action card: outlined in the error colour.
class DangerCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(argb(themeOf(this).colors.error), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// The Wi-Fi row: the router icon, the title and the pedal's network, a press anywhere opens the
// choice.
class WifiRow : public QWidget
{
public:
    std::function<void()> onPress;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onPress)
            onPress();
    }
};

} // namespace

bool validPedalName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9 ]*$"));
    return pattern.match(name).hasMatch();
}

const QList<QRgb> &pedalScreenColors()
{
    static const QList<QRgb> colours{0xFFE8641E, 0xFF378ADD, 0xFFE24B4A, 0xFF7F77DD,
                                     0xFF1D9E75, 0xFFEF9F27, 0xFFD4537E, 0xFFF1EFE8};
    return colours;
}

// ---- about ----

AboutSection::AboutSection(QWidget *parent) : QWidget(parent)
{
    AppState &state = AppScope::of(this, [this] { _refresh(); });
    QVBoxLayout *column = sectionColumn(this);

    auto *names = new SettingsGroup;
    names->addRow(paddedRow(
        _nameField(QStringLiteral("setting-pedal-name"), l10n::tr("Pedal name"), &DeviceSettings::pedalName)));
    names->addRow(
        paddedRow(_nameField(QStringLiteral("setting-nickname"), l10n::tr("Nickname"), &DeviceSettings::nickname)));
    names->addRow(
        paddedRow(_nameField(QStringLiteral("setting-owner-name"), l10n::tr("Your name"), &DeviceSettings::ownerName)));
    column->addWidget(names);

    auto *identity = new SettingsGroup;
    m_update = variantButton(QStringLiteral("setting-firmware-update"), QString(), QStringLiteral("outlined"),
                             QStringLiteral("system_update"));
    connect(m_update, &QPushButton::clicked, this, [this, &state] { runShowingFailure(this, state.updateFirmware()); });
    m_firmware = new SettingsRow(QString(), QString(), m_update);
    identity->addRow(m_firmware);
    auto *serialRow = new QWidget;
    auto *serialLayout = new QHBoxLayout(serialRow);
    serialLayout->setContentsMargins(16, 8, 16, 8);
    auto *serialTitle = new QLabel(l10n::tr("Serial number"), serialRow);
    applyTextStyle(serialTitle, TextStyles::bodyLarge);
    m_serial = new QLabel(serialRow);
    m_serial->setObjectName(QStringLiteral("setting-serial"));
    m_serial->setTextFormat(Qt::PlainText);
    applyTextStyle(m_serial, TextStyles::bodyMedium);
    setTextColor(m_serial, TextColor::muted);
    serialLayout->addWidget(serialTitle, 1);
    serialLayout->addWidget(m_serial);
    identity->addRow(serialRow);
    column->addWidget(identity);

    auto *lock = new SettingsGroup;
    m_lock = new SwitchRow(QStringLiteral("setting-lock"), l10n::tr("Lock with a password"),
                           l10n::tr("Stops others changing your sounds"));
    connect(m_lock, &SwitchRow::toggled, this,
            [&state](bool on) { state.updateSettings([on](DeviceSettings &s) { s.locked = on; }); });
    lock->addRow(m_lock);
    m_password = new LabeledField(l10n::tr("Password"));
    m_password->setObjectName(QStringLiteral("setting-password"));
    m_password->setHelper(l10n::tr("At least 4 characters"));
    m_password->field()->setEchoMode(QLineEdit::Password);
    connect(m_password->field(), &QLineEdit::textEdited, this, [this] { m_password->setError(std::nullopt); });
    QPushButton *set = variantButton(QStringLiteral("setting-password-set"), l10n::tr("Set"));
    connect(set, &QPushButton::clicked, this, &AboutSection::_setPassword);
    m_password->addTrailing(set);
    m_passwordRow = paddedRow(m_password);
    lock->addRow(m_passwordRow);
    column->addWidget(lock);
    _refresh();
}

LabeledField *AboutSection::_nameField(const QString &key, const QString &label, QString DeviceSettings::*field)
{
    auto *name = new LabeledField(label);
    name->setObjectName(key);
    name->setHelper(l10n::tr("Letters, numbers and spaces only"));
    name->field()->setText(AppScope::read(this).settings().*field);
    connect(name->field(), &QLineEdit::textEdited, this, [this, name, field](const QString &text) {
        if (!validPedalName(text)) {
            name->setError(l10n::tr("Remove special characters, they can break the connection"));
            return;
        }
        name->setError(std::nullopt);
        AppScope::read(this).updateSettings([field, text](DeviceSettings &s) { s.*field = text; });
    });
    return name;
}

void AboutSection::_setPassword()
{
    if (m_password->field()->text().size() >= 4)
        showMessage(this, l10n::tr("Password set"));
    else
        m_password->setError(l10n::tr("Use at least 4 characters"));
}

void AboutSection::_refresh()
{
    AppState &state = AppScope::read(this);
    if (!state.session)
        return;
    const DeviceInfo info = state.device().info();
    const std::optional<double> progress = state.session->firmwareProgress;
    m_firmware->setTitle(QStringLiteral("Firmware ") + info.firmware);
    m_firmware->setSubtitle(info.updateAvailable()
                                ? l10n::tr("Version {0} is available", info.latestFirmware.value_or(QString()))
                                : l10n::tr("Up to date"));
    m_update->setText(progress                 ? l10n::tr("Updating {0}%", std::llround(*progress * 100))
                      : info.updateAvailable() ? l10n::tr("Update now")
                                               : l10n::tr("Up to date"));
    m_update->setEnabled(info.updateAvailable() && !progress);
    m_serial->setText(info.key);
    m_lock->setChecked(state.settings().locked);
    m_passwordRow->setVisible(state.settings().locked);
}

// ---- connection ----

ConnectionSection::ConnectionSection(QWidget *parent) : QWidget(parent)
{
    AppState &state = AppScope::of(this, [this] { _refresh(); });
    QVBoxLayout *column = sectionColumn(this);

    auto *ways = new SettingsGroup;
    m_transportBox = new QWidget;
    auto *transportLayout = new QHBoxLayout(m_transportBox);
    transportLayout->setContentsMargins(0, 0, 0, 0);
    ways->addRow(new SettingsRow(l10n::tr("Connect with"),
                                 l10n::tr("Only the ways this pedal can be reached right now"), m_transportBox));
    m_usbAudio =
        new ChoiceSegments(QStringLiteral("setting-usb-mode"),
                           {{false, l10n::tr("Editing and updates")}, {true, l10n::tr("Recording audio")}}, false);
    connect(m_usbAudio, &ChoiceSegments::chosen, this, [&state](const QVariant &value) {
        const bool audio = value.toBool();
        state.updateSettings([audio](DeviceSettings &s) { s.usbAudio = audio; });
    });
    m_usbMode = new SettingsRow(l10n::tr("USB mode"), QString(), m_usbAudio);
    ways->addRow(m_usbMode);
    column->addWidget(ways);

    auto *wifi = new SettingsGroup(l10n::tr("Wi-Fi network"));
    auto *row = new WifiRow;
    row->setObjectName(QStringLiteral("setting-wifi"));
    row->setCursor(Qt::PointingHandCursor);
    row->onPress = [this] { _chooseWifi(); };
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(16, 8, 16, 8);
    rowLayout->setSpacing(16);
    rowLayout->addWidget(new IconGlyph(QStringLiteral("router"), roleColor(&ColorScheme::onSurfaceVariant), 24));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(l10n::tr("Network the pedal joins"), row);
    applyTextStyle(title, TextStyles::bodyLarge);
    texts->addWidget(title);
    m_wifiText = new QWidget(row);
    texts->addWidget(m_wifiText);
    rowLayout->addLayout(texts, 1);
    QPushButton *choose =
        variantButton(QStringLiteral("setting-wifi-choose"), l10n::tr("Choose…"), QStringLiteral("tonal"));
    connect(choose, &QPushButton::clicked, this, &ConnectionSection::_chooseWifi);
    rowLayout->addWidget(choose);
    wifi->addRow(row);
    column->addWidget(wifi);
    _refresh();
}

void ConnectionSection::_refresh()
{
    AppState &state = AppScope::read(this);
    if (!state.session)
        return;
    const DeviceInfo info = state.device().info();
    if (info.transports != m_shownTransports || !m_transports) {
        delete m_transports;
        m_shownTransports = info.transports;
        QList<std::pair<QVariant, QString>> choices;
        for (const Transport transport : info.transports)
            choices.append({int(transport), label(transport)});
        m_transports =
            new ChoiceSegments(QStringLiteral("setting-transport"), choices, int(state.device().transport()));
        connect(m_transports, &ChoiceSegments::chosen, this, [this](const QVariant &value) {
            AppState &current = AppScope::read(this);
            // The chosen way shows once the pedal has switched to it.
            m_transports->setValue(int(current.device().transport()));
            runShowingFailure(this, current.switchTransport(current.session, Transport(value.toInt())));
        });
        m_transportBox->layout()->addWidget(m_transports);
    }
    m_transports->setValue(int(state.device().transport()));

    const bool audio = state.settings().usbAudio;
    m_usbAudio->setValue(audio);
    m_usbMode->setSubtitle(
        audio ? l10n::tr("Works as an audio interface. On Windows, install the Brevado USB driver first.")
              : l10n::tr("For editing sounds, loading files and updating firmware"));

    if (m_wifiSession != state.session.get()) {
        m_wifiSession = state.session.get();
        auto *text = new WifiStatusText(state.session);
        text->setObjectName(QStringLiteral("setting-wifi-status"));
        applyTextStyle(text, TextStyles::bodyMedium);
        m_wifiText->parentWidget()->layout()->replaceWidget(m_wifiText, text);
        delete m_wifiText;
        m_wifiText = text;
    }
}

void ConnectionSection::_chooseWifi()
{
    runShowingFailure(this, showWifiSetup(this, AppScope::read(this).session));
}

// ---- appearance ----

AppearanceSection::AppearanceSection(QWidget *parent) : QWidget(parent)
{
    AppState &state = AppScope::of(this, [this] { _refresh(); });
    QVBoxLayout *column = sectionColumn(this);

    auto *pedal = new SettingsGroup(l10n::tr("Pedal screen color"));
    auto *swatches = new QWidget;
    swatches->setContentsMargins(16, 4, 16, 4);
    auto *flow = new FlowLayout(swatches, 8);
    for (const QRgb colour : pedalScreenColors()) {
        auto *swatch = new ColorSwatchButton(argb(colour), false, swatches);
        swatch->setObjectName(QStringLiteral("setting-screen-color-%1").arg(m_swatches.size()));
        connect(swatch, &QAbstractButton::clicked, this,
                [&state, colour] { state.updateSettings([colour](DeviceSettings &s) { s.screenColor = colour; }); });
        flow->addWidget(swatch);
        m_swatches.append(swatch);
    }
    pedal->addRow(swatches);
    m_meters = new ChoiceSegments(QStringLiteral("setting-meters"),
                                  {{true, l10n::tr("Peak")}, {false, l10n::tr("Average")}}, true);
    connect(m_meters, &ChoiceSegments::chosen, this, [&state](const QVariant &value) {
        const bool peak = value.toBool();
        state.updateSettings([peak](DeviceSettings &s) { s.peakMeters = peak; });
    });
    pedal->addRow(new SettingsRow(l10n::tr("Level meters"), QString(), m_meters));
    m_encoder = new ChoiceSegments(QStringLiteral("setting-encoder"),
                                   {{true, l10n::tr("Up")}, {false, l10n::tr("Down")}}, true);
    connect(m_encoder, &ChoiceSegments::chosen, this, [&state](const QVariant &value) {
        const bool up = value.toBool();
        state.updateSettings([up](DeviceSettings &s) { s.encoderUp = up; });
    });
    pedal->addRow(new SettingsRow(l10n::tr("Encoder direction"), l10n::tr("Turning the pedal’s encoder clockwise goes"),
                                  m_encoder));
    column->addWidget(pedal);

    auto *app = new SettingsGroup;
    m_theme = new ChoiceSegments(QStringLiteral("setting-theme"),
                                 {{int(ThemeMode::system), l10n::tr("System")},
                                  {int(ThemeMode::dark), l10n::tr("Dark")},
                                  {int(ThemeMode::light), l10n::tr("Light")}},
                                 int(state.themeMode().value()));
    connect(m_theme, &ChoiceSegments::chosen, this,
            [&state](const QVariant &value) { state.themeMode().set(ThemeMode(value.toInt())); });
    connect(&state.themeMode(), &ObservableBase::changed, this, &AppearanceSection::_showThemeMode);
    app->addRow(new SettingsRow(l10n::tr("App theme"), QString(), m_theme));
    app->addRow(new AppearanceOptions);
    auto *language = new LanguagePicker;
    language->setFixedWidth(220);
    app->addRow(new SettingsRow(l10n::tr("Language"), QString(), language));
    column->addWidget(app);
    _refresh();
}

void AppearanceSection::_refresh()
{
    const AppState &state = AppScope::read(this);
    // The frame leaves this page once the session has gone.
    if (!state.session)
        return;
    const DeviceSettings &settings = state.settings();
    for (int i = 0; i < m_swatches.size(); ++i)
        m_swatches.at(i)->setSelected(pedalScreenColors().at(i) == settings.screenColor);
    m_meters->setValue(settings.peakMeters);
    m_encoder->setValue(settings.encoderUp);
}

void AppearanceSection::_showThemeMode()
{
    m_theme->setValue(int(AppScope::read(this).themeMode().value()));
}

// ---- backup and reset ----

BackupSection::BackupSection(QWidget *parent) : QWidget(parent), m_lastBackup(l10n::tr("2 days ago"))
{
    AppState &state = AppScope::read(this);
    m_timer = state.clock()->createTimer(this);
    connect(m_timer, &Timer::timeout, this, &BackupSection::_step);
    QVBoxLayout *column = sectionColumn(this);

    auto *backup = new SettingsGroup;
    m_backupButton = variantButton(QStringLiteral("setting-backup-now"), l10n::tr("Back up now"), QString(),
                                   QStringLiteral("backup"));
    connect(m_backupButton, &QPushButton::clicked, this, &BackupSection::_backup);
    m_backupRow = new SettingsRow(l10n::tr("Back up everything"), QString(), m_backupButton);
    backup->addRow(m_backupRow);
    m_bar = new QProgressBar;
    m_bar->setObjectName(QStringLiteral("setting-backup-progress"));
    m_bar->setRange(0, steps);
    m_bar->setTextVisible(false);
    backup->addRow(paddedRow(m_bar));
    QPushButton *restore = variantButton(QStringLiteral("setting-restore"), l10n::tr("Restore from a backup"),
                                         QStringLiteral("outlined"), QStringLiteral("restore"));
    connect(restore, &QPushButton::clicked, this,
            [this] { showMessage(this, l10n::tr("Choose a backup file to restore")); });
    backup->addRow(paddedRow(restore, 4, 4, Qt::AlignLeft));
    column->addWidget(backup);

    auto *reset = new DangerCard;
    reset->setObjectName(QStringLiteral("setting-factory-reset"));
    auto *resetColumn = new QVBoxLayout(reset);
    resetColumn->setContentsMargins(16, 16, 16, 16);
    resetColumn->setSpacing(8);
    auto *title = new QLabel(l10n::tr("Factory reset"), reset);
    applyTextStyle(title, TextStyles::titleMedium);
    setTextColor(title, TextColor::error);
    resetColumn->addWidget(title);
    resetColumn->addWidget(
        wrappedLabel(l10n::tr("Erases everything on the pedal. Back up first."), TextStyles::bodyMedium));
    m_confirm = new LabeledField(l10n::tr("Type RESET to confirm"));
    m_confirm->setObjectName(QStringLiteral("setting-reset-confirm"));
    connect(m_confirm->field(), &QLineEdit::textEdited, this, [this] { m_confirm->setError(std::nullopt); });
    QPushButton *resetButton =
        variantButton(QStringLiteral("setting-reset"), l10n::tr("Reset pedal"), QStringLiteral("danger"));
    connect(resetButton, &QPushButton::clicked, this, &BackupSection::_reset);
    m_confirm->addTrailing(resetButton);
    resetColumn->addWidget(m_confirm);
    column->addWidget(reset);
    _show();
}

void BackupSection::_backup()
{
    if (m_progress)
        return;
    m_progress = 0;
    m_step = 0;
    m_timer->start(stepMs);
    _show();
}

void BackupSection::_step()
{
    ++m_step;
    if (m_step < steps) {
        m_progress = double(m_step) / steps;
    } else {
        m_timer->stop();
        m_progress.reset();
        m_lastBackup = l10n::tr("just now");
    }
    _show();
}

void BackupSection::_reset()
{
    if (m_confirm->field()->text() == QStringLiteral("RESET"))
        showMessage(this, l10n::tr("Reset started"));
    else
        m_confirm->setError(l10n::tr("Type RESET in capitals to confirm"));
}

void BackupSection::_show()
{
    m_backupRow->setSubtitle(l10n::tr("Presets, amps, drives, IRs and settings · last backup {0}", m_lastBackup));
    m_backupButton->setEnabled(!m_progress);
    m_bar->parentWidget()->setVisible(m_progress.has_value());
    m_bar->setValue(int(std::lround(m_progress.value_or(0) * steps)));
}
