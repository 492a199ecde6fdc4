#include <atomic>

#include "sim_machine.hpp"

namespace sim {
namespace {
std::atomic<int> g_setup_depth{0};
}

SetupScope::SetupScope() { ++g_setup_depth; }
SetupScope::~SetupScope() { --g_setup_depth; }
bool in_setup_scope() { return g_setup_depth.load(std::memory_order_relaxed) > 0; }

} // namespace sim
