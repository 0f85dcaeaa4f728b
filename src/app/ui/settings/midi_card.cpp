#include "ui/settings/midi_card.h"

#include "ui/settings/midi_controllers.h"
#include "ui/settings/midi_program_changes.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "services/clock.h"
#include "services/errors.h"
#include "services/json.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_scope.h"
#include "ui/responsive.h"
#include "ui/settings/midi_controllers.h"
#include "ui/settings/midi_program_changes.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/modal_host.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/themed_icon.h"
#include "ui/widgets/vertical_scroll.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

using namespace midi_card;

namespace {

const QString kChannel = QStringLiteral("root\\settings\\misc\\midi_a");
const QString kTempo = QStringLiteral("root\\midi_tempo");
const QString kProgramChanges = QStringLiteral("root\\cpst");
const QString kFixedPrefix = QStringLiteral("root\\_cc");

QString lastSegment(const QString &path)
{
    return path.section(QLatin1Char('\\'), -1);
}

// The name of the parameter at `path`, or the path's last segment when the tree lacks it.
QString nameAt(const ZarvoTree &parameters, const QString &path)
{
    const ZarvoNode *node = parameters.node(path);
    return node ? node->name() : lastSegment(path);
}

// A row of the panel: its title and subtitle on the left, `control` at the right when given.
QWidget *settingRow(const QString &title, QLabel *subtitle, QWidget *control = nullptr)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(wrappedLabel(title, TextStyles::bodyLarge));
    applyTextStyle(subtitle, TextStyles::bodySmall);
    setTextColor(subtitle, TextColor::muted);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    if (control)
        layout->addWidget(control);
    return row;
}

} // namespace

namespace midi_card {

std::optional<double> numberOf(const ZarvoNode *node)
{
    const std::optional<Json> value = node ? node->value() : std::nullopt;
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

QStringList channelEntries(const QStringList &options)
{
    const bool zeroBased =
        options.size() == 16 && options.first() == QLatin1String("0") && options.last() == QLatin1String("15");
    if (!zeroBased)
        return options;
    QStringList entries;
    for (const QString &option : options) {
        bool number = false;
        const int channel = option.toInt(&number);
        entries << (number ? QString::number(channel + 1) : option);
    }
    return entries;
}

QString clockText(double bpm)
{
    if (bpm > 0)
        return l10n::tr("{0} BPM received", QString::number(bpm, 'f', 1));
    return l10n::tr("Not received");
}

QString ccLabel(const ZarvoNode &node, const ZarvoTree &parameters)
{
    const QString ref = json::stringMember(node.meta(), "ref").value_or(QString());
    if (ref.endsWith(QLatin1String("\\pst_up")))
        return l10n::tr("Preset up");
    if (ref.endsWith(QLatin1String("\\pst_down")))
        return l10n::tr("Preset down");
    if (ref == QLatin1String("root\\app\\output\\vol"))
        return l10n::tr("Master volume");
    if (ref == QLatin1String("root\\settings\\tuner\\on_off"))
        return l10n::tr("Tuner");
    if (ref.endsWith(QLatin1String("\\on_off")))
        return l10n::tr("{0} on/off", nameAt(parameters, ref.chopped(int(QStringLiteral("\\on_off").size()))));
    return ref.isEmpty() ? QString() : nameAt(parameters, ref);
}

QList<ZarvoNode> fixedNumbers(const ZarvoTree &midi)
{
    QList<ZarvoNode> fixed;
    for (const ZarvoNode &node : midi.nodes()) {
        if (node.path().startsWith(kFixedPrefix) && numberOf(&node))
            fixed << node;
    }
    std::stable_sort(fixed.begin(), fixed.end(),
                     [](const ZarvoNode &a, const ZarvoNode &b) { return *numberOf(&a) < *numberOf(&b); });
    return fixed;
}

std::optional<QList<qint64>> programChangeTable(const ZarvoTree &midi)
{
    const ZarvoNode *node = midi.node(kProgramChanges);
    const std::optional<Json> value = node ? node->value() : std::nullopt;
    if (!value || !value->is_array())
        return std::nullopt;
    QList<qint64> table;
    for (const Json &entry : *value) {
        if (!entry.is_number_integer())
            return std::nullopt;
        table << entry.get<qint64>();
    }
    return table;
}

} // namespace midi_card

// ---- the panel ----

MidiCard::MidiCard(QuintavellorUsbService *usb, QWidget *parent)
    : QWidget(parent),
      m_usb(usb),
      m_chips(new QWidget),
      m_errorText(new QLabel),
      m_refresh(
          iconButton(QStringLiteral("midi-refresh"), QStringLiteral("refresh"), l10n::tr("Read again from the pedal"))),
      m_spinner(new Spinner(32)),
      m_pages(new QStackedWidget),
      m_channel(new QComboBox),
      m_channelRow(nullptr),
      m_clockRow(nullptr),
      m_clockText(new QLabel),
      m_fixedRows(new QVBoxLayout),
      m_controllersPage(nullptr),
      m_presetsPage(nullptr)
{
    setObjectName(QStringLiteral("midi-panel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 16, 16);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(wrappedLabel(QStringLiteral("MIDI"), TextStyles::titleLarge));
    QLabel *name = wrappedLabel(usb ? usb->info().name : QString(), TextStyles::bodySmall, TextColor::muted);
    name->setTextFormat(Qt::PlainText);
    titles->addWidget(name);
    header->addLayout(titles, 1);
    QPushButton *close = iconButton(QStringLiteral("midi-close"), QStringLiteral("close"), l10n::tr("Close"));
    connect(close, &QPushButton::clicked, this, [this] {
        if (ModalLayer *layer = ModalLayer::of(this))
            layer->dismiss();
    });
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    // The chips wrap onto a second row where the panel is narrower than the four of them.
    auto *chips = new FlowLayout(m_chips, 8);
    chips->addWidget(_chip(Section::connection, l10n::tr("Connection"), QStringLiteral("settings_input_component")));
    chips->addWidget(_chip(Section::controllers, l10n::tr("Controllers"), QStringLiteral("tune")));
    chips->addWidget(_chip(Section::presets, l10n::tr("Program Change"), QStringLiteral("queue_music")));
    chips->addWidget(_chip(Section::fixed, l10n::tr("Control Change"), QStringLiteral("list")));
    column->addWidget(m_chips);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto *error = new QHBoxLayout;
    m_errorText->setObjectName(QStringLiteral("midi-error"));
    m_errorText->setWordWrap(true);
    m_errorText->setTextFormat(Qt::PlainText);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(m_errorText, TextColor::error);
    error->addWidget(m_errorText, 1);
    error->addWidget(m_refresh);
    column->addLayout(error);
    connect(m_refresh, &QPushButton::clicked, this, [this] { _load(this); });

    m_spinner->setObjectName(QStringLiteral("midi-loading"));
    column->addWidget(m_spinner, 1, Qt::AlignCenter);

    // Connection: the channel and the clock.
    auto *connection = new QWidget;
    auto *connectionLayout = new QVBoxLayout(connection);
    connectionLayout->setContentsMargins(0, 0, 8, 0);
    m_channel->setObjectName(QStringLiteral("midi-channel"));
    m_channelRow =
        settingRow(l10n::tr("MIDI channel"), new QLabel(l10n::tr("Match it to your MIDI controller")), m_channel);
    m_clockText->setObjectName(QStringLiteral("midi-clock"));
    m_clockRow = settingRow(l10n::tr("MIDI clock"), m_clockText);
    connectionLayout->addWidget(m_channelRow);
    connectionLayout->addWidget(m_clockRow);
    connectionLayout->addStretch(1);
    connect(m_channel, &QComboBox::activated, this, [this](int index) {
        const ZarvoNode *node = m_settings ? m_settings->node(kChannel) : nullptr;
        const QStringList options = node ? node->options() : QStringList();
        const std::optional<Json> value = node ? node->value() : std::nullopt;
        if (index < 0 || index >= options.size() || (value && json::valueText(*value) == options.at(index)))
            return;
        _writeChannel(this, options.at(index));
    });

    // Control Change: the numbers the firmware fixes.
    auto *fixed = new QWidget;
    auto *fixedLayout = new QVBoxLayout(fixed);
    fixedLayout->setContentsMargins(0, 0, 8, 0);
    fixedLayout->addWidget(wrappedLabel(l10n::tr("Fixed numbers, set by the pedal firmware."), TextStyles::bodyMedium));
    fixedLayout->addLayout(m_fixedRows);
    fixedLayout->addStretch(1);

    // Each section scrolls on its own, so that each keeps its offset.
    m_pages->addWidget(verticalScroll(connection, ScrollBackground::seeThrough));
    auto *controllers = new QWidget;
    m_controllersPage = new QVBoxLayout(controllers);
    m_controllersPage->setContentsMargins(0, 0, 8, 0);
    m_pages->addWidget(verticalScroll(controllers, ScrollBackground::seeThrough));
    auto *presets = new QWidget;
    m_presetsPage = new QVBoxLayout(presets);
    m_presetsPage->setContentsMargins(0, 0, 8, 0);
    m_pages->addWidget(verticalScroll(presets, ScrollBackground::seeThrough));
    m_pages->addWidget(verticalScroll(fixed, ScrollBackground::seeThrough));
    column->addWidget(m_pages, 1);
    _render();
}

QPushButton *MidiCard::_chip(Section section, const QString &title, const QString &icon)
{
    auto *chip = new QPushButton(title);
    chip->setObjectName(QStringLiteral("midi-section-%1").arg(int(section)));
    chip->setProperty("variant", QStringLiteral("chip"));
    chip->setCheckable(true);
    setThemedIcon(chip, icon, roleColor(&ColorScheme::onSurfaceVariant), 18, icons::IconStyle::outlined);
    connect(chip, &QPushButton::clicked, this, [this, section] { selectSection(section); });
    m_chipButtons.insert(section, chip);
    return chip;
}

void MidiCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_subscribed)
        return;
    m_subscribed = true;
    AppState &state = AppScope::of(this, [this] { _render(); });
    m_programChanges = new MidiProgramChangeSection(state, m_usb, *this);
    m_controllers = new MidiControllersSection(m_usb, *this, state.clock());
    m_controllersPage->addWidget(m_controllers);
    connect(m_controllers, &MidiControllersSection::settingsRead, this, [this](const ZarvoTree &settings) {
        m_settings = settings;
        _render();
    });
    connect(m_controllers, &MidiControllersSection::cardToggled, this, [this](bool opened) {
        ++m_generation;
        if (opened)
            _poll(this);
    });
    m_presetsPage->addWidget(m_programChanges);
    m_pollTimer = state.clock()->createTimer(this);
    connect(m_pollTimer, &Timer::timeout, this, [this] { _poll(this); });
    m_pollTimer->start(pollMs);
    _load(this);
}

bool MidiCard::learning() const
{
    return m_controllers && m_controllers->learning();
}

void MidiCard::finish()
{
    m_closed = true;
    if (m_controllers)
        m_controllers->close();
    if (m_pollTimer)
        m_pollTimer->stop();
}

void MidiCard::selectSection(Section section)
{
    m_section = section;
    ++m_generation;
    _render();
}

bool MidiCard::_readOnly() const
{
    if (m_busy)
        return true;
    try {
        return !AppScope::read(this).canEdit();
    } catch (const StateError &) {
        return true;
    }
}

QCoro::Task<> MidiCard::_load(QPointer<MidiCard> self)
{
    if (!_open(self))
        co_return;
    try {
        QPointer<QuintavellorUsbService> usb = self->m_usb;
        if (!usb)
            throw StateError(l10n::tr("Connection closed"));
        const ZarvoTree settings = co_await usb->readSettings();
        if (!_open(self) || !usb)
            co_return;
        const ZarvoTree midi = co_await usb->readMidi();
        if (!_open(self))
            co_return;
        self->m_settings = settings;
        self->m_midi = midi;
        self->m_error.reset();
        if (self->m_programChanges)
            self->m_programChanges->setTable(MidiProgramChangeSection::tableOf(midi));
    } catch (...) {
        if (!_open(self))
            co_return;
        self->m_error = errorText(std::current_exception());
    }
    self->_render();
}

void MidiCard::run(std::function<QCoro::Task<>()> action)
{
    _run(this, [action](QPointer<MidiCard>) { return action(); });
}

QCoro::Task<> MidiCard::_run(QPointer<MidiCard> self, Action action)
{
    if (!_open(self) || self->m_busy)
        co_return;
    self->m_busy = true;
    self->m_error.reset();
    ++self->m_generation;
    self->_render();
    try {
        QCoro::Task<> running = action(self);
        co_await std::move(running);
    } catch (...) {
        if (_open(self))
            self->m_error = errorText(std::current_exception());
    }
    if (!_open(self))
        co_return;
    self->m_busy = false;
    self->_render();
}

namespace {

QCoro::Task<> writeChannel(QPointer<MidiCard> self, QPointer<QuintavellorUsbService> usb, QString option,
                           std::function<void(ZarvoTree)> take)
{
    if (!usb)
        throw StateError(l10n::tr("Connection closed"));
    const ZarvoTree settings = co_await usb->writeSetting(kChannel, Json(json::toStd(option)));
    if (self)
        take(settings);
}

} // namespace

QCoro::Task<> MidiCard::_writeChannel(QPointer<MidiCard> self, QString option)
{
    if (!_open(self))
        co_return;
    const QPointer<QuintavellorUsbService> usb = self->m_usb;
    const auto take = [self](ZarvoTree settings) {
        if (_open(self))
            self->m_settings = std::move(settings);
    };
    QCoro::Task<> running =
        _run(self, [usb, option, take](QPointer<MidiCard> card) { return writeChannel(card, usb, option, take); });
    co_await std::move(running);
}

QCoro::Task<> MidiCard::_poll(QPointer<MidiCard> self)
{
    if (!_open(self) || !self->m_settings || self->m_polling || self->m_busy)
        co_return;
    const QPointer<QuintavellorUsbService> usb = self->m_usb;
    if (!usb || usb->closed || usb->failed)
        co_return;
    // A learning controller, else the open controller card while its section is shown; else only
    // the clock of the Connection section.
    const QPointer<MidiControllersSection> controllers = self->m_controllers;
    const std::optional<QString> path = controllers ? controllers->pollPath() : std::nullopt;
    const bool controllerStep = path && (controllers->learning() || self->m_section == Section::controllers);
    if (!controllerStep && (self->m_section != Section::connection || !self->m_midi || !self->m_midi->node(kTempo)))
        co_return;
    const qint64 generation = self->m_generation;
    self->m_polling = true;
    try {
        if (controllerStep) {
            const auto current = [self, generation] {
                return _open(self) && self->m_generation == generation && !self->m_busy;
            };
            QCoro::Task<> step = controllers->pollStep(*path, current);
            co_await std::move(step);
        } else {
            const ZarvoBrowseList reply = co_await usb->client->browseList(kTempo);
            if (_open(self) && self->m_generation == generation && !self->m_busy) {
                const ZarvoNode *fresh = reply.tree.node(kTempo);
                const ZarvoNode *known = self->m_midi->node(kTempo);
                if (fresh && known && fresh->value() != known->value()) {
                    ZarvoNodeMap nodes = self->m_midi->nodes();
                    nodes.insert(*fresh);
                    self->m_midi = ZarvoTree(std::move(nodes), {});
                    self->_render();
                }
            }
        }
    } catch (...) {
        if (_open(self) && self->m_generation == generation) {
            self->m_error = errorText(std::current_exception());
            self->_render();
        }
    }
    if (self)
        self->m_polling = false;
}

void MidiCard::_render()
{
    const bool loaded = m_settings.has_value();
    m_errorText->setVisible(m_error.has_value());
    m_errorText->setText(m_error.value_or(QString()));
    m_refresh->setVisible(m_error && !loaded);
    m_spinner->setVisible(!loaded && !m_error);
    m_chips->setVisible(loaded);
    m_pages->setVisible(loaded);
    if (!loaded)
        return;
    const QList<ZarvoNode> fixed = m_midi ? fixedNumbers(*m_midi) : QList<ZarvoNode>();
    m_chipButtons.value(Section::connection)->setVisible(true);
    m_chipButtons.value(Section::controllers)->setVisible(m_usb && !m_usb->controllerPaths().isEmpty());
    const bool programChanges = m_programChanges && m_programChanges->table() && !m_programChanges->table()->isEmpty();
    m_chipButtons.value(Section::presets)->setVisible(programChanges);
    m_chipButtons.value(Section::fixed)->setVisible(!fixed.isEmpty());
    for (auto it = m_chipButtons.cbegin(); it != m_chipButtons.cend(); ++it)
        it.value()->setChecked(it.key() == m_section);
    m_pages->setCurrentIndex(int(m_section));
    _renderConnection();
    _renderFixed(fixed);
    if (m_programChanges)
        m_programChanges->refresh();
    if (m_controllers)
        m_controllers->setSettings(m_settings);
}

void MidiCard::_renderConnection()
{
    const ZarvoNode *channel = m_settings->node(kChannel);
    m_channelRow->setVisible(channel != nullptr);
    if (channel && !m_channel->view()->isVisible()) {
        const QStringList options = channel->options();
        const QStringList entries = channelEntries(options);
        const QSignalBlocker quiet(m_channel);
        if (m_channel->count() != entries.size() || m_channel->itemText(0) != entries.value(0)
            || m_channel->itemText(m_channel->count() - 1) != entries.value(entries.size() - 1)) {
            m_channel->clear();
            m_channel->addItems(entries);
        }
        const std::optional<Json> value = channel->value();
        m_channel->setCurrentIndex(value ? int(options.indexOf(json::valueText(*value))) : -1);
    }
    m_channel->setEnabled(!_readOnly());
    const std::optional<double> tempo = m_midi ? numberOf(m_midi->node(kTempo)) : std::nullopt;
    m_clockRow->setVisible(tempo.has_value());
    if (tempo)
        m_clockText->setText(clockText(*tempo));
}

void MidiCard::_renderFixed(const QList<ZarvoNode> &fixed)
{
    if (fixed.size() == m_fixed.size())
        return;
    qDeleteAll(m_fixed);
    m_fixed.clear();
    const ZarvoTree parameters = m_usb ? m_usb->_tree : ZarvoTree();
    for (const ZarvoNode &node : fixed) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("midi-cc-") + lastSegment(node.path()));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 4, 0, 4);
        auto *number = new QLabel(QStringLiteral("CC ") + QString::number(qint64(*numberOf(&node))));
        applyTextStyle(number, TextStyles::monoValue.withSize(13));
        number->setFixedWidth(58);
        layout->addWidget(number);
        QLabel *label = wrappedLabel(ccLabel(node, parameters), TextStyles::bodyMedium);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label, 1);
        m_fixedRows->addWidget(row);
        m_fixed << row;
    }
}

QCoro::Task<> showMidiPanel(QWidget *context, QuintavellorUsbService *usb)
{
    AppState &state = AppScope::read(context);
    auto *scope = new AppScope(&state);
    QPointer<MidiCard> card = new MidiCard(usb);
    scope->layout()->addWidget(card);
    const double width = Screen::width(context);
    const bool dialog = !(width < dialogMinWindow);
    const QSize window = context->window()->size();
    if (dialog) {
        scope->setMaximumSize(dialogWidth, dialogHeight);
        scope->resize(std::min(dialogWidth, window.width() - 48), std::min(dialogHeight, window.height() - 48));
        scope->setMinimumSize(scope->size());
    } else {
        scope->setFixedHeight(int(window.height() * sheetHeight));
    }
    const ModalOptions options{.placement = dialog ? ModalPlacement::centre : ModalPlacement::bottom,
                               .maxWidth = dialog ? dialogWidth : int(width),
                               .objectName = QStringLiteral("midi-panel-layer")};
    QPointer<ModalLayer> layer = ModalHost::of(context).open(scope, options);
    co_await layer->result();
    if (card)
        card->finish();
}
