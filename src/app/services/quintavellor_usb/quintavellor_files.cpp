// The pedal's library lists: where each library kind's list lives, reading and checking a list,
// and the exclusive library operation under which multi-step list exchanges run.

#include "services/quintavellor_usb/quintavellor_service.h"

namespace {

// The nodes that choose a file of each library kind's list, in the order they are tried.
QStringList modelNodesOf(LibraryKind kind)
{
    switch (kind) {
    case LibraryKind::amps:
        return {QStringLiteral("root\\app\\amp\\model"), QStringLiteral("root\\app\\amp\\amp")};
    case LibraryKind::drives:
        return {QStringLiteral("root\\app\\drive\\model")};
    case LibraryKind::parametricAmps:
        return {QStringLiteral("root\\app\\amp\\pmodel")};
    case LibraryKind::parametricDrives:
        return {QStringLiteral("root\\app\\drive\\pmodel")};
    case LibraryKind::zramps:
        return {QStringLiteral("root\\app\\zramp\\model")};
    case LibraryKind::irs:
        return {QStringLiteral("root\\app\\ir\\ir")};
    case LibraryKind::presets:
        return {QStringLiteral("root\\app\\preset")};
    }
    return {};
}

} // namespace

std::optional<QString> QuintavellorUsbService::listRefFor(LibraryKind kind) const
{
    for (const QString &path : modelNodesOf(kind)) {
        const ZarvoNode *node = _tree.node(path);
        const std::optional<QString> ref = node ? json::stringMember(node->meta(), "ref") : std::nullopt;
        if (ref && listNodes.contains(*ref))
            return ref;
    }
    return std::nullopt;
}

bool QuintavellorUsbService::_checkedList(const ZarvoTree &tree, const QString &path)
{
    const ZarvoNode *node = tree.node(path);
    if (!node || node->type() != QStringLiteral("list") || !tree.invalid().isEmpty())
        return false;
    const Json *value = json::member(node->meta(), "value");
    const std::optional<double> count = json::numberMember(node->meta(), "count");
    if (!value || !value->is_array() || !count || *count != double(value->size()))
        return false;
    return std::all_of(value->begin(), value->end(), [](const Json &item) { return item.is_string(); });
}

QCoro::Task<ZarvoTree> QuintavellorUsbService::_readLibraryList(QString listPath, Request request)
{
    const QString reply = co_await request(QStringLiteral("browse ") + listPath);
    ZarvoTree tree = ZarvoTree::parse(reply);
    if (!_checkedList(tree, listPath))
        throw StateError(l10n::tr("This list cannot be read from the pedal."));
    co_return tree;
}
