// The pedal's own undo and redo: which values an edit holds and when two of them are equal.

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
