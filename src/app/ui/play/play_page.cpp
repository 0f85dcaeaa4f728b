#include "ui/play/play_page.h"

#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/play/block_editor.h"
#include "ui/play/chain_panel.h"
#include "ui/play/signal_chain.h"
#include "ui/presets/preset_list.h"
#include "ui/screen_tasks.h"
#include "ui/settings/midi_card.h"
#include "ui/widgets/pane.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace play_layout {

int chainHeightFor(double height)
{
    return std::clamp(static_cast<int>(height) - 204, 100, fullChainHeight);
}

Plan planFor(QSizeF size)
{
    const int chainHeight = chainHeightFor(size.height());
    if (size.height() < 420 || size.width() < 600)
        return {Mode::scrolling, 0, fullChainHeight};
    if (size.width() < 1000)
        return {Mode::column, 0, chainHeight};
    return {Mode::withPresets, size.width() >= 1180 ? 280 : 230, chainHeight};
}

} // namespace play_layout

using namespace play_layout;

PlayPage::PlayPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("play-page"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
}

void PlayPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

ChainPanel *PlayPage::chainPanel(int chainHeight)
{
    auto *panel = new ChainPanel(chainHeight);
    panel->setChainView(new SignalChain(false));
    connect(panel, &ChainPanel::midiPanelRequested, this,
            [this](QuintavellorUsbService *service) { runShowingFailure(this, showMidiPanel(this, service)); });
    return panel;
}

void PlayPage::arrange()
{
    const Plan plan = planFor(size());
    const bool same = m_arranged && plan.mode == m_plan.mode && plan.presetWidth == m_plan.presetWidth;
    m_plan = plan;
    m_arranged = true;
    if (same) {
        m_chainPanel->setMaxChainHeight(plan.chainHeight);
        return;
    }
    delete m_content;

    auto *column = new QWidget;
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, plan.mode == Mode::scrolling ? bottomSpace : 0);
    columnLayout->setSpacing(gap);
    m_chainPanel = chainPanel(plan.chainHeight);
    columnLayout->addWidget(m_chainPanel);
    auto *editor = new BlockEditor(plan.mode != Mode::scrolling);
    columnLayout->addWidget(editor, plan.mode == Mode::scrolling ? 0 : 1);

    if (plan.mode == Mode::scrolling) {
        columnLayout->addStretch();
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("play-scroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(column);
        m_content = scroll;
    } else if (plan.mode == Mode::column) {
        m_content = column;
    } else {
        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(gap);
        auto *presets = new Pane(new PresetList(false, false), QMargins());
        presets->setObjectName(QStringLiteral("play-presets"));
        presets->setFixedWidth(plan.presetWidth);
        rowLayout->addWidget(presets);
        rowLayout->addWidget(column, 1);
        m_content = row;
    }
    layout()->addWidget(m_content);
}
