#include "services/errors.h"
#include "services/quintavellor_usb/usb_snapshot.h"

#include <cstddef>
#include <cstdint>

// The real pedal's model from any tree text: either "no usable blocks" or a model whose path
// lists match its blocks and whose current preset exists. The pedal's list nodes serve as the
// session's lists; the first byte picks the emptied-slot hint.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const ZarvoTree tree =
        ZarvoTree::parse(QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    PedalLists lists;
    for (const ZarvoNode &node : tree.nodes()) {
        if (node.type() == QStringLiteral("list")) {
            lists.insert(node.path(), plistNames(tree, node.path()));
            if (data[0] & 0x80)
                lists.insert(node.path() + QStringLiteral("#slots"), plistNames(tree, node.path(), true));
        }
    }
    const std::optional<qint64> hint = data[0] & 0x40 ? std::optional<qint64>(data[0] & 0x0F) : std::nullopt;
    try {
        const UsbSnapshot mapped = mapUsbSnapshot(tree, DeviceInfo(), lists, hint);
        const qsizetype blocks = mapped.snapshot.blocks.size();
        if (blocks == 0 || mapped.blockPaths.size() != blocks || mapped.paramPaths.size() != blocks
            || mapped.choicePaths.size() != blocks || mapped.choices.size() != blocks)
            __builtin_trap();
        for (qsizetype i = 0; i < blocks; ++i)
            if (mapped.paramPaths.at(i).size() != mapped.snapshot.blocks.at(i).params.size())
                __builtin_trap();
        if (mapped.snapshot.current < 0 || mapped.snapshot.current >= mapped.snapshot.presets.size())
            __builtin_trap();
    } catch (const StateError &) { }
    return 0;
}
