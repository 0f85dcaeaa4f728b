#include "services/app_settings.h"

#ifndef BREVADO_MAKER_HOST
#define BREVADO_MAKER_HOST "www.brevado.com"
#endif

namespace app_settings {

QString makerHost()
{
    const QString fromEnvironment = qEnvironmentVariable("BREVADO_MAKER_HOST");
    return fromEnvironment.isEmpty() ? QStringLiteral(BREVADO_MAKER_HOST) : fromEnvironment;
}

} // namespace app_settings
