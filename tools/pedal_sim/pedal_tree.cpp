/*
 * Holds the parameter tree, loads it and writes its nodes as "path:json" lines. fromFile picks a
 * reader by the content, and both forms end in fromFixture, which checks the data and throws
 * FixtureError. m_nodes keeps the nodes in order, m_index maps a path to its position there, and
 * m_lists holds the slots of list nodes, so adding or removing nodes has to keep the three in
 * step. Slot names and their count also stand in a list's metadata, which syncList rebuilds after
 * slots change.
 */
#include "pedal_sim/pedal_tree.h"

#include <QFile>
#include <QRegularExpression>

namespace pedalsim {

// A path is "root" and any number of further segments, none of them empty. Colons are barred
// because the first colon ends the path in a tree line.
bool isTreePath(const QString &path)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^root(?:\\[^\\/\s:\x00-\x1f\x7f]+)*$)"));
    return pattern.match(path).hasMatch();
}

// Matches paths such as root\settings\misc\ctl1\lnk2\lnk, with one digit after ctl and lnk; line
// writes the values of these nodes differently.
bool isControllerLink(const QString &path)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^root\\(app\\output\\pst|settings\\misc)\\ctl\d\\lnk\d\\lnk$)"));
    return pattern.match(path).hasMatch();
}

namespace {

QByteArray slotBytes(const Json &entry, const QString &listPath)
{
    // "text" wins over "base64", and with neither the slot is empty. contains is asked first
    // because reading a missing key of a const Json is undefined.
    if (const Json *text = entry.contains("text") ? &entry["text"] : nullptr) {
        if (!text->is_string())
            throw FixtureError(QStringLiteral("%1: \"text\" is not a text").arg(listPath));
        return toQString(text->get<std::string>()).toUtf8();
    }
    if (entry.contains("base64")) {
        const Json &base64 = entry["base64"];
        if (!base64.is_string())
            throw FixtureError(QStringLiteral("%1: \"base64\" is not a text").arg(listPath));
        return QByteArray::fromBase64(QByteArray::fromStdString(base64.get<std::string>()));
    }
    return {};
}

// A path value written back the way the pedal echoes controller links.
const QRegularExpression &plainPath()
{
    static const QRegularExpression pattern(QStringLiteral(R"(^root(?:\\[A-Za-z0-9_]+)+$)"));
    return pattern;
}

} // namespace

PedalTree PedalTree::fromFixture(const Json &fixture)
{
    if (!fixture.is_object() || !fixture.contains("nodes") || !fixture["nodes"].is_object())
        throw FixtureError(QStringLiteral("the fixture has no \"nodes\" object"));
    PedalTree tree;
    for (const auto &[key, meta] : fixture["nodes"].items()) {
        const QString path = toQString(key);
        if (!isTreePath(path))
            throw FixtureError(QStringLiteral("not a tree path: %1").arg(path));
        if (!meta.is_object())
            throw FixtureError(QStringLiteral("%1: the metadata is not an object").arg(path));
        // A list may come without a value, as syncList writes one at the end.
        if (!meta.contains("value") && meta.value("type", Json()) != "list")
            throw FixtureError(QStringLiteral("%1: no \"value\"").arg(path));
        tree.addNode(path, meta);
    }
    if (fixture.contains("lists")) {
        if (!fixture["lists"].is_object())
            throw FixtureError(QStringLiteral("\"lists\" is not an object"));
        for (const auto &[key, entries] : fixture["lists"].items()) {
            const QString listPath = toQString(key);
            if (!tree.isList(listPath))
                throw FixtureError(QStringLiteral("%1: no list node of that path").arg(listPath));
            if (!entries.is_array())
                throw FixtureError(QStringLiteral("%1: the slots are not a list").arg(listPath));
            QList<ListSlot> entriesRead;
            for (const Json &entry : entries) {
                if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string())
                    throw FixtureError(QStringLiteral("%1: a slot without a name").arg(listPath));
                entriesRead.append({toQString(entry["name"].get<std::string>()), slotBytes(entry, listPath)});
            }
            tree.m_lists[listPath] = entriesRead;
        }
    }
    // Covers lists without an entry in "lists" too: they get an empty value and a count of 0.
    // syncList rewrites metadata in place and adds no node, which keeps this loop valid.
    for (const auto &[path, meta] : tree.m_nodes) {
        if (tree.isList(path))
            tree.syncList(path);
    }
    return tree;
}

PedalTree PedalTree::fromFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw FixtureError(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
    // A device or a pipe has no size to trust: read at most one byte beyond the limit.
    const QByteArray content = file.read(maxFileBytes + 1);
    if (content.size() > maxFileBytes)
        throw FixtureError(QStringLiteral("%1: larger than %2 bytes").arg(fileName, QString::number(maxFileBytes)));
    // A valid tree line starts with "root", so a brace as the first non-blank byte is enough to
    // tell the two forms apart.
    if (!content.trimmed().startsWith('{'))
        return fromTreeText(QString::fromUtf8(content));
    const auto fixture = parseJson(content);
    if (!fixture)
        throw FixtureError(QStringLiteral("%1: not JSON").arg(fileName));
    return fromFixture(*fixture);
}

PedalTree PedalTree::fromTreeText(const QString &text)
{
    Json nodes = Json::object();
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Only the first colon divides, which leaves the ones inside the JSON alone. Position 0
        // means an empty path and -1 no colon; both are refused.
        const auto meta = colon > 0 ? parseLenient(line.mid(colon + 1).toUtf8()) : std::nullopt;
        if (!meta)
            throw FixtureError(QStringLiteral("not a tree line: %1").arg(line));
        nodes[toStd(line.left(colon))] = *meta;
    }
    Json fixture = Json::object();
    fixture["nodes"] = nodes;
    return fromFixture(fixture);
}

void PedalTree::addNode(const QString &path, Json meta)
{
    // A known path keeps its position, so m_index stays right and only the metadata is replaced.
    if (const auto it = m_index.constFind(path); it != m_index.constEnd()) {
        m_nodes[size_t(*it)].second = std::move(meta);
        return;
    }
    m_index.insert(path, int(m_nodes.size()));
    m_nodes.emplace_back(path, std::move(meta));
    // isList looks the path up in m_index and m_nodes, so both must be filled first.
    if (isList(path))
        m_lists.insert(path, {});
}

bool PedalTree::has(const QString &path) const
{
    return m_index.contains(path);
}

// Null means an unknown path. The pointer leads into m_nodes, so do not keep it across adding or
// removing nodes.
const Json *PedalTree::meta(const QString &path) const
{
    const auto it = m_index.constFind(path);
    return it == m_index.constEnd() ? nullptr : &m_nodes[size_t(*it)].second;
}

// Gives a null Json both for an unknown path and for a node without a value; has tells the two
// apart.
Json PedalTree::value(const QString &path) const
{
    const Json *node = meta(path);
    return node && node->contains("value") ? (*node)["value"] : Json();
}

// Creates no node: an unknown path gives false. A value set on a list node lasts only until the
// next syncList.
bool PedalTree::setValue(const QString &path, const Json &value)
{
    const auto it = m_index.constFind(path);
    if (it == m_index.constEnd())
        return false;
    m_nodes[size_t(*it)].second["value"] = value;
    return true;
}

QStringList PedalTree::paths() const
{
    QStringList result;
    result.reserve(qsizetype(m_nodes.size()));
    for (const auto &[path, meta] : m_nodes)
        result.append(path);
    return result;
}

void PedalTree::putNode(const QString &path, Json meta)
{
    addNode(path, std::move(meta));
}

// Takes the node and its descendants, and works on the descendants even when the path itself has
// no node.
bool PedalTree::removeNode(const QString &path)
{
    const QStringList gone = subtree(path);
    if (gone.isEmpty())
        return false;
    std::erase_if(m_nodes, [&gone](const auto &node) { return gone.contains(node.first); });
    // Erasing shifts the later nodes: once the node at 1 is gone, the one at 2 sits at 1, so the
    // positions are built anew.
    m_index.clear();
    for (size_t i = 0; i < m_nodes.size(); ++i)
        m_index.insert(m_nodes[i].first, int(i));
    for (const QString &listPath : gone)
        m_lists.remove(listPath);
    return true;
}

QStringList PedalTree::subtree(const QString &path) const
{
    QStringList result;
    if (has(path))
        result.append(path);
    // The trailing backslash keeps root\ctl10 out of the subtree of root\ctl1.
    const QString prefix = path + QLatin1Char('\\');
    for (const auto &[nodePath, meta] : m_nodes) {
        if (nodePath.startsWith(prefix))
            result.append(nodePath);
    }
    return result;
}

QByteArray PedalTree::line(const QString &path) const
{
    const Json *node = meta(path);
    if (!node)
        return {};
    QByteArray json = compact(*node);
    if (isControllerLink(path)) {
        const auto target = textOf(value(path));
        // Link values go out with single backslashes: root\app is "root\\app" in JSON and is put
        // back as "root\app". Only plain paths qualify, so no quote or control character can lose
        // its escape.
        if (target && plainPath().match(*target).hasMatch()) {
            const QByteArray escaped = "\"value\":" + compact(value(path));
            json.replace(json.indexOf(escaped), escaped.size(), "\"value\":\"" + target->toUtf8() + '"');
        }
    }
    return path.toUtf8() + ':' + json;
}

QByteArray PedalTree::text(const QStringList &paths) const
{
    QByteArray result;
    for (const QString &path : paths)
        result += line(path) + '\n';
    return result;
}

bool PedalTree::isList(const QString &path) const
{
    const Json *node = meta(path);
    return node && node->value("type", Json()) == "list";
}

const QList<ListSlot> &PedalTree::listSlots(const QString &listPath) const
{
    // One shared empty list allows returning a reference for an unknown path as well.
    static const QList<ListSlot> none;
    const auto it = m_lists.constFind(listPath);
    return it == m_lists.constEnd() ? none : *it;
}

void PedalTree::setSlot(const QString &listPath, int index, ListSlot slot)
{
    auto it = m_lists.find(listPath);
    // An index outside the list is ignored, so this does not grow the list.
    if (it == m_lists.end() || index < 0 || index >= it->size())
        return;
    (*it)[index] = std::move(slot);
    syncList(listPath);
}

void PedalTree::swapSlots(const QString &listPath, int a, int b)
{
    auto it = m_lists.find(listPath);
    if (it == m_lists.end() || a < 0 || b < 0 || a >= it->size() || b >= it->size())
        return;
    it->swapItemsAt(a, b);
    syncList(listPath);
}

// Gives 0 for an unknown path, a missing key or a value that is no integer, which a caller cannot
// tell from a stored 0.
int PedalTree::listAttribute(const QString &listPath, const char *key) const
{
    const Json *node = meta(listPath);
    if (!node || !node->contains(key) || !(*node)[key].is_number_integer())
        return 0;
    return (*node)[key].get<int>();
}

// listPath must be a known node: m_index.value gives 0 for others, and the first node would be
// rewritten instead.
void PedalTree::syncList(const QString &listPath)
{
    Json names = Json::array();
    for (const ListSlot &slot : listSlots(listPath))
        names.push_back(toStd(slot.name));
    Json &node = m_nodes[size_t(m_index.value(listPath))].second;
    // The slot names lead the metadata, as every node's value does.
    Json synced = Json::object();
    synced["value"] = names;
    for (const auto &[key, attribute] : node.items()) {
        if (key != "value")
            synced[key] = attribute;
    }
    // Set after the copy, so that a "count" already in the metadata gives way to the real number
    // of slots: three names make it 3.
    synced["count"] = names.size();
    node = std::move(synced);
}

} // namespace pedalsim
