#include "ui/presets/preset_list.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"
#include "ui/blur.h"
#include "ui/library/library_file_edits.h"
#include "ui/motion.h"
#include "ui/offscreen_paint.h"
#include "ui/presets/new_preset_dialog.h"
#include "ui/responsive.h"
#include "ui/screen_tasks.h"
#include "ui/theme.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/led_dot.h"
#include "ui/widgets/pill_search.h"
#include "ui/widgets/pointer_shield.h"
#include "ui/widgets/slot_codes.h"
#include "ui/widgets/themed_icon.h"

#include <QFrame>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace preset_list {

std::optional<qint64> moveTarget(qint64 from, qint64 to)
{
    const qint64 target = from < to ? to - 1 : to;
    if (target == from)
        return std::nullopt;
    return target;
}

QStringList rowKeys(const QString &pedalKey, const QList<Preset> &presets)
{
    QStringList keys;
    QHash<QString, qint64> seen;
    for (const Preset &preset : presets)
        keys << pedalKey + QLatin1Char('/') + preset.name + QLatin1Char('/') + QString::number(seen[preset.name]++);
    return keys;
}

QList<qint64> matching(const QList<Preset> &presets, const QString &search)
{
    const QString wanted = search.toLower();
    QList<qint64> found;
    for (qsizetype i = 0; i < presets.size(); ++i) {
        if (presets.at(i).name.toLower().contains(wanted))
            found << i;
    }
    return found;
}

qint64 dropPlace(const QList<QPair<int, int>> &rows, int y)
{
    qint64 place = 0;
    for (const auto &[top, height] : rows) {
        if (y > top + height / 2)
            ++place;
    }
    return place;
}

} // namespace preset_list

using namespace preset_list;

namespace {

constexpr QRgb accentColour = 0xFFFF9900;
constexpr int highlightMs = 200;
constexpr int shadowRoom = 16; // around a raised row, for its shadow
const TextStyle figures{12, 400, 0, true};

QLabel *figureLabel(int width)
{
    auto *label = new QLabel;
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    applyTextStyle(label, figures);
    setTextColor(label, TextColor::muted);
    return label;
}

QFrame *line()
{
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    return divider;
}

// The delete and create buttons at a row's end.
constexpr int trailingButtonWidth = 48;

// The room after the name column that lines the header up with the rows' trailing controls.
int headerEndGap(bool live, bool narrow)
{
    if (live)
        return narrow ? trailingButtonWidth : trailingButtonWidth + 32;
    return narrow ? 16 : 44;
}

QWidget *headerRow(bool showLevel, bool live, bool narrow)
{
    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("preset-list-header"));
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(line());
    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 0, headerEndGap(live, narrow), 0);
    row->setSpacing(0);
    const auto caption = [](const QString &text, int width, Qt::Alignment alignment) {
        auto *label = new QLabel(text.toUpper());
        applyTextStyle(label, TextStyles::labelSmall);
        setTextColor(label, TextColor::muted);
        label->setAlignment(alignment | Qt::AlignVCenter);
        if (width > 0)
            label->setFixedWidth(width);
        return label;
    };
    row->addWidget(caption(l10n::tr("Slot"), 42, Qt::AlignLeft));
    row->addSpacing(19);
    row->addWidget(caption(l10n::tr("Name"), 0, Qt::AlignLeft), 1);
    row->addWidget(caption(l10n::tr("BPM"), 44, Qt::AlignRight));
    if (showLevel)
        row->addWidget(caption(l10n::tr("Level"), 60, Qt::AlignRight));
    auto *captions = new QWidget;
    captions->setObjectName(QStringLiteral("preset-list-captions"));
    captions->setFixedHeight(28);
    captions->setLayout(row);
    column->addWidget(captions);
    column->addWidget(line());
    return header;
}

} // namespace

// ---- PresetRow ----

PresetRow::PresetRow(qint64 index, QWidget *parent)
    : QAbstractButton(parent),
      m_index(index),
      m_bar(new QWidget),
      m_code(figureLabel(42)),
      m_dot(new LedDot(Qt::transparent, 7)),
      m_name(new FitLabel(QString(), TextStyles::bodyMedium.withSize(13.5), 1, 10.5, Qt::AlignLeft | Qt::AlignVCenter)),
      m_tempo(figureLabel(44)),
      m_level(figureLabel(60)),
      m_remove(iconButton(QString(), QStringLiteral("delete"), l10n::tr("Delete preset"), 17)),
      m_create(iconButton(QString(), QStringLiteral("add"), l10n::tr("Create preset"), 20)),
      m_trailingBox(new QWidget),
      m_gap(new QWidget),
      m_handle(new IconGlyph(QStringLiteral("drag_indicator"), roleColor(&ColorScheme::onSurfaceVariant), 18)),
      m_handleBox(new QWidget),
      m_highlight(new QVariantAnimation(this))
{
    connect(m_highlight, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shown = value.toDouble();
        update();
    });
    setMinimumHeight(44);
    setCursor(Qt::PointingHandCursor);
    m_bar->setFixedSize(3, 30);
    m_code->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The dot's box holds its glow on each side; that room comes out of the code column and the
    // gap after the dot, so the dot stands where a bare 7-px dot would and the name keeps its width.
    const int glowRoom = (m_dot->sizeHint().width() - 7) / 2;
    m_code->setFixedWidth(42 - glowRoom);
    m_gap->setFixedWidth(16);
    m_trailingBox->setFixedWidth(trailingButtonWidth);
    auto *trailing = new QHBoxLayout(m_trailingBox);
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->addWidget(m_remove, 0, Qt::AlignCenter);
    trailing->addWidget(m_create, 0, Qt::AlignCenter);
    m_handle->setAccessibleName(l10n::tr("Drag to move"));
    m_handle->setObjectName(QStringLiteral("handle"));
    auto *handleLayout = new QHBoxLayout(m_handleBox);
    handleLayout->setContentsMargins(0, 0, 0, 0);
    handleLayout->addWidget(m_handle, 0, Qt::AlignCenter);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 3, 0, 3);
    row->setSpacing(0);
    row->addWidget(m_bar);
    row->addSpacing(13);
    row->addWidget(m_code);
    row->addWidget(m_dot);
    row->addSpacing(12 - glowRoom);
    row->addWidget(m_name, 1);
    row->addWidget(m_tempo);
    row->addWidget(m_level);
    row->addWidget(m_trailingBox);
    row->addWidget(m_gap);
    row->addWidget(m_handleBox);
    for (QWidget *part :
         {m_bar, static_cast<QWidget *>(m_code), static_cast<QWidget *>(m_dot), static_cast<QWidget *>(m_name),
          static_cast<QWidget *>(m_tempo), static_cast<QWidget *>(m_level), m_gap})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_remove, &QPushButton::clicked, this, &PresetRow::removeClicked);
    connect(m_create, &QPushButton::clicked, this, &PresetRow::createClicked);
    setIndex(index);
}

void PresetRow::setIndex(qint64 index)
{
    m_index = index;
    const QString number = QString::number(index);
    setObjectName(QStringLiteral("preset-row-") + number);
    m_remove->setObjectName(QStringLiteral("preset-delete-") + number);
    m_create->setObjectName(QStringLiteral("preset-create-") + number);
}

void PresetRow::setContent(const Content &content)
{
    const bool restyle = content.current != m_content.current || m_code->text().isEmpty();
    if (content.current != m_content.current) {
        m_highlight->stop();
        m_highlight->setStartValue(m_shown);
        m_highlight->setEndValue(content.current ? 1.0 : 0.0);
        m_highlight->setDuration(motion::duration(this, highlightMs));
        m_highlight->start();
    }
    m_content = content;
    m_code->setText(content.slotCode);
    m_dot->setColour(content.colour);
    m_name->setText(content.name);
    m_name->setSizingTexts(content.sizingTexts);
    m_tempo->setText(content.tempo);
    m_level->setText(content.level);
    m_level->setVisible(content.showLevel);
    if (restyle) {
        setTextColor(m_code, content.current ? TextColor::accent : TextColor::muted);
        m_name->setTextStyle(TextStyles::bodyMedium.withSize(13.5).withWeight(content.current ? 600 : 400));
    }
    m_remove->setVisible(content.trailing == Trailing::remove);
    m_create->setVisible(content.trailing == Trailing::create);
    m_trailingBox->setVisible(content.trailing != Trailing::none);
    m_gap->setVisible(content.trailing == Trailing::none && content.handle == Handle::none);
    m_handleBox->setVisible(content.handle != Handle::none);
    m_handleBox->setFixedWidth(content.trailing == Trailing::none ? 44 : 32);
    const bool movable = content.handle == Handle::movable;
    m_handle->setColor(movable ? roleColor(&ColorScheme::onSurfaceVariant) : roleColor(&ColorScheme::outlineVariant));
    m_handle->setCursor(movable ? Qt::OpenHandCursor : Qt::ArrowCursor);
    update();
}

void PresetRow::paintEvent(QPaintEvent *)
{
    const Theme &theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_shown > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(argb(op(theme.colors.surfaceContainerHighest, m_shown)));
        painter.drawRoundedRect(rect(), theme.components.listTileRadius, theme.components.listTileRadius);
    }
    if (!m_content.current && isEnabled() && (isDown() || underMouse())) {
        painter.fillRect(rect(), argb(op(theme.colors.onSurface, isDown() ? 0.10 : 0.06)));
    }
    if (m_content.current)
        painter.fillRect(m_bar->geometry(), QColor::fromRgba(accentColour));
    if (m_content.bankLine) {
        painter.setPen(QPen(QColor::fromRgba(theme.colors.outline), 0.8));
        painter.drawLine(QPointF(0, 0.4), QPointF(width(), 0.4));
    }
}

// ---- PresetList ----

PresetList::PresetList(bool showLevel, bool showHeader, std::function<void()> onCreated, QWidget *parent)
    : QWidget(parent),
      m_showLevel(showLevel),
      m_showHeader(showHeader),
      m_onCreated(std::move(onCreated)),
      m_search(new PillSearch(l10n::tr("Search presets"))),
      m_header(nullptr),
      m_scroll(new QScrollArea),
      m_rowsBox(new QWidget),
      m_rowsLayout(new QVBoxLayout(m_rowsBox)),
      m_noMatch(new QLabel(l10n::tr("No presets match that name"))),
      m_progress(new QProgressBar),
      m_footer(new QLabel)
{
    setObjectName(QStringLiteral("preset-list"));
    m_search->setObjectName(QStringLiteral("preset-search"));
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    m_rowsLayout->addStretch(1);
    // The rows take the viewport's width; their names shrink or cut rather than push the ends out of sight.
    m_rowsBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_scroll->setWidget(m_rowsBox);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->verticalScrollBar()->installEventFilter(this);
    m_noMatch->setObjectName(QStringLiteral("preset-list-no-match"));
    m_noMatch->setAlignment(Qt::AlignCenter);
    setTextColor(m_noMatch, TextColor::muted);
    m_progress->setObjectName(QStringLiteral("preset-list-moving"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(2);
    m_footer->setObjectName(QStringLiteral("preset-list-footer"));
    m_footer->setWordWrap(true);
    // Lined up with the header's first caption, clear of the frame below.
    m_footer->setContentsMargins(16, 0, 16, 8);
    applyTextStyle(m_footer, TextStyles::bodySmall.withSize(11.5));
    setTextColor(m_footer, TextColor::muted);
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(longPressMs);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        if (m_pressed)
            _startDrag(m_pressed, m_pressPos);
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *search = new QVBoxLayout;
    search->setContentsMargins(8, 8, 8, 0);
    search->addWidget(m_search);
    column->addLayout(search);
    auto *body = new QVBoxLayout;
    body->setSpacing(0);
    body->addWidget(m_scroll, 1);
    body->addWidget(m_noMatch, 1);
    body->addWidget(m_progress);
    auto *footer = new QVBoxLayout;
    footer->setSpacing(6);
    footer->addWidget(line());
    footer->addWidget(m_footer);
    column->addLayout(body, 1);
    column->addLayout(footer);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_searchText = text;
        refresh();
    });
}

void PresetList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_subscribed)
        return;
    AppScope::of(this, [this] { refresh(); });
    m_subscribed = true;
    refresh();
}

QList<PresetRow *> PresetList::rows() const
{
    return m_shown;
}

void PresetList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if ((Screen::width(this) < narrowWidth) != m_narrow)
        refresh();
}

void PresetList::refresh()
{
    if (!m_subscribed)
        return;
    if (m_dragged) {
        // The rows stay as they are under the user's drag; the drop brings them up to date.
        m_stale = true;
        return;
    }
    _rebuild();
}

bool PresetList::_movable(qint64 index) const
{
    const AppState &state = AppScope::read(this);
    if (!state.canMovePresets())
        return false;
    QuintavellorUsbService *pedal = state.session ? state.session->pedal() : nullptr;
    if (!pedal)
        return true;
    const QStringList slotNames = pedal->presetSlots();
    return index < slotNames.size() && !slotNames.at(index).isEmpty();
}

void PresetList::_rebuild()
{
    m_stale = false;
    const AppState &state = AppScope::read(this);
    const DeviceSessionPtr session = state.session;
    QuintavellorUsbService *pedal = session ? session->pedal() : nullptr;
    const bool live = pedal != nullptr;
    const bool narrowNow = Screen::width(this) < narrowWidth;
    if (narrowNow != m_narrow || !m_header) {
        m_narrow = narrowNow;
        delete m_header;
        m_header = m_showHeader ? headerRow(m_showLevel, live, m_narrow) : static_cast<QWidget *>(line());
        m_headerEndGap = headerEndGap(live, m_narrow);
        static_cast<QVBoxLayout *>(layout())->insertWidget(1, m_header);
        _alignHeader();
    }

    const QList<Preset> presets = session ? session->presets : QList<Preset>();
    const QStringList slotNames = pedal ? pedal->presetSlots() : QStringList();
    const DeviceInfo info = session ? session->service->info() : DeviceInfo();
    const QStringList keys = rowKeys(live ? info.key : QString(), presets);
    const bool searching = !m_searchText.isEmpty();
    const QList<qint64> shown = searching ? matching(presets, m_searchText) : [&presets] {
        QList<qint64> all;
        for (qsizetype i = 0; i < presets.size(); ++i)
            all << i;
        return all;
    }();
    const bool standard = isStandardQuintavellorModel(info.model);
    QStringList names;
    for (const Preset &preset : presets)
        names << preset.name;
    names << l10n::tr("Empty slot");

    QHash<QString, PresetRow *> kept;
    QList<PresetRow *> rows;
    for (qint64 index : shown) {
        PresetRow *row = _row(keys.at(index));
        row->setIndex(index);
        kept.insert(keys.at(index), row);
        rows << row;
        const Preset &preset = presets.at(index);
        const bool empty = index < slotNames.size() && slotNames.at(index).isEmpty();
        PresetRow::Content content{
            .slotCode = slotCodeOf(index, &info),
            .colour = empty ? QColor(Qt::transparent) : QColor::fromRgba(preset.color),
            .name = empty ? l10n::tr("Empty slot") : preset.name,
            .sizingTexts = names,
            .tempo = empty ? QString() : QString::number(preset.bpm),
            .level = empty ? QString() : formatDb(preset.level),
            .current = session && index == session->current,
            .showLevel = m_showLevel,
            .bankLine = !standard && index > 0 && index % 3 == 0,
        };
        if (live && !empty && index < slotNames.size())
            content.trailing = PresetRow::Trailing::remove;
        else if (empty)
            content.trailing = PresetRow::Trailing::create;
        if (!searching && !m_narrow)
            content.handle = _movable(index) ? PresetRow::Handle::movable : PresetRow::Handle::fixed;
        row->setContent(content);
    }
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (!kept.contains(it.key()))
            it.value()->deleteLater();
    }
    m_rows = kept;
    m_shown = rows;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (m_rowsLayout->indexOf(rows.at(i)) != i)
            m_rowsLayout->insertWidget(i, rows.at(i));
    }
    m_rowsLayout->setContentsMargins(0, 0, 0, searching ? 0 : 12);

    m_moving = session && session->movingPresets;
    if (m_moving && !m_shield) {
        m_shield = new PointerShield(m_scroll);
        m_shield->show();
        m_shield->raise();
    } else if (!m_moving) {
        delete m_shield;
    }
    m_progress->setVisible(m_moving);
    const bool none = searching && shown.isEmpty();
    m_noMatch->setVisible(none);
    m_scroll->setVisible(!none);
    if (searching)
        m_footer->setText(l10n::tr("Clear the search to reorder"));
    else if (m_narrow)
        m_footer->setText(l10n::tr("Long-press a preset to move it"));
    else
        m_footer->setText(l10n::tr("Drag ⠿ to move a preset · Alt+↑/↓ moves the loaded one"));
}

PresetRow *PresetList::_row(const QString &key)
{
    if (PresetRow *row = m_rows.value(key))
        return row;
    auto *row = new PresetRow(0, m_rowsBox);
    row->installEventFilter(this);
    row->handle()->installEventFilter(this);
    connect(row, &PresetRow::clicked, this, [this, row] { _tap(row->index()); });
    connect(row, &PresetRow::createClicked, this, [this, row] { _tap(row->index()); });
    connect(row, &PresetRow::removeClicked, this, [this, row] { _delete(row->index()); });
    return row;
}

// The rows' scroll bar takes its width from the rows: the captions move in by as much, so that
// they stay above their columns.
void PresetList::_alignHeader()
{
    auto *captions = m_header ? m_header->findChild<QWidget *>(QStringLiteral("preset-list-captions")) : nullptr;
    if (!captions)
        return;
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    const int barWidth = bar->isVisibleTo(m_scroll) ? bar->sizeHint().width() : 0;
    captions->layout()->setContentsMargins(16, 0, m_headerEndGap + barWidth, 0);
}

bool PresetList::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    if (watched == m_scroll->verticalScrollBar()) {
        if (type == QEvent::Show || type == QEvent::Hide)
            _alignHeader();
        return QWidget::eventFilter(watched, event);
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint global = mouse->globalPosition().toPoint();
    if (m_dragged) {
        if (type == QEvent::MouseMove)
            _dragTo(global);
        else if (type == QEvent::MouseButtonRelease)
            _drop(global);
        return true;
    }
    auto *row = qobject_cast<PresetRow *>(watched);
    const bool onHandle = !row && watched->objectName() == QLatin1String("handle");
    if (onHandle)
        row = qobject_cast<PresetRow *>(static_cast<QWidget *>(watched)->parentWidget()->parentWidget());
    if (!row || m_moving || !m_searchText.isEmpty() || mouse->button() > Qt::LeftButton)
        return QWidget::eventFilter(watched, event);
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        if (onHandle && !m_narrow) {
            if (_movable(row->index()))
                _startDrag(row, global);
            return true;
        }
        if (m_narrow && !onHandle && _movable(row->index())) {
            m_pressed = row;
            m_pressPos = global;
            m_longPress.start();
        }
    } else if (type == QEvent::MouseMove && m_pressed
               && (global - m_pressPos).manhattanLength() > QApplication::startDragDistance()) {
        m_longPress.stop();
        m_pressed = nullptr;
    } else if (type == QEvent::MouseButtonRelease) {
        m_longPress.stop();
        m_pressed = nullptr;
    }
    return QWidget::eventFilter(watched, event);
}

void PresetList::_startDrag(PresetRow *row, QPoint globalPos)
{
    m_longPress.stop();
    m_pressed = nullptr;
    m_dragged = row;
    row->setDown(false);
    // The row raised: its picture on the highest surface with a soft shadow around it.
    const Theme &theme = themeOf(this);
    const QRectF card(QPointF(shadowRoom, shadowRoom), row->size());
    QPixmap picture((row->size() + QSize(2 * shadowRoom, 2 * shadowRoom)) * devicePixelRatioF());
    picture.setDevicePixelRatio(devicePixelRatioF());
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor shadow = QColor::fromRgba(op(theme.colors.shadow, 0.35));
        drawBlurred(painter, card.adjusted(-shadowRoom, -shadowRoom, shadowRoom, shadowRoom), blurSigma(8),
                    [card, shadow](QPainter &blur) {
                        blur.setPen(Qt::NoPen);
                        blur.setBrush(shadow);
                        blur.drawRoundedRect(card.translated(0, 4), 6, 6);
                    });
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(theme.colors.surfaceContainerHighest));
        painter.drawRoundedRect(card, 6, 6);
        row->render(&painter, card.topLeft().toPoint(), QRegion(), QWidget::DrawChildren);
    }
    m_ghost = new QLabel(m_rowsBox);
    m_ghost->setObjectName(QStringLiteral("preset-drag"));
    m_ghost->setPixmap(picture);
    m_ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_ghost->setGeometry(row->geometry().adjusted(-shadowRoom, -shadowRoom, shadowRoom, shadowRoom));
    m_grabOffset = m_rowsBox->mapFromGlobal(globalPos).y() - row->y();
    m_dropLine = new QWidget(m_rowsBox);
    m_dropLine->setAutoFillBackground(true);
    QPalette palette = m_dropLine->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(theme.colors.primary));
    m_dropLine->setPalette(palette);
    row->setEnabled(false);
    m_ghost->show();
    m_ghost->raise();
    _dragTo(globalPos);
}

void PresetList::_dragTo(QPoint globalPos)
{
    if (!m_dragged)
        return;
    const int y = m_rowsBox->mapFromGlobal(globalPos).y();
    m_ghost->move(-shadowRoom, y - m_grabOffset - shadowRoom);
    QList<QPair<int, int>> tops;
    for (PresetRow *row : std::as_const(m_shown))
        tops << qMakePair(row->y(), row->height());
    const qint64 place = dropPlace(tops, y);
    const int lineY = place < m_shown.size() ? m_shown.at(place)->y() : m_shown.last()->geometry().bottom() + 1;
    m_dropLine->setGeometry(0, lineY - 1, m_rowsBox->width(), 2);
    m_dropLine->show();
    m_ghost->raise();
    m_scroll->ensureVisible(0, y, 0, 24);
}

void PresetList::_drop(QPoint globalPos)
{
    if (!m_dragged)
        return;
    QList<QPair<int, int>> tops;
    for (PresetRow *row : std::as_const(m_shown))
        tops << qMakePair(row->y(), row->height());
    const qint64 from = m_shown.indexOf(m_dragged.data());
    const qint64 place = dropPlace(tops, m_rowsBox->mapFromGlobal(globalPos).y());
    _endDrag();
    if (const std::optional<qint64> to = moveTarget(from, place))
        runShowingFailure(this, _move(this, from, *to));
}

void PresetList::_endDrag()
{
    if (m_dragged)
        m_dragged->setEnabled(true);
    m_dragged = nullptr;
    delete m_ghost;
    m_ghost = nullptr;
    delete m_dropLine;
    m_dropLine = nullptr;
    if (m_stale)
        _rebuild();
}

QCoro::Task<> PresetList::_move(QPointer<PresetList> self, qint64 from, qint64 to)
{
    AppState &state = AppScope::read(self);
    co_await state.movePreset(from, to);
}

void PresetList::_tap(qint64 index)
{
    AppState &state = AppScope::read(this);
    const DeviceSessionPtr session = state.session;
    if (!session)
        return;
    QuintavellorUsbService *pedal = session->pedal();
    const QStringList slotNames = pedal ? pedal->presetSlots() : QStringList();
    if (index < slotNames.size() && slotNames.at(index).isEmpty()) {
        runShowingFailure(this, _createIn(this, index));
        return;
    }
    runShowingFailure(this, state.loadPreset(index));
}

QCoro::Task<> PresetList::_createIn(QPointer<PresetList> self, qint64 slot)
{
    AppState &state = AppScope::read(self);
    QPointer<QuintavellorUsbService> pedal = state.session ? state.session->pedal() : nullptr;
    if (!pedal)
        co_return;
    const bool created = co_await showNewPresetDialog(self, pedal, slot, state.dirty(), loadedPresetName(*pedal));
    if (!created || !self || !self->isVisible() || !self->m_onCreated)
        co_return;
    const AppState &now = AppScope::read(self);
    if (now.session && now.session->pedal() == pedal.data())
        self->m_onCreated();
}

void PresetList::_delete(qint64 index)
{
    AppState &state = AppScope::read(this);
    QuintavellorUsbService *pedal = state.session ? state.session->pedal() : nullptr;
    if (!pedal)
        return;
    const QStringList slotNames = pedal->presetSlots();
    if (index >= slotNames.size() || slotNames.at(index).isEmpty())
        return;
    deleteLibraryFile(this, LibraryKind::presets,
                      LibraryItem{.name = slotNames.at(index),
                                  .source = Source::local,
                                  .format = QStringLiteral("Preset"),
                                  .size = QStringLiteral("—"),
                                  .slot = index,
                                  .onPedal = true});
}
