#include "services/json.h"
#include "services/zarvo_protocol.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string_view>
#include <vector>

// A full read parses the whole "root\app" reply. The reader's price is measured against the bare
// JSON decoding of the same metadata, which it cannot avoid: once as one document (all objects
// kept, as a tree keeps them) and once line by line (each object dropped at once).
namespace {

// A browse reply of `count` nodes: effect blocks with their parameters, in the mix a pedal
// reports (pfloat parameters with styles, floats, choices, switches, lists and actions).
QString browseReply(int count)
{
    static const char *const blocks[] = {"amp", "drive", "delay", "reverb", "mod", "eq", "comp", "gate"};
    QStringList lines;
    lines << QStringLiteral(R"(root\app:{"value":null,"type":"folder","desc":"App"})");
    lines << QStringLiteral(
        R"(root\app\router:{"value":[["root\\app\\amp_0","s","root\\app\\drive_1","p","root\\app\\delay_2","s",""]],"type":"plist","fixed":[0,4]})");
    int block = 0;
    while (lines.size() < count) {
        const QString path = QStringLiteral("root\\app\\%1_%2").arg(QLatin1String(blocks[block % 8])).arg(block);
        lines << path
                     + QStringLiteral(R"(:{"value":null,"item_type":"block","desc":"Block %1","visible":true})")
                           .arg(block);
        for (int p = 0; p < 31 && lines.size() < count; ++p) {
            const QString param = path + QStringLiteral("\\p%1:").arg(p);
            switch (p % 6) {
            case 0:
            case 1:
                lines
                    << param
                           + QStringLiteral(
                                 R"({"value":0.4375,"type":"pfloat","desc":"Gain","min":0,"max":1,"def":0.5,"dec":1,"unit":"dB","style":"vname: Gain %1; vmin: -12; vmax: 12; vdef: 0"})")
                                 .arg(p);
                break;
            case 2:
                lines
                    << param
                           + QStringLiteral(
                               R"({"value":350.0,"type":"float","desc":"Time","min":20,"max":2000,"def":400,"decimals":0,"unit":"ms"})");
                break;
            case 3:
                lines
                    << param
                           + QStringLiteral(
                               R"({"value":"Plate","type":"enum","desc":"Type","options":["Room","Hall","Plate","Spring","Shimmer"],"def":"Hall"})");
                break;
            case 4:
                lines
                    << param
                           + QStringLiteral(
                               R"({"value":0,"type":"pfloat","min":0,"max":1,"style":"vname: Mode; vmin: 0; vmax: 2; vtype: [\"Off\",\"Low\",\"High\"]"})");
                break;
            default:
                lines << param
                             + QStringLiteral(R"({"value":"","type":"action","action_type":"button","desc":"Reset"})");
                break;
            }
        }
        ++block;
    }
    return lines.join(QStringLiteral("\r\n"));
}

struct Reply
{
    QString text = browseReply(5000);
    QByteArray utf8 = text.toUtf8();
    std::vector<std::string_view> metadata;
    std::string document; // the metadata as one JSON list

    Reply()
    {
        const char *p = utf8.constData();
        const char *end = p + utf8.size();
        while (p < end) {
            const char *lineEnd = std::find(p, end, '\r');
            const char *colon = std::find(p, lineEnd, ':');
            metadata.emplace_back(colon + 1, size_t(lineEnd - colon - 1));
            p = lineEnd == end ? end : lineEnd + 2;
        }
        for (std::string_view meta : metadata) {
            document += document.empty() ? '[' : ',';
            document += meta;
        }
        document += ']';
    }
};

const Reply &reply()
{
    static const Reply instance;
    return instance;
}

void treeReader(benchmark::State &state)
{
    const Reply &r = reply();
    for (auto _ : state) {
        const ZarvoTree tree = ZarvoTree::parse(r.text);
        benchmark::DoNotOptimize(tree.nodes().size());
    }
    state.SetItemsProcessed(state.iterations() * qint64(r.metadata.size()));
    state.SetBytesProcessed(state.iterations() * r.utf8.size());
}
BENCHMARK(treeReader)->Unit(benchmark::kMillisecond);

void jsonDocument(benchmark::State &state)
{
    const Reply &r = reply();
    for (auto _ : state) {
        Json value = Json::parse(r.document);
        benchmark::DoNotOptimize(value.size());
    }
    state.SetItemsProcessed(state.iterations() * qint64(r.metadata.size()));
    state.SetBytesProcessed(state.iterations() * r.utf8.size());
}
BENCHMARK(jsonDocument)->Unit(benchmark::kMillisecond);

void jsonLines(benchmark::State &state)
{
    const Reply &r = reply();
    for (auto _ : state) {
        for (std::string_view meta : r.metadata) {
            Json value = Json::parse(meta.begin(), meta.end());
            benchmark::DoNotOptimize(value.size());
        }
    }
    state.SetItemsProcessed(state.iterations() * qint64(r.metadata.size()));
    state.SetBytesProcessed(state.iterations() * r.utf8.size());
}
BENCHMARK(jsonLines)->Unit(benchmark::kMillisecond);

} // namespace
