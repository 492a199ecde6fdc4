#pragma once
// services.json: the machine's services by name, each with its state (Windows'
// numbers), when a pending state ends (machine time, Unix ms), how it behaves
// when started and stopped, and how often it was started.
//
//   {"AudioSrv": {"state": 4, "pending_until_ms": 0, "on_start": "normal",
//                 "on_stop": "normal", "restarts": 0,
//                 "depends_on": ["AudioEndpointBuilder"]}, ...}
//
// As with the service manager, starting a service starts what it depends on
// first (failing with 1068 when that fails), and a service is not stopped while
// a service that depends on it runs (1051).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "sim_machine.hpp" // SERVICE_PENDING_MS, load_services

namespace sim {

// on_start: "normal", "slow-start", "wont-start" (the start times out, 1053),
// "disabled" (1058). on_stop: "normal", "slow-stop", "wont-stop" (the stop is
// accepted and the service keeps running), "refuse-stop" (1061).
bool valid_start_behaviour(const std::string& b);
bool valid_stop_behaviour(const std::string& b);

nlohmann::json service_record(uint32_t state, const std::string& on_start = "normal",
                              const std::string& on_stop = "normal");
// A new machine's services: AudioSrv and AudioEndpointBuilder, running.
nlohmann::json default_services_doc();

// The state of a record at machine time `now_ms`: a pending state that has run
// out has become its end state. `record` is brought up to date in place.
uint32_t settle_service(nlohmann::json& record, int64_t now_ms);

// The key of a service in the document, matched without regard to case as
// the service manager does; empty when there is none.
std::string find_service(const nlohmann::json& doc, const std::string& name);

const char* service_state_name(uint32_t state);

// Applies a condition of aurvik-machine: "running", "stopped", or a start or
// stop behaviour. Adds the service when the machine does not have it. False
// for a word that is neither.
bool set_service_condition(const std::string& name, const std::string& condition);

} // namespace sim
