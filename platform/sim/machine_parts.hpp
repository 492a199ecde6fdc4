#pragma once
// The parts of a new machine that create_machine lays out, one per facility.
#include "sim_machine.hpp"

namespace sim {

// Replaces the machine's registry by the one the scenario describes: the
// hives, Windows' own keys the program reads (the build number), the render
// devices with their properties and effects, and the engine's keys when it is
// installed. Keys carry the owners and access lists Windows gives them: the
// device keys are SYSTEM's, Administrators may only read them.
// Watchers of any key wake up, as for any other change.
// It writes into the current machine (machine_root()): create_machine makes
// its root the current machine before it calls this.
void write_machine_registry(const Scenario& scenario);

} // namespace sim
