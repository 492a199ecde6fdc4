// Tokens, owners and access lists of the Windows backend against the system.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>

#include "platform/error.hpp"
#include "platform/registry.hpp"
#include "platform/security.hpp"
#include "wine.hpp"

namespace {

using namespace platform;
using namespace platform::reg;
using testwin::code_of;
using testwin::under_wine;

const std::string kParent = "Software\\Aurvik Security Test";

// A key of the user's own under HKCU, removed with what it holds. Access
// lists a case sets are put back to full control for the owner first, so
// that nothing is left that the next run could not delete.
class WindowsAccessList : public ::testing::Test {
protected:
  void SetUp() override {
    auto k = create_key(Hive::CurrentUser, kParent, KEY_ALL_ACCESS_ACCESS);
    ASSERT_TRUE(k) << k.error().text();
    parent = std::move(*k);
  }
  void TearDown() override {
    for (const char* name : {"case", "inherited"})
      if (auto k = open_key(parent, name, WRITE_DAC_ACCESS))
        (void)set_acl(
            *k, {Ace{sid_current_user(), KEY_ALL_ACCESS_ACCESS, true, CONTAINER_INHERIT_ACE_FLAG}});
    parent = Key();
    if (auto software = open_key(Hive::CurrentUser, "Software", KEY_ALL_ACCESS_ACCESS))
      (void)delete_tree(*software, "Aurvik Security Test");
  }
  Key parent;
};

TEST_F(WindowsAccessList, IsEnforcedWhenAKeyIsOpened) {
  const Sid me = sid_current_user();
  ASSERT_FALSE(me.text.empty());
  struct Case {
    const char* what;
    Acl acl;
    uint32_t access;
    uint32_t code;
  };
  const Ace read_all{sid_everyone(), KEY_READ_ACCESS, true, 0};
  const Ace full_all{sid_everyone(), KEY_ALL_ACCESS_ACCESS, true, 0};
  const Ace deny_set{me, KEY_SET_VALUE_ACCESS, false, 0};
  const Case cases[] = {
      {"read granted", {read_all}, KEY_READ_ACCESS, 0},
      {"writing not granted", {read_all}, KEY_SET_VALUE_ACCESS, ERROR_ACCESS_DENIED_CODE},
      {"all asked, some granted", {read_all}, KEY_ALL_ACCESS_ACCESS, ERROR_ACCESS_DENIED_CODE},
      {"a denial before the grant",
       {deny_set, full_all},
       KEY_SET_VALUE_ACCESS,
       ERROR_ACCESS_DENIED_CODE},
      {"a denial of another right", {deny_set, full_all}, KEY_QUERY_VALUE_ACCESS, 0},
      // Entries are weighed in their order: what is granted stays granted.
      {"a denial after the grant", {full_all, deny_set}, KEY_SET_VALUE_ACCESS, 0},
      {"an empty list", {}, KEY_QUERY_VALUE_ACCESS, ERROR_ACCESS_DENIED_CODE},
      // The owner may always read and change the list.
      {"the owner's implicit rights", {}, READ_CONTROL_ACCESS | WRITE_DAC_ACCESS, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto k = create_key(parent, "case", KEY_ALL_ACCESS_ACCESS);
    ASSERT_TRUE(k) << k.error().text();
    ASSERT_TRUE(set_acl(*k, c.acl));
    auto acl = get_acl(*k);
    ASSERT_TRUE(acl) << acl.error().text();
    EXPECT_EQ(*acl, c.acl);
    EXPECT_EQ(code_of(open_key(parent, "case", c.access)), c.code);
    // The handle opened before keeps what it was granted.
    EXPECT_TRUE(set_dword(*k, "n", 1));
    ASSERT_TRUE(set_acl(*k, {Ace{me, KEY_ALL_ACCESS_ACCESS, true, 0}}));
    ASSERT_TRUE(delete_tree(parent, "case"));
  }
}

TEST_F(WindowsAccessList, InheritableEntriesReachANewSubkey) {
  if (under_wine())
    GTEST_SKIP() << "Wine gives a new key a default list of its own (users read, administrators "
                    "full control), not the parent's inheritable entries";
  auto k = create_key(parent, "inherited", KEY_ALL_ACCESS_ACCESS);
  ASSERT_TRUE(k);
  ASSERT_TRUE(set_acl(*k, {Ace{sid_everyone(), KEY_READ_ACCESS | KEY_CREATE_SUB_KEY_ACCESS, true,
                               CONTAINER_INHERIT_ACE_FLAG}}));
  auto child = create_key(*k, "child", KEY_READ_ACCESS);
  ASSERT_TRUE(child) << child.error().text();
  auto acl = get_acl(*child);
  ASSERT_TRUE(acl);
  ASSERT_EQ(acl->size(), 1u);
  EXPECT_EQ((*acl)[0].sid, sid_everyone());
  EXPECT_TRUE((*acl)[0].flags & INHERITED_ACE_FLAG);
  EXPECT_EQ(code_of(open_key(*k, "child", KEY_SET_VALUE_ACCESS)), ERROR_ACCESS_DENIED_CODE);
  EXPECT_EQ(code_of(open_key(*k, "child", KEY_QUERY_VALUE_ACCESS)), 0u);
}

TEST_F(WindowsAccessList, OwnerChangesNeedAPrivilege) {
  if (under_wine())
    GTEST_SKIP() << "Wine lets a process give its key any owner (SYSTEM here) without "
                    "SeRestorePrivilege; Windows refuses with ERROR_INVALID_OWNER";
  if (privilege_enabled("SeRestorePrivilege"))
    GTEST_SKIP() << "SeRestorePrivilege is enabled in this process";
  auto k = create_key(parent, "case", KEY_ALL_ACCESS_ACCESS);
  ASSERT_TRUE(k);
  EXPECT_EQ(code_of(set_owner(*k, sid_system())), ERROR_INVALID_OWNER_CODE);
  EXPECT_EQ(code_of(set_owner(*k, sid_current_user())), 0u);
  EXPECT_EQ(*get_owner(*k), sid_current_user());
}

// Windows' own message texts for the codes the program reports most.
TEST(WindowsErrors, MessageTextsAreWindowsOwn) {
  if (under_wine())
    GTEST_SKIP() << "Wine's message texts are its own (\"File not found.\" for 2), not Windows'";
  if (PRIMARYLANGID(::GetUserDefaultUILanguage()) != LANG_ENGLISH)
    GTEST_SKIP() << "the system's messages are not in English here";
  const std::map<uint32_t, std::string> texts = {
      {ERROR_FILE_NOT_FOUND_CODE, "The system cannot find the file specified."},
      {ERROR_ACCESS_DENIED_CODE, "Access is denied."},
      {ERROR_INVALID_PARAMETER_CODE, "The parameter is incorrect."},
      {ERROR_KEY_DELETED_CODE,
       "Illegal operation attempted on a registry key that has been marked for deletion."},
  };
  for (const auto& [code, text] : texts)
    EXPECT_EQ(os_message(code), text) << code;
}

bool has_sid(const std::vector<Sid>& sids, const Sid& sid) {
  return std::find(sids.begin(), sids.end(), sid) != sids.end();
}

TEST(WindowsToken, ElevationFollowsTheAdministratorsGroup) {
  if (under_wine())
    GTEST_SKIP() << "Wine gives every program an elevated administrator token: the limited "
                    "token of a user's programs on Windows cannot be had there";
  const bool admin = has_sid(token_sids(), sid_administrators());
  EXPECT_EQ(current_token() != TokenKind::User, admin);
  // Only an elevated token holds the privilege the device keys' take-over needs.
  EXPECT_EQ(code_of(enable_privilege("SeTakeOwnershipPrivilege")),
            admin ? 0u : uint32_t(ERROR_NOT_ALL_ASSIGNED_CODE));
}

// Turns a privilege of the process off again (the seam only enables).
void disable_privilege(const wchar_t* name) {
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
  TOKEN_PRIVILEGES tp{};
  tp.PrivilegeCount = 1;
  ASSERT_TRUE(::LookupPrivilegeValueW(nullptr, name, &tp.Privileges[0].Luid));
  ::AdjustTokenPrivileges(token, FALSE, &tp, sizeof tp, nullptr, nullptr);
  ::CloseHandle(token);
}

// The steps by which the set-up takes over a device key that only the audio
// service may change: take ownership with the privilege, then grant the
// administrators full control, then create below it.
TEST(WindowsOwnership, AKeyOwnedBySystemIsTakenOver) {
  if (under_wine())
    GTEST_SKIP() << "Wine needs no privilege to take a key over, so the procedure's need of "
                    "SeTakeOwnershipPrivilege cannot be shown there";
  if (current_token() == TokenKind::User)
    GTEST_SKIP() << "needs an elevated run";
  const std::string path = "SOFTWARE\\Aurvik Ownership Test";
  auto made = create_key(Hive::LocalMachine, path, KEY_ALL_ACCESS_ACCESS);
  ASSERT_TRUE(made) << made.error().text();
  auto admins = build_nt_sid({32, 544});
  ASSERT_TRUE(admins);
  // Shaped like a device key: SYSTEM owns it, administrators may only read.
  ASSERT_TRUE(enable_privilege("SeRestorePrivilege"));
  ASSERT_TRUE(set_acl(*made, {Ace{sid_system(), KEY_ALL_ACCESS_ACCESS, true, 0},
                              Ace{*admins, KEY_READ_ACCESS, true, 0}}));
  ASSERT_TRUE(set_owner(*made, sid_system()));
  made = Key();
  disable_privilege(L"SeRestorePrivilege");
  disable_privilege(L"SeTakeOwnershipPrivilege");
  EXPECT_EQ(code_of(create_key(Hive::LocalMachine, path + "\\FxProperties", KEY_ALL_ACCESS_ACCESS)),
            ERROR_ACCESS_DENIED_CODE);
  EXPECT_EQ(code_of(open_key(Hive::LocalMachine, path, WRITE_OWNER_ACCESS)),
            ERROR_ACCESS_DENIED_CODE);

  ASSERT_TRUE(enable_privilege("SeTakeOwnershipPrivilege"));
  {
    auto k = open_key(Hive::LocalMachine, path, WRITE_OWNER_ACCESS);
    ASSERT_TRUE(k) << k.error().text();
    ASSERT_TRUE(set_owner(*k, *admins));
  }
  auto k = open_key(Hive::LocalMachine, path, WRITE_DAC_ACCESS | READ_CONTROL_ACCESS);
  ASSERT_TRUE(k);
  auto acl = get_acl(*k);
  ASSERT_TRUE(acl);
  auto fresh = set_entries_in_acl(*acl, Ace{*admins, KEY_ALL_ACCESS_ACCESS, true,
                                            CONTAINER_INHERIT_ACE_FLAG | OBJECT_INHERIT_ACE_FLAG});
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(set_acl(*k, *fresh));
  EXPECT_TRUE(create_key(Hive::LocalMachine, path + "\\FxProperties", KEY_ALL_ACCESS_ACCESS));
  if (auto software = open_key(Hive::LocalMachine, "SOFTWARE", KEY_ALL_ACCESS_ACCESS))
    (void)delete_tree(*software, "Aurvik Ownership Test");
}

} // namespace
