/*
 * Drives the registry interface on a machine laid out afresh for each test and compares raw bytes,
 * error codes and the order of entries with exact expectations. Keys are commonly made through
 * admin_key under the admin token the fixture sets, and then used through handles with narrower
 * access. Where a second process matters, a lambda runs in a child and its exit code carries the
 * verdict back, 0 for success. Watches are made before the change that should wake them. The tests
 * of damaged files write broken state straight to disk and then use the registry as usual.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "file_bytes.hpp"
#include "machine_state.hpp"
#include "platform/text.hpp"
#include "platform/time.hpp"
#include "registry_entries.hpp"
#include "registry_fixture.hpp"
#include "sim_machine.hpp"

namespace {

using namespace platform;
using namespace platform::reg;
using namespace regtest;
using Bytes = std::vector<uint8_t>;

// Creates the key with its missing parents, or opens it when it is already there, in the 64-bit
// view. A failure is recorded without ending the test, and the caller gets an empty Key, on which
// later calls fail with an invalid handle error.
Key admin_key(const std::string& path, uint32_t access = KEY_ALL_ACCESS_ACCESS) {
  auto k = create_key(Hive::LocalMachine, path, access | KEY_WOW64_64KEY_ACCESS);
  EXPECT_TRUE(k) << path << ": " << (k ? "" : k.error().text());
  return k ? std::move(*k) : Key{};
}

using testsupport::read_text;

class Registry : public RegistryTest {
protected:
  void SetUp() override {
    RegistryTest::SetUp();
    // The base set-up has already written the registry, so the token governs what the test itself
    // does, not the laying out.
    token_ = std::make_unique<testsupport::ScopedEnv>("AURVIK_TOKEN", "admin");
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp, so the variable is given back while the machine still
    // stands.
    token_.reset();
    RegistryTest::TearDown();
  }

private:
  // Held by pointer because the setting has to begin in SetUp and end in TearDown, not with the
  // life of the fixture object.
  std::unique_ptr<testsupport::ScopedEnv> token_;
};

TEST_F(Registry, ValuesKeepTheirTypeAndExactBytes) {
  const Key k = admin_key("SOFTWARE\\Aurvik Test");
  struct Case {
    const char* name;
    uint32_t type;
    Bytes data;
  } cases[] = {
      {"sz", REG_SZ_TYPE, {'A', 0, 0xe9, 0, 0, 0}},
      {"sz without terminator", REG_SZ_TYPE, {'h', 0, 'i', 0}},
      {"odd-length sz", REG_SZ_TYPE, {'h', 0, 'i'}},
      {"expand", REG_EXPAND_SZ_TYPE, utf16le_bytes("%ProgramData%\\Aurvik")},
      {"dword", REG_DWORD_TYPE, {1, 0, 0, 0}},
      {"two-byte dword", REG_DWORD_TYPE, {1, 0}},
      {"big-endian", REG_DWORD_BIG_ENDIAN_TYPE, {0, 0, 0, 1}},
      {"qword", REG_QWORD_TYPE, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"binary", REG_BINARY_TYPE, {0, 0xff, 0x10}},
      {"empty binary", REG_BINARY_TYPE, {}},
      {"multi", REG_MULTI_SZ_TYPE, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
      {"", REG_SZ_TYPE, utf16le_bytes("default value")},
      {"type 9", 9, {7}},
  };
  // Bytes that do not fit their type are stored all the same: a dword of two bytes, a text of odd
  // length, a type number with no name here. Nothing may be padded, cut or refused.
  for (const auto& c : cases)
    ASSERT_TRUE(set_value(k, c.name, c.type, c.data)) << c.name;
  // A second process reads what the first wrote.
  ASSERT_EQ(run_child([&] {
              auto r = open_key(Hive::LocalMachine, "SOFTWARE\\Aurvik Test", KEY_READ_ACCESS);
              if (!r)
                return 1;
              // The child reports through its exit code: 1 says the key did not open, 2 that a
              // value was missing or came back changed.
              for (const auto& c : cases) {
                auto v = query_value(*r, c.name);
                if (!v || v->type != c.type || v->data != c.data)
                  return 2;
              }
              return 0;
            }),
            0);
  const auto values = all_entries(enum_values(k));
  // Has to stop the test on a mismatch, because the loop below uses one index for both lists.
  ASSERT_EQ(values.size(), std::size(cases));
  for (size_t i = 0; i < values.size(); ++i) { // creation order
    EXPECT_EQ(values[i].name, cases[i].name);
    EXPECT_EQ(values[i].value.data, cases[i].data) << cases[i].name;
  }
}

TEST_F(Registry, TextsAreUtf16WithTheirTerminatingZero) {
  const Key k = admin_key("SOFTWARE\\Aurvik Test");
  ASSERT_TRUE(set_text(k, "name", "A\xc3\xa9\xf0\x9f\x8e\xa7")); // "Aé🎧"
  auto v = query_value(k, "name");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, REG_SZ_TYPE);
  // Little-endian UTF-16: U+00E9 becomes e9 00. U+1F3A7 does not fit one unit and becomes the pair
  // D83C DFA7, stored as 3c d8 a7 df. The last two bytes are the terminating zero, which set_text
  // adds.
  EXPECT_EQ(v->data, (Bytes{0x41, 0, 0xe9, 0, 0x3c, 0xd8, 0xa7, 0xdf, 0, 0}));
  EXPECT_EQ(*query_text(k, "name"), "A\xc3\xa9\xf0\x9f\x8e\xa7");

  ASSERT_TRUE(set_multi_text(k, "list", {"a", "bc"}));
  // Each text ends with a zero unit and one more zero closes the list: a, 0, b, c, 0, 0 makes six
  // units or twelve bytes.
  EXPECT_EQ(query_value(k, "list")->data, (Bytes{'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0}));
  ASSERT_TRUE(set_multi_text(k, "empty list", {}));
  // With no texts in the list, just the closing zero remains.
  EXPECT_EQ(query_value(k, "empty list")->data, (Bytes{0, 0}));
  ASSERT_TRUE(set_dword(k, "n", 0x01020304));
  // Stored with the lowest byte first, so 0x01020304 begins with 4.
  EXPECT_EQ(query_value(k, "n")->data, (Bytes{4, 3, 2, 1}));

  // Text reads stop at the first zero and tolerate a missing one; other
  // types are not text.
  ASSERT_TRUE(set_value(k, "bare", REG_SZ_TYPE, {'h', 0, 'i', 0}));
  // Holds an a, a zero and a b: the read below must give just "a". The type is the expandable one,
  // which counts as text too.
  ASSERT_TRUE(set_value(k, "inner zero", REG_EXPAND_SZ_TYPE, {'a', 0, 0, 0, 'b', 0}));
  EXPECT_EQ(*query_text(k, "bare"), "hi");
  EXPECT_EQ(*query_text(k, "inner zero"), "a");
  // A value of another type is an invalid parameter, while an absent one is file not found, so a
  // caller can tell the two apart.
  EXPECT_EQ(query_text(k, "n").error().code, ERROR_INVALID_PARAMETER_CODE);
  EXPECT_EQ(query_text(k, "missing").error().code, ERROR_FILE_NOT_FOUND_CODE);
  EXPECT_EQ(query_text(k, "missing").error().text(),
            "The system cannot find the file specified. (os error 2)");
}

TEST_F(Registry, NamesMatchWithoutCaseAndComeBackAsStored) {
  // The last part begins with a capital letter outside ASCII, and the open below spells it in
  // lower case. Folding only A to Z would not find the key.
  const Key k = admin_key("SOFTWARE\\Aurvik Test\\MixedCase\\\xc3\x84rger");
  auto again = open_key(Hive::LocalMachine, "software\\AURVIK TEST\\mixedcase\\\xc3\xa4RGER",
                        KEY_READ_ACCESS);
  ASSERT_TRUE(again);
  ASSERT_TRUE(set_text(k, "MyValue", "1"));
  ASSERT_TRUE(set_text(k, "Second", "2"));
  // A third spelling through a third handle must reach the first value and not add another, which
  // is why two values are expected below.
  ASSERT_TRUE(set_text(*open_key(Hive::LocalMachine, "SOFTWARE\\aurvik test\\MIXEDCASE\\ärger",
                                 KEY_SET_VALUE_ACCESS),
                       "MYVALUE", "3"));
  const auto values = all_entries(enum_values(*again));
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].name, "MyValue"); // overwriting keeps name and place
  EXPECT_EQ(utf16le_text(values[0].value.data), "3");
  EXPECT_EQ(*query_text(*again, "myvalue"), "3");

  // Starts as true, so the false checked below can only have been written by create_key.
  bool created = true;
  auto same =
      create_key(Hive::LocalMachine, "SOFTWARE\\AURVIK TEST\\MIXEDCASE", KEY_READ_ACCESS, &created);
  ASSERT_TRUE(same);
  EXPECT_FALSE(created);
  auto parent = open_key(Hive::LocalMachine, "SOFTWARE\\Aurvik Test", KEY_READ_ACCESS);
  // The key keeps the spelling it was first made with, although it has since been asked for in
  // capitals.
  EXPECT_EQ(all_entries(enum_subkeys(*parent)), std::vector<std::string>{"MixedCase"});
}

TEST_F(Registry, EnumerationByIndexGivesEachEntryItsOwnResult) {
  const Key k = admin_key("SOFTWARE\\Aurvik Test");
  for (const char* name : {"a", "b", "c"}) {
    ASSERT_TRUE(create_key(k, name, KEY_READ_ACCESS));
    ASSERT_TRUE(set_text(k, name, name));
  }
  // The number after the colon is the index that fails: subkey 1 here and value 2 on the next
  // line. As the two faults hit different indexes, a mix-up between subkeys and values would show.
  testsupport::force_fault("RegEnumKeyExW:1", ERROR_MORE_DATA_CODE);
  testsupport::force_fault("RegEnumValueW:2", ERROR_REGISTRY_IO_FAILED_CODE);
  struct Case {
    uint32_t index;
    uint32_t subkey_code, value_code; // 0: the entry reads
  };
  // Index 3 is one past the last entry and gives the ordinary end code, which differs from the
  // codes of an entry that exists but cannot be read.
  const Case cases[] = {
      {0, 0, 0},
      {1, ERROR_MORE_DATA_CODE, 0},
      {2, 0, ERROR_REGISTRY_IO_FAILED_CODE},
      {3, ERROR_NO_MORE_ITEMS_CODE, ERROR_NO_MORE_ITEMS_CODE},
  };
  const std::string names[] = {"a", "b", "c"};
  auto subkeys = enum_subkeys(k);
  auto values = enum_values(k);
  // The walk as a whole succeeds although one entry in each list failed; the failure sits in that
  // entry's own result.
  ASSERT_TRUE(subkeys && values);
  // A failed entry keeps its place. Were it skipped, the list would have two entries and those
  // after it would no longer match their index.
  ASSERT_EQ(subkeys->size(), 3u);
  ASSERT_EQ(values->size(), 3u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    auto subkey = enum_subkey(k, c.index);
    auto value = enum_value(k, c.index);
    EXPECT_EQ(code_of(subkey), c.subkey_code);
    EXPECT_EQ(code_of(value), c.value_code);
    // Past the end there is nothing in the two lists to compare with, and indexing them would run
    // over.
    if (c.index >= 3)
      continue;
    // The walk holds what the index gives.
    EXPECT_EQ(code_of((*subkeys)[c.index]), c.subkey_code);
    EXPECT_EQ(code_of((*values)[c.index]), c.value_code);
    if (subkey) {
      EXPECT_EQ(*subkey, names[c.index]);
    }
    if (value) {
      EXPECT_EQ(utf16le_text(value->value.data), names[c.index]);
    }
  }
  // A key that cannot be enumerated at all fails as a whole.
  auto no_list = open_key(k, "", KEY_SET_VALUE_ACCESS);
  ASSERT_TRUE(no_list);
  // The handle may set values but not list anything, so the outer result fails and there are no
  // entries to look at.
  EXPECT_EQ(code_of(enum_subkeys(*no_list)), ERROR_ACCESS_DENIED_CODE);
  EXPECT_EQ(code_of(enum_value(*no_list, 0)), ERROR_ACCESS_DENIED_CODE);
}

TEST_F(Registry, AKeyMovesItsHandleAndIsNeverCopied) {
  // Checked when the test is built: a Key that could be copied would fail to compile here, before
  // any test runs.
  static_assert(!std::is_copy_constructible_v<Key> && std::is_nothrow_move_constructible_v<Key>);
  Key k = admin_key("SOFTWARE\\Aurvik Test");
  Key moved = std::move(k);
  EXPECT_TRUE(moved.valid());
  EXPECT_FALSE(k.valid()); // NOLINT(bugprone-use-after-move): the moved-from key holds nothing
  // Using the emptied key gives an error like any other failed call.
  EXPECT_EQ(code_of(set_text(k, "v", "1")), ERROR_INVALID_HANDLE_CODE);
  EXPECT_TRUE(set_text(moved, "v", "1"));
}

TEST_F(Registry, SubkeysEnumerateInWindowsOrder) {
  const Key k = admin_key("SOFTWARE\\Aurvik Test");
  // Made in an order that is neither sorted nor the expected one. The underscore is 0x5F, between
  // the capitals and the small letters, so comparing in lower case would put "_x" first instead of
  // last.
  for (const char* name : {"b", "A", "_x", "C", "a1"})
    ASSERT_TRUE(create_key(k, name, KEY_READ_ACCESS));
  // Sorted by upper case, as Windows keeps them: '_' sorts after the letters.
  EXPECT_EQ(all_entries(enum_subkeys(k)), (std::vector<std::string>{"A", "a1", "b", "C", "_x"}));
}

TEST_F(Registry, CreateMakesMissingParentsAndReportsIt) {
  bool created = false;
  auto k = create_key(Hive::LocalMachine, "SOFTWARE\\One\\Two\\Three", KEY_WRITE_ACCESS, &created);
  ASSERT_TRUE(k);
  EXPECT_TRUE(created);
  // The path is counted from the hive and does not contain the hive's name.
  EXPECT_EQ(k->path(), "SOFTWARE\\One\\Two\\Three");
  // The parent handle is a temporary that is gone after this statement, while the new key goes on
  // being used. Its path must be the parent's path joined with the relative one.
  auto rel = create_key(*open_key(Hive::LocalMachine, "SOFTWARE\\One", KEY_READ_ACCESS),
                        "Two\\Four", KEY_READ_ACCESS, &created);
  ASSERT_TRUE(rel);
  EXPECT_TRUE(created);
  EXPECT_EQ(rel->path(), "SOFTWARE\\One\\Two\\Four");
  // Four was made after Three but comes first, as subkeys are listed sorted and not by age.
  EXPECT_EQ(all_entries(
                enum_subkeys(*open_key(Hive::LocalMachine, "SOFTWARE\\One\\Two", KEY_READ_ACCESS))),
            (std::vector<std::string>{"Four", "Three"}));
  EXPECT_EQ(open_key(Hive::LocalMachine, "SOFTWARE\\One\\Nothing", KEY_READ_ACCESS).error().code,
            ERROR_FILE_NOT_FOUND_CODE);
  // HKLM and HKU hold only their hives.
  EXPECT_EQ(code_of(create_key(Hive::LocalMachine, "NewHive", KEY_READ_ACCESS)),
            ERROR_ACCESS_DENIED_CODE);
  // Even the admin token cannot add a key directly below the root of this hive.
  EXPECT_EQ(code_of(create_key(Hive::Users, "S-1-5-21-1", KEY_READ_ACCESS)),
            ERROR_ACCESS_DENIED_CODE);
}

TEST_F(Registry, HandlesAreCheckedAgainstTheirAccess) {
  // Only the key's existence matters here; the full-access handle is dropped at once.
  admin_key("SOFTWARE\\Aurvik Test");
  // Both handles are opened under the same admin token, so the refusals below come from the access
  // each was opened with and not from who is asking.
  auto ro = open_key(Hive::LocalMachine, "SOFTWARE\\Aurvik Test", KEY_READ_ACCESS);
  auto wo = open_key(Hive::LocalMachine, "SOFTWARE\\Aurvik Test", KEY_SET_VALUE_ACCESS);
  ASSERT_TRUE(ro && wo);
  EXPECT_EQ(set_text(*ro, "v", "x").error().code, ERROR_ACCESS_DENIED_CODE);
  ASSERT_TRUE(set_text(*wo, "v", "x"));
  // The value was written through this very handle a line earlier: the right to set a value does
  // not include reading it back.
  EXPECT_EQ(query_value(*wo, "v").error().code, ERROR_ACCESS_DENIED_CODE);
  EXPECT_EQ(enum_subkeys(*wo).error().code, ERROR_ACCESS_DENIED_CODE);
  EXPECT_EQ(delete_value(*ro, "v").error().code, ERROR_ACCESS_DENIED_CODE);
  EXPECT_EQ(set_owner(*ro, sid_administrators()).error().code, ERROR_ACCESS_DENIED_CODE);
  EXPECT_EQ(get_acl(*wo).error().code, ERROR_ACCESS_DENIED_CODE);
  EXPECT_TRUE(query_value(*ro, "v"));
  // An empty Key is an invalid handle, which is told apart from a valid one that lacks a right.
  EXPECT_EQ(query_value(Key{}, "v").error().code, ERROR_INVALID_HANDLE_CODE);
}

TEST_F(Registry, DeleteKeyNeedsAnEmptyKeyDeleteTreeTakesEverything) {
  const Key top = admin_key("SOFTWARE\\Aurvik Test");
  admin_key("SOFTWARE\\Aurvik Test\\Sub\\Deeper");
  ASSERT_TRUE(set_text(top, "kept", "1"));

  // Sub still holds Deeper, so the delete is refused and must leave both in place.
  auto refused = delete_key(top, "Sub");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ERROR_ACCESS_DENIED_CODE);
  EXPECT_TRUE(open_key(top, "Sub\\Deeper", KEY_READ_ACCESS));

  // Working from the bottom up, each key is empty when its turn comes, and the plain delete
  // succeeds.
  ASSERT_TRUE(delete_key(top, "Sub\\Deeper"));
  ASSERT_TRUE(delete_key(top, "SUB"));
  EXPECT_EQ(delete_key(top, "Sub").error().code, ERROR_FILE_NOT_FOUND_CODE);

  admin_key("SOFTWARE\\Aurvik Test\\Sub\\Deeper\\Deepest");
  ASSERT_TRUE(delete_tree(top, "Sub"));
  EXPECT_EQ(open_key(top, "Sub", KEY_READ_ACCESS).error().code, ERROR_FILE_NOT_FOUND_CODE);
  // Deleting a subtree leaves the values of the key it hung from alone.
  EXPECT_TRUE(query_value(top, "kept"));
  EXPECT_EQ(delete_tree(top, "Sub").error().code, ERROR_FILE_NOT_FOUND_CODE);

  // With no subkey named, everything below goes and the key itself stays.
  admin_key("SOFTWARE\\Aurvik Test\\A\\B");
  ASSERT_TRUE(delete_tree(top, ""));
  EXPECT_TRUE(enum_subkeys(top)->empty());
  // The value "kept", which survived the deletes so far, goes this time: the key is emptied of
  // values as well as of subkeys.
  EXPECT_TRUE(enum_values(top)->empty());
  EXPECT_TRUE(open_key(Hive::LocalMachine, "SOFTWARE\\Aurvik Test", KEY_READ_ACCESS));

  // The hives' own keys are never deleted.
  auto hklm = open_key(Hive::LocalMachine, "", KEY_READ_ACCESS);
  EXPECT_EQ(delete_tree(*hklm, "SOFTWARE").error().code, ERROR_ACCESS_DENIED_CODE);
}

TEST_F(Registry, AHandleToADeletedKeyFailsWith1018) {
  const Key stale = admin_key("SOFTWARE\\Aurvik Test\\Gone");
  ASSERT_TRUE(set_text(stale, "v", "1"));
  // The delete happens in another process, so this one can learn that its handle is stale only
  // from the shared registry.
  ASSERT_EQ(run_child([] {
              auto parent =
                  open_key(Hive::LocalMachine, "SOFTWARE\\Aurvik Test", KEY_ALL_ACCESS_ACCESS);
              return parent && delete_tree(*parent, "Gone") ? 0 : 1;
            }),
            0);
  // Recreated under the same name, it is still another key for the old handle.
  const Key fresh = admin_key("SOFTWARE\\Aurvik Test\\Gone");
  ASSERT_TRUE(set_text(fresh, "v", "2"));

  // Reading, writing, listing, deleting, opening and creating below the key, and asking for its
  // owner must all notice that the key is gone, even though one of the same name exists again.
  const uint32_t codes[] = {
      code_of(query_value(stale, "v")),
      code_of(set_text(stale, "v", "3")),
      code_of(enum_values(stale)),
      code_of(enum_subkeys(stale)),
      code_of(delete_value(stale, "v")),
      code_of(open_key(stale, "", KEY_READ_ACCESS)),
      code_of(create_key(stale, "x", KEY_READ_ACCESS)),
      code_of(get_owner(stale)),
  };
  for (uint32_t c : codes)
    EXPECT_EQ(c, ERROR_KEY_DELETED_CODE);
  EXPECT_EQ(query_value(stale, "v").error().text(),
            "Illegal operation attempted on a registry key that has been marked for deletion. "
            "(os error 1018)");
  // The write of "3" through the old handle must not have reached the new key.
  EXPECT_EQ(*query_text(fresh, "v"), "2");
}

TEST_F(Registry, TwoProcessesWritingOneKeyAtOnceLoseNothing) {
  const Key k = admin_key("SOFTWARE\\Aurvik Test");
  constexpr int kRounds = 40;
  auto writer = [](const char* name) {
    // Builds the function that a child runs. The name is captured by copy, so the lambda does not
    // depend on writer's own parameter after it has returned.
    return [name] {
      auto key = open_key(Hive::LocalMachine, "SOFTWARE\\Aurvik Test", KEY_SET_VALUE_ACCESS);
      if (!key)
        return 1;
      for (int i = 0; i < kRounds; ++i) {
        // The same value again and again, and one new value per round.
        if (!set_text(*key, name, std::to_string(i)) ||
            !set_dword(*key, std::string(name) + " " + std::to_string(i), uint32_t(i)))
          return 2;
      }
      return 0;
    };
  };
  // Both children are started before either is waited for, so their writes can overlap.
  const pid_t a = start_child(writer("first"));
  const pid_t b = start_child(writer("second"));
  ASSERT_EQ(wait_child(a), 0);
  ASSERT_EQ(wait_child(b), 0);
  EXPECT_EQ(*query_text(k, "first"), std::to_string(kRounds - 1));
  EXPECT_EQ(*query_text(k, "second"), std::to_string(kRounds - 1));
  // With 40 rounds this is 82: one repeated value per writer, plus "first 0" to "first 39" and the
  // same for "second". A write based on an outdated copy of the registry would wipe out some of
  // the other's values.
  EXPECT_EQ(enum_values(k)->size(), size_t(2 + 2 * kRounds));
}

TEST_F(Registry, AWatcherWakesForChangesBelowItsKeyOnly) {
  const std::string device = kRender + "\\" + kHeadphones;
  // One watch serves all the cases below, so a wake left over from one would spoil the next.
  auto watch = watch_subtree(Hive::LocalMachine, kRender);
  ASSERT_TRUE(watch);
  // Makes the change in a child process and passes on whether it worked. By the time it returns
  // the change is complete, and the watch can be asked without waiting.
  auto other_process = [](std::function<bool()> change) {
    return run_child([&] { return change() ? 0 : 1; });
  };
  struct Case {
    const char* what;
    std::function<bool()> change;
    bool wakes;
  } cases[] = {
      {"a value of an unrelated key",
       [] { return bool(set_text(admin_key("SOFTWARE\\EqualizerAPO"), "x", "1")); }, false},
      {"a value of the watched key's parent",
       [] {
         return bool(set_text(admin_key("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices"
                                        "\\Audio"),
                              "x", "1"));
       },
       false},
      {"a key beside the watched one with a common prefix",
       [] {
         // "Render2" begins with "Render", so comparing paths as plain text would take it for a
         // key below the watched one.
         return admin_key("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio"
                          "\\Render2")
             .valid();
       },
       false},
      {"a value of a device",
       [&] { return bool(set_dword(admin_key(device, KEY_SET_VALUE_ACCESS), "DeviceState", 4)); },
       true},
      {"a new key below a device", [&] { return admin_key(device + "\\FxProperties").valid(); },
       true},
      {"a deleted key below", [&] { return bool(delete_tree(admin_key(device), "FxProperties")); },
       true},
      {"a value of the watched key itself",
       [] { return bool(set_text(admin_key(kRender, KEY_SET_VALUE_ACCESS), "x", "1")); }, true},
  };
  // Device keys are SYSTEM's: Administrators may only read them.
  testsupport::ScopedEnv system("AURVIK_TOKEN", "system");
  // The order of the cases matters: the registry is shared with the children, and the key deleted
  // in one case is the one created in the case before it.
  for (const auto& c : cases) {
    ASSERT_EQ(other_process(c.change), 0) << c.what;
    // A zero wait only asks whether something has changed since the last wake.
    EXPECT_EQ(watch->wait(0), c.wakes) << c.what;
    EXPECT_FALSE(watch->wait(0)) << c.what << ": fires once per change";
  }
}

TEST_F(Registry, AWaitingWatcherWakesWhenAnotherProcessChangesTheSubtree) {
  auto watch = watch_subtree(Hive::LocalMachine, kRender);
  ASSERT_TRUE(watch);
  const pid_t child = start_child([] {
    ::usleep(50 * 1000);
    // Set inside the child, so the token of the test process stays admin.
    testsupport::ScopedEnv system("AURVIK_TOKEN", "system");
    auto k = open_key(Hive::LocalMachine, kRender + "\\" + kSpeakers, KEY_SET_VALUE_ACCESS);
    return k && set_dword(*k, "DeviceState", 2) ? 0 : 1;
  });
  // The minute is just an upper bound, as the wait ends with the change. A failure here does not
  // stop the test, so the child is still collected below.
  EXPECT_TRUE(watch->wait(60000));
  EXPECT_EQ(wait_child(child), 0);
}

// A watcher asleep in a long wait: every way another process changes the
// registry wakes it (a journal line, a journal folded into registry.json, a
// registry laid out whole), and changes elsewhere in the machine folder do not
// end its wait.
TEST_F(Registry, ASleepingWatcherWakesForEveryKindOfChangeByAnotherProcess) {
  const std::string device = kRender + "\\" + kSpeakers;
  // The system token is held for this one write, as device keys cannot be written with the admin
  // token. The other changes go on under admin.
  auto set_state = [&](uint32_t state) {
    testsupport::ScopedEnv system("AURVIK_TOKEN", "system");
    auto k = open_key(Hive::LocalMachine, device, KEY_SET_VALUE_ACCESS);
    return k && set_dword(*k, "DeviceState", state);
  };
  // Writes outside the watched subtree. Seven names are used in turn, so the number of writes
  // grows while the key stays small.
  auto unrelated = [](int count) {
    const Key other = admin_key("SOFTWARE\\Aurvik Test");
    for (int i = 0; i < count; ++i)
      if (!set_text(other, "n" + std::to_string(i % 7), std::to_string(i)))
        return false;
    return true;
  };
  struct Case {
    const char* what;
    std::function<bool()> before; // in this process, before the watch is made
    std::function<bool()> change; // in another, while the watcher sleeps
    uint64_t wait_ms;
  } cases[] = {
      {"a value written", nullptr, [&] { return set_state(2); }, 60000},
      {"a value written with no end to the wait", nullptr, [&] { return set_state(1); },
       INFINITE_MS},
      // The journal is folded into registry.json within the child's first 20
      // writes: fewer changes than the change log keeps, so only the watched
      // one wakes the watcher.
      {"a value written after the journal was folded", [&] { return unrelated(505); },
       [&] { return unrelated(20) && set_state(4); }, 60000},
      {"the registry laid out anew", nullptr,
       [] {
         // Replaces the registry as a whole instead of changing a single value. The watcher has to
         // take that as a change of its subtree.
         sim::write_machine_registry(registry_scenario());
         return true;
       },
       60000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Runs before the watch is made, so these writes count as old for it.
    if (c.before) {
      ASSERT_TRUE(c.before());
    }
    // A new watch for each case starts from the state the earlier cases left behind.
    auto watch = watch_subtree(Hive::LocalMachine, kRender);
    ASSERT_TRUE(watch);
    const pid_t child = start_child([&] {
      ::usleep(50 * 1000); // most likely asleep by now
      return c.change() ? 0 : 1;
    });
    // For the case without a time limit, returning at all is already the proof that the change was
    // seen.
    EXPECT_TRUE(watch->wait(c.wait_ms));
    EXPECT_EQ(wait_child(child), 0);
    EXPECT_FALSE(watch->wait(0)) << "fires once per change";
  }

  auto watch = watch_subtree(Hive::LocalMachine, kRender);
  ASSERT_TRUE(watch);
  // Twenty rounds with a pause of 5 ms take 100 ms or somewhat more, so the changes fall within
  // the 400 ms for which the watcher sleeps.
  const pid_t child = start_child([] {
    for (int i = 0; i < 20; ++i) {
      // These two write other documents in the machine folder, while the third change goes to a
      // key outside the watched subtree.
      if (sim::apply_condition({"idle", std::to_string(1000 + i)}).code != 0 ||
          sim::apply_condition({"service", "AudioSrv", i % 2 ? "running" : "stopped"}).code != 0 ||
          !set_text(admin_key("SOFTWARE\\EqualizerAPO"), "x", std::to_string(i)))
        return 1;
      ::usleep(5 * 1000);
    }
    return 0;
  });
  EXPECT_FALSE(watch->wait(400)) << "only other files and keys changed";
  EXPECT_EQ(wait_child(child), 0);
}

TEST_F(Registry, AWatchOfAMissingOrHiddenKeyFails) {
  // Watching a key that does not exist fails at once instead of waiting for it to appear.
  EXPECT_EQ(code_of(watch_subtree(Hive::LocalMachine, "SOFTWARE\\Nothing")),
            ERROR_FILE_NOT_FOUND_CODE);
  auto k = admin_key("SOFTWARE\\Aurvik Test\\Closed");
  // An empty access list grants nothing to anyone, so opening the key for a watch is refused under
  // the admin token too. The list is set through a handle opened beforehand.
  ASSERT_TRUE(set_acl(k, {}));
  EXPECT_EQ(code_of(watch_subtree(Hive::LocalMachine, "SOFTWARE\\Aurvik Test\\Closed")),
            ERROR_ACCESS_DENIED_CODE);
}

TEST_F(Registry, ACorruptRegistryFileIsReportedAndNothingElseIsLost) {
  // The first text breaks off in the middle; the second parses but is an array where an object is
  // expected. Both must be handled alike.
  for (const char* garbage : {"{\"keys\": [", "[1, 2, 3]"}) {
    const auto file = root() / "registry.json";
    const std::string services = R"({"AudioSrv":{"state":4}})";
    // A second document with known bytes, to show that the recovery touches the registry alone.
    testsupport::put_state_bytes("services.json", services);
    testsupport::put_state_bytes("registry.json", garbage);
    // Makes the next call read the file instead of answering from what this process remembers.
    sim::reset_machine_cache();
    testing::internal::CaptureStderr();
    auto engine = open_key(Hive::LocalMachine, "SOFTWARE\\EqualizerAPO", KEY_READ_ACCESS);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code_of(engine), ERROR_FILE_NOT_FOUND_CODE) << garbage;
    EXPECT_NE(said.find(file.string()), std::string::npos) << said;
    // The damaged bytes are moved aside unchanged, so they can still be examined.
    EXPECT_EQ(read_text(root() / "registry.json.corrupt"), garbage);
    EXPECT_EQ(read_text(root() / "services.json"), services);
    // The registry starts empty but whole, and is on disk again at once, so the
    // machine is never taken for a new one.
    EXPECT_TRUE(open_key(Hive::LocalMachine, "SOFTWARE", KEY_READ_ACCESS));
    EXPECT_TRUE(create_key(Hive::CurrentUser, "Software\\Aurvik", KEY_WRITE_ACCESS));
    EXPECT_TRUE(nlohmann::json::parse(read_text(file), nullptr, false).is_object());
    // Puts a complete registry back, so the next round starts from a healthy one.
    sim::write_machine_registry(registry_scenario());
  }
}

// A change log in a shape no writer leaves is a corrupt file like any other:
// named and moved aside, never a crash of the next writer or of a watcher.
TEST_F(Registry, AMisshapenChangeLogIsCorruptForWritersAndWatchers) {
  const auto file = root() / "registry.json";
  struct Case {
    const char* what;
    // A proper entry has three parts: a number, a kind and a path. The last two rows each break
    // one of them, and the first has no entries of that form at all.
    nlohmann::json changes;
  } cases[] = {
      {"plain numbers, a full log", std::vector<int>(64, 1)},
      {"a number for a path", nlohmann::json::array({nlohmann::json::array({1u << 30, "s", 7})})},
      {"a number for a kind", nlohmann::json::array({nlohmann::json::array({1u << 30, 4, "x"})})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The watch is made while the registry is still healthy, so it is the wait that first meets
    // the broken log.
    auto watch = watch_subtree(Hive::LocalMachine, "SOFTWARE");
    ASSERT_TRUE(watch);
    auto doc = nlohmann::json::parse(read_text(file));
    // The same number stands in the entries of the last two rows, so each planted entry belongs to
    // the planted generation. The rest of the document stays as it was, which leaves the log as
    // the damaged part.
    doc["generation"] = 1u << 30;
    doc["changes"] = c.changes;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << doc.dump();
    // Covers both the wait and the write, so the message counts whichever of the two reports the
    // file.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(watch->wait(60000)); // the registry was made anew: a change
    const Key k = admin_key("SOFTWARE\\Aurvik Test");
    // Writing must work again right after the recovery, in the same process and without a restart.
    EXPECT_TRUE(set_text(k, "after", "written"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(file.string()), std::string::npos) << said;
    EXPECT_TRUE(std::filesystem::exists(root() / "registry.json.corrupt"));
    sim::write_machine_registry(registry_scenario());
  }
}

TEST_F(Registry, TemporariesOfKilledWritersAreCleared) {
  const auto stale = root() / "registry.json.tmp.4242.17";
  std::ofstream(stale) << "{\"cut";
  // Carries the same numbers as the first file and differs just in the document it belongs to. The
  // clearing has to go by the document's name, as a writer of services.json may still need its
  // own.
  const auto other = root() / "services.json.tmp.4242.17"; // another document's
  std::ofstream(other) << "{\"cut";
  sim::reset_machine_cache(); // as a process starting anew
  // An ordinary write is enough to clear what was left behind; no separate call is needed.
  EXPECT_TRUE(set_text(admin_key("SOFTWARE\\Aurvik Test"), "v", "x"));
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(other));
}

TEST_F(Registry, TheCurrentUserHiveFollowsTheToken) {
  auto mine = create_key(Hive::CurrentUser, "Software\\Aurvik", KEY_ALL_ACCESS_ACCESS);
  ASSERT_TRUE(mine);
  ASSERT_TRUE(set_text(*mine, "who", "user"));
  // The same key reached the long way round, through the hive of all users and the user's SID.
  // Finding the value there shows that both paths lead to one place.
  auto through_users =
      open_key(Hive::Users, sid_current_user().text + "\\Software\\Aurvik", KEY_READ_ACCESS);
  ASSERT_TRUE(through_users);
  EXPECT_EQ(*query_text(*through_users, "who"), "user");
  // With another token the current user is someone else, whose hive has no such key. The key made
  // above still exists but is no longer what this path means.
  testsupport::ScopedEnv system("AURVIK_TOKEN", "system");
  EXPECT_EQ(code_of(open_key(Hive::CurrentUser, "Software\\Aurvik", KEY_READ_ACCESS)),
            ERROR_FILE_NOT_FOUND_CODE);
}

} // namespace
