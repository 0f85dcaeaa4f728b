/*
 * Gets a scene its session through the real finder: realFinder supplies the manager, then
 * addSimulatedPedal gives it the pedal's address and waits.
 */
#include "simulated_pedal.h"

#include "app_state.h"
#include "manager_platform.h"
#include "pedal_sim_support.h"

// One simulated pedal for every picture, listening on 127.0.0.1 until the program ends.
static quint16 pedalPort()
{
    // Built on the first call and never deleted, so later scenes get the same port.
    static auto *pedal = new simtest::NetworkPedal(
        pedalsim::PedalTree::fromFile(QStringLiteral(BREVADO_PEDAL_TREES_DIR "/quintavellor_pro.json")));
    return pedal->port();
}

DeviceManager *realFinder(Clock *clock)
{
    return new QuintavellorUsbManager(typedAddressesOnly(clock));
}

void addSimulatedPedal(GalleryScene &scene)
{
    // The cast is unchecked: the entry must set realFinder as its manager.
    auto *finder = static_cast<QuintavellorUsbManager *>(scene.state().manager);
    finder->addHost(QStringLiteral("127.0.0.1:") + QString::number(pedalPort()));
    GalleryScene::settleUntil([&scene] { return scene.state().session != nullptr; }, 20000);
}
