#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine_setup/device_registry.hpp"
#include "engine_setup/engine_presence.hpp"
#include "machine_fixture.hpp"
#include "platform/service.hpp"

namespace {

using namespace testdev;
namespace fs = std::filesystem;

const std::string DLL_KEY =
    "SOFTWARE\\Classes\\CLSID\\{EACD2258-FCAC-4FF4-B36D-419E924A6D79}\\InprocServer32";

class EnginePresence : public testsupport::MachineTest {
protected:
  // Each case starts from a machine without the engine's keys.
  void remove_engine_keys() {
    sim::SetupScope scope;
    for (const char* parent : {"SOFTWARE", "SOFTWARE\\Classes\\CLSID",
                               "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"}) {
      auto key = make_key(parent);
      for (const char* name : {"EqualizerAPO", "{EACD2258-FCAC-4FF4-B36D-419E924A6D79}"})
        (void)reg::delete_tree(key, name), (void)reg::delete_key(key, name);
    }
  }
  void set_text(const std::string& key_path, const std::string& name, const std::string& text) {
    sim::SetupScope scope;
    write_values(make_key(key_path), {sz(name, text)});
  }
  void make_file(const std::string& rel) {
    fs::create_directories(c(rel).parent_path());
    std::ofstream(c(rel)) << "x";
  }
};

TEST_F(EnginePresence, InstalledNeedsInstallPathAndTheDll) {
  struct Case {
    const char* what;
    std::optional<std::string> install_path; // none: no value
    std::optional<std::string> dll_value;    // none: no InprocServer32 key
    bool dll_present, installed;
    const char* fault = nullptr; // forced while the case runs
  };
  const std::string dll = "C:\\Program Files\\EqualizerAPO\\EqualizerAPO.dll";
  const Case cases[] = {
      {"both", "C:\\Program Files\\EqualizerAPO", dll, true, true},
      {"quoted dll path", "C:\\Program Files\\EqualizerAPO", "\"" + dll + "\"", true, true},
      {"empty install path counts", "", dll, true, true},
      {"dll path names a folder", "C:\\Program Files\\EqualizerAPO",
       "C:\\Program Files\\EqualizerAPO", false, false},
      {"dll file missing", "C:\\Program Files\\EqualizerAPO",
       "C:\\Program Files\\EqualizerAPO\\gone.dll", false, false},
      {"no dll key", "C:\\Program Files\\EqualizerAPO", std::nullopt, false, false},
      {"no install path", std::nullopt, dll, true, false},
      {"dll behind a link", "C:\\Program Files\\EqualizerAPO",
       "C:\\Program Files\\EqualizerAPO\\link.dll", true, true},
      {"dll that cannot be looked at", "C:\\Program Files\\EqualizerAPO", dll, false, false,
       "GetFileAttributesW:EqualizerAPO.dll"},
  };
  make_file("Program Files/EqualizerAPO/EqualizerAPO.dll");
  fs::create_symlink(c("Program Files/EqualizerAPO/EqualizerAPO.dll"),
                     c("Program Files/EqualizerAPO/link.dll"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    remove_engine_keys();
    if (c.install_path)
      set_text("SOFTWARE\\EqualizerAPO", "InstallPath", *c.install_path);
    if (c.dll_value)
      set_text(DLL_KEY, "", *c.dll_value);
    if (c.fault)
      testsupport::force_fault(c.fault, 5);
    EXPECT_EQ(aurvik::engine_dll_present(), c.dll_present);
    EXPECT_EQ(aurvik::engine_installed(), c.installed);
    if (c.fault)
      testsupport::force_fault(c.fault, 0);
  }
}

TEST_F(EnginePresence, InstallDirNeedsItsConfigFolder) {
  remove_engine_keys();
  EXPECT_EQ(aurvik::engine_install_dir(), std::nullopt);
  set_text("SOFTWARE\\EqualizerAPO", "InstallPath", "C:\\Program Files\\EqualizerAPO");
  fs::remove_all(c("Program Files/EqualizerAPO/config"));
  EXPECT_EQ(aurvik::engine_install_dir(), std::nullopt);
  fs::create_directories(c("Program Files/EqualizerAPO/config"));
  EXPECT_EQ(aurvik::engine_install_dir(), "C:\\Program Files\\EqualizerAPO");
  testsupport::force_fault("GetFileAttributesW:config", 5);
  EXPECT_EQ(aurvik::engine_install_dir(), std::nullopt) << "a folder that cannot be looked at";
  testsupport::force_fault("GetFileAttributesW:config", 0);
}

TEST_F(EnginePresence, VersionAndWindowsBuild) {
  remove_engine_keys();
  EXPECT_EQ(aurvik::engine_version(), std::nullopt);
  set_text("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\EqualizerAPO",
           "DisplayVersion", "1.4.2");
  EXPECT_EQ(aurvik::engine_version(), "1.4.2");

  struct Case {
    std::string text;
    std::optional<uint32_t> build;
  };
  const Case cases[] = {
      {"19045", 19045},           {" 22631\t", 22631},          {"+17763", 17763},
      {"4294967295", UINT32_MAX}, {"4294967296", std::nullopt}, {"+", std::nullopt},
      {"-1", std::nullopt},       {"19045a", std::nullopt},     {"", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    set_text(aurvik::WINDOWS_VERSION_KEY, "CurrentBuildNumber", c.text);
    EXPECT_EQ(aurvik::windows_build(), c.build);
  }
}

TEST_F(EnginePresence, ServiceState) {
  EXPECT_EQ(aurvik::service_state("AudioSrv"),
            std::pair(true, uint32_t(platform::SERVICE_RUNNING_STATE)));
  EXPECT_EQ(aurvik::service_state("NoSuchService"), std::pair(false, uint32_t(0)));
}

} // namespace
