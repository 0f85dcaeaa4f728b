#pragma once

#include "pedal_sim/sim_json.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

namespace pedalsim {

// A fixture that cannot be loaded.
class FixtureError : public std::runtime_error
{
public:
    explicit FixtureError(const QString &message) : std::runtime_error(message.toStdString()) { }
    QString message() const { return QString::fromStdString(what()); }
};

// "root" followed by backslash segments free of backslash, slash, white space, colon and
// control characters.
bool isTreePath(const QString &path);
// A controller's link slot: root\app\output\pst\ctlN\lnkM\lnk or root\settings\misc\ctlN\lnkM\lnk.
bool isControllerLink(const QString &path);

// One slot of a library list: the file's name ("" for an empty slot) and its bytes as stored.
struct ListSlot
{
    QString name;
    QByteArray data;
};

// The pedal's parameter tree: nodes in the order the pedal reports them, each with its metadata
// as the pedal sends it, and the contents of the library lists.
//
// Fixture format (JSON):
//   { "nodes": { "<path>": { "value": …, other metadata … }, … },
//     "lists": { "<list path>": [ { "name": "…", "text": "…" | "base64": "…" }, … ] } }
// Nodes keep the order of the file. A list node's "value" (the slot names) and "count" are
// filled from "lists"; an entry {"name": ""} is an empty slot.
class PedalTree
{
public:
    PedalTree() = default;

    // The largest tree file read; a realistic pedal's fixture is about 60 KB.
    static constexpr qint64 maxFileBytes = 16 * 1024 * 1024;

    static PedalTree fromFixture(const Json &fixture);
    // A fixture file, or tree text (lines "path:{json}") when the file does not start with "{".
    // FixtureError for a file larger than maxFileBytes.
    static PedalTree fromFile(const QString &fileName);
    static PedalTree fromTreeText(const QString &text);

    bool has(const QString &path) const;
    // Metadata of a node, or null when there is none.
    const Json *meta(const QString &path) const;
    Json value(const QString &path) const;
    // Replaces the node's "value" in place (added last when absent); false for an unknown path.
    bool setValue(const QString &path, const Json &value);
    QStringList paths() const;
    // What the pedal offers changing under the app (another model brings other parameters):
    // a node put in (its metadata replaced in place, or added last) or taken out with its
    // subtree. Meant for parameters, not for library lists.
    void putNode(const QString &path, Json meta);
    bool removeNode(const QString &path);

    // The node itself (when it exists) and every node below it, in tree order.
    QStringList subtree(const QString &path) const;
    // One line of tree text: path, ":" and the metadata as compact JSON. A controller link's
    // target path is written with single backslashes, as the pedal echoes it.
    QByteArray line(const QString &path) const;
    QByteArray text(const QStringList &paths) const;

    // Library lists: list nodes ("type" "list") with their slots.
    bool isList(const QString &path) const;
    const QList<ListSlot> &listSlots(const QString &listPath) const;
    void setSlot(const QString &listPath, int index, ListSlot slot);
    void swapSlots(const QString &listPath, int a, int b);
    // Attribute of a list node as an integer ("size", "chunk"), 0 when missing.
    int listAttribute(const QString &listPath, const char *key) const;

private:
    void addNode(const QString &path, Json meta);
    void syncList(const QString &listPath);

    std::vector<std::pair<QString, Json>> m_nodes;
    QHash<QString, int> m_index;
    QHash<QString, QList<ListSlot>> m_lists;
};

} // namespace pedalsim
