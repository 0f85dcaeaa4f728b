#include "ui/settings/settings_tree.h"

#include "services/json.h"

namespace settings_tree {

namespace {

qsizetype segmentCount(const QString &path)
{
    return path.count(QLatin1Char('\\')) + 1;
}

QString lastSegment(const QString &path)
{
    return path.section(QLatin1Char('\\'), -1);
}

bool hasHiddenOrInternalSegment(const QString &path)
{
    const QStringList segments = path.split(QLatin1Char('\\'));
    return std::any_of(segments.cbegin(), segments.cend(), [](const QString &segment) {
        return segment.startsWith(QLatin1Char('_')) || segment.startsWith(QLatin1String("ctl"))
               || segment.startsWith(QLatin1String("lnk"));
    });
}

} // namespace

QStringList fixedRoots()
{
    return {kTunerRoot, kInputRoot, kMiscRoot, kControlsRoot, kUsbRoot};
}

bool isFolder(const ZarvoTree &tree, const QString &path)
{
    const QString prefix = path + QLatin1Char('\\');
    const ZarvoNodeMap &nodes = tree.nodes();
    return std::any_of(nodes.begin(), nodes.end(),
                       [&](const ZarvoNode &node) { return node.path().startsWith(prefix); });
}

bool visibleLeaf(const ZarvoTree &tree, const ZarvoNode &node)
{
    if (node.hidden())
        return false;
    const QString &path = node.path();
    if (path == QLatin1String("root\\settings\\tuner\\tuner\\_freq")
        || path == QLatin1String("root\\settings\\misc\\midi_a"))
        return false;
    if (node.type() == QLatin1String("action") || node.meta().contains("action_type"))
        return false;
    if (hasHiddenOrInternalSegment(path))
        return false;
    const QString kind = json::stringMember(node.meta(), "item_type").value_or(QString());
    if (node.isFloat() || node.type() == QLatin1String("enum") || kind == QLatin1String("string")
        || kind == QLatin1String("color"))
        return true;
    if (isFolder(tree, path))
        return false;
    const std::optional<Json> value = node.value();
    return !(value && value->is_string() && value->get<std::string>().empty());
}

QList<ZarvoNode> leaves(const ZarvoTree &tree, const QString &folder)
{
    const QString prefix = folder + QLatin1Char('\\');
    QList<ZarvoNode> shown;
    for (const ZarvoNode &node : tree.nodes())
        if (node.path().startsWith(prefix) && visibleLeaf(tree, node))
            shown.append(node);
    return shown;
}

QStringList sectionsOf(const ZarvoTree &tree, const QStringList &additionalRoots)
{
    QStringList sections;
    const auto add = [&](const QString &path) {
        const ZarvoNode *node = tree.node(path);
        if (node && !node->hidden() && !sections.contains(path))
            sections.append(path);
    };
    for (const QString &root : fixedRoots())
        add(root);
    const QString prefix = kSettingsRoot + QLatin1Char('\\');
    for (const ZarvoNode &node : tree.nodes())
        if (node.path().startsWith(prefix) && segmentCount(node.path()) == 3 && isFolder(tree, node.path()))
            add(node.path());
    for (const QString &root : additionalRoots)
        add(root);
    return sections;
}

QList<ZarvoNode> masterNodes(const ZarvoTree &tree)
{
    QList<ZarvoNode> shown;
    for (const ZarvoNode &node : tree.nodes())
        if (node.path().startsWith(QLatin1String("root\\app\\output\\")) && segmentCount(node.path()) == 4
            && visibleLeaf(tree, node))
            shown.append(node);
    return shown;
}

QList<ZarvoNode> miscNodes(const ZarvoTree &tree, bool output)
{
    QList<ZarvoNode> shown;
    for (const ZarvoNode &node : leaves(tree, kMiscRoot)) {
        const QString last = lastSegment(node.path());
        if ((last == QLatin1String("lift") || last == QLatin1String("headp")) == output)
            shown.append(node);
    }
    return shown;
}

QList<ZarvoNode> settingsRootLeaves(const ZarvoTree &tree)
{
    const QString prefix = kSettingsRoot + QLatin1Char('\\');
    QList<ZarvoNode> shown;
    for (const ZarvoNode &node : tree.nodes())
        if (node.path().startsWith(prefix) && segmentCount(node.path()) == 3 && visibleLeaf(tree, node))
            shown.append(node);
    return shown;
}

} // namespace settings_tree
