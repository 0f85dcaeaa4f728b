#include "ui/motion.h"

#include "ui/app_frame.h"

namespace motion {

int duration(const QWidget *context, int ms)
{
    return animationsEnabledFor(context) ? ms : 0;
}

} // namespace motion
