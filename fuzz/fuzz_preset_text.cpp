#include "services/errors.h"
#include "services/quintavellor_usb/preset_text.h"

#include <cstddef>
#include <cstdint>

// Preset files come from slots, uploads, backups and ZIPs. The lenient reader must never throw,
// the strict one only FormatError; what the strict one accepts, written back as the writers
// write preset text, must read again to the same values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    pedal_content::pstValues(bytes);
    try {
        const Json values = pedal_content::_readNativePreset(bytes);
        if (values.empty())
            __builtin_trap();
        QByteArray written;
        for (const auto &[path, value] : values.items())
            written += QByteArray::fromStdString(path) + ":{\"value\":" + json::text(value).toUtf8() + "}\r\n";
        if (!json::sameText(pedal_content::_readNativePreset(written), values))
            __builtin_trap();
    } catch (const FormatError &) { }
    return 0;
}
