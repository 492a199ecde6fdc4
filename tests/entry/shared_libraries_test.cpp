// The executable that every command-line run starts (the diagnostic child
// many times a day) must not load the desktop shell's libraries: they alone
// cost it more than a second to start. The desktop mode loads them with its
// module.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "machine_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// What the dynamic loader would map for the file, without running it.
std::string loaded_objects(const fs::path& file) {
  const std::string command = "ldd '" + file.string() + "' 2>&1";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), p))
      out.append(buffer.data(), n);
    ::pclose(p);
  }
  return out;
}

TEST(SharedLibraries, TheProgramLoadsNoShellLibraryUntilItsDesktopModeLoadsTheModule) {
  const fs::path program = testsupport::bin_dir() / "aurvik";
  const std::string libs = loaded_objects(program);
  ASSERT_NE(libs.find("libc.so"), std::string::npos) << libs;
  for (const char* shell_lib : {"libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcore"})
    EXPECT_EQ(libs.find(shell_lib), std::string::npos) << shell_lib << " in:\n" << libs;

  const fs::path module = testsupport::bin_dir() / "aurvik-desktop.so";
  if (!fs::exists(module))
    GTEST_SKIP() << "built without the desktop shell";
  EXPECT_NE(loaded_objects(module).find("libwebkit2gtk"), std::string::npos);
}

} // namespace
