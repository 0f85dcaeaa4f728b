#include "services/errors.h"
#include "services/zip_store.h"

#include <cstddef>
#include <cstdint>

// Bundle files chosen by the user go through the validating reader, backups through the lenient
// one. Damaged input must only ever give a FormatError (the lenient reader none at all), and what
// the validating reader accepts must write back and read again to the same entries.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    unzipStore(bytes);
    try {
        const ZipEntries entries = unzipStoreChecked(bytes);
        if (!(unzipStoreChecked(zipStore(entries)) == entries))
            __builtin_trap();
    } catch (const FormatError &) { }
    return 0;
}
