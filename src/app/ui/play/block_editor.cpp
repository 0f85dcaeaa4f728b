#include "ui/play/block_editor.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"
#include "ui/hardware/hardware_views.h"
#include "ui/play/block_editor_header.h"
#include "ui/play/editor_split_view.h"
#include "ui/play/io_editor.h"
#include "ui/play/tuner_view.h"
#include "ui/play/usb_block_editor.h"
#include "ui/theme.h"
#include "ui/theme_text.h"
#include "ui/widgets/arc_knob.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/vertical_scroll.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace block_frame {

bool splitLayout(int width, int height, bool bounded)
{
    return width >= 600 && bounded && height >= 260;
}

KnobGrid knobGrid(double width, qsizetype params)
{
    qsizetype n = std::max<qsizetype>(params, 1);
    if (width < 1000 && n > 6)
        n = (n + 1) / 2;
    return {n, std::clamp((width - 64) / double(n) - 32, 58.0, 104.0)};
}

} // namespace block_frame

namespace {

// The editor's scrolled content over the card's surface, found by its key.
QScrollArea *scrolling(QWidget *content, const QString &key)
{
    QScrollArea *area = verticalScroll(content, ScrollBackground::seeThrough);
    area->setObjectName(key);
    return area;
}

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    return line;
}

// The identity of the selected block: another block (or the same one after a move) is shown anew.
QString blockIdentity(const AppState &state)
{
    const Block *block = state.block();
    if (!block)
        return {};
    return QString::number(state.selected()) + QChar(0x1E) + block->nodePath + QChar(0x1E) + block->name + QChar(0x1E)
           + QString::number(block->params.size()) + QChar(0x1E) + QString::number(int(block->kind));
}

} // namespace

GearView::GearView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("gear-view"));
}

void GearView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_state)
        return;
    m_state = &AppScope::of(this, [this] { refresh(); });
    refresh();
}

void GearView::refresh()
{
    const Block *block = m_state->block();
    const QString identity = blockIdentity(*m_state);
    if (!block) {
        delete m_view;
        m_view = nullptr;
        m_shown.clear();
        return;
    }
    if (identity == m_shown && m_view) {
        m_view->setBlock(*block);
        return;
    }
    m_shown = identity;
    delete m_view;
    m_view = new HardwareView(
        *block, [this](int index, double value) { AppScope::read(this).setParam(index, value); },
        [this] { AppScope::read(this).toggleBlock(); }, this);
    m_view->show();
    place();
}

void GearView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void GearView::place()
{
    if (!m_view)
        return;
    const QRect room = rect().adjusted(12, 12, -12, -12);
    const QSize size(std::min(room.width(), 288), std::min(room.height(), 322));
    m_view->setGeometry(QRect(room.center() - QPoint(size.width() / 2, size.height() / 2), size));
}

void GearView::paintEvent(QPaintEvent *)
{
    const Theme &theme = themeOf(this);
    const bool dark = theme.brightness == Brightness::dark;
    QRadialGradient backdrop(QPointF(width() / 2.0, height() * 0.4), std::max(width(), height()) * 0.75);
    backdrop.setColorAt(0, argb(dark ? 0xFF2A2C31 : theme.colors.surfaceContainerLow));
    backdrop.setColorAt(0.55, argb(dark ? 0xFF1C1E22 : theme.colors.surfaceContainerHigh));
    backdrop.setColorAt(1, argb(dark ? 0xFF121316 : theme.colors.surfaceContainerHighest));
    QPainter(this).fillRect(rect(), backdrop);
}

ControlPanel::ControlPanel(bool scroll, QWidget *parent) : QWidget(parent), m_scroll(scroll)
{
    setObjectName(QStringLiteral("control-panel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
}

void ControlPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_state)
        return;
    m_state = &AppScope::of(this, [this] { refresh(); });
    refresh();
}

void ControlPanel::refresh()
{
    const Block *block = m_state->block();
    QuintavellorUsbService *pedal = m_state->session ? m_state->session->pedal() : nullptr;
    QString wanted;
    if (m_state->tunerOn)
        wanted = QStringLiteral("tuner");
    else if (block && pedal && !block->nodePath.isEmpty())
        wanted = QStringLiteral("pedal:") + block->nodePath;
    else if (block)
        wanted = QStringLiteral("knobs:") + blockIdentity(*m_state);
    // The same block of another pedal is another editor: it shows and writes that pedal's tree.
    if (wanted == m_shown && m_shownPedal == pedal) {
        if (wanted.startsWith(QLatin1String("knobs:")))
            showKnobs(false);
        return;
    }
    m_shown = wanted;
    m_shownPedal = pedal;
    delete m_content;
    m_content = nullptr;
    m_knobs.clear();
    m_knobSize = 0;
    if (wanted == QLatin1String("tuner")) {
        auto *box = new QWidget;
        auto *padding = new QVBoxLayout(box);
        padding->setContentsMargins(24, 24, 24, 24);
        padding->addWidget(new TunerView);
        m_content = box;
    } else if (wanted.startsWith(QLatin1String("pedal:"))) {
        m_content = new UsbBlockEditor(pedal, block->nodePath, m_scroll);
    } else if (block) {
        showKnobs(true);
        return;
    }
    if (m_content)
        layout()->addWidget(m_content);
}

void ControlPanel::showKnobs(bool remake)
{
    const Block *block = m_state->block();
    if (!block)
        return;
    const block_frame::KnobGrid grid = block_frame::knobGrid(width(), block->params.size());
    const bool turning = std::any_of(m_knobs.cbegin(), m_knobs.cend(), [](ArcKnob *knob) { return knob->isActive(); });
    if (!remake && (grid.size == m_knobSize || turning)) {
        for (qsizetype i = 0; i < m_knobs.size() && i < block->params.size(); ++i)
            if (!m_knobs.at(i)->isActive())
                m_knobs.at(i)->setParam(block->params.at(i));
        return;
    }
    delete m_content;
    m_knobs.clear();
    m_knobSize = grid.size;
    auto *grid_ = new QWidget;
    auto *column = new QVBoxLayout(grid_);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(0);
    auto *knobs = new QWidget;
    knobs->setObjectName(QStringLiteral("knob-grid"));
    auto *flow = new FlowLayout(knobs, 16);
    flow->setRowAlignment(Qt::AlignHCenter);
    for (qsizetype i = 0; i < block->params.size(); ++i) {
        auto *knob = new ArcKnob(
            block->params.at(i), [this, i](double value) { AppScope::read(this).setParam(i, value); }, grid.size);
        knob->setObjectName(QStringLiteral("knob-%1").arg(i));
        flow->addWidget(knob);
        m_knobs.append(knob);
    }
    column->addWidget(knobs);
    column->addSpacing(14);
    auto *hint = new QLabel(l10n::tr("Drag a knob up or down · scroll for fine steps · double-click to reset"));
    hint->setObjectName(QStringLiteral("knob-hint"));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter);
    applyTextStyle(hint, TextStyle{11.5, 400});
    setTextColor(hint, TextColor::muted);
    column->addWidget(hint);
    if (m_scroll) {
        auto *centred = new QWidget;
        auto *middle = new QVBoxLayout(centred);
        middle->setContentsMargins(0, 0, 0, 0);
        middle->addStretch();
        middle->addWidget(grid_);
        middle->addStretch();
        m_content = scrolling(centred, QStringLiteral("knob-scroll"));
    } else {
        m_content = grid_;
    }
    layout()->addWidget(m_content);
}

void ControlPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_state && m_shown.startsWith(QLatin1String("knobs:")))
        showKnobs(false);
}

BlockEditor::BlockEditor(bool scroll, QWidget *parent) : QWidget(parent), m_scroll(scroll)
{
    setObjectName(QStringLiteral("block-editor"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
}

void BlockEditor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_state)
        return;
    m_state = &AppScope::of(this, [this] { refresh(); });
    refresh();
}

void BlockEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_state)
        refresh();
}

void BlockEditor::refresh()
{
    if (!m_state->session)
        return;
    const DeviceSession &session = *m_state->session;
    QString wanted;
    if (session.io)
        wanted = session.io == IoPort::input ? QStringLiteral("input") : QStringLiteral("output");
    else if (session.blocks.isEmpty())
        wanted = QStringLiteral("empty");
    else
        wanted =
            block_frame::splitLayout(width(), height(), m_scroll) ? QStringLiteral("split") : QStringLiteral("stacked");
    if (wanted != m_shown) {
        m_shown = wanted;
        delete m_content;
        m_header = nullptr;
        if (session.io) {
            m_content = new IoEditor(*session.io, m_scroll);
        } else if (wanted == QLatin1String("empty")) {
            auto *empty = new QLabel(l10n::tr("Add a block"));
            empty->setObjectName(QStringLiteral("block-editor-empty"));
            empty->setAlignment(Qt::AlignCenter);
            setTextColor(empty, TextColor::muted);
            m_content = empty;
        } else {
            auto *card = new QWidget;
            auto *column = new QVBoxLayout(card);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            m_header = new EditorHeader;
            column->addWidget(m_header);
            column->addWidget(divider());
            if (wanted == QLatin1String("split")) {
                auto *split = new EditorSplitView(m_state->editorHeight, new GearView, new ControlPanel(true));
                split->setObjectName(QStringLiteral("editor-split"));
                column->addWidget(split, 1);
                m_content = card;
            } else {
                auto *gear = new GearView;
                gear->setFixedHeight(164);
                column->addWidget(gear);
                column->addWidget(divider());
                column->addWidget(new ControlPanel(false));
                column->addStretch();
                m_content = m_scroll ? scrolling(card, QStringLiteral("block-editor-scroll")) : card;
            }
        }
        layout()->addWidget(m_content);
        update();
    }
    if (m_header)
        m_header->refresh(*m_state);
}

void BlockEditor::paintEvent(QPaintEvent *)
{
    if (m_shown == QLatin1String("empty"))
        return;
    const ColorScheme &c = themeOf(this).colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(card, argb(c.surfaceContainerLow));
    painter.strokePath(card, QPen(argb(c.outlineVariant), 1));
}
