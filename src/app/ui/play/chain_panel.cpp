/*
 * Lays out the signal chain's header over a collapsible area that holds the chain view, and keeps
 * both in step with the app state. refresh() copies that state into the line of text, the icons
 * and the pedal-only buttons; it runs on showing, resizing and toggling, and as the callback given
 * to AppScope::of. _layOut() moves the title between one and two header rows by width. The area's
 * height comes from _chainAreaHeight() alone, set at once by _settleChainArea() or gradually by
 * _animateChainArea(), and the first holds back while the second runs.
 */
#include "ui/play/chain_panel.h"

#include "l10n/l10n.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_scope.h"
#include "ui/motion.h"
#include "ui/play/add_block_sheets.h"
#include "ui/play/chain_actions_button.h"
#include "ui/play/history_buttons.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/fit_label.h"
#include "ui/widgets/pane.h"
#include "ui/widgets/themed_icon.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVariantAnimation>
#include <algorithm>

ChainPanel::ChainPanel(double maxChainHeight, QWidget *parent)
    : QWidget(parent),
      m_maxChainHeight(maxChainHeight),
      m_header(new QWidget),
      m_captionRow(new QWidget),
      m_captionRowLayout(new QHBoxLayout(m_captionRow)),
      m_title(new QWidget),
      m_titleLayout(new QHBoxLayout(m_title)),
      m_controls(new QHBoxLayout),
      m_caption(new CapsLabel(l10n::tr("Signal chain"))),
      m_line(new FitLabel(QString(), TextStyle{.size = 12}, 1, 9, Qt::AlignLeft | Qt::AlignVCenter)),
      m_history(new HistoryButtons),
      m_showHide(iconButton(QStringLiteral("chain-show-hide"), QStringLiteral("expand_less"), QString())),
      m_zoom(iconButton(QStringLiteral("chain-zoom-toggle"), QStringLiteral("zoom_out"), QString())),
      m_midi(iconButton(QStringLiteral("chain-midi"), QStringLiteral("piano"),
                        l10n::tr("MIDI: Program Change, CC, controllers"))),
      m_midiLabelled(variantButton(QStringLiteral("chain-midi-labelled"), QStringLiteral("MIDI"),
                                   QStringLiteral("text"), QStringLiteral("piano"))),
      m_add(iconButton(QStringLiteral("chain-add-block"), QStringLiteral("add"), l10n::tr("Add block"))),
      m_divider(new QFrame),
      m_chainArea(new QWidget),
      m_areaAnimation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("chain-panel"));
    m_line->setObjectName(QStringLiteral("chain-header-line"));
    m_line->setFitting(false);
    // With its width hint ignored, a long line of text cannot force the panel wider; the line
    // takes what the caption leaves.
    m_line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_caption->setObjectName(QStringLiteral("chain-caption"));
    m_caption->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    m_zoom->setCheckable(true);
    m_divider->setFrameShape(QFrame::HLine);

    m_captionRowLayout->setContentsMargins(0, 0, 0, 0);
    m_titleLayout->setContentsMargins(0, 0, 0, 0);
    m_titleLayout->addWidget(m_caption);
    m_titleLayout->addWidget(m_line, 1);
    m_captionRow->setFixedHeight(captionRowHeight);
    auto *headerColumn = new QVBoxLayout(m_header);
    headerColumn->setContentsMargins(8, 0, 8, 0);
    headerColumn->setSpacing(0);
    headerColumn->addWidget(m_captionRow);
    headerColumn->addLayout(m_controls);
    m_controls->setSpacing(2);
    m_controls->addWidget(m_history);
    m_controls->addWidget(m_showHide);
    m_controls->addWidget(m_zoom);
    m_controls->addWidget(m_midi);
    m_controls->addWidget(m_midiLabelled);
    m_controls->addWidget(m_add);

    auto *chainColumn = new QVBoxLayout(m_chainArea);
    chainColumn->setContentsMargins(0, 0, 0, 0);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_divider);
    column->addWidget(m_chainArea);
    m_pane = new Pane(content, QMargins());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pane);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    connect(m_showHide, &QPushButton::clicked, this, &ChainPanel::_toggleShown);
    connect(m_zoom, &QPushButton::clicked, this, [this] {
        // A checkable button flips its own mark on a click, so refresh() sets it again from
        // chainFit, which stays the one source of the zoom state.
        AppScope::read(this).toggleChainFit();
        refresh();
    });
    for (QPushButton *midi : {m_midi, m_midiLabelled})
        connect(midi, &QPushButton::clicked, this, [this] {
            // The pedal is looked up at the click instead of being captured, so a session changed
            // since then counts, and without a pedal nothing is emitted.
            if (QuintavellorUsbService *pedal = _pedal())
                Q_EMIT midiPanelRequested(pedal);
        });
    connect(m_add, &QPushButton::clicked, this, &ChainPanel::_addBlock);
    connect(m_areaAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_chainArea->setFixedHeight(value.toInt()); });
    // View changes during the animation are skipped by _settleChainArea(), so the height is worked
    // out once more when it ends.
    connect(m_areaAnimation, &QVariantAnimation::finished, this, &ChainPanel::_settleChainArea);
    m_chainArea->installEventFilter(this);
    _settleChainArea();
    _layOut();
}

// Replaces the chain view: the former one is deleted, and the layout makes the new one a child of
// the chain area. Null leaves the area empty, with height 0.
void ChainPanel::setChainView(QWidget *view)
{
    delete m_chainView;
    m_chainView = view;
    if (view)
        m_chainArea->layout()->addWidget(view);
    _settleChainArea();
    if (m_state)
        refresh();
}

void ChainPanel::setMaxChainHeight(double height)
{
    m_maxChainHeight = height;
    _settleChainArea();
}

// Segments of group 0 are not parallel and add nothing beyond the block count. With 7 blocks and
// two other segments of 2 and 3 lanes, the text is “7 blocks · 2 parallel sections (2 + 3 paths)”;
// without such segments it is just “7 blocks”.
QString ChainPanel::summary(qsizetype blocks, const QList<ChainSegment> &segments)
{
    QStringList parts{l10n::tr("{0} blocks", QString::number(blocks))};
    QStringList lanes;
    for (const ChainSegment &segment : segments)
        if (segment.group != 0)
            lanes.append(QString::number(segment.lanes.size()));
    if (lanes.size() == 1)
        parts.append(l10n::tr("1 parallel section ({0} paths)", lanes.first()));
    else if (lanes.size() > 1)
        parts.append(l10n::tr("{0} parallel sections ({1} paths)", QString::number(lanes.size()),
                              lanes.join(QStringLiteral(" + "))));
    return parts.join(QStringLiteral(" · "));
}

// The drop hint wins over everything while dragging, even when the chain is hidden. The advice on
// dragging is added only for a shown chain and a width of at least wideWidth.
QString ChainPanel::headerLine(const QString &summary, bool dragging, bool shown, double width)
{
    if (dragging)
        return l10n::tr("Drop on a gap to move · drop on “Parallel” for a new path");
    if (!shown || width < wideWidth)
        return summary;
    return l10n::tr("{0} · drag a block to move it, drop it under another to run in parallel", summary);
}

void ChainPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The state is fetched once, at the first show. Until then m_state is null, which is why the
    // other paths that can run earlier test it before calling refresh().
    if (!m_state)
        m_state = &AppScope::of(this, [this] { refresh(); });
    refresh();
}

void ChainPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _layOut();
    if (m_state)
        refresh();
}

// Needs m_state to be set. Without a session the line is blank and the pedal's buttons are hidden,
// while the show/hide and zoom buttons still follow the state.
void ChainPanel::refresh()
{
    const QString line = m_state->session ? headerLine(summary(m_state->blocks().size(), m_state->segments()),
                                                       m_state->dragging, m_shown, width())
                                          : QString();
    m_line->setText(line);
    m_line->setTextColor(m_state->dragging ? TextColor::accent : TextColor::muted);

    m_showHide->setToolTip(m_shown ? l10n::tr("Hide the chain") : l10n::tr("Show the chain"));
    setThemedIcon(m_showHide, m_shown ? QStringLiteral("expand_less") : QStringLiteral("expand_more"),
                  roleColor(&ColorScheme::onSurfaceVariant), 20);
    m_zoom->setEnabled(!m_state->dragging);
    m_zoom->setChecked(m_state->chainFit);
    m_zoom->setToolTip(m_state->chainFit ? l10n::tr("Show large blocks") : l10n::tr("Fit entire chain"));
    setThemedIcon(m_zoom, m_state->chainFit ? QStringLiteral("zoom_in") : QStringLiteral("zoom_out"),
                  roleColor(&ColorScheme::onSurfaceVariant), 20);

    QuintavellorUsbService *pedal = _pedal();
    const bool labelled = width() >= wideWidth;
    // At most one of the two MIDI buttons shows: the labelled one from wideWidth up, the icon
    // below it, and neither without a pedal.
    m_midi->setVisible(pedal && !labelled);
    m_midiLabelled->setVisible(pedal && labelled);

    const bool commands = pedal && !pedal->chainActions().isEmpty();
    // The commands button is bound to one pedal service for life, so it goes when the pedal
    // changes or offers no commands. The creation below relies on m_actions reading null after the
    // delete, so that a new pedal gets its button in the same pass.
    if (m_actions && (!commands || m_actions->service() != pedal))
        delete m_actions;
    if (commands && !m_actions) {
        m_actions = new ChainActionsButton(pedal);
        m_controls->insertWidget(m_controls->indexOf(m_add), m_actions);
    }
    if (m_chainView)
        m_chainView->setProperty("fit", m_state->chainFit);
}

void ChainPanel::_toggleShown()
{
    m_shown = !m_shown;
    m_divider->setVisible(m_shown);
    // m_shown must be flipped before this call, because the animation's target height is worked
    // out from it.
    _animateChainArea();
    if (m_state)
        refresh();
}

QuintavellorUsbService *ChainPanel::_pedal() const
{
    const AppState &state = AppScope::read(this);
    return state.session ? state.session->pedal() : nullptr;
}

void ChainPanel::_addBlock()
{
    if (!AppScope::read(this).session)
        return;
    if (_pedal())
        showAddPedalBlock(this);
    else
        showAddBlock(this);
}

// Picks one or two header rows by width. The title spacing is set on each call, as it also depends
// on wideWidth; the widgets move only when the number of rows changes.
void ChainPanel::_layOut()
{
    const bool twoRows = width() < narrowWidth;
    m_titleLayout->setSpacing(twoRows ? 8 : (width() < wideWidth ? 6 : 12));
    // The title has no parent until it is first placed, so the constructor's call gets past this
    // test whatever m_twoRows holds.
    if (twoRows == m_twoRows && m_title->parentWidget())
        return;
    m_twoRows = twoRows;
    // The caption and the line stand in a row of their own, with a flexible space in their place
    // among the controls, or between the show/hide button and the zoom toggle.
    m_captionRowLayout->removeWidget(m_title);
    m_controls->removeWidget(m_title);
    // Index 2 is the place right after the history and show/hide buttons, holding the title in one
    // row and the stretch in two. Controls added later must go behind it, as the commands button
    // does, or the wrong item is looked at here.
    if (QLayoutItem *gap = m_controls->itemAt(2); gap && gap->spacerItem())
        delete m_controls->takeAt(2);
    if (twoRows) {
        m_captionRowLayout->addWidget(m_title);
        m_controls->insertStretch(2, 1);
    } else {
        m_controls->insertWidget(2, m_title, 1);
    }
    m_captionRow->setVisible(twoRows);
    m_header->setFixedHeight(twoRows ? twoRowHeight : oneRowHeight);
}

// Height the area should have now: 0 when hidden or without a view, else the view's wish for the
// current width, cut to the maximum. A view wanting 300 px under a limit of 240 gets 240 and one
// wanting 180 keeps 180. A negative heightForWidth() means the view's height does not depend on
// its width, so its size hint is used.
int ChainPanel::_chainAreaHeight() const
{
    if (!m_shown || !m_chainView)
        return 0;
    int wanted = m_chainView->heightForWidth(m_chainArea->width());
    if (wanted < 0)
        wanted = m_chainView->sizeHint().height();
    return std::clamp(wanted, 0, int(m_maxChainHeight));
}

// Does nothing during the show/hide animation, which would otherwise jump to its end height on the
// first layout request.
void ChainPanel::_settleChainArea()
{
    if (m_areaAnimation->state() != QAbstractAnimation::Running)
        m_chainArea->setFixedHeight(_chainAreaHeight());
}

// Only watches: the event is passed on, so the area still handles it. Setting the height here
// causes another resize, but the wanted height follows from the width, so the second pass finds
// the same value and it ends there.
bool ChainPanel::eventFilter(QObject *watched, QEvent *event)
{
    // The chain asks for a new geometry when what it shows changes; its width decides how far a
    // fitted chain is scaled down.
    if (watched == m_chainArea && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        _settleChainArea();
    return QWidget::eventFilter(watched, event);
}

// Starts from the height on screen, so a click halfway turns the movement round without a jump: at
// 120 of 240 px, hiding runs from 120 to 0. Stopping early does not emit finished, so the area is
// not settled in between.
void ChainPanel::_animateChainArea()
{
    m_areaAnimation->stop();
    m_areaAnimation->setStartValue(m_chainArea->height());
    m_areaAnimation->setEndValue(_chainAreaHeight());
    m_areaAnimation->setDuration(motion::duration(this, showHideMs));
    m_areaAnimation->start();
}
