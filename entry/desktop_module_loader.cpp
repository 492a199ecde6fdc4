#include "entry/desktop_module_loader.hpp"

#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace aurvik {

int run_desktop_module(const char* module_name, const std::vector<std::string>& args) {
  // Beside the executable itself, whatever the working folder or PATH.
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string path = n > 0 ? std::string(buffer, size_t(n)) : std::string();
  path = path.substr(0, path.rfind('/') + 1) + module_name;
  // Bound lazily, as a program linked with these libraries would be: binding
  // all of WebKit's symbols up front costs the launch time for nothing.
  void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!module) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "aurvik: the desktop application cannot be loaded: %s\n",
                 why ? why : path.c_str());
    return 1;
  }
  using Main = int (*)(const std::vector<std::string>*);
  auto main = reinterpret_cast<Main>(::dlsym(module, "aurvik_desktop_main"));
  if (!main) {
    std::fprintf(stderr, "aurvik: %s has no desktop entry\n", path.c_str());
    return 1;
  }
  return main(&args);
}

} // namespace aurvik
