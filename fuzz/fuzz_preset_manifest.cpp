#include "services/errors.h"
#include "services/preset_bundle.h"

#include <cstddef>
#include <cstdint>

// A bundle's "preset.json" comes from a file the user chose. The input is the manifest beside two
// library entries; the reader must only ever fail with FormatError, and what it accepts must keep
// to its limits.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ZipEntries entries;
    entries.insert(QStringLiteral("files/0.nam"), "{}");
    entries.insert(QStringLiteral("files/1.wav"), "RIFF");
    entries.insert(pedal_content::kPresetManifest, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    try {
        const PresetBundle bundle = PresetBundle::_fromEntries(entries);
        if (bundle.files.size() > pedal_content::maxBundleFiles)
            __builtin_trap();
        for (const auto &[path, value] : bundle.values.items())
            if (!pedal_content::inPresetArea(QString::fromStdString(path)))
                __builtin_trap();
    } catch (const FormatError &) { }
    return 0;
}
