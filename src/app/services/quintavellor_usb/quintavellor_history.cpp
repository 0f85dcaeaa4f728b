// The pedal's own undo and redo: which values an edit holds, when two of them are equal, and
// recording an edit.

#include "services/quintavellor_usb/quintavellor_service.h"

bool QuintavellorUsbService::_editEqual(const QString &path, const Json &a, const Json &b) const
{
    const ZarvoNode *node = _tree.node(path);
    if (node && json::stringMember(node->meta(), "item_type") == QStringLiteral("color") && a.is_string()
        && b.is_string())
        return json::toQString(a.get<std::string>()).compare(json::toQString(b.get<std::string>()), Qt::CaseInsensitive)
               == 0;
    return _same(a, b);
}

Json QuintavellorUsbService::_editValues() const
{
    static const QString presetOutput = QStringLiteral("root\\app\\output\\pst\\");
    Json values = Json::object();
    for (const ZarvoNode &node : _tree.nodes()) {
        if (!_undoable(node) || node.hidden())
            continue;
        const QString &path = node.path();
        const QString type = node.type();
        const bool color = json::stringMember(node.meta(), "item_type") == QStringLiteral("color");
        if (!node.editable() && !(path.startsWith(presetOutput) && (node.isFloat() || type == QStringLiteral("enum")))
            && type != QStringLiteral("plist") && path != QStringLiteral("root\\app\\router") && !isControllerLink(path)
            && !color)
            continue;
        Json value = node.value().value_or(Json());
        if (color && value.is_string())
            value = json::toStd(json::toQString(value.get<std::string>()).toLower());
        values[json::toStd(path)] = std::move(value);
    }
    return values;
}

void QuintavellorUsbService::_recordEdit(const Json &before, const QString &label, const QString &key)
{
    if (!replaying)
        history.record(before, _editValues(), label, key);
}
