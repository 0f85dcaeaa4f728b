// Preset slots of the live session and the saved state of the loaded preset (its baseline),
// against which the session tells whether the loaded preset has unsaved changes.

#include "services/quintavellor_usb/quintavellor_service.h"
#include "services/quintavellor_usb/session_shared.h"

namespace {

Json valueOrNull(const ZarvoNode *node)
{
    return node ? node->value().value_or(Json()) : Json();
}

} // namespace

std::optional<QStringList> QuintavellorUsbService::_presetSlots(const ZarvoNodeMap &nodes, const PedalLists &lists)
{
    const ZarvoNode *preset = nodes.find(kPresetPath);
    if (!preset || preset->hidden() || preset->type() != QStringLiteral("plist"))
        return std::nullopt;
    const std::optional<QString> ref = json::stringMember(preset->meta(), "ref");
    const auto found = ref ? lists.constFind(*ref + QStringLiteral("#slots")) : lists.constEnd();
    if (found == lists.constEnd())
        return std::nullopt;
    return *found;
}

QStringList QuintavellorUsbService::presetSlots() const
{
    return _presetSlots(_tree.nodes(), lists).value_or(QStringList());
}

QStringList QuintavellorUsbService::presetNames() const
{
    QStringList names = presetSlots();
    names.removeAll(QString());
    return names;
}

void QuintavellorUsbService::_rebase()
{
    history.clear();
    presetEdited = false;
    Json values = Json::object();
    for (const ZarvoNode &node : _tree.nodes())
        if (_undoable(node))
            values[json::toStd(node.path())] = valueOrNull(&node);
    baseline = std::move(values);
    baselinePreset = valueOrNull(_tree.node(kPresetPath));
}

std::optional<QString> QuintavellorUsbService::modifiedPath() const
{
    for (const auto &[key, saved] : baseline.items()) {
        const QString path = json::toQString(key);
        if (!_same(valueOrNull(_tree.node(path)), saved))
            return path;
    }
    return std::nullopt;
}

bool QuintavellorUsbService::modified() const
{
    return presetEdited && modifiedPath().has_value();
}
