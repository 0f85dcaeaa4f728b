#include "services/dns_message.h"
#include "services/errors.h"

#include <cstddef>
#include <cstdint>

// Every datagram on the multicast DNS port goes through decodeDnsMessage: hostile bytes must only
// ever give a FormatError, and a message that decodes must write back and decode to the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const DnsMessage message = decodeDnsMessage(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
        if (decodeDnsMessage(encodeDnsMessage(message)) != message)
            __builtin_trap();
    } catch (const FormatError &) { }
    return 0;
}
