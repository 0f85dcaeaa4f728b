#include "ui/shell.h"

#include "app_state.h"
#include "l10n/l10n.h"
#include "services/mock_device.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/app_frame.h"
#include "ui/app_scope.h"
#include "ui/brevado_app.h"
#include "ui/devices/devices_page.h"
#include "ui/frame_shortcuts.h"
#include "ui/navigation.h"
#include "ui/notice_area.h"
#include "ui/screen_tasks.h"
#include "ui/shell_pages.h"
#include "ui/theme_follower.h"
#include "ui/theme_text.h"
#include "ui/top_bar.h"
#include "ui/update/firmware_update_page.h"
#include "ui/widgets/pointer_shield.h"
#include "ui/widgets/themed_icon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kWelcomeMaxWidth = 900;
constexpr int kWelcomeMargin = 12;
constexpr int kWidePageMargin = 12;
constexpr int kNarrowPageMargin = 10;

// Awaits `task`, leaving its result aside.
QCoro::Task<> finished(QCoro::Task<bool> task)
{
    co_await std::move(task);
}

// The main frame: the top bar, the notices, the selected page and the navigation between the
// pages, laid out by the room the frame is given, and the keyboard shortcuts.
class MainFrame : public QWidget
{
public:
    explicit MainFrame(Shell *shell) : QWidget(shell), m_shell(shell)
    {
        setObjectName(QStringLiteral("main-frame"));
        setFocusPolicy(Qt::StrongFocus);

        m_topBar = new TopBar(false, {}, this);
        m_topBar->setActions({.onSave = [this] { m_shell->_save(this); },
                              .onTuner = [this] { m_shell->_toggleTuner(true); },
                              .onDevices = [this] { m_shell->_go(shell_pages::devices); },
                              .onCommands = [this] { m_shell->_commands(); }});
        m_rail = new Navigation(NavigationKind::rail);
        m_railScroll = new QScrollArea(this);
        m_railScroll->setObjectName(QStringLiteral("navigation-rail-scroll"));
        m_railScroll->setFrameShape(QFrame::NoFrame);
        m_railScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_railScroll->setWidgetResizable(true);
        m_railScroll->setWidget(m_rail);
        m_railScroll->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        m_divider = new QWidget(this);
        m_divider->setObjectName(QStringLiteral("navigation-divider"));
        m_divider->setFixedWidth(1);
        m_divider->setAutoFillBackground(true);
        setThemedColor(m_divider, QPalette::Window, roleColor(&ColorScheme::outlineVariant));
        m_pageBox = new QWidget(this);
        m_pageBox->setObjectName(QStringLiteral("page-box"));
        auto *pageLayout = new QVBoxLayout(m_pageBox);
        pageLayout->setSpacing(0);
        m_bar = new Navigation(NavigationKind::bar, this);
        for (Navigation *navigation : {m_rail, m_bar})
            connect(navigation, &Navigation::chosen, this, [this](int page) { m_shell->_go(page); });

        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(m_railScroll);
        row->addWidget(m_divider);
        row->addWidget(m_pageBox, 1);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(m_topBar);
        column->addWidget(new NoticeArea(this));
        column->addLayout(row, 1);
        column->addWidget(m_bar);

        _bind();
        _arrange();
    }

    // Shows the selected page and the navigation as the app state and the shell have them now; a
    // page made now opens as `replacing`, the former frame's copy of it, stood.
    void refresh(AppState &state, QWidget *replacing = nullptr)
    {
        const QList<NavigationDestination> destinations = shell_pages::destinations();
        m_rail->show(destinations, m_shell->page());
        m_bar->show(destinations, m_shell->page());
        m_railScroll->setFixedWidth(m_rail->sizeHint().width());

        const int page = m_shell->page();
        QString key = QString::number(page);
        // Another service gets a fresh settings page; a rebuild of the frame does not.
        if (page == shell_pages::settings && state.session && state.session->pedal())
            key += QLatin1Char('-') + QString::number(quintptr(state.session->pedal()));
        if (key != m_pageKey || !m_page) {
            delete m_page;
            m_pageKey = key;
            m_page = shell_pages::make(page,
                                       {.go = [shell = m_shell](int chosen) { shell->_go(chosen); },
                                        .openCommands = [shell = m_shell] { shell->_commands(); }},
                                       state, replacing);
            m_page->setParent(m_pageBox);
            m_pageBox->layout()->addWidget(m_page);
            m_page->show();
        }
        // The Play page stays on screen but ignores the pointer while nothing may be edited.
        const bool shielded = page == shell_pages::play && !state.canEdit();
        if (shielded && !m_shield)
            m_shield = new PointerShield(m_page);
        else if (!shielded)
            delete m_shield;
    }

    QWidget *page() const { return m_page; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        _arrange();
    }

    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        if (!m_focused) {
            m_focused = true;
            setFocus(Qt::OtherFocusReason);
        }
    }

    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::LocaleChange)
            refresh(AppScope::read(this));
    }

private:
    // The rail and the full top bar in a wide frame, the bottom bar and the compact top bar in a
    // narrow one.
    void _arrange()
    {
        const bool wide = Shell::isWide(size());
        if (m_wide == wide)
            return;
        m_wide = wide;
        m_topBar->setCompact(!wide);
        m_railScroll->setVisible(wide);
        m_divider->setVisible(wide);
        m_bar->setVisible(!wide);
        const int side = wide ? kWidePageMargin : kNarrowPageMargin;
        m_pageBox->layout()->setContentsMargins(side, side, side, wide ? side : 0);
    }

    void _bind()
    {
        auto *keys = new FrameShortcuts(this);
        AppState &state = AppScope::read(this);
        Shell *shell = m_shell;
        QWidget *frame = this;
        const auto ctrlOrMeta = {Qt::ControlModifier, Qt::MetaModifier};
        for (const Qt::KeyboardModifier modifier : ctrlOrMeta) {
            keys->add(Qt::Key_K, modifier, [shell] { shell->_commands(); });
            keys->add(Qt::Key_Z, modifier, [frame, &state] { runShowingFailure(frame, state.undoEdit()); });
            keys->add(Qt::Key_Z, modifier | Qt::ShiftModifier,
                      [frame, &state] { runShowingFailure(frame, state.undoEdit(true)); });
            keys->add(Qt::Key_S, modifier, [shell] { shell->_save(shell); });
        }
        keys->add(Qt::Key_Y, Qt::ControlModifier, [frame, &state] { runShowingFailure(frame, state.undoEdit(true)); });
        keys->add(Qt::Key_T, Qt::AltModifier, [shell] { shell->_toggleTuner(false); });
        for (int page = 0; page < shell_pages::count; ++page)
            keys->add(Qt::Key(Qt::Key_1 + page), Qt::AltModifier, [shell, page] { shell->_go(page); });
        // Guarded: nothing without a current session.
        keys->add(Qt::Key_Left, Qt::AltModifier, [&state] {
            if (state.session)
                state.step(-1);
        });
        keys->add(Qt::Key_Right, Qt::AltModifier, [&state] {
            if (state.session)
                state.step(1);
        });
        for (const auto &[key, delta] : {std::pair{Qt::Key_Up, -1}, std::pair{Qt::Key_Down, 1}})
            keys->add(key, Qt::AltModifier, [frame, &state, delta] {
                if (!state.session)
                    return;
                runShowingFailure(frame, finished(state.movePreset(state.current(), state.current() + delta)));
            });
    }

    Shell *m_shell;
    TopBar *m_topBar;
    QScrollArea *m_railScroll;
    Navigation *m_rail;
    QWidget *m_divider;
    QWidget *m_pageBox;
    Navigation *m_bar;
    QPointer<QWidget> m_page;
    QString m_pageKey;
    QPointer<PointerShield> m_shield;
    std::optional<bool> m_wide;
    bool m_focused = false;
};

} // namespace

Shell::Shell(Clock *clock, QWidget *parent)
    : QWidget(parent), m_clock(clock), m_state(AppScope::of(this, [this] { _refresh(); }))
{
    setObjectName(QStringLiteral("shell"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    connect(&Language::choice(), &ObservableBase::changed, this, &Shell::_relanguage);
    _refresh();
}

void Shell::_refresh(QWidget *replacing)
{
    if (m_state.updater) {
        // A new service gets a fresh page.
        if (m_frame != Frame::update || m_updater != m_state.updater.get()) {
            m_updater = m_state.updater.get();
            _show(Frame::update, new FirmwareUpdatePage(m_state.updater));
        }
        return;
    }
    m_updater = nullptr;
    if (!m_state.session) {
        if (m_frame != Frame::welcome || !m_content)
            _show(Frame::welcome, _welcome());
        return;
    }
    if (m_frame != Frame::main || !m_content)
        _show(Frame::main, new MainFrame(this));
    static_cast<MainFrame *>(m_content.data())->refresh(m_state, replacing);
}

void Shell::_relanguage()
{
    if (m_demo)
        _titleDemo();
    // The firmware page keeps an update in progress; the language cannot be chosen from it.
    if (m_frame == Frame::update || !m_content)
        return;
    // The former frame may hold the control that chose the language, still inside its signal: it
    // goes once control is back in the event loop. Its screens guard what they await.
    QWidget *former = m_content;
    QWidget *page = m_frame == Frame::main ? static_cast<MainFrame *>(former)->page() : nullptr;
    former->hide();
    layout()->removeWidget(former);
    former->deleteLater();
    m_content = nullptr;
    _refresh(page);
}

void Shell::_show(Frame frame, QWidget *content)
{
    delete m_content;
    m_frame = frame;
    m_content = content;
    layout()->addWidget(content);
    content->setVisible(!m_demo);
}

QWidget *Shell::_welcome()
{
    auto *welcome = new QWidget(this);
    welcome->setObjectName(QStringLiteral("welcome-frame"));
    auto *column = new QVBoxLayout(welcome);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TopBar(false, {.onSave = [] {}, .onTuner = [] {}, .onDevices = [] {}}, welcome));
    column->addWidget(new NoticeArea(welcome));
    auto *demo = new QPushButton(l10n::tr("Explore demo"), welcome);
    demo->setObjectName(QStringLiteral("explore-demo"));
    demo->setProperty("variant", QStringLiteral("text"));
    demo->setCursor(Qt::PointingHandCursor);
    setThemedIcon(demo, QStringLiteral("play_circle"), [](const Theme &theme) { return argb(theme.modeAccent); });
    connect(demo, &QPushButton::clicked, this, &Shell::_openDemo);
    column->addWidget(demo, 0, Qt::AlignHCenter);
    auto *devicesRow = new QHBoxLayout;
    devicesRow->setContentsMargins(kWelcomeMargin, kWelcomeMargin, kWelcomeMargin, kWelcomeMargin);
    auto *devices = new DevicesPage(welcome);
    devices->setMaximumWidth(kWelcomeMaxWidth);
    devicesRow->addWidget(devices);
    column->addLayout(devicesRow, 1);
    return welcome;
}

void Shell::_go(int page)
{
    m_page = page;
    _refresh();
}

void Shell::_toggleTuner(bool fromBar)
{
    if (fromBar ? m_page != shell_pages::play : m_page != shell_pages::stage)
        _go(shell_pages::play);
    m_state.toggleTuner();
}

QList<PaletteCommand> Shell::_commandList()
{
    AppState &state = m_state;
    QList<PaletteCommand> commands;
    const QList<NavigationDestination> destinations = shell_pages::destinations();
    for (int page = 0; page < destinations.size(); ++page)
        commands.append(
            {true, destinations.at(page).label, [this, page] { _go(page); }, QStringLiteral("Alt+%1").arg(page + 1)});
    const bool canEdit = state.canEdit();
    QPointer<Shell> self(this);
    commands.append({state.canUndo(), l10n::tr("Undo"), [self, &state] { runShowingFailure(self, state.undoEdit()); },
                     QStringLiteral("Ctrl/Cmd+Z")});
    commands.append({state.canRedo(), l10n::tr("Redo"),
                     [self, &state] { runShowingFailure(self, state.undoEdit(true)); },
                     QStringLiteral("Ctrl/Cmd+Shift+Z")});
    commands.append({canEdit, l10n::tr("Save preset"), [this] { _save(this); }, QStringLiteral("Ctrl/Cmd+S")});
    commands.append({canEdit, l10n::tr("Tuner"), [this] { _toggleTuner(false); }, QStringLiteral("Alt+T")});
    commands.append({canEdit, l10n::tr("Tap tempo"), [&state] { state.tap(); }, QString()});
    commands.append({canEdit, l10n::tr("Previous preset"), [&state] { state.step(-1); }, QStringLiteral("Alt+←")});
    commands.append({canEdit, l10n::tr("Next preset"), [&state] { state.step(1); }, QStringLiteral("Alt+→")});
    if (state.session) {
        const QList<Block> blocks = state.blocks();
        for (qsizetype index = 0; index < blocks.size(); ++index)
            commands.append({canEdit, l10n::tr("Edit") + QLatin1Char(' ') + blocks.at(index).name,
                             [this, &state, index] {
                                 state.select(index);
                                 _go(shell_pages::play);
                             },
                             QString()});
    }
    return commands;
}

void Shell::_commands()
{
    showCommandPalette(this, _commandList());
}

void Shell::_openDemo()
{
    if (m_demo)
        return;
    auto *demo = new QWidget(this);
    demo->setObjectName(QStringLiteral("demo-page"));
    auto *column = new QVBoxLayout(demo);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *appBar = new QWidget(demo);
    auto *bar = new QHBoxLayout(appBar);
    bar->setContentsMargins(4, 4, 16, 4);
    bar->setSpacing(8);
    auto *back = new QPushButton(appBar);
    back->setObjectName(QStringLiteral("demo-back"));
    back->setProperty("variant", QStringLiteral("icon"));
    setThemedIcon(
        back, QStringLiteral("arrow_back"), [](const Theme &theme) { return argb(theme.colors.onSurface); }, 24);
    bar->addWidget(back);
    auto *title = new QLabel(appBar);
    title->setObjectName(QStringLiteral("demo-title"));
    applyTextStyle(title, TextStyles::titleLarge);
    bar->addWidget(title, 1);
    column->addWidget(appBar);
    column->addWidget(new BrevadoApp(new MockDeviceManager(m_clock), m_clock, demo), 1);
    connect(back, &QPushButton::clicked, this, &Shell::_closeDemo);
    m_demo = demo;
    _titleDemo();
    if (m_content)
        m_content->hide();
    layout()->addWidget(demo);
    demo->show();
}

// The demo's own app bar; the nested root rebuilds the rest of the demo on a change of language.
void Shell::_titleDemo()
{
    m_demo->findChild<QPushButton *>(QStringLiteral("demo-back"))->setAccessibleName(l10n::tr("Back"));
    m_demo->findChild<QLabel *>(QStringLiteral("demo-title"))->setText(l10n::tr("Demo · simulated pedals"));
}

void Shell::_closeDemo()
{
    // The nested root disposes its state and its pedals.
    m_demo->deleteLater();
    m_demo = nullptr;
    if (m_content)
        m_content->show();
}
