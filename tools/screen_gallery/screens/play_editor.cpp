// The editor's views of the play page: the signal chain of the demo (series blocks and a parallel
// section) scrolled and fitted, during a drag, and the real pedal's chain; the tuner; the block
// editor frame in each of its layouts.

#include "app_state.h"
#include "services/mock_device.h"
#include "simulated_pedal.h"
#include "services/quintavellor_usb/quintavellor_service.h"
#include "ui/play/block_editor.h"
#include "ui/play/io_editor.h"
#include "ui/play/signal_chain.h"
#include "ui/play/stage_page.h"
#include "ui/play/tuner_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// `view` in a padded column over the page background: `height` high, or filling the column.
QWidget *padded(QWidget *view, int height = -1)
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(12, 12, 12, 12);
    if (height > 0)
        view->setFixedHeight(height);
    column->addWidget(view, height > 0 ? 0 : 1);
    if (height > 0)
        column->addStretch();
    return page;
}

void send(QWidget *widget, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

const GalleryEntry chainScrolled{{
    .name = QStringLiteral("chain"),
    .sizes = {{1280, 320}, {700, 320}},
    .build =
        [](GalleryScene &scene) {
            scene.connect(demoPedals().at(0));
            scene.state().select(3);
            scene.show(padded(new SignalChain(false), 260));
        },
}};

const GalleryEntry chainFitted{{
    .name = QStringLiteral("chain-fit"),
    .sizes = {{700, 260}},
    .build =
        [](GalleryScene &scene) {
            scene.connect(demoPedals().at(0));
            scene.state().selectIo(IoPort::output);
            scene.show(padded(new SignalChain(true), 200));
        },
}};

// A block lifted over the gap before the second block, with the parallel slots open.
const GalleryEntry chainDragging{{
    .name = QStringLiteral("chain-drag"),
    .sizes = {{1280, 360}},
    .build =
        [](GalleryScene &scene) {
            scene.connect(demoPedals().at(0));
            auto *chain = new SignalChain(false);
            scene.show(padded(chain, 300));
            GalleryScene::settle(20);
            QWidget *tile = chain->findChild<QWidget *>(QStringLiteral("chain-face-Comp"));
            QWidget *gap = chain->findChild<QWidget *>(QStringLiteral("chain-gap-1"));
            if (!tile || !gap)
                return;
            send(tile, QEvent::MouseButtonPress, {8, 30}, Qt::LeftButton, Qt::LeftButton);
            send(tile, QEvent::MouseMove, {11, 30}, Qt::NoButton, Qt::LeftButton);
            GalleryScene::settle(300);
            const QPointF at = tile->mapFromGlobal(gap->mapToGlobal(QPointF(2, 40)));
            send(tile, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
            GalleryScene::settle(20);
        },
}};

const GalleryEntry realChain{{
    .name = QStringLiteral("real-chain"),
    .sizes = {{1280, 320}},
    .build =
        [](GalleryScene &scene) {
            addSimulatedPedal(scene);
            scene.show(padded(new SignalChain(false), 260));
            GalleryScene::settle(50);
        },
    .manager = realFinder,
}};

} // namespace

namespace {

const GalleryEntry demoTuner{{
    .name = QStringLiteral("tuner"),
    .sizes = {{800, 420}, {360, 300}},
    .build =
        [](GalleryScene &scene) {
            scene.connect(demoPedals().at(0));
            scene.state().device().tunerCents().set(-12);
            scene.show(padded(new TunerView));
        },
}};

const GalleryEntry liveTuner{{
    .name = QStringLiteral("real-tuner"),
    .sizes = {{800, 460}},
    .build =
        [](GalleryScene &scene) {
            addSimulatedPedal(scene);
            QuintavellorUsbService *pedal = scene.state().session->pedal();
            pedal->tunerReferenceOptions.set({"438", "440", "442"});
            pedal->tunerFrequency.set(441.2);
            scene.show(padded(new TunerView));
        },
    .manager = realFinder,
}};

const GalleryEntry ioEditors{{
    .name = QStringLiteral("io-editor"),
    .sizes = {{900, 420}, {560, 640}},
    .build =
        [](GalleryScene &scene) {
            scene.connect(demoPedals().at(0));
            scene.state().selectIo(IoPort::output);
            scene.show(padded(new IoEditor(IoPort::output, true)));
        },
}};

const GalleryEntry inputEditor{{
    .name = QStringLiteral("io-editor-input"),
    .sizes = {{900, 420}},
    .build =
        [](GalleryScene &scene) {
            scene.connect(demoPedals().at(0));
            scene.state().selectIo(IoPort::input);
            scene.show(padded(new IoEditor(IoPort::input, true)));
        },
}};

} // namespace

namespace {

// The frame in its layouts: split in a wide card, stacked in a low one and in a scrolling page.
const GalleryEntry frameLayouts{{
    .name = QStringLiteral("block-editor"),
    .sizes = {{1280, 520}, {759, 520}, {900, 250}},
    .build =
        [](GalleryScene &scene) {
            scene.connect(demoPedals().at(0));
            scene.state().select(3);
            scene.show(padded(new BlockEditor(true)));
        },
}};

const GalleryEntry frameInAPage{{
    .name = QStringLiteral("block-editor-page"),
    .sizes = {{480, 900}},
    .build =
        [](GalleryScene &scene) {
            scene.connect(demoPedals().at(0));
            scene.state().select(1);
            scene.show(padded(new BlockEditor(false)));
        },
}};

const GalleryEntry frameTuner{{
    .name = QStringLiteral("block-editor-tuner"),
    .sizes = {{1280, 520}},
    .build =
        [](GalleryScene &scene) {
            scene.connect(demoPedals().at(0));
            scene.state().toggleTuner();
            scene.state().device().tunerCents().set(2);
            scene.show(padded(new BlockEditor(true)));
        },
}};

const GalleryEntry realFrame{{
    .name = QStringLiteral("real-block-editor"),
    .sizes = {{1280, 560}},
    .build =
        [](GalleryScene &scene) {
            addSimulatedPedal(scene);
            AppState &state = scene.state();
            for (qint64 i = 0; i < state.blocks().size(); ++i)
                if (state.blocks().at(i).nodePath == QStringLiteral("root\\app\\delay"))
                    state.select(i);
            scene.show(padded(new BlockEditor(true)));
            GalleryScene::settle(100);
        },
    .manager = realFinder,
}};

} // namespace

namespace {

const GalleryEntry stagePage{{
    .name = QStringLiteral("stage"),
    .sizes = {{1280, 800}, {599, 900}, {420, 900}},
    .build =
        [](GalleryScene &scene) {
            scene.connect(demoPedals().at(0));
            scene.show(padded(new StagePage({}, {})));
        },
}};

const GalleryEntry stageTuner{{
    .name = QStringLiteral("stage-tuner"),
    .sizes = {{1280, 600}},
    .build =
        [](GalleryScene &scene) {
            scene.connect(demoPedals().at(0));
            scene.state().toggleTuner();
            scene.show(padded(new StagePage({}, {})));
        },
}};

const GalleryEntry realStage{{
    .name = QStringLiteral("real-stage"),
    .sizes = {{1280, 800}},
    .build =
        [](GalleryScene &scene) {
            addSimulatedPedal(scene);
            scene.show(padded(new StagePage({}, {})));
            GalleryScene::settle(50);
        },
    .manager = realFinder,
}};

} // namespace
