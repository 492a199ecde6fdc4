#pragma once
// Parts of a new machine that their own stand-ins lay out. create_machine calls
// each while the machine being created is the current machine (machine_root()),
// after its folders and its other state files exist.
#include "sim_machine.hpp"

namespace sim {

// registry.json of a new machine from its scenario (devices, engine keys, ...).
void write_machine_registry(const Scenario& scenario);

} // namespace sim
