#include "reference_style.h"
#include "services/errors.h"
#include "services/json.h"
#include "services/link_log_io.h"
#include "services/zarvo_protocol.h"

#include <QSet>
#include <cstddef>
#include <cstdint>

// Reply text from a pedal: the reader never fails, keeps every accepted line as a node under a
// valid path and every rejected one in invalid(), and whatever it accepted reads back the same
// when written out again. Every node property answers without failing. The style parser agrees
// with the reference regular expression on the texts where both engines mean the same.
namespace {

bool plainAscii(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80 || c == u'\r' || c == u'\n')
            return false;
    return true;
}

void exercise(const ZarvoNode &node)
{
    (void)node.value();
    (void)node.type();
    (void)node.unit();
    (void)node.name();
    (void)node.options();
    (void)node.decimals();
    (void)node.displayMin();
    (void)node.displayMax();
    (void)node.wireDefault();
    (void)node.editable();
    for (double v : {-1.0, 0.0, 0.37, 1.0, 2.5})
        (void)node.toWire(node.toDisplay(v)), (void)node.switchLabel(v);
    for (const QString &label : node.switchLabels())
        if (!node.switchValue(label))
            __builtin_trap();
    try {
        node.validate(node.value().value_or(Json()));
    } catch (const AppError &) { }
    if (node.schemaChanged(&node) || !node.schemaChanged(nullptr))
        __builtin_trap();
    if (node.withValue(Json(1)).schemaChanged(&node))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const ZarvoTree tree = ZarvoTree::parse(text);

    QSet<QString> listed;
    for (const QString &entry : tree.invalid()) {
        if (tree.nodes().contains(entry))
            __builtin_trap();
        if (entry != kZarvoLineWithoutPath && listed.contains(entry))
            __builtin_trap();
        listed.insert(entry);
    }
    QString written;
    for (const ZarvoNode &node : tree.nodes()) {
        if (!isZarvoPath(node.path()) || !node.meta().is_object() || !node.meta().contains("value"))
            __builtin_trap();
        exercise(node);
        written += node.path() + QLatin1Char(':') + json::text(node.meta()) + QLatin1Char('\n');
    }
    const ZarvoTree again = ZarvoTree::parse(written);
    if (!again.invalid().isEmpty() || again.nodes().paths() != tree.nodes().paths())
        __builtin_trap();
    for (const ZarvoNode &node : again.nodes()) {
        const ZarvoNode *before = tree.node(node.path());
        if (json::text(node.meta()) != json::text(before->meta()) || node.effectScope() != before->effectScope()
            || node.ancestorHidden() != before->ancestorHidden())
            __builtin_trap();
    }
    (void)treeDumpText(tree);
    for (const QString &path : tree.nodes().paths().mid(0, 8)) {
        (void)plistNames(tree, path);
        (void)plistNames(tree, path, true);
    }

    // The whole input as the style of a parameter.
    Json meta = Json::object();
    meta["value"] = 0.5;
    meta["type"] = "pfloat";
    meta["min"] = 0;
    meta["max"] = 1;
    meta["style"] = json::toStd(text);
    const ZarvoNode styled(QStringLiteral("root\\app\\amp\\gain"), meta);
    exercise(styled);
    if (plainAscii(text) && styled._paramStyle() != referenceStyle(text))
        __builtin_trap();
    return 0;
}
