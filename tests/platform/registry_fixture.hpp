#pragma once
// A fresh machine with a known registry for the registry and security tests,
// and a way to run a piece of a test in another process.
#include <gtest/gtest.h>

#include <string>

#include "child_process.hpp"
#include "machine_fixture.hpp"
#include "platform/registry.hpp"
#include "platform/security.hpp"
#include "sim_machine.hpp"

namespace regtest {

inline const std::string kRender =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render";
inline const std::string kSpeakers = "{0.0.0.00000000}.{1b3e5a70-2c4d-4e6f-8a9b-0c1d2e3f4a5b}";
inline const std::string kHeadphones = "{0.0.0.00000000}.{9f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a}";

inline sim::Scenario registry_scenario() {
  sim::Scenario s;
  s.engine_installed = true;
  sim::DeviceSpec speakers;
  speakers.id = kSpeakers;
  speakers.description = "Speakers";
  speakers.interface_name = "Realtek(R) Audio";
  speakers.speakers_form_factor = true;
  speakers.fx_slots = {{5, "{62dc1a93-ae24-464c-a43e-452f824c4250}"},
                       {7, "{637c490d-eee3-4c0a-973f-371958802da2}"}};
  sim::DeviceSpec headphones;
  headphones.id = kHeadphones;
  headphones.description = "Headphones";
  headphones.interface_name = "USB Audio";
  headphones.sample_rate = 44100;
  headphones.sample_format = "I16";
  s.devices = {speakers, headphones};
  return s;
}

// Each test on its own machine; the registry is laid out here so the tests do
// not depend on what else the machine set-up writes.
class RegistryTest : public testsupport::MachineTest {
protected:
  sim::Scenario scenario() const override { return registry_scenario(); }
  void SetUp() override {
    MachineTest::SetUp();
    sim::reset_privileges();
    sim::write_machine_registry(scenario());
  }
};

using testsupport::run_child;
using testsupport::start_child;
using testsupport::wait_child;

// The error code of a failed result, 0 for success.
template <class R> uint32_t code_of(const R& r) { return r ? 0u : r.error().code; }

} // namespace regtest
