#include "services/app_settings.h"

#ifndef BREVADO_MAKER_HOST
#define BREVADO_MAKER_HOST "www.brevado.com"
#endif
#ifndef BREVADO_PNAM_REPLACEMENT_URL
#define BREVADO_PNAM_REPLACEMENT_URL ""
#endif
#ifndef BREVADO_PNAM_KNOWN_SHA256
#define BREVADO_PNAM_KNOWN_SHA256 ""
#endif
#ifndef BREVADO_PNAM_REPLACEMENT_SHA256
#define BREVADO_PNAM_REPLACEMENT_SHA256 ""
#endif
#ifndef T3K_API_HOST
#define T3K_API_HOST "www.tone3000.com"
#endif
#ifndef T3K_PUBLISHABLE_KEY
#define T3K_PUBLISHABLE_KEY ""
#endif

namespace app_settings {
namespace {

QString setting(const char *name, const char *builtValue)
{
    const QString fromEnvironment = qEnvironmentVariable(name);
    return fromEnvironment.isEmpty() ? QString::fromUtf8(builtValue) : fromEnvironment;
}

} // namespace

QString makerHost()
{
    return setting("BREVADO_MAKER_HOST", BREVADO_MAKER_HOST);
}

QString tone3000Host()
{
    return setting("T3K_API_HOST", T3K_API_HOST);
}

QString tone3000PublishableKey()
{
    return setting("T3K_PUBLISHABLE_KEY", T3K_PUBLISHABLE_KEY);
}

QString pnamReplacementAddress()
{
    return setting("BREVADO_PNAM_REPLACEMENT_URL", BREVADO_PNAM_REPLACEMENT_URL);
}

QString pnamKnownDigest()
{
    return setting("BREVADO_PNAM_KNOWN_SHA256", BREVADO_PNAM_KNOWN_SHA256);
}

QString pnamReplacementDigest()
{
    return setting("BREVADO_PNAM_REPLACEMENT_SHA256", BREVADO_PNAM_REPLACEMENT_SHA256);
}

} // namespace app_settings
