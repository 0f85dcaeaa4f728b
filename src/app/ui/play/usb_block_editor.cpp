/*
 * Shows the settings under one path as a group of controls and passes edits on. Each edit goes to
 * the model first, then rebuild makes a new plan from the source and the model and offers it to
 * the existing group, which is replaced if it does not take it. The model sends values out through
 * _write, which also starts a timer for one more rebuild later. The constructor builds a first
 * picture; the app state and its clock join in when the editor is shown.
 */
#include "ui/play/usb_block_editor.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "services/errors.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_scope.h"
#include "ui/play/block_editor_group.h"
#include "ui/theme_text.h"
#include "ui/widgets/param_menu_button.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace block_editor;

UsbBlockEditor::UsbBlockEditor(QuintavellorUsbService *service, QString path, bool scroll,
                               std::optional<ZarvoTree> tree, Write onSet, QSet<QString> skip, QWidget *parent)
    : QWidget(parent),
      m_service(service),
      m_path(std::move(path)),
      m_tree(std::move(tree)),
      m_onSet(std::move(onSet)),
      m_skip(std::move(skip)),
      m_empty(new QLabel(l10n::tr("This block has no settings on the pedal."))),
      m_content(new QWidget)
{
    // The path parameter has been moved from by now, so the member is read.
    setObjectName(QStringLiteral("block-editor-") + m_path);
    // Set before the first rebuild, so the model has its way out from the start.
    m_model.writer = [this](const QString &written, const Json &value) { _write(written, value); };
    auto *column = new QVBoxLayout(m_content);
    // The same breathing room as the demo's knob grid, inside the scrolling area so its bar keeps to the edge.
    column->setContentsMargins(24, 20, 24, 16);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    applyTextStyle(m_empty, TextStyles::bodyMedium);
    setTextColor(m_empty, TextColor::muted);
    column->addWidget(m_empty);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (scroll) {
        auto *area = new QScrollArea;
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Takes up the spare height below the settings, so they stay at the top of a tall area.
        // The group is later inserted ahead of it.
        column->addStretch(1);
        area->setWidget(m_content);
        outer->addWidget(area);
    } else {
        outer->addWidget(m_content);
    }
    rebuild();
}

UsbBlockEditor::~UsbBlockEditor() = default;

void UsbBlockEditor::setTree(std::optional<ZarvoTree> tree)
{
    m_tree = std::move(tree);
    // Cleared before the rebuild, so the plan for the new tree is made without stamps left from
    // the old one.
    m_model.clearStamps();
    rebuild();
}

void UsbBlockEditor::rebuild()
{
    if (!m_service)
        return;
    const EditorSource source = EditorSource::of(*m_service, m_path, m_tree, m_skip);
    // Kept so that node() looks paths up in the same tree the plan was made from.
    m_shown = source.tree;
    m_plan = m_model.plan(source);
    m_empty->setVisible(m_plan.noSettings);
    if (m_plan.noSettings) {
        delete m_group;
        m_group = nullptr;
        return;
    }
    // A group that takes the new root stays in place with its widgets, and only a refusal leads to
    // a new one.
    if (m_group && m_group->take(m_plan.root))
        return;
    if (m_group) {
        // The deferred delete waits for the event loop, so the old group is hidden now; otherwise
        // both would show in the column for a while.
        m_group->hide();
        m_group->deleteLater();
    }
    m_group = new BlockEditorGroup(m_plan.root, *this);
    // Index 0 is the label for an empty block, so 1 puts the group right after it and before any
    // stretch.
    static_cast<QVBoxLayout *>(m_content->layout())->insertWidget(1, m_group);
}

void UsbBlockEditor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _subscribe();
}

void UsbBlockEditor::_subscribe()
{
    if (m_subscribed)
        return;
    try {
        AppState &state = AppScope::of(this, [this] { rebuild(); });
        m_model.setClock(state.clock());
        // Set only after the scope was found: when that fails the flag stays false, and the next
        // show tries again.
        m_subscribed = true;
        rebuild();
    } catch (const StateError &) {
        // Outside a scope (a picture of the editor alone) the editor shows what it was given.
    }
}

// The pointer leads into m_shown, which rebuild assigns anew, so it must not be kept across a
// rebuild. Null when the path is not in the tree.
const ZarvoNode *UsbBlockEditor::node(const QString &path) const
{
    return m_shown.node(path);
}

void UsbBlockEditor::set(const QString &path, const Json &value)
{
    m_model.set(path, value);
    rebuild();
}

void UsbBlockEditor::turnKnob(const QString &path, const QString &caption, double shown)
{
    // The model gets a copy of the node, which stays valid even if a write made during the call
    // leads to a rebuild. For an unknown path the edit is dropped, but the rebuild still runs.
    if (const ZarvoNode *found = node(path))
        m_model.turnKnob(ZarvoNode(*found), caption, shown);
    rebuild();
}

void UsbBlockEditor::setShown(const QString &path, double shown)
{
    if (const ZarvoNode *found = node(path))
        m_model.setShown(ZarvoNode(*found), shown);
    rebuild();
}

void UsbBlockEditor::applyDefault(const QString &path, const Json &value)
{
    if (const ZarvoNode *found = node(path))
        m_model.applyDefault(ZarvoNode(*found), value);
    rebuild();
}

void UsbBlockEditor::openMenu(const QString &path)
{
    const ZarvoNode *found = node(path);
    if (!found)
        return;
    // The menu's answer can come after the editor is gone, hence the guarded pointer. Only the
    // path is captured, and applyDefault looks the node up again in the tree shown by then.
    QPointer<UsbBlockEditor> self(this);
    openParamMenu(this, m_service, *found, [self, path](const Json &value) {
        if (self)
            self->applyDefault(path, value);
    });
}

void UsbBlockEditor::setSectionOpen(const QString &path, bool open)
{
    // The open state lives in the model under the path, not in the group, which a rebuild may
    // replace.
    m_model.setSectionOpen(path, open);
    rebuild();
}

void UsbBlockEditor::toggleCollapsed(const QString &path)
{
    m_model.toggleCollapsed(path);
    rebuild();
}

void UsbBlockEditor::_armHold()
{
    Clock *clock = m_model.clock();
    // A timer belongs to the clock that made it, so a new clock, such as the one _subscribe sets,
    // needs a new timer.
    if (!m_hold || m_holdClock != clock) {
        delete m_hold;
        m_hold = clock->createTimer(this);
        m_hold->setSingleShot(true);
        m_holdClock = clock;
        connect(m_hold, &Timer::timeout, this, &UsbBlockEditor::rebuild);
    }
    // Each write starts the wait again, so in a run of quick edits the rebuild comes holdMs after
    // the last one.
    m_hold->start(int(BlockEditorModel::holdMs));
}

void UsbBlockEditor::_write(const QString &path, const Json &value)
{
    _armHold();
    // An editor with its own tree reports to its callback alone and never reaches the app state;
    // without a callback the value goes no further.
    if (m_tree) {
        if (m_onSet)
            m_onSet(path, value);
        return;
    }
    try {
        AppScope::read(this).setNode(path, value);
    } catch (const StateError &) {
        // Without an app state above it the editor writes nothing.
    }
}
