#include "services/errors.h"
#include "services/preset_bundle.h"

#include <cstddef>
#include <cstdint>

// Preset ZIPs come from files the user chose. Reading any bytes as a preset archive must only
// ever fail with FormatError and give between 1 and 256 presets.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const QList<PresetBundle> bundles = pedal_content::readPresetArchive(bytes);
        if (bundles.isEmpty() || bundles.size() > pedal_content::maxLoosePresets)
            __builtin_trap();
    } catch (const FormatError &) { }
    return 0;
}
