// The write paths the app state calls on the real pedal. This version offers none of them yet:
// each one puts the pedal's own state back on screen (a LiveSnapshot of the unchanged tree, so
// the screens drop the change they showed) and says the feature is not available.

#include "services/quintavellor_usb/quintavellor_service.h"

namespace {

void refuse(QuintavellorUsbService &session, const QString &what)
{
    if (!session.closed && !session.failed && !session._mapped.blockPaths.isEmpty())
        session._publish();
    session._unsupported(what);
}

QString notOffered()
{
    return l10n::tr("Parameter not offered by the pedal");
}

} // namespace

void QuintavellorUsbService::setParam(qint64, qint64, double)
{
    refuse(*this, notOffered());
}

void QuintavellorUsbService::setBlockEnabled(qint64, bool)
{
    refuse(*this, notOffered());
}

void QuintavellorUsbService::setBlockType(qint64, qint64)
{
    refuse(*this, notOffered());
}

void QuintavellorUsbService::setChain(QList<Block>)
{
    refuse(*this, l10n::tr("This routing (several blocks on one branch, parallel across a gap, adding or removing)"));
}

void QuintavellorUsbService::setPresetInfo(qint64, Preset)
{
    refuse(*this, notOffered());
}

void QuintavellorUsbService::setSettings(DeviceSettings)
{
    refuse(*this, notOffered());
}

QCoro::Task<std::optional<QList<Block>>> QuintavellorUsbService::loadPreset(qint64)
{
    _unsupported(l10n::tr("Changing presets"));
    co_return std::nullopt;
}

QCoro::Task<> QuintavellorUsbService::_drain()
{
    // Nothing is queued by this version.
    co_return;
}
