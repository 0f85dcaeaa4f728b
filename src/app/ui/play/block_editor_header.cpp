#include "ui/play/block_editor_header.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"
#include "ui/offscreen_paint.h"
#include "ui/play/block_presets_dialog.h"
#include "ui/responsive.h"
#include "ui/screen_tasks.h"
#include "ui/theme.h"
#include "ui/theme_icons.h"
#include "ui/theme_text.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/param_menu_button.h"
#include "ui/widgets/themed_icon.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {

constexpr QRgb kOnRed = 0xFFFF4A48;
constexpr QRgb kOffRed = 0xFF4A2222;
constexpr QRgb kParallel = 0xFFFF9900;

QCoro::Task<> replaceSelected(QPointer<QWidget> header, QuintavellorUsbService *service, QString oldId, QString newId)
{
    QPointer<QuintavellorUsbService> pedal(service);
    const bool confirmed = co_await service->replaceBlock(oldId, newId);
    if (header && pedal && !confirmed)
        showMessage(header, l10n::tr("The pedal did not confirm the change."));
}

} // namespace

BypassSwitch::BypassSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("block-bypass"));
    setCheckable(true);
    setAccessibleName(l10n::tr("Block on"));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onChanged)
            m_onChanged();
    });
}

void BypassSwitch::setState(bool on, std::function<void()> onChanged)
{
    setChecked(on);
    m_onChanged = std::move(onChanged);
    setEnabled(bool(m_onChanged));
    setCursor(m_onChanged ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QSize BypassSwitch::sizeHint() const
{
    const QFont font = fontFor(this, TextStyle{12, 700, 0, true});
    return {int(12 + 8 + 8 + QFontMetricsF(font).horizontalAdvance(QStringLiteral("BYPASS")) + 12 + 1), 40};
}

void BypassSwitch::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = themeOf(this).colors;
    const bool lit = isChecked();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    pill.addRoundedRect(box, box.height() / 2, box.height() / 2);
    if (lit)
        painter.fillPath(pill, argb(op(kOnRed, 0.08)));
    painter.strokePath(pill, QPen(lit ? argb(op(kOnRed, 0.6)) : argb(c.outline), 1));
    const QPointF lamp(12 + 4, height() / 2.0);
    QPainterPath dot;
    dot.addEllipse(lamp, 4, 4);
    if (lit)
        drawBlurred(painter, dot.boundingRect().adjusted(-6, -6, 6, 6), 3,
                    [&dot](QPainter &p) { p.fillPath(dot, argb(op(kOnRed, 0.8))); });
    painter.fillPath(dot, argb(lit ? kOnRed : kOffRed));
    painter.setFont(fontFor(this, TextStyle{12, 700, 0, true}));
    painter.setPen(lit ? argb(c.onSurface) : argb(c.onSurfaceVariant));
    painter.drawText(QRectF(12 + 8 + 8, 0, width() - 28 - 12, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     lit ? QStringLiteral("ON") : QStringLiteral("BYPASS"));
}

RoutingButton::RoutingButton(QWidget *parent) : QPushButton(parent), m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("block-routing"));
    setProperty("variant", QStringLiteral("outlined"));
    setMinimumHeight(40);
    m_menu->setObjectName(QStringLiteral("block-routing-menu"));
    connect(this, &QPushButton::clicked, this, &RoutingButton::toggleMenu);
}

void RoutingButton::refresh(const AppState &state)
{
    const Block *block = state.block();
    if (!block)
        return;
    const bool parallel = block->group != 0;
    setText(parallel
                ? l10n::tr("Path {0} of {1}", pathName(block->path), QString::number(state.pathCount(block->group)))
                : l10n::tr("Series"));
    setThemedIcon(this, parallel ? QStringLiteral("call_split") : QStringLiteral("arrow_forward"),
                  roleColor(&ColorScheme::primary));
    // Setting a sheet polishes the button again, even the same sheet: only a new one is set.
    const QString sheet =
        parallel
            ? QStringLiteral("QPushButton { border-color: %1; }").arg(argb(op(kParallel, 0.6)).name(QColor::HexArgb))
            : QString();
    if (sheet != styleSheet())
        setStyleSheet(sheet);
    setProperty("parallel", parallel);
}

void RoutingButton::toggleMenu()
{
    if (m_menu->isVisible()) {
        m_menu->close();
        return;
    }
    fillMenu();
    m_menu->popup(mapToGlobal(QPoint(0, height())));
}

void RoutingButton::run(const std::function<std::optional<QString>(AppState &)> &change)
{
    if (const std::optional<QString> message = change(AppScope::read(this)))
        showMessage(this, *message);
}

void RoutingButton::fillMenu()
{
    m_menu->clear();
    const AppState &state = AppScope::read(this);
    const Block *selected = state.block();
    if (!selected)
        return;
    const Block block = *selected;
    const QList<Block> &blocks = state.blocks();
    const qint64 s = state.selected();
    const qint64 paths = state.pathCount(block.group);
    const auto move = [this](qint64 from, qint64 to) {
        return [this, from, to] { run([from, to](AppState &app) { return app.moveBlock(from, to); }); };
    };
    if (!block.fixed) {
        QMenu *before = m_menu->addMenu(
            materialIcon(QStringLiteral("swap_horiz"), argb(themeOf(this).colors.onSurface)), l10n::tr("Move before"));
        before->setObjectName(QStringLiteral("routing-move-before"));
        for (const ChainSegment &segment : state.segments()) {
            if (segment.group == 0 && segment.start == s)
                continue;
            QStringList names;
            if (segment.group == 0)
                names.append(blocks.at(segment.start).name);
            for (const QList<qint64> &lane : segment.lanes)
                names.append(blocks.at(lane.first()).name);
            QAction *item = before->addAction(names.join(QStringLiteral(" / ")), this, move(s, segment.start));
            item->setEnabled(state.canInsertInSeries(segment.start));
        }
        const qint64 end = blocks.size();
        QAction *out = before->addAction(QStringLiteral("OUT"), this, move(s, end));
        out->setEnabled(state.canInsertInSeries(end));
    }
    if (block.group != 0) {
        if (!state.live())
            for (qint64 a = 0; a < paths; ++a) {
                if (a == block.path)
                    continue;
                m_menu->addAction(l10n::tr("Move to path {0}", pathName(a)), this, [this, a] {
                    run([a](AppState &app) {
                        app.setPath(a);
                        return std::optional<QString>();
                    });
                });
            }
        m_menu->addAction(l10n::tr("Own path ({0})", pathName(paths)), this, [this, s] {
            run([s](AppState &app) {
                app.newPath(s);
                return std::optional<QString>();
            });
        });
        m_menu->addAction(l10n::tr("Back in series"), this, [this] {
            run([](AppState &app) {
                app.toSeries();
                return std::optional<QString>();
            });
        });
        m_menu->addSeparator();
    }
    QMenu *parallel = m_menu->addMenu(materialIcon(QStringLiteral("call_split"), argb(themeOf(this).colors.onSurface)),
                                      l10n::tr("Run in parallel with"));
    parallel->setObjectName(QStringLiteral("routing-parallel"));
    for (qint64 i = 0; i < blocks.size(); ++i) {
        const Block &other = blocks.at(i);
        if (i == s)
            continue;
        if (block.fixed && other.fixed && !(state.live() && std::abs(i - s) == 1))
            continue;
        if (block.group != 0 && other.group == block.group)
            continue;
        const QString label = other.group != 0 ? l10n::tr("{0}  (adds a path to its section)", other.name) : other.name;
        parallel->addAction(label, this,
                            [this, s, i] { run([s, i](AppState &app) { return app.parallelWith(s, i); }); });
    }
}

EditorHeader::EditorHeader(QWidget *parent)
    : QWidget(parent),
      m_title(new QWidget),
      m_name(new QLabel),
      m_description(new QLabel),
      m_controls(new QWidget),
      m_controlRow(new FlowLayout(m_controls, 8))
{
    setObjectName(QStringLiteral("block-editor-header"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(10);
    auto *titles = new QVBoxLayout(m_title);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(2);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    m_name->setObjectName(QStringLiteral("block-name"));
    m_name->setTextFormat(Qt::PlainText);
    applyTextStyle(m_name, TextStyle{19, 600});
    nameRow->addWidget(m_name);
    auto *lock = new IconGlyph(QStringLiteral("lock"), roleColor(&ColorScheme::onSurfaceVariant), 14);
    lock->setObjectName(QStringLiteral("block-fixed"));
    lock->setToolTip(l10n::tr("Fixed block"));
    m_lock = lock;
    nameRow->addWidget(lock);
    nameRow->addStretch();
    titles->addLayout(nameRow);
    m_description->setTextFormat(Qt::PlainText);
    applyTextStyle(m_description, TextStyle{12, 400});
    setTextColor(m_description, TextColor::muted);
    titles->addWidget(m_description);
    row->addWidget(m_title, 0, Qt::AlignTop);
    row->addStretch();
    m_controlRow->setRowAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_controls, 1);
}

void EditorHeader::refresh(const AppState &state)
{
    const Block *block = state.block();
    if (!block)
        return;
    const bool compact = Screen::width(this) < compactBelow;
    const QString key = QStringList{QString::number(state.selected()),
                                    block->nodePath,
                                    block->name,
                                    block->types.join(QChar(0x1F)),
                                    QString::number(block->fixed),
                                    QString::number(bool(state.session->pedal())),
                                    QString::number(compact)}
                            .join(QChar(0x1E));
    if (key != m_built) {
        m_built = key;
        build(state);
    }
    m_title->setMaximumWidth(titleWidth(compact));
    const QFontMetrics metrics(m_name->font());
    m_name->setText(metrics.elidedText(block->name, Qt::ElideRight, titleWidth(compact) - 24));
    m_description->setText(
        QFontMetrics(m_description->font()).elidedText(block->description, Qt::ElideRight, titleWidth(compact)));
    m_lock->setVisible(block->fixed);
    if (m_type) {
        const QSignalBlocker quiet(m_type);
        m_type->setCurrentIndex(int(block->type));
    }
    m_routing->refresh(state);
    if (m_presets)
        m_presets->refresh();
    const qint64 index = state.selected();
    m_bypass->setState(block->on, state.canToggleBlock(index)
                                      ? std::function<void()>([this] { AppScope::read(this).toggleBlock(); })
                                      : std::function<void()>());
}

void EditorHeader::build(const AppState &state)
{
    while (QLayoutItem *item = m_controlRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_type = nullptr;
    const Block &block = *state.block();
    const bool compact = Screen::width(this) < compactBelow;
    QuintavellorUsbService *pedal = state.session->pedal();
    if (!block.types.isEmpty()) {
        m_type = new QComboBox;
        m_type->setObjectName(QStringLiteral("type-%1-").arg(state.selected()) + block.nodePath + block.name);
        m_type->setAccessibleName(block.typeLabel());
        m_type->setToolTip(block.typeLabel());
        for (qsizetype i = 0; i < block.types.size(); ++i)
            m_type->addItem(block.types.at(i), qint64(i));
        m_type->setFixedWidth(typeWidth(compact));
        connect(m_type, &QComboBox::activated, this, [this](int index) { AppScope::read(this).setType(index); });
        m_controlRow->addWidget(m_type);
    }
    m_routing = new RoutingButton;
    m_controlRow->addWidget(m_routing);
    m_presets = nullptr;
    if (pedal && !block.nodePath.isEmpty()) {
        m_presets = new BlockPresetsButton(pedal, block.nodePath);
        m_controlRow->addWidget(m_presets);
    }
    m_bypass = new BypassSwitch;
    m_controlRow->addWidget(m_bypass);
    if (pedal && !block.nodePath.isEmpty())
        m_controlRow->addWidget(new ParamMenuButton(pedal, block.nodePath + QStringLiteral("\\on_off")));
    if (pedal && !block.fixed) {
        QPushButton *replace =
            iconButton(QStringLiteral("block-replace"), QStringLiteral("swap_horiz"), l10n::tr("Replace block"));
        auto *menu = new QMenu(replace);
        menu->setObjectName(QStringLiteral("block-replace-menu"));
        connect(replace, &QPushButton::clicked, this, [this, replace, menu] {
            menu->clear();
            const AppState &app = AppScope::read(this);
            QuintavellorUsbService *service = app.session ? app.session->pedal() : nullptr;
            if (!service)
                return;
            for (const SpareBlock &spare : service->spareBlocks())
                menu->addAction(spare.name, this, [this, id = spare.id] { chooseReplacement(id); });
            menu->popup(replace->mapToGlobal(QPoint(0, replace->height())));
        });
        m_controlRow->addWidget(replace);
    }
    if (!block.fixed) {
        QPushButton *remove =
            iconButton(QStringLiteral("block-remove"), QStringLiteral("delete"), l10n::tr("Remove block"));
        connect(remove, &QPushButton::clicked, this, [this] { AppScope::read(this).removeSelected(); });
        m_controlRow->addWidget(remove);
    }
}

void EditorHeader::chooseReplacement(const QString &id)
{
    AppState &state = AppScope::read(this);
    QuintavellorUsbService *pedal = state.session ? state.session->pedal() : nullptr;
    if (!pedal || !state.block())
        return;
    runShowingFailure(this, replaceSelected(this, pedal, state.block()->nodePath, id));
}
