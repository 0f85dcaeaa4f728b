#include "grown_pedal.h"

#include "services/json.h"
#include "pedal_sim/pedal_tree.h"

#include <QStringList>

namespace simtest {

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

} // namespace

void growModules(pedalsim::PedalTree &tree)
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

} // namespace simtest
