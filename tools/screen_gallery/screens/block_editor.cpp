// The block editor of a real pedal: every block of the simulated pedal, and the same pedal with
// an EQ block of graphic and parametric modules, an amplifier with a second amplifier and a
// boost that switch on and off, and a delay with a tempo module.

#include "app_state_rigs.h"
#include "gallery.h"
#include "ui/app_scope.h"
#include "ui/play/usb_block_editor.h"
#include "ui/widgets/param_menu_button.h"

#include <QLayout>
#include <QPushButton>
#include <memory>

namespace {

Json floatNode(const char *desc, double min, double max, double value, const char *unit = "")
{
    return Json{{"type", "float"}, {"desc", desc}, {"unit", unit},  {"min", min},
                {"max", max},      {"dec", 1},     {"value", value}};
}

Json enumNode(const char *desc, const QStringList &options, const char *value)
{
    Json list = Json::array();
    for (const QString &option : options)
        list.push_back(json::toStd(option));
    return Json{{"type", "enum"}, {"desc", desc}, {"options", list}, {"value", value}};
}

// The simulated pedal grown with the kinds of module the fixture's blocks do not have.
void addModules(pedalsim::PedalTree &tree)
{
    const auto put = [&tree](const char *path, Json meta) {
        if (!meta.contains("value"))
            meta["value"] = nullptr;
        tree.putNode(QString::fromLatin1(path), std::move(meta));
    };
    put("root\\app\\eq\\lo_cut", floatNode("Low cut", 20, 500, 80, "Hz"));
    put("root\\app\\eq\\lo_slope", enumNode("Low slope", {"Off", "12 dB/oct", "24 dB/oct"}, "12 dB/oct"));
    put("root\\app\\eq\\hi_cut", floatNode("High cut", 2000, 20000, 9000, "Hz"));
    put("root\\app\\eq\\hi_slope", enumNode("High slope", {"Off", "12 dB/oct", "24 dB/oct"}, "24 dB/oct"));
    put("root\\app\\eq\\geq", Json{{"item_type", "module"}, {"desc", "Graphic EQ"}, {"value", "eq_nbands"}});
    const std::pair<const char *, double> bands[] = {{"63", 2},  {"125", 3.5}, {"250", 1},  {"500", -2},
                                                     {"1k", -3}, {"2k", 0},    {"4k", 2.5}, {"8k", 4}};
    for (const auto &[name, gain] : bands)
        put(qPrintable(QStringLiteral("root\\app\\eq\\geq\\b%1").arg(QString::fromLatin1(name))),
            floatNode(name, -12, 12, gain, "dB"));
    put("root\\app\\eq\\geq\\trim", floatNode("Trim", -12, 12, 0, "dB"));
    put("root\\app\\eq\\peq", Json{{"item_type", "module"}, {"desc", "Parametric EQ (2)"}, {"value", "eq_par"}});
    for (int i = 0; i < 3; ++i) {
        const QString band = QStringLiteral("root\\app\\eq\\peq\\%1_") + QString::number(i);
        tree.putNode(band.arg(QStringLiteral("type")), enumNode("Type", {"Bell", "Low shelf", "High shelf"}, "Bell"));
        tree.putNode(band.arg(QStringLiteral("freq")),
                     floatNode(qPrintable(QStringLiteral("Band %1 Frequency").arg(i + 1)), 20, 20000,
                               250.0 * (i * 4 + 1), "Hz"));
        tree.putNode(band.arg(QStringLiteral("band")),
                     floatNode(qPrintable(QStringLiteral("Band %1").arg(i + 1)), -12, 12, i - 1.5, "dB"));
        tree.putNode(band.arg(QStringLiteral("q")),
                     floatNode(qPrintable(QStringLiteral("Band %1 Q").arg(i + 1)), 0.1, 10, 0.7));
    }
    put("root\\app\\amp\\amp2", Json{{"type", "item"}, {"item_type", "vfolder"}, {"desc", "Amp 2"}});
    put("root\\app\\amp\\amp2\\on_off", enumNode("On", {"OFF", "ON"}, "ON"));
    put("root\\app\\amp\\amp2\\gain", floatNode("Gain", 0, 10, 6));
    put("root\\app\\amp\\amp2\\bass", floatNode("Bass", 0, 10, 5));
    put("root\\app\\amp\\amp2\\treble", floatNode("Treble", 0, 10, 4.5));
    put("root\\app\\amp\\boost",
        Json{{"type", "item"}, {"item_type", "vfolder"}, {"desc", "Boost"}, {"style", "color: #3da5d9"}});
    put("root\\app\\amp\\boost\\on_off", enumNode("On", {"OFF", "ON"}, "OFF"));
    put("root\\app\\amp\\boost\\level", floatNode("Level", 0, 10, 3));
    put("root\\app\\delay2\\tempo", Json{{"item_type", "module"}, {"desc", "Tempo"}, {"value", "partempo"}});
    put("root\\app\\delay2\\tempo\\rawdata", floatNode("Time", 20, 2000, 250, "ms"));
    put("root\\app\\delay2\\tempo\\sbdv", enumNode("Subdivision", {"1/4", "1/8", "1/8 dotted", "1/16"}, "1/8"));
    put("root\\app\\delay2\\tempo\\lock", enumNode("Tempo lock", {"OFF", "ON"}, "OFF"));
}

// One simulated pedal per tree for the whole run; its app state carries the editors.
std::unique_ptr<simtest::PedalRig> plainPedal;
std::unique_ptr<simtest::PedalRig> grownPedal;

simtest::PedalRig &pedal(bool grown)
{
    std::unique_ptr<simtest::PedalRig> &rig = grown ? grownPedal : plainPedal;
    if (!rig) {
        rig = std::make_unique<simtest::PedalRig>(grown ? addModules : std::function<void(pedalsim::PedalTree &)>());
        // The sessions close while the application still runs.
        qAddPostRoutine([] {
            plainPedal.reset();
            grownPedal.reset();
        });
    }
    return *rig;
}

GalleryScreen editorOf(const QString &block, bool grown = false)
{
    return GalleryScreen{
        .name = QStringLiteral("block-editor-%1%2").arg(grown ? QStringLiteral("grown-") : QString(), block),
        .sizes = grown ? QList<QSize>{{1280, 1600}, {420, 2400}} : QList<QSize>{{1280, 800}, {420, 800}},
        .build =
            [block, grown](GalleryScene &scene) {
                simtest::PedalRig &rig = pedal(grown);
                auto *scope = new AppScope(&rig.state);
                scope->layout()->setContentsMargins(16, 16, 16, 16);
                scope->layout()->addWidget(new UsbBlockEditor(rig.service, QStringLiteral("root\\app\\") + block));
                scene.show(scope);
                GalleryScene::settle(250);
            },
    };
}

// The amplifier's editor with the parameter menu of its bass open.
const GalleryEntry paramMenu{{
    .name = QStringLiteral("block-editor-param-menu"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            simtest::PedalRig &rig = pedal(false);
            auto *scope = new AppScope(&rig.state);
            auto *editor = new UsbBlockEditor(rig.service, QStringLiteral("root\\app\\amp"));
            scope->layout()->addWidget(editor);
            scene.show(scope);
            GalleryScene::settle(100);
            if (auto *more = editor->findChild<ParamMenuButton *>(QStringLiteral("param-menu-root\\app\\amp\\bass")))
                more->button()->click();
            GalleryScene::settle(400);
        },
}};

const GalleryEntry blocks[] = {
    GalleryEntry(editorOf(QStringLiteral("gate"))),         GalleryEntry(editorOf(QStringLiteral("comp"))),
    GalleryEntry(editorOf(QStringLiteral("drive"))),        GalleryEntry(editorOf(QStringLiteral("amp"))),
    GalleryEntry(editorOf(QStringLiteral("ir"))),           GalleryEntry(editorOf(QStringLiteral("eq"))),
    GalleryEntry(editorOf(QStringLiteral("mod"))),          GalleryEntry(editorOf(QStringLiteral("delay"))),
    GalleryEntry(editorOf(QStringLiteral("reverb"))),       GalleryEntry(editorOf(QStringLiteral("pitch"))),
    GalleryEntry(editorOf(QStringLiteral("chorus"))),       GalleryEntry(editorOf(QStringLiteral("delay2"))),
    GalleryEntry(editorOf(QStringLiteral("reverb2"))),      GalleryEntry(editorOf(QStringLiteral("zramp"))),
    GalleryEntry(editorOf(QStringLiteral("eq"), true)),     GalleryEntry(editorOf(QStringLiteral("amp"), true)),
    GalleryEntry(editorOf(QStringLiteral("delay2"), true)),
};

} // namespace
