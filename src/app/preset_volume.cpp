#include "preset_volume.h"

#include "app_state.h"
#include "services/quintavellor_usb/quintavellor_service.h"

#include <cmath>

namespace {

const QString kLevelPath = QStringLiteral("root\\app\\output\\pst\\level");

std::optional<Param> pedalLevel(const QuintavellorUsbService &pedal)
{
    const ZarvoNode *node = pedal._globalNode(kLevelPath);
    if (!node || !node->isFloat() || node->hidden())
        return std::nullopt;
    const std::optional<Json> value = node->value();
    const std::optional<double> min = node->min();
    const std::optional<double> max = node->max();
    if (!value || !value->is_number() || !std::isfinite(value->get<double>()) || node->readOnly() || !min || !max
        || !std::isfinite(*min) || !std::isfinite(*max) || !(*min < *max))
        return std::nullopt;
    return Param{.shape = 0.5,
                 .name = QStringLiteral("Preset volume"),
                 .value = value->get<double>(),
                 .min = *min,
                 .max = *max,
                 .unit = node->unit(),
                 .decimals = node->decimals(),
                 .isSigned = true,
                 .defaultValue = json::numberMember(node->meta(), "def").value_or(0)};
}

} // namespace

std::optional<Param> presetVolumeParam(const AppState &state)
{
    if (!state.session || state.session->presets.isEmpty())
        return std::nullopt;
    if (const QuintavellorUsbService *pedal = state.session->pedal())
        return pedalLevel(*pedal);
    const Preset *preset = state.preset();
    if (!preset)
        return std::nullopt;
    return Param{.shape = 0.5,
                 .name = QStringLiteral("Preset volume"),
                 .value = double(preset->level),
                 .min = -20,
                 .max = 20,
                 .unit = QStringLiteral("dB"),
                 .decimals = 0,
                 .isSigned = true,
                 .defaultValue = 0};
}

void setPresetVolume(AppState &state, double value)
{
    const std::optional<Param> param = presetVolumeParam(state);
    if (!state.canEdit() || !param)
        return;
    const double clamped = param->clampValue(value);
    if (QuintavellorUsbService *pedal = state.session->pedal()) {
        pedal->setGlobal(kLevelPath, param->heldValue(clamped));
        return;
    }
    const auto level = qint64(std::round(clamped));
    state.updatePreset([level](Preset &preset) { preset.level = level; });
}
