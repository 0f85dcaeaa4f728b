#include "ui/library/library_page.h"

#include "l10n/l10n.h"
#include "services/async.h"
#include "services/backup_file.h"
#include "services/backup_file_io.h"
#include "services/errors.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_scope.h"
#include "ui/library/library_file_edits.h"
#include "ui/library/tone3000_card.h"
#include "ui/library/upload_library_file.h"
#include "ui/presets/preset_file_actions.h"
#include "ui/settings/settings_cards.h"
#include "ui/responsive.h"
#include "ui/theme_follower.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/export_pedal_file.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/themed_icon.h"
#include "ui/widgets/vertical_scroll.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

using namespace library_detail;

namespace {

QLabel *smallText(const QString &text, TextColor colour = TextColor::normal)
{
    QLabel *label = wrappedLabel(text, TextStyles::bodySmall, colour);
    label->setTextFormat(Qt::PlainText);
    return label;
}

FitLabel *oneLine(const QString &text, const TextStyle &style)
{
    auto *label = new FitLabel(text, style);
    label->setFitting(false);
    return label;
}

QProgressBar *thinBar(double progress)
{
    auto *bar = new QProgressBar;
    bar->setRange(0, 1000);
    bar->setValue(int(std::lround(std::clamp(progress, 0.0, 1.0) * 1000)));
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    return bar;
}

// The kinds the session's library has, in the kinds' own order.
QList<LibraryKind> kindsOf(const DeviceSession &session)
{
    QList<LibraryKind> kinds;
    for (const LibraryKind kind : allLibraryKinds)
        if (session.library.contains(kind))
            kinds.append(kind);
    return kinds;
}

// Reads a file of the real pedal for its export: its slot when it has one, else by name.
QCoro::Task<PedalFile> readPedalFile(std::shared_ptr<DeviceService> service, LibraryKind kind, LibraryItem item,
                                     ProgressCallback progress)
{
    auto *pedal = static_cast<QuintavellorUsbService *>(service.get());
    if (!item.slot)
        co_return co_await pedal->downloadByName(kind, item.name, std::move(progress));
    const std::optional<QString> list = pedal->listRefFor(kind);
    if (!list)
        throw StateError(l10n::tr("This list cannot be read from the pedal."));
    co_return co_await pedal->downloadListItem(*list, *item.slot, std::move(progress));
}

QCoro::Task<QByteArray> givenBytes(QByteArray bytes)
{
    co_return bytes;
}

// The source of a library file: "TONE3000" in the primary container's colours, "Local" in the
// tag's own, "Link" in the tertiary container's.
Tag *sourceTag(Source source)
{
    switch (source) {
    case Source::tone3000: {
        auto *tag = new Tag(QStringLiteral("TONE3000"));
        tag->setRoles(&ColorScheme::primaryContainer, &ColorScheme::onPrimaryContainer);
        return tag;
    }
    case Source::link: {
        auto *tag = new Tag(QStringLiteral("Link"));
        tag->setRoles(&ColorScheme::tertiaryContainer, &ColorScheme::onTertiaryContainer);
        return tag;
    }
    case Source::local:
        break;
    }
    return new Tag(l10n::tr("Local"));
}

QString statusOf(const Transfer &transfer)
{
    if (transfer.error)
        return l10n::tr("Failed");
    if (transfer.progress >= 1)
        return l10n::tr("Ready in {0}", l10n::tr(label(transfer.kind)));
    return QString::number(std::lround(transfer.progress * 100)) + QLatin1Char('%');
}

std::optional<QString> variantNote(const Transfer &transfer)
{
    if (transfer.progress < 1 || !transfer.variant)
        return std::nullopt;
    if (*transfer.variant == PnamVariant::authorZedizOrovUro)
        return l10n::tr("Saved the official ZedizOrovUro version of the 5153 with all five controls.");
    return l10n::tr("Saved the {0} variant included in this PNAM to fit the pedal slot.", label(*transfer.variant));
}

} // namespace

// ---- the list pane ----

LibraryList::LibraryList(std::function<void(LibraryKind)> select, QWidget *parent)
    : QWidget(parent), m_select(std::move(select))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 8);
    column->setSpacing(12);
    m_chips = new QWidget;
    new FlowLayout(m_chips, 6);
    m_chips->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_chips);

    auto *summary = new QWidget;
    auto *summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(0, 0, 0, 0);
    summaryColumn->setSpacing(6);
    auto *summaryRow = new QHBoxLayout;
    m_summary = new QLabel;
    m_summary->setObjectName(QStringLiteral("library-summary"));
    applyTextStyle(m_summary, TextStyles::bodyMedium);
    setTextColor(m_summary, TextColor::muted);
    m_usage = new QLabel(l10n::tr("508 MB of 2 GB used"));
    m_usage->setObjectName(QStringLiteral("library-usage"));
    applyTextStyle(m_usage, TextStyles::bodySmall);
    setTextColor(m_usage, TextColor::muted);
    summaryRow->addWidget(m_summary, 1);
    summaryRow->addWidget(m_usage);
    summaryColumn->addLayout(summaryRow);
    m_usageBar = thinBar(0.25);
    m_usageBar->setObjectName(QStringLiteral("library-usage-bar"));
    summaryColumn->addWidget(m_usageBar);
    column->addWidget(summary);

    m_rows = new QVBoxLayout;
    m_rows->setSpacing(0);
    column->addLayout(m_rows);
    m_end = new QWidget;
    column->addWidget(m_end);
    column->addStretch(1);
}

void LibraryList::refresh(AppState &state, LibraryKind selected, bool wide)
{
    const DeviceSession &session = *state.session;
    const QList<LibraryKind> kinds = kindsOf(session);
    const LibraryKind shown = session.library.contains(selected) ? selected : LibraryKind::amps;
    const QList<LibraryItem> items = session.library.value(shown);
    const bool real = session.pedal() != nullptr;

    // The chips and rows are drawn again only when what they show changed, never under a menu.
    QStringList drawn{QString::number(int(shown)), QString::number(real), QString::number(state.canEdit()),
                      QString::number(Screen::isPhone(this))};
    for (const LibraryKind kind : kinds)
        drawn.append(QString::number(int(kind)) + QLatin1Char(':')
                     + QString::number(session.library.value(kind).size()));
    for (const LibraryItem &item : items)
        drawn.append(item.name + QLatin1Char('|') + QString::number(int(item.source)) + QLatin1Char('|') + item.format
                     + QLatin1Char('|') + item.size + QLatin1Char('|') + QString::number(item.slot.value_or(-1))
                     + QLatin1Char('|') + QString::number(item.onPedal));
    const QString key = drawn.join(QLatin1Char('\n'));

    qsizetype onPedal = 0;
    for (const LibraryItem &item : items)
        onPedal += item.onPedal ? 1 : 0;
    m_summary->setText(l10n::tr("{0} of {1} on your pedal", onPedal, items.size()));
    m_usage->setVisible(!real);
    m_usageBar->setVisible(!real);
    m_end->setFixedHeight(wide ? 0 : 8);
    if (key == m_drawn)
        return;
    m_drawn = key;

    QLayout *chips = m_chips->layout();
    while (QLayoutItem *item = chips->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const LibraryKind kind : kinds) {
        QPushButton *chip = variantButton(QStringLiteral("library-kind-") + QString::number(int(kind)),
                                          l10n::tr(label(kind)) + QStringLiteral(" (")
                                              + QString::number(session.library.value(kind).size()) + QLatin1Char(')'),
                                          QStringLiteral("chip"));
        chip->setCheckable(true);
        chip->setChecked(kind == shown);
        connect(chip, &QPushButton::clicked, this, [this, kind, chip] {
            chip->setChecked(true);
            m_select(kind);
        });
        chips->addWidget(chip);
    }

    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < items.size(); ++i)
        m_rows->addWidget(fileRow(state, shown, items.at(i), i));
}

QWidget *LibraryList::fileRow(AppState &state, LibraryKind kind, const LibraryItem &item, int index)
{
    const QString key = QStringLiteral("library-row-") + QString::number(index);
    auto *row = new QWidget;
    row->setObjectName(key);
    row->setMinimumHeight(56);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(16);
    line->addWidget(new IconGlyph(icon(kind), roleColor(&ColorScheme::onSurfaceVariant), 24));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(oneLine(item.name, TextStyles::bodyLarge));
    auto *subtitle = new QHBoxLayout;
    subtitle->setSpacing(8);
    subtitle->addWidget(sourceTag(item.source));
    const QString detail = item.slot ? l10n::tr("{0} · Slot {1}", item.format, *item.slot + 1)
                                     : item.format + QStringLiteral(" · ") + item.size;
    FitLabel *detailLabel = oneLine(detail, TextStyles::bodySmall);
    detailLabel->setObjectName(key + QStringLiteral("-detail"));
    detailLabel->setTextColor(TextColor::muted);
    subtitle->addWidget(detailLabel, 1);
    texts->addLayout(subtitle);
    line->addLayout(texts, 1);

    const bool real = state.session->pedal() != nullptr;
    if (item.onPedal) {
        auto *mark = new QWidget;
        mark->setObjectName(key + QStringLiteral("-on-pedal"));
        auto *markLine = new QHBoxLayout(mark);
        markLine->setContentsMargins(0, 0, 0, 0);
        markLine->setSpacing(4);
        markLine->addWidget(new IconGlyph(QStringLiteral("check_circle"), roleColor(&ColorScheme::primary), 18, nullptr,
                                          icons::IconStyle::outlined));
        if (!Screen::isPhone(this)) {
            auto *onPedal = new QLabel(l10n::tr("On pedal"));
            applyTextStyle(onPedal, TextStyles::labelMedium);
            setTextColor(onPedal, TextColor::accent);
            markLine->addWidget(onPedal);
        }
        line->addWidget(mark);
    } else if (!real) {
        QPushButton *put = variantButton(key + QStringLiteral("-put"), l10n::tr("Put on pedal"),
                                         QStringLiteral("outlined"), QStringLiteral("upload"));
        connect(put, &QPushButton::clicked, this, [this, kind, name = item.name] {
            AppState &app = AppScope::read(this);
            app.update([&app, kind, &name] {
                for (LibraryItem &entry : app.session->library[kind])
                    if (entry.name == name)
                        entry.onPedal = true;
            });
        });
        line->addWidget(put);
    }
    line->addWidget(real ? realActions(state, kind, item, key) : demoActions(kind, item, key));
    return row;
}

QWidget *LibraryList::realActions(AppState &state, LibraryKind kind, const LibraryItem &item, const QString &key)
{
    auto *actions = new QWidget;
    auto *line = new QHBoxLayout(actions);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    const bool editable = state.canEdit() && item.slot.has_value();
    QPushButton *rename = iconButton(key + QStringLiteral("-rename"), QStringLiteral("edit"), l10n::tr("Rename"));
    rename->setEnabled(editable);
    QPushButton *exporting =
        iconButton(key + QStringLiteral("-export"), QStringLiteral("download"), l10n::tr("Export to a file"));
    QPushButton *remove = iconButton(key + QStringLiteral("-delete"), QStringLiteral("delete"), l10n::tr("Delete"));
    remove->setEnabled(editable);
    const std::shared_ptr<DeviceService> service = state.session->service;
    QuintavellorUsbService *pedal = state.session->pedal();
    connect(rename, &QPushButton::clicked, this,
            [this, pedal, kind, item] { renameLibraryFile(this, pedal, kind, item); });
    connect(exporting, &QPushButton::clicked, this, [this, service, kind, item] {
        exportPedalFile(this, [service, kind, item](ProgressCallback progress) {
            return readPedalFile(service, kind, item, std::move(progress));
        });
    });
    connect(remove, &QPushButton::clicked, this, [this, kind, item] { deleteLibraryFile(this, kind, item); });
    line->addWidget(rename);
    line->addWidget(exporting);
    line->addWidget(remove);
    return actions;
}

QWidget *LibraryList::demoActions(LibraryKind kind, const LibraryItem &item, const QString &key)
{
    QPushButton *more = iconButton(key + QStringLiteral("-more"), QStringLiteral("more_vert"), l10n::tr("More"));
    auto *menu = new QMenu(more);
    menu->setObjectName(key + QStringLiteral("-menu"));
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 16px 0 12px; }"));
    QAction *rename = menu->addAction(l10n::tr("Rename"));
    QAction *exporting = menu->addAction(l10n::tr("Export"));
    QAction *remove = menu->addAction(l10n::tr("Delete"));
    followTheme(menu, [rename, exporting, remove](const Theme &theme) {
        const QColor colour = argb(theme.colors.onSurfaceVariant);
        rename->setIcon(materialIcon(QStringLiteral("edit"), colour));
        exporting->setIcon(materialIcon(QStringLiteral("download"), colour));
        remove->setIcon(materialIcon(QStringLiteral("delete"), colour));
    });
    connect(rename, &QAction::triggered, this, [this] { showMessage(this, l10n::tr("Rename is coming next")); });
    connect(exporting, &QAction::triggered, this,
            [this, name = item.name] { showMessage(this, l10n::tr("Exported {0}", name)); });
    connect(remove, &QAction::triggered, this, [this, kind, item] { deleteLibraryFile(this, kind, item); });
    connect(more, &QPushButton::clicked, menu,
            [more, menu] { menu->popup(more->mapToGlobal(QPoint(0, more->height()))); });
    return more;
}

// ---- get new sounds ----

GetSounds::GetSounds(std::function<void(LibraryKind)> select, QWidget *parent)
    : QWidget(parent), m_select(std::move(select))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    column->addWidget(new PaneHeader(l10n::tr("Get new sounds")));
    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(16, 0, 16, 0);
    inner->setSpacing(12);
    inner->addWidget(
        smallText(l10n::tr("Find captures and IRs on TONE3000 and save them on this computer."), TextColor::muted));
    m_tone3000 = new Tone3000Card(m_selected, m_select);
    inner->addWidget(m_tone3000);

    auto *upload = new FilledCard;
    upload->setObjectName(QStringLiteral("library-upload-card"));
    QVBoxLayout *card = upload->column();
    card->setContentsMargins(16, 16, 16, 16);
    card->setSpacing(0);
    card->addWidget(new IconGlyph(QStringLiteral("upload_file"), roleColor(&ColorScheme::onSurfaceVariant), 32));
    card->addSpacing(8);
    QLabel *title = wrappedLabel(l10n::tr("Files you already have"), TextStyles::bodyLarge);
    card->addWidget(title);
    card->addSpacing(4);
    card->addWidget(smallText(l10n::tr("Upload a NAM, a parametric NAM (.pnam), a ZrAmp model (.zramp), a mono WAV "
                                       "impulse response or a PST preset to an empty pedal slot.")));
    card->addSpacing(8);
    card->addWidget(smallText(l10n::tr("You can also choose a ZIP with presets, Amp/Drive models and IRs. Select a "
                                       "preset; its linked files are loaded together.")));
    card->addSpacing(12);
    m_choose = variantButton(QStringLiteral("library-choose-files"), l10n::tr("Choose files"),
                             QStringLiteral("outlined"), QStringLiteral("folder_open"));
    connect(m_choose, &QPushButton::clicked, this, [this] { _pickFiles(); });
    card->addWidget(m_choose, 0, Qt::AlignLeft);
    inner->addWidget(upload);

    m_transfers = new QWidget;
    auto *transfers = new QVBoxLayout(m_transfers);
    transfers->setContentsMargins(0, 0, 0, 0);
    transfers->setSpacing(12);
    transfers->addWidget(new SectionLabel(l10n::tr("Transfers")));
    m_transferRows = new QVBoxLayout;
    m_transferRows->setContentsMargins(16, 0, 16, 0);
    m_transferRows->setSpacing(12);
    transfers->addLayout(m_transferRows);
    column->addLayout(inner);
    column->addWidget(m_transfers);
    column->addStretch(1);
}

void GetSounds::refresh(AppState &state, LibraryKind selected)
{
    m_selected = selected;
    m_tone3000->setPreferred(selected);
    m_choose->setEnabled(state.canEdit() && !m_picking);
    const QList<Transfer> transfers = state.session ? state.session->transfers : QList<Transfer>();
    m_transfers->setVisible(!transfers.isEmpty());
    renderTransfers(transfers);
}

void GetSounds::renderTransfers(const QList<Transfer> &transfers)
{
    while (m_transferRows->count() > transfers.size()) {
        QLayoutItem *item = m_transferRows->takeAt(m_transferRows->count() - 1);
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < transfers.size(); ++i) {
        const Transfer &transfer = transfers.at(i);
        const QString key = QStringLiteral("library-transfer-") + QString::number(i);
        QWidget *block = m_transferRows->count() > i ? m_transferRows->itemAt(i)->widget() : nullptr;
        if (!block) {
            block = new QWidget;
            block->setObjectName(key);
            auto *column = new QVBoxLayout(block);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(6);
            auto *line = new QHBoxLayout;
            line->setSpacing(8);
            FitLabel *name = oneLine(QString(), TextStyles::bodyMedium);
            name->setObjectName(key + QStringLiteral("-name"));
            line->addWidget(name, 1);
            QLabel *status = smallText(QString());
            status->setWordWrap(false);
            status->setObjectName(key + QStringLiteral("-status"));
            line->addWidget(status);
            column->addLayout(line);
            QLabel *note = smallText(QString());
            note->setObjectName(key + QStringLiteral("-note"));
            column->addWidget(note);
            QProgressBar *bar = thinBar(0);
            bar->setObjectName(key + QStringLiteral("-bar"));
            column->addWidget(bar);
            QLabel *error = smallText(QString(), TextColor::error);
            error->setObjectName(key + QStringLiteral("-error"));
            error->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(error);
            m_transferRows->addWidget(block);
        }
        block->findChild<FitLabel *>(key + QStringLiteral("-name"))->setText(transfer.name);
        auto *status = block->findChild<QLabel *>(key + QStringLiteral("-status"));
        status->setText(statusOf(transfer));
        setTextColor(status, !transfer.error && transfer.progress >= 1 ? TextColor::accent : TextColor::normal);
        auto *note = block->findChild<QLabel *>(key + QStringLiteral("-note"));
        const std::optional<QString> noteText = variantNote(transfer);
        note->setText(noteText.value_or(QString()));
        note->setVisible(noteText.has_value());
        auto *bar = block->findChild<QProgressBar *>(key + QStringLiteral("-bar"));
        bar->setValue(int(std::lround(std::clamp(transfer.progress, 0.0, 1.0) * 1000)));
        bar->setVisible(!transfer.error);
        auto *error = block->findChild<QLabel *>(key + QStringLiteral("-error"));
        error->setText(transfer.error.value_or(QString()));
        error->setVisible(transfer.error.has_value());
    }
}

QCoro::Task<> GetSounds::_pickFiles()
{
    QPointer<GetSounds> self(this);
    AppState &state = AppScope::read(this);
    const DeviceSessionPtr session = state.session;
    if (!session || m_picking)
        co_return;
    m_picking = true;
    m_choose->setEnabled(false);
    try {
        const QStringList extensions =
            QStringList{QStringLiteral("nam"), QStringLiteral("pnam"), QStringLiteral("zramp"),
                        QStringLiteral("wav"), QStringLiteral("pst"),  QStringLiteral("zip")};
        QCoro::Task<QStringList> choosing = BackupFileDialogs::installed().openPaths(extensions);
        const QStringList paths = co_await std::move(choosing);
        for (const QString &path : paths) {
            if (!self || AppScope::read(self).session != session)
                break;
            auto reading = [path] { return readChosenFile(path); };
            QByteArray bytes;
            try {
                bytes = co_await runOnWorker(std::move(reading));
            } catch (const FormatError &tooLarge) {
                // A file refused unread is shown like a failed preset flow; the next file follows.
                if (self)
                    showMessage(this, errorText(tooLarge));
                continue;
            }
            if (!self)
                break;
            const QString name = QFileInfo(path).fileName();
            const auto pedal = std::dynamic_pointer_cast<QuintavellorUsbService>(session->service);
            if (pedal && name.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive)) {
                // The preset flow shows its own failure; the next file follows.
                QCoro::Task<> loading = loadPresetFile(this, pedal, bytes);
                co_await std::move(loading);
                continue;
            }
            const FileBytesRead read = [bytes] { return givenBytes(bytes); };
            QCoro::Task<std::optional<LibraryKind>> uploading =
                uploadLibraryFile(this, session, name, Source::local, read, m_selected);
            const std::optional<LibraryKind> kind = co_await std::move(uploading);
            if (self && kind)
                m_select(*kind);
        }
    } catch (...) {
        if (self)
            showMessage(this, errorText(std::current_exception()));
    }
    if (!self)
        co_return;
    m_picking = false;
    refresh(AppScope::read(this), m_selected);
}

// ---- the page ----

LibraryPage::LibraryPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("library-page"));
    const auto select = [this](LibraryKind kind) { _select(kind); };
    m_list = new LibraryList(select);
    m_list->setObjectName(QStringLiteral("library-list"));
    m_sounds = new GetSounds(select);
    m_sounds->setObjectName(QStringLiteral("library-get-sounds"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
}

void LibraryPage::_select(LibraryKind kind)
{
    m_selected = kind;
    refresh();
}

void LibraryPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_state)
        return;
    m_state = &AppScope::of(this, [this] { refresh(); });
    arrange();
}

void LibraryPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_state)
        arrange();
}

void LibraryPage::arrange()
{
    const bool wide = width() >= wideWidth;
    if (m_wide == wide)
        return;
    m_wide = wide;
    // The two panes move into their new places; only the frames around them are made anew.
    m_list->setParent(nullptr);
    m_sounds->setParent(nullptr);
    delete m_body;
    if (wide) {
        m_body = new QWidget;
        auto *row = new QHBoxLayout(m_body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(16);
        row->addWidget(new Pane(verticalScroll(m_list), QMargins()), 1);
        auto *sounds = new Pane(verticalScroll(m_sounds), QMargins());
        sounds->setFixedWidth(soundsWidth);
        row->addWidget(sounds);
    } else {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        column->addWidget(new Pane(m_sounds, QMargins()));
        column->addWidget(new Pane(m_list, QMargins()));
        column->addStretch(1);
        m_body = verticalScroll(content);
    }
    m_body->setObjectName(QStringLiteral("library-body"));
    layout()->addWidget(m_body);
    m_list->show();
    m_sounds->show();
    refresh();
}

void LibraryPage::refresh()
{
    if (!m_state || !m_state->session)
        return;
    m_list->refresh(*m_state, m_selected, m_wide.value_or(true));
    m_sounds->refresh(*m_state, m_selected);
}
