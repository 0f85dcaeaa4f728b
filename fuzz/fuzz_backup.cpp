#include "services/backup_format.h"
#include "services/errors.h"

#include <cstddef>
#include <cstdint>
#include <limits>

// Backups come from files the user chose. Reading any bytes must only ever fail with FormatError;
// what is read is a Brevado backup whose presets keep to a pedal's slots, sorted by slot, and that
// writes out as JSON text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const Json backup = pedal_content::readBackup(bytes);
        if (!backup.is_object() || json::stringMember(backup, "format") != pedal_content::kBackupFormat)
            __builtin_trap();
        if (const Json *presets = json::member(backup, "presets")) {
            if (!presets->is_array() || qsizetype(presets->size()) > pedal_content::maxBackupPresets)
                __builtin_trap();
            qint64 previous = std::numeric_limits<qint64>::min();
            for (const Json &preset : *presets) {
                const qint64 slot = preset.at("slot").get<qint64>();
                if (slot < previous || !preset.at("values").is_object() || preset.at("values").empty())
                    __builtin_trap();
                previous = slot;
            }
        }
        (void)json::text(backup);
    } catch (const FormatError &) { }
    return 0;
}
