#include "services/quintavellor_usb/quintavellor_firmware.h"

#include "l10n/l10n.h"
#include "services/json.h"

namespace {

const QString kUpdateNode = QStringLiteral("root\\sys\\_upd");
const QString kDefaultExtension = QStringLiteral("upd");

} // namespace

UpdateCancelled::UpdateCancelled() : AppError(l10n::tr("Update cancelled: the pedal’s firmware has not changed.")) {}

FirmwarePasswordNeeded::FirmwarePasswordNeeded()
    : AppError(l10n::tr("The pedal did not start the update. If the pedal has a password, enter it and try again."))
{
}

bool QuintavellorFirmware::isNormalOperationPath(const QString &path)
{
    return path.startsWith(QLatin1String("root\\app\\")) || path == QLatin1String("root\\settings")
        || path.startsWith(QLatin1String("root\\settings\\")) || path == QLatin1String("root\\presets")
        || path.startsWith(QLatin1String("root\\nam_")) || path == QLatin1String("root\\ir_list");
}

std::optional<QString> QuintavellorFirmware::updateExtensionOf(const ZarvoTree &root)
{
    const ZarvoNode *update = root.node(kUpdateNode);
    if (!update)
        return std::nullopt;
    for (const ZarvoNode &node : root.nodes())
        if (isNormalOperationPath(node.path()))
            return std::nullopt;
    for (const QString &entry : root.invalid())
        if (isNormalOperationPath(entry))
            return std::nullopt;
    // An update node without a text value names no extension either: the pedal's files are then
    // the default kind.
    const std::optional<QString> value = json::stringMember(update->meta(), "value");
    const QString extension = value ? value->trimmed() : QString();
    return extension.isEmpty() ? kDefaultExtension : extension;
}

bool QuintavellorFirmware::isFirmwareHeader(QByteArrayView image)
{
    const auto byte = [image](qsizetype at) { return quint8(image[at]); };
    return image.size() >= 20 && byte(0) == 0x7F && byte(1) == 'E' && byte(2) == 'L' && byte(3) == 'F'
        && byte(4) == 2 && byte(5) == 1 && byte(18) == 0xB7 && byte(19) == 0x00;
}

std::optional<QString> QuintavellorFirmware::imageProblem(QByteArrayView image, const QString &model,
                                                          const std::optional<QString> &extension)
{
    if (image.size() < minImageBytes)
        return l10n::tr("The file is too small to be a firmware.");
    if (image.size() > maxImageBytes)
        return l10n::tr("The file is too big to be a firmware.");
    if (!isFirmwareHeader(image))
        return l10n::tr("This is not a firmware for this pedal (it needs the model’s .{0} file).",
                        extension.value_or(kDefaultExtension));
    const QString name = model.trimmed();
    if (!name.isEmpty() && image.indexOf(QByteArrayView(name.toLatin1())) < 0)
        return l10n::tr("This firmware is not for {0}.", name);
    return std::nullopt;
}
