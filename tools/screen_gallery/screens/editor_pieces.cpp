// The chain panel over the demo pedal and the real pedal with its add-block sheets and the
// confirmation of a chain command, and the parameter menu of a linked parameter: its
// controllers, then one link's range.

#include "app_state_rigs.h"
#include "gallery.h"
#include "services/async.h"
#include "ui/app_scope.h"
#include "ui/play/add_block_sheets.h"
#include "ui/play/chain_actions_button.h"
#include "ui/play/chain_panel.h"
#include "ui/play/param_menu.h"
#include "ui/play/signal_chain.h"
#include "ui/widgets/list_tile.h"
#include "ui/widgets/modal_host.h"

#include <QLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <memory>

namespace {

// Shows the chain panel, its sheets and the parameter menu over one of two sources. Demo scenes
// connect a demo pedal to the scene's own state, while real-pedal scenes wrap their page in an
// AppScope over this rig's state. The rig is made on first use and shared by later scenes, so a
// change one of them makes to it remains for the next. Menus and confirmations run as detached
// coroutines and are left open while the event loop settles.
std::unique_ptr<simtest::PedalRig> rig;

simtest::PedalRig &pedal()
{
    if (!rig) {
        rig = std::make_unique<simtest::PedalRig>();
        // Qt calls post routines while the application object is being destroyed. Without this the
        // rig would live until static destruction, after the application has gone. The lambda
        // captures nothing because a plain function pointer is required.
        qAddPostRoutine([] { rig.reset(); });
    }
    return *rig;
}

// The panel at the top of a page, as the play page places it.
QWidget *panelPage()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(12, 12, 12, 12);
    auto *panel = new ChainPanel(240);
    // A new panel and chain are made for each call, as the widgets belong to the page of one
    // scene.
    panel->setChainView(new SignalChain(false));
    column->addWidget(panel);
    column->addStretch();
    return page;
}

const GalleryEntry demoPanel{{
    .name = QStringLiteral("chain-panel-demo"),
    .sizes = {{1280, 400}, {700, 400}, {420, 400}},
    .build =
        [](GalleryScene &scene) {
            scene.connect(demoPedals().at(0));
            scene.show(panelPage());
            GalleryScene::settle(300);
        },
}};

const GalleryEntry pedalPanel{{
    .name = QStringLiteral("chain-panel-real"),
    .sizes = {{1280, 400}, {700, 400}, {420, 400}},
    .build =
        [](GalleryScene &scene) {
            // The scope makes the rig's state the one its child widgets work on, in place of the
            // scene's.
            auto *scope = new AppScope(&pedal().state);
            scope->layout()->addWidget(panelPage());
            scene.show(scope);
            GalleryScene::settle(300);
        },
}};

const GalleryEntry demoAddBlock{{
    .name = QStringLiteral("add-block-demo"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            scene.connect(demoPedals().at(0));
            QWidget *page = panelPage();
            scene.show(page);
            // Called after the page is shown, since the sheet opens over the window that holds it.
            showAddBlock(page);
            GalleryScene::settle(400);
        },
}};

// The real pedal's sheet, searched for `query`.
void showPedalSheet(GalleryScene &scene, const QString &query)
{
    auto *scope = new AppScope(&pedal().state);
    QWidget *page = panelPage();
    scope->layout()->addWidget(page);
    scene.show(scope);
    ModalLayer *sheet = showAddPedalBlock(page);
    // Sets the text in one go instead of typing it. An empty query leaves the search as it opened.
    if (auto *search = sheet->findChild<QLineEdit *>(QStringLiteral("pedal-block-search")))
        search->setText(query);
    GalleryScene::settle(400);
}

const GalleryEntry pedalAddBlock{{
    .name = QStringLiteral("add-block-pedal"),
    .sizes = {{1280, 800}, {420, 800}},
    .build = [](GalleryScene &scene) { showPedalSheet(scene, QString()); },
}};

const GalleryEntry pedalAddBlockNoMatch{{
    .name = QStringLiteral("add-block-pedal-no-match"),
    .sizes = {{1280, 800}},
    .build = [](GalleryScene &scene) { showPedalSheet(scene, QStringLiteral("no such block")); },
}};

const GalleryEntry chainCommandConfirm{{
    .name = QStringLiteral("chain-command-confirm"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            simtest::PedalRig &r = pedal();
            auto *scope = new AppScope(&r.state);
            scope->layout()->addWidget(panelPage());
            scene.show(scope);
            GalleryScene::settle(300);
            // Runs the clear command directly, without opening the button's menu. The coroutine
            // waits for an answer to its question, so it is detached and the picture shows the
            // question still open. The node is dereferenced at once, so the path must exist in the
            // rig's tree.
            if (auto *commands = scope->findChild<ChainActionsButton *>(QStringLiteral("chain-actions")))
                runDetached(commands->_run(*r.service->_tree.node(QStringLiteral("root\\app\\clear"))));
            GalleryScene::settle(400);
        },
}};

// Opens the menu of the amp's gain over an empty host inside the rig's scope. The host is returned
// so that a caller can reach the window and go further into the menu.
QWidget *openMenu(GalleryScene &scene)
{
    simtest::PedalRig &r = pedal();
    auto *scope = new AppScope(&r.state);
    auto *host = new QWidget;
    scope->layout()->addWidget(host);
    scene.show(scope);
    runDetached(showParamMenu(host, r.service, *r.service->_tree.node(QStringLiteral("root\\app\\amp\\gain")), {}));
    GalleryScene::settle(400);
    return host;
}

const GalleryEntry paramMenu{{
    .name = QStringLiteral("param-menu"),
    .sizes = {{1280, 800}, {420, 800}},
    .build = [](GalleryScene &scene) { openMenu(scene); },
}};

const GalleryEntry paramMenuRange{{
    .name = QStringLiteral("param-menu-range"),
    .sizes = {{1280, 800}},
    .build =
        [](GalleryScene &scene) {
            QWidget *host = openMenu(scene);
            // The row's name ends in the controller's node path. It is searched from the window
            // because the menu lies outside the host, and openMenu has already let the event loop
            // run so the rows can appear.
            if (auto *row = host->window()->findChild<ListTile *>(
                    QStringLiteral("param-controller-root\\app\\output\\pst\\ctl0")))
                row->click();
            GalleryScene::settle(400);
        },
}};

} // namespace
