// Pedal-wide values of the live session: the values that belong to no block of the chain
// (input gains, master volume, tempo, MIDI channel, tuner reference, ground lift, headphones),
// found in a cache of their own or in the session tree, some under alternative paths.

#include "services/quintavellor_usb/quintavellor_service.h"

#include <cmath>

namespace {

// Preferred path -> alternatives, tried in order, for values whose path differs by firmware.
const QList<std::pair<QString, QStringList>> &aliases()
{
    static const QList<std::pair<QString, QStringList>> table = {
        {QStringLiteral("root\\settings\\input\\gain1"),
         {QStringLiteral("root\\settings\\input\\in1\\gain1"), QStringLiteral("root\\settings\\input\\gain")}},
        {QStringLiteral("root\\settings\\input\\gain2"), {QStringLiteral("root\\settings\\input\\in2\\gain2")}},
        {QStringLiteral("root\\app\\output\\tempo_bpm"), {QStringLiteral("root\\app\\output\\tempo")}},
    };
    return table;
}

} // namespace

const ZarvoNode *QuintavellorUsbService::_globalNode(const QString &path) const
{
    if (const ZarvoNode *cached = globalNodes.find(path))
        return cached;
    return _tree.node(path);
}

QString QuintavellorUsbService::_at(const QString &path) const
{
    if (_globalNode(path))
        return path;
    for (const auto &[preferred, alternatives] : aliases()) {
        if (preferred != path)
            continue;
        for (const QString &alternative : alternatives)
            if (globalNodes.contains(alternative) || _tree.node(alternative))
                return alternative;
    }
    return path;
}

void QuintavellorUsbService::_fillSettings(DeviceSettings &settings) const
{
    const auto number = [this](const QString &path, qint64 &setting) {
        const ZarvoNode *node = _globalNode(path);
        const std::optional<Json> value = node ? node->value() : std::nullopt;
        if (!value)
            return;
        double read = 0;
        if (value->is_number()) {
            read = value->get<double>();
        } else {
            bool ok = false;
            read = json::valueText(*value).trimmed().toDouble(&ok);
            if (!ok)
                return;
        }
        if (std::isfinite(read))
            setting = qint64(std::llround(read));
    };
    const auto text = [this](const QString &path) {
        const ZarvoNode *node = _globalNode(path);
        const std::optional<Json> value = node ? node->value() : std::nullopt;
        return value ? json::valueText(*value) : QString();
    };
    number(_at(QStringLiteral("root\\settings\\input\\gain1")), settings.input1Gain);
    number(_at(QStringLiteral("root\\settings\\input\\gain2")), settings.input2Gain);
    number(QStringLiteral("root\\app\\output\\vol"), settings.masterVolume);
    number(_at(QStringLiteral("root\\app\\output\\tempo_bpm")), settings.tempo);
    number(QStringLiteral("root\\settings\\misc\\midi_a"), settings.midiChannel);
    number(QStringLiteral("root\\settings\\tuner\\tuner\\ref"), settings.tunerRef);
    settings.groundLift = text(QStringLiteral("root\\settings\\misc\\lift")) == QStringLiteral("ON");
    settings.monoHeadphones = text(QStringLiteral("root\\settings\\misc\\headp")).startsWith(QStringLiteral("MONO"));
}

QCoro::Task<> QuintavellorUsbService::_loadGlobals()
{
    // Reading the whole pedal (known paths, settings folders, Wi-Fi, meters) is not done by this
    // version: `knownPaths` stays empty, so `has` offers nothing beyond the cached "root\app".
    co_return;
}
