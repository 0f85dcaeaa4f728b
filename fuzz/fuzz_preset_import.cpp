#include "services/errors.h"
#include "services/preset_bundle.h"
#include "services/quintavellor_usb/quintavellor_service.h"

#include <QCoreApplication>
#include <QFile>
#include <cstddef>
#include <cstdint>

// A preset ZIP the user chose, prepared for import against a realistic pedal (the simulated
// pedal's tree; nothing is ever sent). Every bundle read either fails with an AppError or gives
// only values of the preset area that the pedal's tree holds.
namespace {

// A link that is never used: preparing a bundle sends nothing.
class SilentLink final : public ZarvoTransport
{
public:
    QCoro::Task<QString> request(QString) override { co_return QString(); }
    QCoro::Task<> close() override { co_return; }
};

QuintavellorUsbService *pedal = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    QFile file(QStringLiteral(BREVADO_PEDAL_FIXTURE));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no pedal fixture");
    const Json fixture = json::parse(file.readAll());
    QString tree;
    for (const auto &[path, meta] : fixture.at("nodes").items())
        tree += json::toQString(path) + QLatin1Char(':') + json::text(meta) + QLatin1Char('\n');
    DeviceInfo info;
    info.model = QStringLiteral("Quintavellor PRO");
    pedal = new QuintavellorUsbService(std::make_unique<ZarvoClient>(std::make_shared<SilentLink>(), 1000), info, 0,
                                       std::nullopt, Transport::usb);
    pedal->_tree = ZarvoTree::parse(tree);
    for (const auto &[path, list] : fixture.at("lists").items()) {
        QStringList names;
        QStringList slotNames;
        for (const Json &slot : list) {
            const QString name = json::toQString(slot.at("name").get<std::string>());
            slotNames << name;
            if (!name.isEmpty() && !names.contains(name))
                names << name;
        }
        pedal->lists.insert(json::toQString(path), names);
        pedal->lists.insert(json::toQString(path) + QStringLiteral("#slots"), slotNames);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<PresetBundle> bundles;
    try {
        bundles = pedal_content::readPresetArchive(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const FormatError &) {
        return 0;
    }
    for (const PresetBundle &bundle : bundles.mid(0, 4)) {
        try {
            const PresetBundle prepared = pedal->preparePresetBundle(bundle);
            for (const auto &[path, value] : prepared.values.items()) {
                const QString key = json::toQString(path);
                if (!pedal_content::inPresetArea(key) || !pedal->_tree.node(key))
                    __builtin_trap();
            }
        } catch (const AppError &) { }
    }
    return 0;
}
