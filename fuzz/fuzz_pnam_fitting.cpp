#include "services/errors.h"
#include "services/quintavellor_usb/pnam_fitting.h"

#include <cstddef>
#include <cstdint>

// Parametric model files come from the user's disk. Whatever the document, fitting it to a slot
// gives a payload no larger than the slot or a FormatError; a network cut out reads again as a
// document of one network.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<Json> document = json::tryParse(bytes);
    if (!document)
        return 0;
    for (const bool native : {false, true}) {
        for (const qint64 slot : {qint64(size / 3), qint64(size / 2), qint64(size)}) {
            pedal_content::SlotPayload fitted;
            try {
                fitted = pedal_content::_fitPnam(*document, bytes, slot, native);
            } catch (const FormatError &) {
                continue;
            }
            if (fitted.payload.size() > slot)
                __builtin_trap();
            if (!fitted.variant)
                continue;
            const Json network = json::tryParse(fitted.payload).value_or(Json());
            const Json *weights = json::member(network, "weights");
            if (!weights || !weights->is_array() || weights->empty())
                __builtin_trap();
        }
    }
    return 0;
}
