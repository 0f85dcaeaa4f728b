#include "services/errors.h"
#include "services/quintavellor_usb/library_payload.h"

#include <cstddef>
#include <cstdint>

// Impulse responses come from the user's disk. Whatever the file, it becomes exactly one slot of
// samples at the list's rate or fails with FormatError.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const qint64 rate : {qint64(48000), qint64(44100)}) {
        for (const qint64 slot : {qint64(32768), qint64(4 * size)}) {
            try {
                if (pedal_content::_irSamples(bytes, slot, rate).size() != slot)
                    __builtin_trap();
            } catch (const FormatError &) { }
        }
    }
    return 0;
}
