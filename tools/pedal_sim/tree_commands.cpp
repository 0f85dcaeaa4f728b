/*
 * Implements browse and write on the engine's parameter tree. A write is split by writeRequest,
 * read by parseLenient and handed to takeWrite, which runs an action, loads or saves a preset, or
 * asks accepted which value the node takes. The reply for a known path is the node's line read
 * from the tree afterwards, so a client learns of a refusal by seeing the old value. Presets are
 * text, written by presetText and read back by loadPresetText, one path and JSON value per line as
 * in a write.
 */
#include "pedal_sim/tree_commands.h"

#include "pedal_sim/pedal_engine.h"

#include <QRegularExpression>
#include <cmath>

namespace pedalsim {

namespace {

// A missing or non-text "type" gives an empty string, which accepted treats as an untyped node.
QString typeOf(const Json &meta)
{
    return textOf(meta.value("type", Json())).value_or(QString());
}

bool readOnly(const QString &path, const Json &meta)
{
    if (meta.value("readonly", Json()) == true || meta.value("read_only", Json()) == true)
        return true;
    // A leading underscore in one segment is enough, as in root\sys\_ver, and so covers the nodes
    // below it as well.
    const QStringList segments = path.split(QLatin1Char('\\'));
    return std::any_of(segments.begin(), segments.end(),
                       [](const QString &segment) { return segment.startsWith(QLatin1Char('_')); });
}

std::optional<double> numberIn(const Json &meta, const char *key)
{
    if (!meta.contains(key) || !meta[key].is_number())
        return std::nullopt;
    return meta[key].get<double>();
}

// Both bounds are inclusive, and one that is missing or not a number does not limit; infinities
// and NaN fail even without bounds.
bool withinRange(const Json &meta, double value)
{
    const auto min = numberIn(meta, "min");
    const auto max = numberIn(meta, "max");
    return std::isfinite(value) && (!min || value >= *min) && (!max || value <= *max);
}

QStringList listNames(const PedalTree &tree, const Json &meta)
{
    QStringList names;
    const auto ref = textOf(meta.value("ref", Json()));
    if (!ref)
        return names;
    for (const ListSlot &slot : tree.listSlots(*ref))
        names.append(slot.name);
    return names;
}

bool isBlockNode(const PedalTree &tree, const QString &path)
{
    const Json *meta = tree.meta(path);
    return meta && meta->value("item_type", Json()) == "block";
}

// A new router row: same length, connectors "s" or "p", each block once, locked places kept.
bool routerAccepted(const PedalTree &tree, const Json &meta, const Json &value)
{
    const Json current = meta.value("value", Json());
    if (!value.is_array() || value.size() != 1 || !value[0].is_array() || !current.is_array() || current.size() != 1
        || !current[0].is_array() || value[0].size() != current[0].size())
        return false;
    // The value is one row inside an array, such as [[block, "s", "", "p", block]]: even places
    // hold block paths or "", odd places the connectors.
    const Json &row = value[0];
    const Json fixed = meta.value("fixed", Json());
    // Places beyond the end of the lock row count as unlocked.
    const Json locks = fixed.is_array() && !fixed.empty() && fixed[0].is_array() ? fixed[0] : Json::array();
    QStringList seen;
    for (size_t place = 0; place < row.size(); ++place) {
        if (place < locks.size() && locks[place] == true && row[place] != current[0][place])
            return false;
        const auto text = textOf(row[place]);
        if (!text)
            return false;
        if (place % 2 == 1) {
            if (*text != QLatin1String("s") && *text != QLatin1String("p"))
                return false;
        } else if (!text->isEmpty()) {
            // Only named blocks are checked for repeats; "" may stand in several places.
            if (seen.contains(*text) || !isBlockNode(tree, *text))
                return false;
            seen.append(*text);
        }
    }
    return true;
}

// A value of a node without a type: the same kind as the present value; lists keep their
// length and item kinds, numbers stay within "min" and "max".
bool sameShape(const Json &meta, const Json &current, const Json &value)
{
    // A real takes both kinds of number, an integer only integers: 5.0 may become 6, but 5 refuses
    // 6.0.
    if (current.is_number() && value.is_number())
        return withinRange(meta, value.get<double>()) && (!current.is_number_integer() || value.is_number_integer());
    if (current.is_array()) {
        if (!value.is_array() || value.size() != current.size())
            return false;
        // Elements are held to the node's own "min" and "max", at whatever depth they lie.
        for (size_t i = 0; i < value.size(); ++i) {
            if (!sameShape(meta, current[i], value[i]))
                return false;
        }
        return true;
    }
    // Objects are compared by kind only, not by their contents.
    return current.type() == value.type();
}

// The value the node takes for `value`, or nothing when the pedal refuses it.
std::optional<Json> accepted(const PedalTree &tree, const QString &path, const Json &meta, const Json &value)
{
    const QString type = typeOf(meta);
    // Link slots and the router are settled by path, before the type is looked at.
    if (isControllerLink(path)) {
        const auto target = textOf(value);
        if (!target)
            return std::nullopt;
        const Json *linked = tree.meta(*target);
        // An empty target is taken as no link; another has to name a node marked "link": true.
        if (!target->isEmpty() && !(linked && linked->value("link", Json()) == true))
            return std::nullopt;
        return value;
    }
    if (path == QLatin1String("root\\app\\router"))
        return routerAccepted(tree, meta, value) ? std::optional<Json>(value) : std::nullopt;
    if (type == QLatin1String("float") || type == QLatin1String("pfloat")) {
        if (!value.is_number() || !withinRange(meta, value.get<double>()))
            return std::nullopt;
        // Stored as a real even when an integer came, so 3 is echoed as 3.0.
        return Json(value.get<double>());
    }
    if (type == QLatin1String("enum")) {
        const Json options = meta.value("options", Json::array());
        if (!value.is_string() || std::find(options.begin(), options.end(), value) == options.end())
            return std::nullopt;
        return value;
    }
    if (type == QLatin1String("plist")) {
        const auto name = textOf(value);
        if (!name || (!name->isEmpty() && !listNames(tree, meta).contains(*name)))
            return std::nullopt;
        return value;
    }
    if (type == QLatin1String("item")) {
        const auto text = textOf(value);
        const Json itemType = meta.value("item_type", Json());
        static const QRegularExpression color(QStringLiteral("^[0-9a-fA-F]{6}$"));
        static const QRegularExpression control(QStringLiteral("[\\x00-\\x1f\\x7f]"));
        // A color is stored in lower case: "FF8800" becomes "ff8800".
        if (text && itemType == "color" && color.match(*text).hasMatch())
            return Json(toStd(text->toLower()));
        if (text && itemType == "string" && !control.match(*text).hasMatch())
            return value;
        return std::nullopt;
    }
    // For nodes without a type; types not handled above, such as "list", are refused below.
    if (type.isEmpty() && meta.contains("value"))
        return sameShape(meta, meta["value"], value) ? std::optional<Json>(value) : std::nullopt;
    return std::nullopt;
}

// The nodes a preset holds: the router, every value below a block node, the preset's own
// output values.
bool inPreset(const PedalTree &tree, const QString &path)
{
    if (path == QLatin1String("root\\app\\router"))
        return true;
    const QStringList segments = path.split(QLatin1Char('\\'));
    // Four segments mean a node below a third-level one: for root\app\x\gain the block asked about
    // is root\app\x. The path must come from the tree, since its metadata is dereferenced here.
    if (segments.size() < 4 || segments[1] != QLatin1String("app") || readOnly(path, *tree.meta(path)))
        return false;
    if (path.startsWith(QLatin1String("root\\app\\output\\pst\\")))
        return tree.meta(path)->contains("value") && !tree.value(path).is_null();
    return isBlockNode(tree, segments.mid(0, 3).join(QLatin1Char('\\'))) && !typeOf(*tree.meta(path)).isEmpty();
}

QByteArray presetText(const PedalTree &tree)
{
    // Firmware 2.4.4 writes controller-link targets into saved files with doubled backslashes.
    const bool doubledLinks = tree.value(QStringLiteral("root\\sys\\_ver")) == "2.4.4";
    QByteArray text;
    for (const QString &path : tree.paths()) {
        const QString type = typeOf(*tree.meta(path));
        if (!inPreset(tree, path) || type == QLatin1String("action") || type == QLatin1String("list"))
            continue;
        // A controller link keeps the single backslashes the pedal writes.
        if (isControllerLink(path)) {
            // The line is put together by hand because compact would escape the backslashes.
            // parseLenient reads both forms back: "root\app" fails as JSON and is taken literally,
            // "root\\app" parses to the same text.
            QString target = textOf(tree.value(path)).value_or(QString());
            if (doubledLinks)
                target.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
            text += path.toUtf8() + ":{\"value\":\"" + target.toUtf8() + "\"}\r\n";
            continue;
        }
        Json value = Json::object();
        value["value"] = tree.value(path);
        text += path.toUtf8() + ':' + compact(value) + "\r\n";
    }
    return text;
}

// What a node takes from a preset being loaded: a number is brought into the node's range, and
// an empty list choice keeps the file chosen before.
Json loadedValue(const Json &meta, const Json &value)
{
    const QString type = typeOf(meta);
    if (type == QLatin1String("float") && value.is_number()) {
        // With "min" -12 and "max" 12, 20 becomes 12.0; a number already in range is returned as
        // it came, so an integer stays an integer.
        const auto min = numberIn(meta, "min");
        const auto max = numberIn(meta, "max");
        double number = value.get<double>();
        if (min && number < *min)
            number = *min;
        if (max && number > *max)
            number = *max;
        return number == value.get<double>() ? value : Json(number);
    }
    if (type == QLatin1String("plist") && value == "")
        return meta.value("value", Json());
    return value;
}

void loadPresetText(PedalTree &tree, const QByteArray &file)
{
    // \r\n stands first in the pattern so that the pair counts as one line end.
    const QStringList lines = QString::fromUtf8(file).split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1String("write ")))
            line = line.mid(6);
        // The first colon ends the path, as tree paths hold none; later ones belong to the value.
        // Blank lines have no colon and are skipped.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString path = line.left(colon);
        const auto object = parseLenient(line.mid(colon + 1).toUtf8());
        if (object && object->is_object() && object->contains("value") && tree.has(path)
            && path.startsWith(QLatin1String("root\\app\\")) && path != QLatin1String("root\\app\\preset"))
            tree.setValue(path, loadedValue(*tree.meta(path), (*object)["value"]));
    }
}

// The empty name finds the first empty slot, which takePreset uses for saving.
qsizetype slotOf(const QList<ListSlot> &entries, const QString &name)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].name == name)
            return i;
    }
    return -1;
}

// Loads the slot named by the value, or with "save":"save" stores the edit buffer: in the
// loaded preset's slot for the empty name, else in the slot of that name or the first empty one.
bool takePreset(PedalTree &tree, const QString &path, const QString &listPath, const Json &payload)
{
    const auto name = textOf(payload["value"]);
    if (!name)
        return false;
    const QList<ListSlot> &entries = tree.listSlots(listPath);
    if (payload.value("save", Json()) != "save") {
        // The empty name is ruled out first, since slotOf would match an empty slot and load
        // nothing from it.
        const qsizetype slot = name->isEmpty() ? -1 : slotOf(entries, *name);
        if (slot < 0)
            return false;
        loadPresetText(tree, entries[slot].data);
        tree.setValue(path, payload["value"]);
        return true;
    }
    const QString target = name->isEmpty() ? textOf(tree.value(path)).value_or(QString()) : *name;
    qsizetype slot = target.isEmpty() ? -1 : slotOf(entries, target);
    // With the empty name, a loaded preset whose slot is gone is not moved to an empty one; the
    // save is refused.
    if (slot < 0 && !name->isEmpty())
        slot = slotOf(entries, QString());
    const QByteArray text = presetText(tree);
    // Counted in UTF-8 bytes. A list without "size" gives 0, so no preset with any text fits.
    if (slot < 0 || text.size() > tree.listAttribute(listPath, "size"))
        return false;
    tree.setSlot(listPath, int(slot), {target, text});
    tree.setValue(path, toStd(target));
    return true;
}

// "Clear chain" (root\app\clear) empties every unlocked block place and joins the places in
// series; "Flat" below a block sets its gains to 0 dB.
void runChainCommand(PedalTree &tree, const QString &path)
{
    const QString router = QStringLiteral("root\\app\\router");
    if (path == QLatin1String("root\\app\\clear") && tree.meta(router)) {
        Json row = tree.value(router);
        const Json fixed = tree.meta(router)->value("fixed", Json());
        if (!row.is_array() || row.size() != 1 || !row[0].is_array())
            return;
        // With "fixed" [[true]], the row ["a","p","b"] becomes ["a","s",""]: place 0 is locked,
        // and the others are reset.
        for (size_t place = 0; place < row[0].size(); ++place) {
            const bool locked = fixed.is_array() && !fixed.empty() && fixed[0].is_array() && place < fixed[0].size()
                                && fixed[0][place] == true;
            if (!locked)
                row[0][place] = place % 2 == 0 ? "" : "s";
        }
        tree.setValue(router, row);
    } else if (path.endsWith(QLatin1String("\\flat"))) {
        // root\app\x\flat gives root\app\x; its whole subtree is searched, so gains nested deeper
        // are reset too.
        const QString block = path.section(QLatin1Char('\\'), 0, -2);
        for (const QString &below : tree.subtree(block))
            if (below.endsWith(QLatin1String("\\gain")) && typeOf(*tree.meta(below)) == QLatin1String("float"))
                tree.setValue(below, 0.0);
    }
}

bool takeWrite(PedalEngine &engine, const QString &path, const Json &payload)
{
    PedalTree &tree = engine.tree();
    // A copy, since the branches below can change the node or replace the whole tree.
    const Json meta = *tree.meta(path);
    if (readOnly(path, meta))
        return false;
    const QString type = typeOf(meta);
    if (type == QLatin1String("action")) {
        if (payload["value"] != "run")
            return false;
        // Replaces everything in the tree, list contents included, not just the nodes near the
        // path.
        if (path.contains(QLatin1String("factory")))
            tree = engine.factoryTree();
        else
            runChainCommand(tree, path);
        return true;
    }
    // A preset choice is recognised by its list's "item_type" beginning with "pst". It branches
    // off before accepted, which would check the name without loading or saving anything.
    const auto ref = textOf(meta.value("ref", Json()));
    if (type == QLatin1String("plist") && ref && tree.meta(*ref)
        && textOf(tree.meta(*ref)->value("item_type", Json())).value_or(QString()).startsWith(QLatin1String("pst")))
        return takePreset(tree, path, *ref, payload);
    const auto value = accepted(tree, path, meta, payload["value"]);
    if (!value)
        return false;
    tree.setValue(path, *value);
    return true;
}

QByteArray browse(PedalEngine &engine, const Command &command)
{
    if (!isTreePath(command.argument))
        return {};
    return engine.tree().text(engine.tree().subtree(command.argument));
}

QByteArray write(PedalEngine &engine, const Command &command)
{
    const WriteRequest request = writeRequest(command);
    const QString &path = request.path;
    if (path.isEmpty() || !engine.tree().has(path))
        return {};
    const auto payload = parseLenient(request.payload);
    // A payload that cannot be used is answered like a refusal, with the node as it was, while an
    // unknown path got an empty reply above.
    if (command.fault(FaultKind::Refuse) || !payload || !payload->is_object() || !payload->contains("value"))
        return engine.tree().line(path);
    // The fault's value is stored as it comes, past the checks in takeWrite, so later reads show
    // it too. Refuse, tested above, wins over it.
    if (const Fault *answer = command.fault(FaultKind::Answer))
        engine.tree().setValue(path, answer->value);
    else
        takeWrite(engine, path, *payload);
    return engine.tree().line(path);
}

} // namespace

WriteRequest writeRequest(const Command &command)
{
    // Cuts at the first colon: root\app\x:{"value":1} gives root\app\x and {"value":1}. No colon,
    // or one at the very start, gives an empty path, which write answers with nothing.
    const qsizetype colon = command.argument.indexOf(QLatin1Char(':'));
    if (colon < 1)
        return {};
    return {command.argument.left(colon), command.argument.mid(colon + 1).toUtf8()};
}

// Call this before constructing a SettingsLock, which wraps the write handler added here.
void addTreeCommands(PedalEngine &engine)
{
    engine.addCommand(QStringLiteral("browse"), browse);
    engine.addCommand(QStringLiteral("write"), write);
}

} // namespace pedalsim
