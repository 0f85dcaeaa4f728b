#include "services/errors.h"
#include "services/json.h"

#include <cstddef>
#include <cstdint>

// Documents and manifests are read through json::parse: damaged text must only ever give a
// FormatError, and whatever parses must write back and parse again to the same text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const Json value = json::parse(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
        const QString text = json::text(value);
        if (json::text(json::parse(text)) != text)
            __builtin_trap();
    } catch (const FormatError &) { }
    return 0;
}
