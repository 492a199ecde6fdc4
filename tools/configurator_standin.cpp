// The engine's device picker, Configurator.exe, as a stand-in: it records
// that it was opened (with its arguments and token) and closes at once.
#include <string>
#include <vector>

#include "tool_log.hpp"

int main(int argc, char** argv) {
  sim::log_tool_call("Configurator.exe", std::vector<std::string>(argv + 1, argv + argc), 0);
  return 0;
}
