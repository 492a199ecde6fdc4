/*
 * Each table row here sets up a simulated Windows machine and states the one finding, or none,
 * that a single check must give on it. The helpers build device specs, wrap them in a scenario,
 * and supply the optional parts of a row: registry or service edits, a last good state, and a
 * function that changes files on the machine. A row reads as name, check code, expected result,
 * edits, scenario, context and file change, and run_cases takes the whole list. The first test
 * covers the engine's installation, devices, services and version, and the second covers the
 * include line in the engine's config.txt.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "check_fixture.hpp"
#include "platform/env.hpp"

namespace {

using namespace checktest;
namespace fs = std::filesystem;

// Rows append a backslash, a device id and "\\Properties" to this key to reach the values of one
// playback device.
const std::string RENDER =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render";
const std::string UNINSTALL =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\EqualizerAPO";
// A value name below a device's Properties key. The s47 rows write it with different registry
// types, because the type decides whether it counts.
const std::string ENHANCEMENTS_OFF = "{1da5d803-d492-4edd-8c23-e0c0ffee7f0e},5";
// This is a Windows path, so config() has to pass it through platform::host_path before it touches
// files.
const std::string CONFIG_DIR = "C:\\Program Files\\EqualizerAPO\\config";

// Keep n to one digit: the last GUID group has eleven zeros here and n supplies the twelfth
// character, so dev(10) would make a malformed id. The same n yields the same id, which is how
// blocked lists, registry edits and good states point at a device of the scenario.
std::string dev(int n) {
  return "{0.0.0.00000000}.{22222222-0000-4000-8000-00000000000" + std::to_string(n) + "}";
}

// Whether a device carries the engine is separate from whether the engine is installed, which
// machine() decides. Rows combine the two freely, for example an attached device on a machine
// without the engine.
sim::DeviceSpec device(int n, bool engine = false) {
  sim::DeviceSpec d;
  d.id = dev(n);
  d.description = "Speakers " + std::to_string(n);
  d.interface_name = "High Definition Audio Device";
  d.engine_attached = engine;
  return d;
}
// Like the other modifiers below, this takes the spec by value and returns the changed copy, so
// calls can be nested: state(half(device(1)), 4) is a half-attached device in state 4.
sim::DeviceSpec rate(sim::DeviceSpec d, uint32_t hz) {
  d.sample_rate = hz;
  return d;
}
sim::DeviceSpec state(sim::DeviceSpec d, uint32_t s) {
  d.state = s;
  return d;
}
// Sets the interface name along with the flag, replacing the ordinary name that device() gave. The
// engine flag is left alone, so bluetooth(device(1, true)) is a headset that carries the engine.
sim::DeviceSpec bluetooth(sim::DeviceSpec d) {
  d.bluetooth_handsfree = true;
  d.interface_name = "Hands-Free AG Audio";
  return d;
}
sim::DeviceSpec virtual_dev(sim::DeviceSpec d) {
  d.virtual_device = true;
  d.interface_name = "VB-Audio Virtual Cable";
  return d;
}
// Leaves engine_attached as it was. The rows apply it to device(n) without the engine, and such a
// device counts as lacking it for s43 and as a fault of its own for s57.
sim::DeviceSpec half(sim::DeviceSpec d) {
  d.half_attached = true;
  return d;
}

// The engine counts as installed unless the second argument is false, even when no device in the
// list carries it.
sim::Scenario machine(std::vector<sim::DeviceSpec> devices, bool engine = true) {
  sim::Scenario s;
  s.devices = std::move(devices);
  s.engine_installed = engine;
  return s;
}

// The lambda holds its own copy of the text because it runs after this function has returned.
std::function<void(const testsupport::TempMachine&)> blocked(const std::string& text) {
  return [text](const testsupport::TempMachine& m) {
    write_file(m.c("ProgramData/Aurvik/blocked.txt"), text);
  };
}
// Deletes just the DLL and leaves the registry as the scenario made it. This differs from
// machine(..., false), where the engine was not installed at all; s42 and s63 must report in both
// situations.
std::function<void(const testsupport::TempMachine&)> dll_gone() {
  return [](const testsupport::TempMachine& m) {
    fs::remove(m.c("Program Files/EqualizerAPO/EqualizerAPO.dll"));
  };
}
// The engine's folder with the program's own file and this config.txt.
std::function<void(const testsupport::TempMachine&)> config(const std::optional<std::string>& text,
                                                            bool program_file = true) {
  return [text, program_file](const testsupport::TempMachine&) {
    // The path is resolved inside the lambda, when the row's machine is in place, and not when the
    // table is built.
    const fs::path folder = platform::host_path(CONFIG_DIR);
    // Removing the file first makes a missing text mean a missing config.txt, whatever the
    // simulated installation put there. fs::remove returns false and does not throw if there was
    // no file.
    fs::remove(folder / "config.txt");
    if (text)
      write_file(folder / "config.txt", *text);
    // Passing false merely skips the write; it does not delete an aurvik.txt that is already
    // there.
    if (program_file)
      write_file(folder / "aurvik.txt", "Preamp: -3 dB\n");
  };
}

// Builds the remembered good state that s65 and s66 compare with. Ids are lowered to match the
// form the context is given in; those from dev() hold no letters, so for them the loop changes
// nothing.
aurvik::CheckContext good(std::vector<std::string> ids, std::optional<std::string> engine = {}) {
  aurvik::CheckContext ctx;
  // The cast to unsigned char is needed because std::tolower has undefined behaviour for negative
  // values, which a plain char can hold.
  for (auto& id : ids)
    for (char& ch : id)
      ch = char(std::tolower(static_cast<unsigned char>(ch)));
  ctx.good = std::move(ids);
  ctx.good_engine = std::move(engine);
  return ctx;
}
// An empty id list with a version, so s66 has something to compare while no device is named as
// good.
aurvik::CheckContext good_engine(std::string v) { return good({}, std::move(v)); }

// An edit that replaces the installed version as a string. The row that needs another registry
// type spells out its edit by hand.
Words version(std::string v) { return {"value", UNINSTALL, "DisplayVersion", "sz", std::move(v)}; }

// Several rows mix devices that count with devices that must not, so the expected number shows
// which were picked. For s43, device 2 is in blocked.txt, 3 is a headset and 4 is virtual, so
// nothing is left to ask for. For s58 both unsafe devices carry the engine but the answer is "1",
// since the headset belongs to s45. For s63 a device in state 4 still counts, giving "2", whereas
// s57 and s65 pass over that state.
TEST(EngineChecks, EachSilentWhenHealthyAndReportingItsFault) {
  // The healthy baseline: installed, with both devices attached. Rows that use it get their fault
  // from the edits, the context or the file change alone.
  const auto two_with_engine = machine({device(1, true), device(2, true)});
  // Limits are tested from both sides. For s59, 96000 Hz is silent, 176400 gives "176" because the
  // fraction is dropped, 768000 is still reported and 1000000 is ignored. For s56,
  // "1.5.0.12345678901234" is cut to its first 16 characters, "1.5.0.1234567890"; the cut counts
  // characters, so "2.0-" plus 12 two-byte letters stays whole at 28 bytes. For s47, either byte
  // order of a 32-bit number counts, but a string or an 8-byte number does not.
  run_cases({
      // s42 and s43: installed, and which regular devices lack it.
      {"engine installed", "s42", none(), {}, two_with_engine},
      {"engine missing", "s42", found("s42", "bad", "setup", {}), {}, machine({device(1)}, false)},
      {"engine DLL gone",
       "s42",
       found("s42", "bad", "setup", {}),
       {},
       two_with_engine,
       {},
       dll_gone()},
      {"every device carries it", "s43", none(), {}, two_with_engine},
      {"two devices lack it",
       "s43",
       found("s43", "warn", "setup", "2"),
       {},
       machine({device(1), device(2), device(3, true)})},
      {"half counts as lacking",
       "s43",
       found("s43", "warn", "setup", "1"),
       {},
       machine({device(1, true), half(device(2))})},
      {"not installed: s42 speaks", "s43", none(), {}, machine({device(1)}, false)},
      {"blocked and unsafe kinds are not asked for",
       "s43",
       none(),
       {},
       machine({device(1, true), device(2), bluetooth(device(3)), virtual_dev(device(4))}),
       {},
       blocked("# kept off\n" + dev(2) + "\n")},
      {"a device in state 17 is not asked for",
       "s43",
       none(),
       {},
       machine({device(1, true), state(device(2), 17)})},

      // The unsafe kinds carrying the engine, whatever the installation.
      {"headset without the engine", "s45", none(), {}, machine({bluetooth(device(1))})},
      {"headset with the engine",
       "s45",
       found("s45", "bad", "setup", "1"),
       {},
       machine({bluetooth(device(1, true)), device(2, true)}, false)},
      {"virtual device with the engine",
       "s58",
       found("s58", "warn", "setup", "1"),
       {},
       machine({virtual_dev(device(1, true)), bluetooth(device(2, true))})},
      {"virtual device without it", "s58", none(), {}, machine({virtual_dev(device(1))})},
      {"one class id on an active device",
       "s57",
       found("s57", "bad", "setup", "1"),
       {},
       machine({half(device(1)), device(2, true)})},
      {"one class id on an unplugged device",
       "s57",
       none(),
       {},
       machine({state(half(device(1)), 4)})},
      {"both class ids", "s57", none(), {}, two_with_engine},

      // s63: the DLL gone while devices (in any state) still carry the engine.
      {"DLL present", "s63", none(), {}, two_with_engine},
      {"DLL gone, two carry it",
       "s63",
       found("s63", "bad", "remove", "2"),
       {},
       machine({device(1, true), state(device(2, true), 4)}),
       {},
       dll_gone()},
      {"never installed, one carries it",
       "s63",
       found("s63", "bad", "remove", "1"),
       {},
       machine({device(1, true)}, false)},
      {"DLL gone, nothing carries it", "s63", none(), {}, machine({device(1)}), {}, dll_gone()},

      // s60: blocked devices active without the engine.
      {"no blocked.txt", "s60", none(), {}, machine({device(1)})},
      {"blocked device without the engine",
       "s60",
       found("s60", "info", {}, "1"),
       {},
       machine({device(1), device(2)}),
       {},
       blocked(dev(1) + "\r\n  \n")},
      {"blocked device carries it", "s60", none(), {}, two_with_engine, {}, blocked(dev(1) + "\n")},
      {"blocked device in state 17",
       "s60",
       none(),
       {},
       machine({state(device(1), 17)}),
       {},
       blocked(dev(1) + "\n")},

      // s62 and s51: the two audio services.
      {"endpoint builder running", "s62", none()},
      {"endpoint builder stopped",
       "s62",
       found("s62", "bad", "setup", {}),
       {{"service", "AudioEndpointBuilder", "stopped"}}},
      {"audio service running", "s51", none()},
      {"audio service stopped",
       "s51",
       found("s51", "bad", "setup", {}),
       {{"service", "AudioSrv", "stopped"}}},
      {"audio service cannot be asked",
       "s51",
       none(),
       {{"service", "AudioSrv", "stopped"}, {"fault", "service_query", "5"}}},

      // s59: the highest valid rate of the engine's devices.
      {"48 kHz", "s59", none(), {}, machine({device(1, true)})},
      {"192 kHz beside 48 kHz",
       "s59",
       found("s59", "info", {}, "192"),
       {},
       machine({rate(device(1, true), 48000), rate(device(2, true), 192000)})},
      {"exactly 96 kHz", "s59", none(), {}, machine({rate(device(1, true), 96000)})},
      {"176.4 kHz",
       "s59",
       found("s59", "info", {}, "176"),
       {},
       machine({rate(device(1, true), 176400)})},
      {"768 kHz still valid",
       "s59",
       found("s59", "info", {}, "768"),
       {},
       machine({rate(device(1, true), 768000)})},
      {"1 MHz and 0 Hz ignored",
       "s59",
       none(),
       {},
       machine({rate(device(1, true), 1000000), rate(device(2, true), 0)})},
      {"fast device without the engine",
       "s59",
       none(),
       {},
       machine({rate(device(1), 192000), device(2, true)})},
      {"format too short",
       "s59",
       none(),
       {{"value", RENDER + "\\" + dev(1) + "\\Properties",
         "{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0", "binary", "410000002800000000fe020000ee02"}},
       machine({rate(device(1, true), 192000)})},

      // s47: the enhancements switch as a 32-bit number.
      {"enhancements on", "s47", none(), {}, two_with_engine},
      {"off on one engine device",
       "s47",
       found("s47", "warn", {}, "1"),
       {{"value", RENDER + "\\" + dev(1) + "\\Properties", ENHANCEMENTS_OFF, "dword", "1"}},
       two_with_engine},
      {"off as big-endian on both",
       "s47",
       found("s47", "warn", {}, "2"),
       {{"value", RENDER + "\\" + dev(1) + "\\Properties", ENHANCEMENTS_OFF, "dword-be", "1"},
        {"value", RENDER + "\\" + dev(2) + "\\Properties", ENHANCEMENTS_OFF, "dword", "1"}},
       two_with_engine},
      {"off as a string",
       "s47",
       none(),
       {{"value", RENDER + "\\" + dev(1) + "\\Properties", ENHANCEMENTS_OFF, "sz", "1"}},
       two_with_engine},
      {"off as an 8-byte number",
       "s47",
       none(),
       {{"value", RENDER + "\\" + dev(1) + "\\Properties", ENHANCEMENTS_OFF, "qword", "1"}},
       two_with_engine},
      {"off on a device without the engine",
       "s47",
       none(),
       {{"value", RENDER + "\\" + dev(2) + "\\Properties", ENHANCEMENTS_OFF, "dword", "1"}},
       machine({device(1, true), device(2)})},

      // s56: the version's beginning, and its first 16 characters.
      {"version 1.4.2", "s56", none(), {}, two_with_engine},
      {"version 1.3.1",
       "s56",
       found("s56", "info", {}, "1.3.1"),
       {version("1.3.1")},
       two_with_engine},
      {"leading space", "s56", none(), {version(" 1.4.2")}, two_with_engine},
      {"20 characters",
       "s56",
       found("s56", "info", {}, "1.5.0.1234567890"),
       {version("1.5.0.12345678901234")},
       two_with_engine},
      {"16 characters, not bytes",
       "s56",
       found("s56", "info", {},
             "2.0-\u03b2\u03b2\u03b2\u03b2\u03b2\u03b2\u03b2\u03b2\u03b2\u03b2\u03b2\u03b2"),
       {version(
           "2.0-\u03b2\u03b2\u03b2\u03b2\u03b2\u03b2\u03b2\u03b2\u03b2\u03b2\u03b2\u03b2\u03b2\u03b2")},
       two_with_engine},
      {"version as a DWORD",
       "s56",
       none(),
       {{"value", UNINSTALL, "DisplayVersion", "dword", "13"}},
       two_with_engine},
      {"not installed", "s56", none(), {}, machine({device(1)}, false)},

      // s65: good devices that are active and lost the engine.
      {"no good state", "s65", none(), {}, two_with_engine},
      {"good devices still carry it", "s65", none(), {}, two_with_engine, good({dev(1), dev(2)})},
      {"one came off",
       "s65",
       found("s65", "bad", "setup", "1"),
       {},
       machine({device(1, true), device(2)}),
       good({dev(1), dev(2)})},
      {"unplugged one does not count",
       "s65",
       none(),
       {},
       machine({device(1, true), state(device(2), 4)}),
       good({dev(1), dev(2)})},

      // s66: the version against the good state's, trimmed.
      {"no good version", "s66", none(), {}, two_with_engine},
      {"same version, trailing space",
       "s66",
       none(),
       {version("1.4.2 ")},
       two_with_engine,
       good_engine("1.4.2")},
      {"updated to 1.4.3",
       "s66",
       found("s66", "info", {}, "1.4.3"),
       {version("1.4.3")},
       two_with_engine,
       good_engine("1.4.2")},
      {"only case differs",
       "s66",
       found("s66", "info", {}, "1.4.2-RC"),
       {version("1.4.2-RC")},
       two_with_engine,
       good_engine("1.4.2-rc")},
      {"not installed any more",
       "s66",
       none(),
       {},
       machine({device(1)}, false),
       good_engine("1.4.2")},
  });
}

TEST(EngineChecks, IncludeLine) {
  const auto engine = machine({device(1, true)});
  // Shared by the four rows where the line cannot be found: trailing comment, the user's own
  // config, no config.txt, and invalid UTF-8.
  const auto reapply = found("s55", "warn", "reapply", {});
  run_cases({
      {"the program's header",
       "s55",
       none(),
       {},
       engine,
       {},
       config("# Written by Aurvik\nInclude: aurvik.txt\n")},
      {"in capitals with spaces around",
       "s55",
       none(),
       {},
       engine,
       {},
       config("Preamp: -6 dB\r\n   INCLUDE: AURVIK.TXT  \r\n")},
      {"in Unicode white space",
       "s55",
       none(),
       {},
       engine,
       {},
       config("\u00a0Include: aurvik.txt\u3000\n")},
      {"last line without a line feed",
       "s55",
       none(),
       {},
       engine,
       {},
       config("Preamp: -6 dB\ninclude: Aurvik.txt")},
      {"comment after the file name",
       "s55",
       reapply,
       {},
       engine,
       {},
       config("Include: aurvik.txt # ours\n")},
      {"the user's own config", "s55", reapply, {}, engine, {}, config("Preamp: -6 dB\n")},
      {"config.txt missing", "s55", reapply, {}, engine, {}, config(std::nullopt)},
      {"config.txt not UTF-8",
       "s55",
       reapply,
       {},
       engine,
       {},
       config("Include: aurvik.txt\n\xff\xfe\n")},
      {"no aurvik.txt yet", "s55", none(), {}, engine, {}, config("Preamp: -6 dB\n", false)},
      {"no ConfigPath",
       "s55",
       none(),
       {{"value", "HKLM\\SOFTWARE\\EqualizerAPO", "ConfigPath", "none"}},
       engine,
       {},
       config("Preamp: -6 dB\n")},
      {"ConfigPath not a string",
       "s55",
       none(),
       {{"value", "HKLM\\SOFTWARE\\EqualizerAPO", "ConfigPath", "dword", "1"}},
       engine,
       {},
       config("Preamp: -6 dB\n")},
  });
}

} // namespace
