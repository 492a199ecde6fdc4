// The desktop module's one entry: the process entry of the executable that
// loaded it hands over the command line here.
#include <string>
#include <vector>

#include "desktop/startup.hpp"

extern "C" __attribute__((visibility("default"))) int aurvik_desktop_main(
    const std::vector<std::string>* args) {
  return aurvik::desktop_main(*args);
}
