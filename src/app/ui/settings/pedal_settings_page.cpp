/*
 * Builds a scrolling page of collapsible cards for one pedal and fills it from the settings tree
 * that the service returns. Loading and writing run as coroutines that change shared state
 * (m_tree, m_error, m_loading, m_busy) and then call _render. _render sorts the tree's nodes into
 * titled sections for _fill, which keeps a host's rows while their signature is unchanged and
 * otherwise rebuilds them through _section. A row's writeRequested signal leads to _write, whose
 * resulting tree takes the same way back to the rows. The coroutines watch their widget through a
 * QPointer, as it can be destroyed while they wait.
 */
#include "ui/settings/pedal_settings_page.h"

#include "l10n/l10n.h"
#include "services/app_appearance.h"
#include "services/errors.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_frame.h"
#include "ui/devices/wifi_setup.h"
#include "ui/screen_tasks.h"
#include "ui/settings/backup_card.h"
#include "ui/settings/factory_reset_card.h"
#include "ui/settings/midi_card.h"
#include "ui/settings/protection_card.h"
#include "ui/settings/setting_row.h"
#include "ui/settings/settings_cards.h"
#include "ui/settings/settings_tree.h"
#include "ui/settings/usb_audio_card.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/choosers.h"
#include "ui/widgets/list_tile.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/plain_text.h"
#include "ui/widgets/segmented_button.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/themed_icon.h"
#include "ui/widgets/vertical_scroll.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace settings_tree;

namespace {

// Falls back to 1.0, meaning unscaled text, when no AppFrame is found for the widget.
double textScaleOf(const QWidget *widget)
{
    const AppFrame *frame = AppFrame::of(widget);
    return frame ? frame->textScaler().factor : 1.0;
}

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// WifiState. A value outside the listed ones reaches the end and gives an empty subtitle.
QString wifiSubtitle(const WifiStatus &status)
{
    switch (status.state) {
    case WifiState::connected:
        return l10n::tr("On “{0}”", status.ssid);
    case WifiState::connecting:
        return l10n::tr("Joining “{0}”…", status.ssid);
    case WifiState::disconnected:
        return l10n::tr("Not on Wi-Fi");
    case WifiState::disconnecting:
        return l10n::tr("Leaving the network…");
    case WifiState::disabled:
        return l10n::tr("Wi-Fi is off on the pedal");
    }
    return QString();
}

// The pedal's Wi-Fi state and the way to another network; the button beside the state on a wide
// card, on a line of its own below it on a narrow one.
class WifiCard : public FilledCard
{
public:
    WifiCard(QuintavellorUsbService *service, DeviceSessionPtr session, std::function<void()> reload)
        : m_service(service),
          m_tile(new ListTile(QString(), QString(), QString())),
          m_choose(variantButton(QStringLiteral("pedal-settings-wifi-choose"), l10n::tr("Choose network"),
                                 QStringLiteral("outlined"))),
          m_line(new QHBoxLayout),
          m_below(new QHBoxLayout)
    {
        setObjectName(QStringLiteral("pedal-settings-wifi"));
        m_tile->setObjectName(QStringLiteral("pedal-settings-wifi-state"));
        // The tile only displays state, so mouse events pass through it and it does not react like
        // a clickable row.
        m_tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        letTileNarrow(m_tile);
        m_line->setContentsMargins(0, 0, 16, 0);
        m_line->addWidget(m_tile, 1);
        m_below->setContentsMargins(16, 0, 16, 12);
        m_below->addStretch();
        column()->addLayout(m_line);
        column()->addLayout(m_below);
        // The button is in neither layout until this call. m_wide starts empty, which equals
        // neither true nor false, so the first place() is sure to act.
        place(true);
        connect(m_choose, &QPushButton::clicked, this, [this, session, reload] {
            runShowingFailure(this, chooseNetwork(QPointer<QWidget>(this), session, reload));
        });
        // Using the card as the context object ends the connection with the card, so show() is not
        // called on a destroyed one.
        connect(&service->wifi(), &ObservableBase::changed, this, [this] { show(); });
        show();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        FilledCard::resizeEvent(event);
        // Width and text scale decide together, by the same rule SettingRow offers, so the button
        // moves below the state when the scaled text needs the room.
        place(SettingRow::oneLine(width(), textScaleOf(this)));
    }

private:
    // Static, with its parameters taken by value, so the coroutine frame owns copies of all it
    // needs and does not touch the card through `this` after the wait. `reload` captures the page,
    // and the card sits inside that page, so a card that is still alive means the page can still
    // be called.
    static QCoro::Task<> chooseNetwork(QPointer<QWidget> card, DeviceSessionPtr session, std::function<void()> reload)
    {
        co_await showWifiSetup(card, session);
        if (card)
            reload();
    }

    // Inside this class the name hides QWidget::show: calling it refreshes the tile's icon and
    // subtitle and does not change visibility.
    void show()
    {
        const WifiStatus status = m_service->wifi().value();
        m_tile->setContent(status.connected() ? QStringLiteral("wifi") : QStringLiteral("wifi_off"),
                           QStringLiteral("Wi-Fi"), wifiSubtitle(status), QString(), false);
    }

    // Moves the one button between the two lines. Adding a widget to a layout takes it out of the
    // layout it was in, so no removal is needed. The early return keeps a resize that stays on the
    // same side of the threshold from touching the layouts.
    void place(bool wide)
    {
        if (m_wide == wide)
            return;
        m_wide = wide;
        (wide ? m_line : m_below)->addWidget(m_choose, 0, Qt::AlignVCenter);
    }

    // Not owned; the page's shared pointer keeps the service alive while the card is in use.
    QuintavellorUsbService *m_service;
    ListTile *m_tile;
    QPushButton *m_choose;
    QHBoxLayout *m_line;
    QHBoxLayout *m_below;
    std::optional<bool> m_wide;
};

// A dense row: the title, and the value at its end or below it.
QWidget *denseRow(const QString &title, QLabel *value, bool below)
{
    auto *row = new QWidget;
    // The cast gives both branches one type, since the conditional operator finds no common type
    // for pointers to two different layout classes.
    QBoxLayout *line = below ? static_cast<QBoxLayout *>(new QVBoxLayout(row)) : new QHBoxLayout(row);
    line->setContentsMargins(16, 4, 16, 4);
    line->setSpacing(2);
    // Beside the value, the title takes stretch 1 and pushes the value to the end of the row.
    // Stacked above it, the title needs no stretch.
    line->addWidget(plainLabel(title), below ? 0 : 1);
    applyTextStyle(value, TextStyles::bodySmall);
    setTextColor(value, TextColor::muted);
    line->addWidget(value);
    return row;
}

// "System", "Dark" and "Light", following the app's theme mode.
QWidget *themeModeChoice()
{
    // The order must match the labels on the next line, because the button index is used directly
    // as the index into this list.
    const QList<ThemeMode> modes = {ThemeMode::system, ThemeMode::dark, ThemeMode::light};
    auto *choice = new SegmentedButton({l10n::tr("System"), l10n::tr("Dark"), l10n::tr("Light")});
    choice->setObjectName(QStringLiteral("pedal-settings-theme-mode"));
    const auto follow = [choice, modes] { choice->setCurrent(int(modes.indexOf(AppAppearance::mode().value()))); };
    follow();
    QObject::connect(&AppAppearance::mode(), &ObservableBase::changed, choice, follow);
    // The comparison with the current mode stops an echo. If the mode becomes light, `follow`
    // selects index 2; should that emit currentChanged(2), modes.at(2) already equals the mode and
    // nothing is set again. The range check ignores an index such as the -1 that indexOf gives for
    // a mode outside the list.
    QObject::connect(choice, &SegmentedButton::currentChanged, choice, [modes](int index) {
        if (index >= 0 && index < modes.size() && AppAppearance::mode().value() != modes.at(index))
            AppAppearance::mode().set(modes.at(index));
    });
    auto *holder = new QWidget;
    auto *line = new QHBoxLayout(holder);
    line->setContentsMargins(16, 4, 16, 4);
    line->addWidget(choice);
    line->addStretch();
    return holder;
}

QWidget *languageRow()
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 4, 16, 4);
    line->setSpacing(16);
    line->addWidget(new IconGlyph(QStringLiteral("translate"), roleColor(&ColorScheme::onSurfaceVariant), 24));
    line->addWidget(plainLabel(l10n::tr("Language")), 1);
    auto *picker = new LanguagePicker;
    picker->setFixedWidth(200);
    line->addWidget(picker);
    return row;
}

// The layout set here is a requirement of _fill, which adds sections through host->layout().
QWidget *rowsHost()
{
    auto *host = new QWidget;
    auto *column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return host;
}

} // namespace

PedalSettingsPage::PedalSettingsPage(std::shared_ptr<QuintavellorUsbService> service, DeviceSessionPtr session,
                                     QWidget *parent)
    : QWidget(parent), m_service(std::move(service)), m_session(std::move(session))
{
    setObjectName(QStringLiteral("pedal-settings-page"));
    const auto reload = [this] { _startLoad(); };

    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(12, 0, 12, 0);
    column->setSpacing(12);

    m_refresh = iconButton(QStringLiteral("pedal-settings-refresh"), QStringLiteral("refresh"),
                           l10n::tr("Read again from the pedal"));
    connect(m_refresh, &QPushButton::clicked, this, reload);
    auto *header = new PaneHeader(l10n::tr("Pedal settings"), {m_refresh});
    // The negative sides offset the column's 12 pixel side margins for the header alone.
    header->setContentsMargins(-12, 0, -12, 0);
    column->addWidget(header);

    m_spinner = new Spinner(24);
    auto *spinnerBox = new QWidget;
    auto *spinnerLine = new QHBoxLayout(spinnerBox);
    spinnerLine->setContentsMargins(24, 24, 24, 24);
    spinnerLine->addWidget(m_spinner, 0, Qt::AlignCenter);
    spinnerBox->setObjectName(QStringLiteral("pedal-settings-loading"));
    m_spinner->setParent(spinnerBox);
    column->addWidget(spinnerBox);

    m_errorLabel = plainLabel(QString());
    m_errorLabel->setObjectName(QStringLiteral("pedal-settings-error"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(m_errorLabel, TextColor::error);
    column->addWidget(m_errorLabel);

    auto *connection = new CollapsibleCard(QStringLiteral("connection"), QStringLiteral("wifi"), l10n::tr("Connection"),
                                           l10n::tr("Wi-Fi network and connection status"));
    connection->contentColumn()->addWidget(new WifiCard(m_service.get(), m_session, reload));
    column->addWidget(connection);

    // Holds the cards that depend on the tree, so that _render can hide them together until a
    // first tree has arrived. Connection and appearance stay outside it and remain reachable even
    // when reading fails.
    m_treeArea = new QWidget;
    auto *treeColumn = new QVBoxLayout(m_treeArea);
    treeColumn->setContentsMargins(0, 0, 0, 0);
    treeColumn->setSpacing(12);

    m_audio = new CollapsibleCard(QStringLiteral("audio"), QStringLiteral("speaker"), l10n::tr("Audio"),
                                  l10n::tr("Input levels, master volume, headphones and USB audio"));
    m_audioRows = rowsHost();
    m_audio->contentColumn()->addWidget(m_audioRows);
    treeColumn->addWidget(m_audio);

    m_controls =
        new CollapsibleCard(QStringLiteral("controls"), QStringLiteral("tune"), l10n::tr("Tuner and pedal controls"),
                            l10n::tr("Tuning, expression calibration and encoder"));
    m_controlRows = rowsHost();
    m_controls->contentColumn()->addWidget(m_controlRows);
    treeColumn->addWidget(m_controls);

    // This host stands directly between the cards, without a collapsible card around it, so its
    // titled sections appear as cards of their own.
    m_extraRows = rowsHost();
    treeColumn->addWidget(m_extraRows);
    treeColumn->addWidget(_midiTile());

    m_device = new CollapsibleCard(QStringLiteral("device"), QStringLiteral("info"), l10n::tr("Device"),
                                   l10n::tr("Name and firmware"));
    m_deviceRows = rowsHost();
    m_device->contentColumn()->addWidget(m_deviceRows);
    m_firmware = plainLabel(m_service->info().firmware);
    m_deviceId = plainLabel(QString());
    m_deviceId->setObjectName(QStringLiteral("pedal-settings-device-id"));
    m_deviceId->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_deviceIdRow = denseRow(l10n::tr("Device ID"), m_deviceId, true);
    m_device->contentColumn()->addWidget(settingsCard(
        l10n::tr("About this pedal"), {denseRow(QStringLiteral("Firmware"), m_firmware, false), m_deviceIdRow}));
    treeColumn->addWidget(m_device);

    m_backup = new CollapsibleCard(QStringLiteral("backup"), QStringLiteral("shield"), l10n::tr("Backup and security"),
                                   l10n::tr("Backup, password protection and reset"));
    m_protection = new ProtectionCard(m_service, reload);
    m_backup->contentColumn()->addWidget(m_protection);
    m_backup->contentColumn()->addWidget(new BackupCard(m_service, reload));
    m_factoryReset = new FactoryResetCard(m_service);
    m_backup->contentColumn()->addWidget(m_factoryReset);
    treeColumn->addWidget(m_backup);
    column->addWidget(m_treeArea);

    auto *appearance = new CollapsibleCard(QStringLiteral("appearance"), QStringLiteral("palette"),
                                           l10n::tr("Appearance"), l10n::tr("Theme and language"));
    appearance->contentColumn()->addWidget(
        settingsCard(l10n::tr("Appearance"), {new AppearanceOptions, themeModeChoice(), languageRow()}));
    column->addWidget(appearance);
    column->addSpacing(24);
    column->addStretch();

    QScrollArea *scroll = verticalScroll(list, ScrollBackground::seeThrough);
    scroll->setObjectName(QStringLiteral("pedal-settings-list"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new Pane(scroll, QMargins(0, 0, 0, 0)));

    // Has to come after all the widgets above are built, because _render uses their pointers
    // without checks. With no tree yet, it hides the tree area.
    _render();
    _startLoad();
}

PedalSettingsPage::~PedalSettingsPage() = default;

void PedalSettingsPage::_startLoad()
{
    runShowingFailure(this, _load());
}

QWidget *PedalSettingsPage::_midiTile()
{
    auto *card = new FilledCard;
    card->setObjectName(QStringLiteral("pedal-settings-midi"));
    auto *tile = new ListTile(QStringLiteral("piano"), QStringLiteral("MIDI"),
                              l10n::tr("Channel, Program Change, Control Change, controllers and learn"));
    tile->setObjectName(QStringLiteral("pedal-settings-midi-tile"));
    letTileNarrow(tile);
    tile->setContent(QStringLiteral("piano"), QStringLiteral("MIDI"),
                     l10n::tr("Channel, Program Change, Control Change, controllers and learn"),
                     QStringLiteral("chevron_right"), false);
    card->column()->addWidget(tile);
    connect(tile, &QAbstractButton::clicked, this, [this] { runShowingFailure(this, _openMidi()); });
    return card;
}

// The page may be closed while the panel is open, so `self` is tested before members are used
// again.
QCoro::Task<> PedalSettingsPage::_openMidi()
{
    QPointer<PedalSettingsPage> self(this);
    co_await showMidiPanel(this, m_service.get());
    if (self)
        co_await _load();
}

// The old m_tree is replaced only on success, which keeps the last settings on screen during a
// reload and after a failure. The first _render shows the loading state and clears the previous
// error; the second shows the outcome.
QCoro::Task<> PedalSettingsPage::_load()
{
    QPointer<PedalSettingsPage> self(this);
    m_loading = true;
    m_error.reset();
    _render();
    try {
        QCoro::Task<ZarvoTree> reading = m_service->readSettings();
        ZarvoTree tree = co_await std::move(reading);
        if (self)
            m_tree = std::move(tree);
    } catch (const std::exception &error) {
        if (self)
            m_error = l10n::tr("Could not read the settings: {0}", errorText(error));
    }
    // Nothing below may run once the page is gone, whether the read worked or threw.
    if (!self)
        co_return;
    m_loading = false;
    _render();
}

// `path` and `value` are taken by value because the signal passes references that may not last
// until the coroutine resumes. While the write runs, the path stays in m_busy, which marks the
// matching rows as busy on each render.
QCoro::Task<> PedalSettingsPage::_write(QString path, Json value)
{
    QPointer<PedalSettingsPage> self(this);
    m_busy.insert(path);
    m_error.reset();
    _render();
    // The failure is carried out of the handler because C++ does not allow co_await inside a catch
    // block, and the reload that follows has to wait.
    std::optional<QString> failure;
    try {
        QCoro::Task<ZarvoTree> writing = m_service->writeSetting(path, value);
        ZarvoTree tree = co_await std::move(writing);
        if (self)
            m_tree = std::move(tree);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (failure && self) {
        co_await _load();
        // Set after _load, which resets m_error when it starts; set earlier, the refusal would be
        // lost. If the reload fails too, the write's message replaces the reload's.
        if (self)
            m_error = failure;
    }
    if (!self)
        co_return;
    m_busy.remove(path);
    // Rows are found by path rather than remembered from before the wait, since a render in
    // between may have deleted and rebuilt them. Pending state is cleared before _render gives the
    // rows their current nodes.
    for (SettingRow *row : findChildren<SettingRow *>())
        if (row->node().path() == path)
            row->clearPending();
    _render();
}

QWidget *PedalSettingsPage::_section(const Section &section)
{
    // Rows without a title go into the card that hosts them, without a card of their own.
    QWidget *card = section.title.isEmpty() ? new QWidget : new FilledCard;
    auto *rows = section.title.isEmpty() ? new QVBoxLayout(card) : static_cast<FilledCard *>(card)->column();
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // _fill recognises the widgets it may delete by this name, so the two must stay the same.
    card->setObjectName(QStringLiteral("pedal-settings-section"));
    if (!section.title.isEmpty())
        rows->addWidget(new SectionLabel(section.title));
    for (const ZarvoNode &node : section.nodes) {
        auto *row = new SettingRow(node, m_service->canWriteSetting(node));
        connect(row, &SettingRow::writeRequested, this,
                [this](const QString &path, const Json &value) { runShowingFailure(this, _write(path, value)); });
        rows->addWidget(row);
    }
    if (!section.title.isEmpty())
        rows->addSpacing(8);
    return card;
}

void PedalSettingsPage::_fill(QWidget *host, const QList<Section> &sections)
{
    // The signature holds a heading entry for each non-empty section and an entry of path plus
    // kind number for each node. A section "Master" with one node of kind 1 gives "# Master" and
    // the path followed by " 1". Write permission feeds into the kind, so a change there can cause
    // a rebuild. The value itself is not added; a new value of the same kind goes into the
    // existing row.
    QStringList shown;
    for (const Section &section : sections) {
        if (section.nodes.isEmpty())
            continue;
        shown << QStringLiteral("# ") + section.title;
        for (const ZarvoNode &node : section.nodes)
            shown << node.path() + QLatin1Char(' ')
                         + QString::number(int(SettingRow::kindOf(node, m_service->canWriteSetting(node))));
    }
    // The contains() test covers a host's first fill when every section is empty: value() then
    // returns an empty list equal to `shown`, yet the host still has to be recorded.
    if (m_shown.value(host) != shown || !m_shown.contains(host)) {
        m_shown.insert(host, shown);
        // Deleted at once rather than with deleteLater, because the findChildren call below would
        // otherwise still find the old rows. Direct children with other names are left in place.
        for (QWidget *old : host->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (old->objectName() == QLatin1String("pedal-settings-section"))
                delete old;
        for (const Section &section : sections)
            if (!section.nodes.isEmpty())
                host->layout()->addWidget(_section(section));
    }
    // Runs after a rebuild as well as for kept rows, so both get the current node and busy mark. A
    // row whose path is not in the tree keeps the node it has.
    for (SettingRow *row : host->findChildren<SettingRow *>()) {
        if (const ZarvoNode *node = m_tree ? m_tree->node(row->node().path()) : nullptr)
            row->setNode(*node);
        row->setBusy(m_busy.contains(row->node().path()));
    }
}

void PedalSettingsPage::_render()
{
    m_refresh->setEnabled(!m_loading);
    // The box around the spinner is hidden, not just the spinner, so its 24 pixel margins take no
    // space. Once a tree exists, a reload shows only through the disabled refresh button.
    m_spinner->parentWidget()->setVisible(m_loading && !m_tree);
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_treeArea->setVisible(m_tree.has_value());
    if (!m_tree)
        return;
    const ZarvoTree &tree = *m_tree;

    // Created on the first tree that has the USB root and then kept. If a later tree lacks that
    // root, the card is hidden, and it is shown again when the root returns.
    if (tree.node(kUsbRoot) && !m_usbAudio) {
        m_usbAudio = new UsbAudioCard(m_service->info().model);
        m_audio->contentColumn()->insertWidget(0, m_usbAudio);
    }
    if (m_usbAudio) {
        m_usbAudio->setVisible(tree.node(kUsbRoot) != nullptr);
        // The empty title makes _section return a plain widget, since the rows already sit inside
        // the USB card.
        _fill(m_usbAudio->rowsHost(), {{QString(), leaves(tree, kUsbRoot)}});
    }
    // Sections may be added without checking for nodes, because _fill skips empty ones along with
    // their titles.
    QList<Section> audio = {{QStringLiteral("Master"), masterNodes(tree)}};
    if (tree.node(kInputRoot))
        audio.append({l10n::tr("Input"), leaves(tree, kInputRoot)});
    audio.append({l10n::tr("Output"), miscNodes(tree, true)});
    _fill(m_audioRows, audio);

    QList<Section> controls;
    for (const QString &root : {kTunerRoot, kControlsRoot})
        if (const ZarvoNode *node = tree.node(root))
            controls.append({node->name(), leaves(tree, root)});
    controls.append({l10n::tr("Other settings"), miscNodes(tree, false)});
    _fill(m_controlRows, controls);

    QList<Section> extra;
    const QStringList fixed = fixedRoots();
    // Paths in fixedRoots() are left out of this group. sectionsOf must return paths that the tree
    // holds, as the node is dereferenced directly for its name.
    for (const QString &path : sectionsOf(tree, m_service->extraSettingsRoots))
        if (!fixed.contains(path))
            extra.append({tree.node(path)->name(), leaves(tree, path)});
    extra.append({l10n::tr("Other settings"), settingsRootLeaves(tree)});
    _fill(m_extraRows, extra);

    QList<ZarvoNode> device;
    if (const ZarvoNode *alias = tree.node(kAliasPath))
        device.append(*alias);
    _fill(m_deviceRows, {{l10n::tr("Device"), device}});
    const ZarvoNode *id = tree.node(kDeviceIdPath);
    const std::optional<Json> idValue = id ? id->value() : std::nullopt;
    // The order matters: the type is checked before the value is read as a string. A missing
    // value, a number such as 42 or an empty string hides the row; "A1" shows it.
    const bool hasId = idValue && idValue->is_string() && !idValue->get<std::string>().empty();
    m_deviceIdRow->setVisible(hasId);
    m_deviceId->setText(hasId ? json::valueText(*idValue) : QString());
    m_firmware->setText(m_service->info().firmware);

    // The card does not watch the service's password state itself, so each render with a tree
    // brings it up to date.
    m_protection->refresh();
    m_factoryReset->setVisible(m_service->hasFactoryReset());
}
