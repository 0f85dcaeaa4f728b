#include "services/errors.h"
#include "services/pedal_endpoint.h"

#include <cstddef>
#include <cstdint>

// Typed pedal addresses: any text either gives a FormatError or an endpoint whose address text
// parses back to the same endpoint.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const PedalEndpoint endpoint =
            PedalEndpoint::parse(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
        if (endpoint.port() < 1 || endpoint.port() > 65535 || !(PedalEndpoint::parse(endpoint.address()) == endpoint))
            __builtin_trap();
    } catch (const FormatError &) { }
    return 0;
}
