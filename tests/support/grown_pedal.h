#pragma once

namespace pedalsim {
class PedalTree;
}

namespace simtest {

// The simulated pedal grown with the kinds of module the fixture's blocks do not have: cuts and
// graphic and parametric EQ modules in the EQ block, a second amplifier and a boost that switch
// on and off in the amplifier, and a tempo module in the second delay.
void growModules(pedalsim::PedalTree &tree);

} // namespace simtest
