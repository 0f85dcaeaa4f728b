#include "ui/settings/midi_program_changes.h"

#include "app_state.h"
#include "services/async.h"
#include "services/errors.h"
#include "l10n/l10n.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/settings/midi_assignment_dialog.h"
#include "ui/settings/midi_card.h"
#include "ui/settings/midi_panel_runner.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/plain_text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

const QString kNoPreset = QStringLiteral("—");
constexpr int highestProgram = 127;
constexpr int entryHeight = 48;
constexpr int menuRows = 6; // at most 320 px of entries

QComboBox *numberBox(int slot)
{
    auto *box = new QComboBox;
    box->setObjectName(QStringLiteral("pc-") + QString::number(slot));
    box->setMaxVisibleItems(menuRows);
    box->addItem(l10n::tr("None"), -1);
    for (int n = 0; n <= highestProgram; ++n)
        box->addItem(QStringLiteral("PC ") + QString::number(n), n);
    for (int entry = 0; entry < box->count(); ++entry)
        box->setItemData(entry, QSize(0, entryHeight), Qt::SizeHintRole);
    return box;
}

} // namespace

MidiProgramChangeSection::MidiProgramChangeSection(AppState &state, QuintavellorUsbService *usb,
                                                   MidiPanelRunner &runner, QWidget *parent)
    : QWidget(parent), m_state(state), m_usb(usb), m_runner(runner)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(wrappedLabel(l10n::tr("Choose the MIDI number that recalls each preset. If it is already "
                                            "assigned, you can move the previous assignment."),
                                   TextStyles::bodyMedium));

    auto *controls = new QHBoxLayout;
    m_pages = new QComboBox;
    m_pages->setObjectName(QStringLiteral("midi-bank"));
    connect(m_pages, &QComboBox::activated, this, [this](int page) {
        m_page = page;
        refresh();
    });
    controls->addWidget(m_pages);
    controls->addStretch();
    m_numberAll = variantButton(QStringLiteral("midi-number-in-order"), l10n::tr("Number all slots in order"),
                                QStringLiteral("text"));
    connect(m_numberAll, &QPushButton::clicked, this, [this] {
        if (!m_table)
            return;
        QList<int> ordered;
        for (qsizetype slot = 0; slot < m_table->size(); ++slot)
            ordered.append(slot <= highestProgram ? int(slot) : -1);
        _save(ordered, *m_table);
    });
    controls->addWidget(m_numberAll);
    column->addLayout(controls);

    for (int place = 0; place < std::max(sequentialPage, bankSize); ++place) {
        SlotRow row;
        auto *content = new QWidget;
        auto *line = new QHBoxLayout(content);
        line->setContentsMargins(12, 8, 12, 8);
        line->setSpacing(12);
        row.label = plainLabel(QString());
        row.label->setFixedWidth(labelWidth);
        applyTextStyle(row.label, TextStyles::labelLarge);
        line->addWidget(row.label);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        row.name = plainLabel(QString());
        applyTextStyle(row.name, TextStyles::bodyMedium);
        row.note = plainLabel(QString());
        applyTextStyle(row.note, TextStyles::bodySmall);
        setTextColor(row.note, TextColor::muted);
        texts->addWidget(row.name);
        texts->addWidget(row.note);
        line->addLayout(texts, 1);
        row.number = numberBox(0);
        connect(row.number, &QComboBox::activated, this, [this, place](int entry) {
            const int slot = page() * pageSize(_info()) + place;
            runDetached(_assignPc(slot, m_rows.at(place).number->itemData(entry).toInt()));
        });
        line->addWidget(row.number);
        row.card = new Pane(content);
        column->addWidget(row.card);
        m_rows.append(row);
    }
    column->addStretch();
    connect(&m_state, &AppState::changed, this, &MidiProgramChangeSection::refresh);
    refresh();
}

std::optional<QList<int>> MidiProgramChangeSection::tableOf(const ZarvoTree &midi)
{
    const std::optional<QList<qint64>> read = midi_card::programChangeTable(midi);
    if (!read)
        return std::nullopt;
    return QList<int>(read->cbegin(), read->cend());
}

int MidiProgramChangeSection::pageSize(const DeviceInfo &info)
{
    return info.usesSequentialPresets() ? sequentialPage : bankSize;
}

int MidiProgramChangeSection::pageCount(const DeviceInfo &info, int length)
{
    const int size = pageSize(info);
    return (length + size - 1) / size;
}

QString MidiProgramChangeSection::slotLabel(const DeviceInfo &info, int slot)
{
    if (info.usesSequentialPresets())
        return info.presetSlotLabel(slot);
    return QString::number(slot / bankSize + 1) + QStringLiteral("ABC").at(slot % bankSize);
}

QString MidiProgramChangeSection::pageTitle(const DeviceInfo &info, int page, int length)
{
    if (!info.usesSequentialPresets())
        return l10n::tr("Bank {0}", QString::number(page + 1));
    const int first = page * sequentialPage;
    const int last = std::min((page + 1) * sequentialPage, length) - 1;
    return slotLabel(info, first) + QStringLiteral("–") + slotLabel(info, last);
}

void MidiProgramChangeSection::setTable(std::optional<QList<int>> table)
{
    m_table = std::move(table);
    refresh();
}

int MidiProgramChangeSection::page() const
{
    const int length = m_table ? int(m_table->size()) : 0;
    return std::clamp(m_page, 0, std::max(0, pageCount(_info(), length) - 1));
}

DeviceInfo MidiProgramChangeSection::_info() const
{
    return m_usb ? m_usb->info() : DeviceInfo();
}

QString MidiProgramChangeSection::_presetName(int slot) const
{
    const QList<Preset> presets = m_state.session ? m_state.presets() : QList<Preset>();
    const QString name = slot < presets.size() ? presets.at(slot).name : QString();
    return name.isEmpty() || name == kNoPreset ? l10n::tr("Empty slot") : name;
}

void MidiProgramChangeSection::refresh()
{
    const DeviceInfo info = _info();
    const QList<int> table = m_table.value_or(QList<int>());
    const int length = int(table.size());
    const int size = pageSize(info);
    const int pages = pageCount(info, length);
    const int shown = page();
    const bool readOnly = m_runner.readOnly();
    {
        const QSignalBlocker blocker(m_pages);
        if (m_pages->count() != pages) {
            m_pages->clear();
            for (int p = 0; p < pages; ++p)
                m_pages->addItem(pageTitle(info, p, length));
        }
        m_pages->setCurrentIndex(shown);
    }
    m_numberAll->setEnabled(!readOnly && !m_runner.learning() && length > 0);
    for (int place = 0; place < m_rows.size(); ++place) {
        const SlotRow &row = m_rows.at(place);
        const int slot = shown * size + place;
        const bool present = place < size && slot < length;
        row.card->setVisible(present);
        if (!present)
            continue;
        const int number = table.at(slot);
        row.label->setText(slotLabel(info, slot));
        row.name->setText(_presetName(slot));
        const qsizetype first = number >= 0 ? table.indexOf(number) : slot;
        row.note->setVisible(first < slot);
        if (first < slot)
            row.note->setText(l10n::tr("PC {0} already loads {1}", QString::number(number), _presetName(int(first))));
        const QSignalBlocker blocker(row.number);
        row.number->setObjectName(QStringLiteral("pc-") + QString::number(slot));
        row.number->setCurrentIndex(number >= 0 && number <= highestProgram ? number + 1 : 0);
        row.number->setEnabled(!readOnly);
    }
}

QCoro::Task<> MidiProgramChangeSection::_assignPc(int slot, int number)
{
    if (!m_table || slot >= m_table->size())
        co_return;
    const QList<int> shown = *m_table;
    QList<int> owners;
    if (number >= 0)
        for (int other = 0; other < shown.size(); ++other)
            if (other != slot && shown.at(other) == number)
                owners.append(other);
    if (owners.isEmpty()) {
        if (shown.at(slot) != number) {
            QList<int> changed = shown;
            changed[slot] = number;
            _save(changed, shown);
        }
        co_return;
    }
    QPointer<MidiProgramChangeSection> self(this);
    const DeviceInfo info = _info();
    MidiAssignmentRequest request{.values = shown, .index = slot, .number = number, .owners = owners};
    request.describe = [self, info](int position) {
        return slotLabel(info, position) + QStringLiteral(" · ") + (self ? self->_presetName(position) : QString());
    };
    const std::optional<MidiAssignmentResult> answer = co_await showMidiAssignmentDialog(this, std::move(request));
    if (!self)
        co_return;
    if (answer && m_state.canEdit())
        _save(answer->values, shown);
    else
        refresh();
}

void MidiProgramChangeSection::_save(QList<int> table, QList<int> shown)
{
    m_runner.run([this, table, shown] { return _savePc(table, shown); });
    refresh();
}

QCoro::Task<> MidiProgramChangeSection::_savePc(QList<int> table, QList<int> shown)
{
    QPointer<MidiProgramChangeSection> self(this);
    QPointer<QuintavellorUsbService> usb(m_usb);
    if (!usb)
        throw StateError(l10n::tr("Connection closed"));
    std::exception_ptr failure;
    try {
        QList<int> confirmed = co_await usb->writeProgramChanges(table, shown, int(shown.size()));
        if (self) {
            m_table = std::move(confirmed);
            refresh();
            Q_EMIT tableChanged();
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // The table the pedal holds after the failure, when it can be read; a failing read is the
    // failure shown.
    if (self && usb) {
        const ZarvoTree midi = co_await usb->readMidi();
        if (self) {
            if (std::optional<QList<int>> held = tableOf(midi))
                m_table = std::move(held);
            refresh();
            Q_EMIT tableChanged();
        }
    }
    std::rethrow_exception(failure);
}
