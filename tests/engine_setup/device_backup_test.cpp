// Device backups: taken from the registry, kept once per device on disk, read
// back and restored, and the list of blocked devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/base64.hpp"
#include "device_machine.hpp"
#include "engine_setup/device_backup.hpp"
#include "engine_setup/registry_values.hpp"
#include "file_bytes.hpp"
#include "registry_entries.hpp"

namespace fs = std::filesystem;
using namespace testdev;
using aurvik::BackupEntry;
using aurvik::DeviceBackup;
using nlohmann::json;

namespace {

using testsupport::read_text;
// These tests follow a backup from registry to memory, to a JSON file and back, and check that a
// restore gives the device's two keys their earlier state. read_device_backup fills a
// DeviceBackup, save_device_backup writes it under ProgramData, read_backup_files and
// parse_backup_entries bring it back, and restore_device applies it. key_state and device_state
// turn the keys into text, so before and after compare as strings. The last tests cover
// blocked.txt, a plain list beside the backups. Forced faults on single file steps show what an
// interrupted write leaves.
void write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Everything a restore must give back of one key: its values in order with
// types and bytes, its owner and its access list; "absent" when it is gone.
std::string key_state(const std::string& path) {
  // Without access checks the state can be read whatever the key's access list says, so "absent"
  // does not come from a refusal.
  sim::SetupScope scope;
  auto key = aurvik::open_hklm_key(path, reg::KEY_READ_ACCESS);
  if (!key)
    return "absent";
  std::string out = "owner " + reg::get_owner(*key)->text + "\n";
  // The result is kept in a named variable because the loop below refers into it; looping over a
  // dereferenced temporary would leave the reference dangling.
  const auto acl = reg::get_acl(*key);
  // Entries are written in list order, so a restore that gave back the same entries in another
  // order would differ.
  for (const auto& a : *acl)
    out += "ace " + a.sid.text + " " + std::to_string(a.mask) + " " + std::to_string(a.flags) +
           (a.allow ? " allow" : " deny") + "\n";
  // Type and bytes are written as plain numbers, so nothing is lost to decoding: a big-endian
  // value "raw" of {0, 0, 1, 0} becomes "raw 5 0,0,1,0,".
  for (const auto& v : regtest::all_entries(reg::enum_values(*key))) {
    out += v.name + " " + std::to_string(v.value.type) + " ";
    for (uint8_t b : v.value.data)
      out += std::to_string(b) + ",";
    out += "\n";
  }
  return out;
}

// Only the effect key and the child entry are covered. The device key above them, with its own
// owner and access list, is not part of this text.
std::string device_state(const std::string& id) {
  return "fx:\n" + key_state(aurvik::fx_properties_path(id)) + "child:\n" +
         key_state(aurvik::child_entry_path(id));
}

fs::path backup_dir(const DeviceMachine& m) { return m.machine().c("ProgramData/Aurvik/backup"); }

TEST(DeviceBackup, AttachThenRestoreGivesBothKeysBackExactly) {
  struct Case {
    const char* label;
    bool speakers;
    std::map<int, std::string> slots;
    bool attached_before;
  };
  for (const Case& c : {Case{"pre-mix pair", false, {{1, VENDOR_A}, {2, VENDOR_B}}, false},
                        Case{"stream slots", false, {{5, VENDOR_A}, {7, VENDOR_B}}, false},
                        Case{"composite", false, {{2, VENDOR_B}, {13, VENDOR_C}}, false},
                        Case{"no effect key", false, {}, false},
                        Case{"attached before", true, {{6, VENDOR_A}}, true}}) {
    SCOPED_TRACE(c.label);
    sim::DeviceSpec spec = device_spec(c.speakers, c.slots);
    spec.engine_attached = c.attached_before;
    DeviceMachine m(spec);
    // put() creates the key it writes to, so the "no effect key" row must skip this or it would no
    // longer test a missing key. The big-endian type is chosen because the file form does not keep
    // it, while this restore from memory must.
    if (!c.slots.empty() || c.attached_before)
      m.put(aurvik::fx_properties_path(m.id()),
            {{"raw", reg::REG_DWORD_BIG_ENDIAN_TYPE, {0, 0, 1, 0}}});
    // Taken before the backup is read, so a side effect of reading would show up as well.
    const std::string before = device_state(m.id());
    const DeviceBackup backup = aurvik::read_device_backup(m.id());
    ASSERT_TRUE(backup.readable);
    ASSERT_EQ(status_text(aurvik::attach_device(m.id())), "ok");
    // Proves that attach changed something; without it the final comparison would also pass if
    // attach and restore both did nothing.
    ASSERT_NE(device_state(m.id()), before);
    ASSERT_EQ(status_text(aurvik::restore_device(backup)), "ok");
    EXPECT_EQ(device_state(m.id()), before);
  }
}

TEST(DeviceBackup, FileIsCompactWithSortedMembersAndNamedAfterTheSafeId) {
  DeviceMachine m(device_spec(false, {{1, VENDOR_A}}));
  aurvik::save_device_backup(aurvik::read_device_backup(m.id()));
  // The name is spelled out instead of asking backup_file_name, so a change to the naming rule is
  // noticed here. Each brace became "_", while dots and hyphens stayed.
  const fs::path file =
      backup_dir(m) / "_0.0.0.00000000_._7b1d9e52-4a3c-4f86-b2e7-1c9d8f3a6e42_.json";
  const std::string data = aurvik::base64_encode(utf16(VENDOR_A));
  // Each entry is an array of name, type number and base64 of the raw bytes; type 1 is REG_SZ. The
  // child is null because the device was never attached, which a restore takes as "delete the
  // key".
  EXPECT_EQ(read_text(file), "{\"child\":null,\"fx\":[[\"" + slot(1) + "\",1,\"" + data +
                                 "\"]],\"id\":\"" + m.id() + "\"}");
}

TEST(DeviceBackup, FirstBackupOfADeviceIsKeptForGood) {
  DeviceMachine m(device_spec(false, {{1, VENDOR_A}}));
  aurvik::save_device_backup(aurvik::read_device_backup(m.id()));
  const fs::path file = backup_dir(m) / aurvik::backup_file_name(m.id());
  const std::string first = read_text(file);
  ASSERT_EQ(status_text(aurvik::attach_device(m.id())), "ok");
  // By now the registry holds the engine's changes. Overwriting the file with this state would
  // lose the only record of the device before the engine.
  aurvik::save_device_backup(aurvik::read_device_backup(m.id()));
  EXPECT_EQ(read_text(file), first);

  // Ids that differ only where "_" stands share the name: the first one wins.
  DeviceBackup other;
  // Round and square brackets turn into "_" just as braces do, so this different id maps to the
  // same file name.
  other.id = "(0.0.0.00000000).[7b1d9e52-4a3c-4f86-b2e7-1c9d8f3a6e42]";
  ASSERT_EQ(aurvik::backup_file_name(other.id), aurvik::backup_file_name(m.id()));
  aurvik::save_device_backup(other);
  EXPECT_EQ(read_text(file), first);
}

// Every name in a folder: what a write leaves behind.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  // A directory iterator promises no order, so the names are sorted to make lists comparable.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DeviceBackup, AStoppedOrFailedWriteNeverLeavesATornBackupThatStandsForTheDevice) {
  DeviceMachine m(device_spec(false, {{1, VENDOR_A}}));
  const DeviceBackup backup = aurvik::read_device_backup(m.id());
  const std::string name = aurvik::backup_file_name(m.id());
  const fs::path file = backup_dir(m) / name;
  // What a run killed in the middle of its write left: its own temporary,
  // half written. It is no backup, and it keeps nobody from writing one.
  const std::string torn = "{\"child\":null,\"fx\":[[\"";
  write(backup_dir(m) / (name + ".0123456789abcdef.aurvik-tmp"), torn);
  // The two steps are the write of the temporary and its move to the backup's name, so the write
  // is broken once before and once at the point where the file would appear.
  for (const char* step : {"WriteFile:", "MoveFileExW:"}) {
    SCOPED_TRACE(step);
    // The fault is tied to this backup's file name. 112 is the Windows code for a full disk, and
    // setting 0 further down lifts the fault again.
    testsupport::force_fault(step + name, 112);
    aurvik::save_device_backup(backup);
    testsupport::force_fault(step + name, 0);
    EXPECT_FALSE(fs::exists(file)) << "a failed write leaves nothing at the backup's name";
    // The one name left is the half-written temporary planted above; a second would be one that
    // the failed save forgot to remove.
    EXPECT_EQ(names_in(backup_dir(m)).size(), 1u) << "and no temporary of its own";
  }
  EXPECT_TRUE(aurvik::read_backup_files().empty());

  aurvik::save_device_backup(backup);
  const auto back = aurvik::read_backup_files();
  ASSERT_EQ(back.size(), 1u) << "the next run writes the backup whole";
  EXPECT_EQ(back[0].fx, backup.fx);
  const std::string log = read_text(m.machine().c("ProgramData/Aurvik/setup.log"));
  EXPECT_EQ(log.find("aurvik-tmp"), std::string::npos) << "a temporary is not reported as a backup";
}

TEST(DeviceBackup, SafeFileNames) {
  struct Case {
    const char* id;
    const char* name;
  };
  // Each character outside the kept set becomes one "_", counted by code point and not by byte: in
  // "Gerät €" the ä, the space and the € give one each, and the four-byte emoji gives a single
  // one. An empty id still gives a name, ".json".
  for (const Case c :
       {Case{"{0.0.0.00000000}.{abc}", "_0.0.0.00000000_._abc_.json"}, Case{"..\\x", ".._x.json"},
        Case{"a/b:c", "a_b_c.json"}, Case{"Gerät €", "Ger_t__.json"},
        Case{"\xF0\x9F\x8E\xA7", "_.json"}, Case{"", ".json"}})
    EXPECT_EQ(aurvik::backup_file_name(c.id), c.name) << c.id;
}

TEST(DeviceBackup, KeyThatExistsButCannotBeReadIsNeverRecordedAsAbsent) {
  DeviceMachine m(device_spec(false, {{1, VENDOR_A}}));
  {
    sim::SetupScope scope;
    auto fx = make_key(aurvik::fx_properties_path(m.id()));
    // An empty access list grants nobody anything, so the key exists but the administrator's
    // process cannot read it.
    ASSERT_TRUE(reg::set_acl(fx, {}));
  }
  const DeviceBackup b = aurvik::read_device_backup(m.id());
  EXPECT_FALSE(b.readable);
  aurvik::save_device_backup(b);
  // A file written here could only say null for the effect key, and restoring null deletes the
  // key, so no file may be written.
  EXPECT_FALSE(fs::exists(backup_dir(m) / aurvik::backup_file_name(m.id())));
}

TEST(DeviceBackup, ParsingEntries) {
  const std::string ab = aurvik::base64_encode(std::vector<uint8_t>{'a', 'b'});
  EXPECT_FALSE(aurvik::parse_backup_entries(json(nullptr)));
  EXPECT_FALSE(aurvik::parse_backup_entries(json::object()));
  // This is a JSON string holding two brackets, not an array; text is not parsed a second time.
  EXPECT_FALSE(aurvik::parse_backup_entries(json("[]")));
  // An empty array is a valid, empty list and must stay distinct from no list: restoring the first
  // empties a key, restoring the second deletes it.
  ASSERT_TRUE(aurvik::parse_backup_entries(json::array()));
  EXPECT_TRUE(aurvik::parse_backup_entries(json::array())->empty());

  // One bad entry is dropped alone and the others keep their order. "YWJ=" fails on its spare
  // bits: two bytes leave the last two bits of the third character unused, J is 9 or 001001, and
  // those bits must be zero. "YWI=" is the proper form of "ab".
  const json list = json::parse(R"([
    ["kept", 1, ")" + ab + R"("],
    ["big endian", 5, ")" + ab + R"("],
    ["link", 6, ")" + ab + R"("],
    ["resource list", 8, ")" + ab +
                                R"("],
    ["above eleven", 4000000000, ")" +
                                ab + R"("],
    ["quad", 11, ")" + ab + R"(", "extra", 7],
    ["", 0, ""],
    ["negative", -1, ")" + ab + R"("],
    ["fraction", 2.5, ")" + ab + R"("],
    ["whole float", 2.0, ")" + ab +
                                R"("],
    ["not base64", 1, "!!!!"],
    ["no padding", 1, "YWI"],
    ["loose bits", 1, "YWJ="],
    [7, 1, ")" + ab + R"("],
    ["short", 1],
    "not an array",
    ["bool type", true, ")" + ab +
                                R"("]
  ])");
  const auto entries = aurvik::parse_backup_entries(list);
  ASSERT_TRUE(entries);
  const std::vector<uint8_t> bytes = {'a', 'b'};
  // Types 0, 1 and 11 come through as they are, while 5, 6, 8 and 4000000000 become 3, which is
  // REG_BINARY, with their bytes unchanged. Elements after the third are ignored, as "quad" shows.
  // Negative, fractional, floating and boolean types drop the entry.
  const std::vector<BackupEntry> want = {{"kept", 1, bytes},
                                         {"big endian", 3, bytes},
                                         {"link", 3, bytes},
                                         {"resource list", 3, bytes},
                                         {"above eleven", 3, bytes},
                                         {"quad", 11, bytes},
                                         {"", 0, {}}};
  EXPECT_EQ(*entries, want);
}

TEST(DeviceBackup, BigEndianValueComesBackAsBytesFromTheFileButAsItselfFromMemory) {
  DeviceMachine m(device_spec(false, {{1, VENDOR_A}}));
  m.put(aurvik::fx_properties_path(m.id()), {{"be", reg::REG_DWORD_BIG_ENDIAN_TYPE, {0, 0, 0, 1}}});
  const DeviceBackup memory = aurvik::read_device_backup(m.id());
  aurvik::save_device_backup(memory);
  const json file = json::parse(read_text(backup_dir(m) / aurvik::backup_file_name(m.id())));
  // The first index is the entry, after the one for slot 1; the second is its type field. The
  // change to binary therefore happens on parsing, not on saving.
  EXPECT_EQ(file["fx"][1][1], 5) << "saved with its own type";

  DeviceBackup from_file;
  from_file.id = m.id();
  from_file.fx = aurvik::parse_backup_entries(file["fx"]);
  from_file.child = aurvik::parse_backup_entries(file["child"]);
  // Restores one backup and returns the type the value then has, checking on the way that the
  // bytes are the same for both sources.
  auto type_after = [&](const DeviceBackup& b) {
    EXPECT_EQ(status_text(aurvik::restore_device(b)), "ok");
    auto fx = aurvik::open_hklm_key(aurvik::fx_properties_path(m.id()), reg::KEY_READ_ACCESS);
    auto v = reg::query_value(*fx, "be");
    EXPECT_EQ(v->data, (std::vector<uint8_t>{0, 0, 0, 1}));
    return v->type;
  };
  EXPECT_EQ(type_after(from_file), reg::REG_BINARY_TYPE);
  // Runs on the binary value the previous restore left. The bytes already match, so restore must
  // also put back a type that differs on its own.
  EXPECT_EQ(type_after(memory), reg::REG_DWORD_BIG_ENDIAN_TYPE);
}

TEST(DeviceBackup, RestoringAKeyDeletesAddedValuesAndMatchesNamesWithoutAsciiCase) {
  DeviceMachine m(device_spec(false, {{1, VENDOR_A}}));
  const std::string path = aurvik::fx_properties_path(m.id());
  const std::vector<BackupEntry> entries = {{"PreMixChild", 1, utf16("old")},
                                            {"Other", 4, {1, 0, 0, 0}}};
  // The key now holds slot 1, "premixchild" and "Added". Registry names ignore case, so
  // "premixchild" is the listed "PreMixChild" and must be overwritten; treating it as an extra
  // would delete the value just restored.
  m.put(path, {sz("premixchild", "new"), sz("Added", "x")});
  ASSERT_EQ(status_text(aurvik::restore_registry_key(path, entries)), "ok");
  auto fx = aurvik::open_hklm_key(path, reg::KEY_READ_ACCESS);
  std::vector<std::string> names;
  for (const auto& v : regtest::all_entries(reg::enum_values(*fx)))
    names.push_back(v.name);
  // Slot 1 and "Added" are gone and "Other" is new, which leaves two values.
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(aurvik::read_text(*fx, "PreMixChild"), "old");
  EXPECT_EQ(aurvik::read_number(*fx, "Other"), 1u);

  ASSERT_EQ(status_text(aurvik::restore_registry_key(path, std::vector<BackupEntry>{})), "ok");
  EXPECT_TRUE(reg::enum_values(*fx)->empty()) << "an empty list empties the key";
  ASSERT_EQ(status_text(aurvik::restore_registry_key(path, std::nullopt)), "ok");
  EXPECT_FALSE(aurvik::open_hklm_key(path, reg::KEY_READ_ACCESS)) << "no list: the key goes";
}

TEST(DeviceBackup, RestoreFailuresAreTheSystemsTextsAndBothKeysAreTried) {
  DeviceMachine m(device_spec(false, {{1, VENDOR_A}}));
  DeviceBackup b = aurvik::read_device_backup(m.id());
  // The device was never attached, so this child entry does not exist yet and can appear only if
  // the restore gets to it.
  b.child = std::vector<BackupEntry>{{"Version", 1, utf16("2")}};
  {
    sim::SetupScope scope;
    ASSERT_TRUE(reg::set_acl(make_key(aurvik::fx_properties_path(m.id())), {}));
  }
  // The effect key's refusal is what the caller gets back, even though the other key was restored.
  EXPECT_EQ(status_text(aurvik::restore_device(b)), "Access is denied. (os error 5)");
  auto child = aurvik::open_hklm_key(aurvik::child_entry_path(m.id()), reg::KEY_READ_ACCESS);
  ASSERT_TRUE(child) << "the child entry was restored all the same";
  EXPECT_EQ(aurvik::read_text(*child, "Version"), "2");
}

TEST(DeviceBackup, PlantedFilesAreRefusedAndNoneReachesAnotherKey) {
  DeviceMachine m(device_spec(false, {{1, VENDOR_A}}));
  const fs::path dir = backup_dir(m);
  const std::string good = "{\"child\":null,\"fx\":[],\"id\":\"" + m.id() + "\"}";
  write(dir / aurvik::backup_file_name(m.id()), good);
  // This name is exactly what the id "..\x" maps to, so matching names are not enough: the id
  // itself must be refused. The empty id in ".json" is the same case.
  write(dir / ".._x.json", R"({"child":null,"fx":null,"id":"..\\x"})");
  write(dir / ".json", R"({"child":null,"fx":null,"id":""})");
  // Here the id belongs to a proper device but the file does not carry that id's name, so the file
  // cannot speak for it.
  write(dir / "other.json",
        "{\"child\":null,\"fx\":null,\"id\":\"" + std::string(SPEAKERS) + "\"}");
  write(dir / "number.json", R"({"child":null,"fx":null,"id":7})");
  write(dir / "torn.json", R"({"child":null,"fx":nu)");
  write(dir / "twice.json", R"({"id":"twice","id":"twice"})");

  const std::string outside_before = sim::describe_registry("HKLM\\SOFTWARE");
  const auto backups = aurvik::read_backup_files();
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0].id, m.id());
  const std::string log = read_text(m.machine().c("ProgramData/Aurvik/setup.log"));
  // Each refused file leaves its own line in the log, so a skipped backup can be traced by name.
  for (const char* file :
       {".._x.json", ".json", "other.json", "number.json", "torn.json", "twice.json"})
    EXPECT_NE(log.find("backup " + std::string(file) + " skipped: "), std::string::npos) << file;

  ASSERT_EQ(status_text(aurvik::restore_device(backups[0])), "ok");
  // Only the device's own effect key changed (emptied); everything else stands.
  auto fx = aurvik::open_hklm_key(aurvik::fx_properties_path(m.id()), reg::KEY_READ_ACCESS);
  ASSERT_TRUE(fx);
  EXPECT_TRUE(reg::enum_values(*fx)->empty());
  std::string outside_after = sim::describe_registry("HKLM\\SOFTWARE");
  const std::string fx_line =
      "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render\\" + m.id() +
      "\\FxProperties\n";
  // Cuts the text from the effect key's heading up to a later line starting with HKLM, since that
  // key is meant to change. The + 1 takes the newline too, so the following heading still starts a
  // line; with no later key, everything to the end goes.
  auto strip_fx = [&](std::string text) {
    const size_t at = text.find(fx_line);
    if (at == std::string::npos)
      return text;
    size_t end = text.find("\nHKLM", at + fx_line.size());
    return text.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  };
  EXPECT_EQ(strip_fx(outside_after), strip_fx(outside_before));
}

TEST(DeviceBackup, ValuesOfAnyShapeAreBackedUpAndRestoredWithoutHarm) {
  DeviceMachine m(device_spec(false, {{1, VENDOR_A}}));
  const std::string path = aurvik::fx_properties_path(m.id());
  // The shapes try different weak points: a double word of three bytes, UTF-16 text with the lone
  // surrogate 0xD800, a name of 2049 characters, and text of one byte, half a UTF-16 unit. Bytes
  // must pass through untouched, as decoding them would change them.
  m.put(path, {{slot(2), reg::REG_DWORD_TYPE, {1, 2, 3}}, // a slot of the wrong type
               {slot(5), reg::REG_SZ_TYPE, {0x00, 0xD8, 0x41, 0x00, 0, 0}}, // a stray surrogate
               {std::string(2049, 'n'), reg::REG_SZ_TYPE, utf16("long name")},
               {"odd", reg::REG_SZ_TYPE, {0x41}}});
  const std::string before = device_state(m.id());
  const DeviceBackup memory = aurvik::read_device_backup(m.id());
  aurvik::save_device_backup(memory);
  ASSERT_EQ(status_text(aurvik::attach_device(m.id())), "ok");
  const json file = json::parse(read_text(backup_dir(m) / aurvik::backup_file_name(m.id())));
  DeviceBackup from_file;
  from_file.id = m.id();
  from_file.fx = aurvik::parse_backup_entries(file["fx"]);
  from_file.child = aurvik::parse_backup_entries(file["child"]);
  // Restored from the parsed file and not from memory, so names and bytes have been through JSON
  // and base64. The values are of types 1 and 4, which the file form keeps.
  ASSERT_EQ(status_text(aurvik::restore_device(from_file)), "ok");
  EXPECT_EQ(device_state(m.id()), before);
}

TEST(BlockedDevices, TheListGrowsAndIsWrittenWhole) {
  struct Case {
    const char* label;
    std::optional<std::string> file;
    std::vector<std::string> added;
    std::string expected;
  };
  const std::string head =
      "# Aurvik: sound stopped after the module was added to these devices, so it was taken "
      "off again\n";
  // Ids keep the order of first appearance and repeats are dropped: adding b, a, b gives b, a.
  // Matching is by exact case, so "Y" joins a list that already has "y". Old lines lose
  // surrounding blanks and CRLF endings, and bytes that are not UTF-8 are copied as they are.
  const std::vector<Case> cases = {
      {"no file yet", std::nullopt, {"b", "a", "b"}, head + "b\na\n"},
      {"comments and blank lines go, ids stay",
       "# note\r\n\r\n  x  \r\ny\n",
       {"y", "Y"},
       head + "x\ny\nY\n"},
      {"nothing added is still a rewrite", "x\n", {}, head + "x\n"},
      {"a list that is not UTF-8 keeps its ids", "\xff\xfe id\n", {"z"}, head + "\xff\xfe id\nz\n"},
  };
  for (const Case& c : cases) {
    DeviceMachine m(device_spec(false, {}));
    const fs::path blocked = m.machine().c("ProgramData/Aurvik/blocked.txt");
    if (c.file)
      write(blocked, *c.file);
    aurvik::add_blocked_devices(c.added);
    EXPECT_EQ(read_text(blocked), c.expected) << c.label;
    // The list must be the only name in the folder, so no temporary is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(blocked.parent_path()), {}), 1) << c.label;
  }
}

TEST(BlockedDevices, AFailedWriteKeepsTheOldListWhole) {
  // One row fails while the new text is written, the other when it should replace the old list;
  // the old content must survive both.
  for (const char* step : {"WriteFile:blocked.txt", "MoveFileExW:blocked.txt"}) {
    SCOPED_TRACE(step);
    DeviceMachine m(device_spec(false, {}));
    const fs::path blocked = m.machine().c("ProgramData/Aurvik/blocked.txt");
    write(blocked, "x\n");
    testsupport::force_fault(step, 112);
    aurvik::add_blocked_devices({"y"});
    testsupport::force_fault(step, 0);
    EXPECT_EQ(read_text(blocked), "x\n");
    EXPECT_EQ(names_in(blocked.parent_path()), std::vector<std::string>{"blocked.txt"});
  }
}

TEST(BlockedDevices, UnreadableListIsLeftAlone) {
  DeviceMachine m(device_spec(false, {}));
  const fs::path blocked = m.machine().c("ProgramData/Aurvik/blocked.txt");
  write(blocked, "x\n");
  // If the old ids cannot be read, writing a new list would drop "x", so "y" is given up instead.
  testsupport::force_fault("ReadFile:blocked.txt", 5);
  aurvik::add_blocked_devices({"y"});
  EXPECT_EQ(read_text(blocked), "x\n");
}

TEST(BlockedDevices, BackupIdsAmong) {
  std::vector<DeviceBackup> backups;
  for (const char* id : {"a", "B", "c", "a"})
    backups.emplace_back().id = id;
  // The result follows the backups' order, not that of the wanted ids, and keeps repeats: "a" is
  // listed twice. "B" does not match "b", since case counts.
  EXPECT_EQ(aurvik::backup_ids_among(backups, {"c", "a", "b"}),
            (std::vector<std::string>{"a", "c", "a"}));
  EXPECT_TRUE(aurvik::backup_ids_among(backups, {}).empty());
}

} // namespace
