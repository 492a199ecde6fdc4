/*
 * Checks a simulated Windows registry's security rules: which token a process holds, who may open,
 * create or delete keys, and how access lists are evaluated, edited and inherited. A test first
 * selects a token through the AURVIK_TOKEN variable, then gives keys a known owner and list, and
 * compares the resulting error code with the Windows one, 0 meaning success. Rights are fixed on a
 * handle when it is opened, so the order of changing a list and opening a key matters throughout.
 * Where a test needs an owner the token could not assign, it prepares the key inside a SetupScope
 * and closes that before the check.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "machine_state.hpp"
#include "registry_fixture.hpp"
#include "sim_machine.hpp"

namespace {

using namespace platform;
using namespace platform::reg;
using namespace regtest;
using testsupport::ScopedEnv;

// Short names keep the expected lists below readable. Registry keys are containers, so CI is the
// flag that makes an entry take effect on subkeys, while OI alone only travels through them.
const uint32_t CI = CONTAINER_INHERIT_ACE_FLAG;
const uint32_t OI = OBJECT_INHERIT_ACE_FLAG;
const uint32_t ID = INHERITED_ACE_FLAG;
const uint32_t NP = NO_PROPAGATE_INHERIT_ACE_FLAG;
const uint32_t IO = INHERIT_ONLY_ACE_FLAG;
// A placeholder trustee: on inheritance it yields an entry for the new key's actual owner.
const Sid kCreatorOwner{"S-1-3-0"};
// An entry for this trustee switches off the owner's implicit right to read and change the list.
const Sid kOwnerRights{"S-1-3-4"};

using Security = RegistryTest;

TEST_F(Security, TheTokenComesFromTheEnvironment) {
  struct Case {
    // nullopt stands for the variable being unset, which must give the same result as "user".
    std::optional<std::string> env;
    TokenKind kind;
    bool administrator;
    std::string user;
  } cases[] = {
      {std::nullopt, TokenKind::User, false, sim::machine_user_sid().text},
      {"user", TokenKind::User, false, sim::machine_user_sid().text},
      {"admin", TokenKind::Admin, true, sim::machine_user_sid().text},
      {"system", TokenKind::System, true, "S-1-5-18"},
      {"Admin", TokenKind::User, false, sim::machine_user_sid().text},
  };
  // The value is matched case-sensitively and an unknown one falls back to the least powerful
  // token: "admin" gives Admin, but "Admin" gives User.
  for (const auto& c : cases) {
    ScopedEnv token("AURVIK_TOKEN", c.env);
    EXPECT_EQ(current_token(), c.kind) << c.env.value_or("unset");
    const auto sids = token_sids();
    // The token's user comes first in the list, ahead of its groups.
    EXPECT_EQ(sids.front().text, c.user);
    EXPECT_EQ(sid_current_user().text, c.user);
    // An exact count also catches a duplicated Administrators entry, which a plain membership test
    // would miss.
    EXPECT_EQ(std::count(sids.begin(), sids.end(), sid_administrators()), c.administrator ? 1 : 0);
  }
  EXPECT_STREQ(token_name(TokenKind::Admin), "admin");
}

TEST_F(Security, TakingOwnershipNeedsTheEnabledPrivilege) {
  const std::string device = kRender + "\\" + kHeadphones;
  const std::string privilege = "SeTakeOwnershipPrivilege";
  ASSERT_EQ(*lookup_privilege(privilege), 9u);
  EXPECT_EQ(lookup_privilege("SeMadeUpPrivilege").error().text(),
            "A specified privilege does not exist. (os error 1313)");
  EXPECT_EQ(enable_privilege("SeMadeUpPrivilege").error().code, ERROR_NO_SUCH_PRIVILEGE_CODE);

  {
    ScopedEnv token("AURVIK_TOKEN", "user");
    // On Windows the adjusting call reports success even when the token lacks the privilege and
    // leaves 1300 as the last error, so the wrapper has to turn that into a failure.
    auto r = enable_privilege(privilege);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "Not all privileges or groups referenced are assigned to the caller. (os error "
              "1300)");
    EXPECT_FALSE(privilege_enabled(privilege));
    EXPECT_EQ(code_of(open_key(Hive::LocalMachine, device, WRITE_OWNER_ACCESS)),
              ERROR_ACCESS_DENIED_CODE);
  }

  ScopedEnv token("AURVIK_TOKEN", "admin");
  // Administrators may read the device key but not add the effect key below.
  ASSERT_TRUE(open_key(Hive::LocalMachine, device, KEY_READ_ACCESS | KEY_WOW64_64KEY_ACCESS));
  // Creating a subkey needs that right on the parent, and the device key's list does not give it
  // to Administrators.
  EXPECT_EQ(code_of(create_key(Hive::LocalMachine, device + "\\FxProperties",
                               KEY_READ_ACCESS | KEY_SET_VALUE_ACCESS | KEY_WOW64_64KEY_ACCESS)),
            ERROR_ACCESS_DENIED_CODE);
  // A privilege that is held but disabled plays no part in the access check, so this is refused
  // just as it was for the user token.
  EXPECT_EQ(code_of(open_key(Hive::LocalMachine, device, WRITE_OWNER_ACCESS)),
            ERROR_ACCESS_DENIED_CODE);
  EXPECT_FALSE(privilege_enabled(privilege)); // held, but off until enabled

  // The ownership procedure, step by step as the set-up does it.
  ASSERT_TRUE(open_process_token());
  // This has to come before the open below, because access is decided at open time.
  ASSERT_TRUE(enable_privilege(privilege));
  EXPECT_TRUE(privilege_enabled(privilege));
  // The sub-authorities 32 and 544 under the NT authority give S-1-5-32-544, the Administrators
  // group.
  auto admins = build_nt_sid({32, 544});
  ASSERT_TRUE(admins);
  // The privilege yields WRITE_OWNER and nothing more. Asking for WRITE_DAC in the same call would
  // fail, since Administrators do not own the key yet.
  auto for_owner =
      open_key(Hive::LocalMachine, device, WRITE_OWNER_ACCESS | KEY_WOW64_64KEY_ACCESS);
  ASSERT_TRUE(for_owner);
  ASSERT_TRUE(set_owner(*for_owner, *admins));
  // The new owner may now read and change the list.
  auto for_dac = open_key(Hive::LocalMachine, device,
                          WRITE_DAC_ACCESS | READ_CONTROL_ACCESS | KEY_WOW64_64KEY_ACCESS);
  ASSERT_TRUE(for_dac);
  // The existing list is read and extended rather than replaced, so the entries of other trustees
  // survive.
  auto old = get_acl(*for_dac);
  ASSERT_TRUE(old);
  ASSERT_TRUE(
      set_acl(*for_dac, acl_set_entry(*old, Ace{*admins, KEY_ALL_ACCESS_ACCESS, true, CI | OI})));

  // Being told the key was created, not opened, also shows that the refused attempt above left
  // nothing behind.
  bool created = false;
  auto fx = create_key(Hive::LocalMachine, device + "\\FxProperties",
                       KEY_READ_ACCESS | KEY_SET_VALUE_ACCESS | KEY_WOW64_64KEY_ACCESS, &created);
  ASSERT_TRUE(fx);
  EXPECT_TRUE(created);
  EXPECT_TRUE(set_text(*fx, "{b725f130-47ef-101a-a5f1-02608c9eebac},10", "Equalizer APO"));
  auto fx_acl = get_acl(*fx);
  ASSERT_TRUE(fx_acl);
  // The entry added to the device key carried CI, so the new subkey receives it with ID added to
  // mark it as inherited.
  EXPECT_NE(std::find(fx_acl->begin(), fx_acl->end(),
                      Ace{*admins, KEY_ALL_ACCESS_ACCESS, true, CI | OI | ID}),
            fx_acl->end());
  EXPECT_EQ(*get_owner(*open_key(Hive::LocalMachine, device, READ_CONTROL_ACCESS)), *admins);
  EXPECT_EQ(*get_owner(*fx), *admins);

  // Only the token's own user or its Administrators group can be made owner.
  EXPECT_EQ(set_owner(*for_owner, sid_users()).error().code, ERROR_INVALID_OWNER_CODE);
}

TEST_F(Security, AUserTokenProcessIsRefusedWhereWindowsRefuses) {
  // A snapshot of the whole hive lets the end of the test prove that no refused call changed
  // anything, even partly.
  const std::string before = sim::describe_registry("HKLM");
  // The child reports through its exit code: 0 when every step behaved, otherwise the number of
  // the first step that did not.
  const int code = run_child([] {
    ScopedEnv token("AURVIK_TOKEN", "user");
    const std::string engine = "SOFTWARE\\EqualizerAPO";
    auto write = open_key(Hive::LocalMachine, engine, KEY_READ_ACCESS | KEY_SET_VALUE_ACCESS);
    // Success is tested first, so error() is read only when there is an error.
    if (write || write.error().text() != "Access is denied. (os error 5)")
      return 1;
    auto read = open_key(Hive::LocalMachine, engine, KEY_READ_ACCESS);
    if (!read || !query_text(*read, "InstallPath"))
      return 2;
    // The refusal here comes from the handle, which was opened without the right to set values.
    if (code_of(set_text(*read, "ConfigPath", "C:\\elsewhere")) != ERROR_ACCESS_DENIED_CODE)
      return 3;
    if (code_of(create_key(Hive::LocalMachine, engine + "\\Child APOs\\x", KEY_READ_ACCESS)) !=
        ERROR_ACCESS_DENIED_CODE)
      return 4;
    if (code_of(delete_tree(*read, "Child APOs")) != ERROR_ACCESS_DENIED_CODE)
      return 5;
    auto software = open_key(Hive::LocalMachine, "SOFTWARE", KEY_READ_ACCESS);
    if (code_of(delete_key(*software, "EqualizerAPO\\Child APOs")) != ERROR_ACCESS_DENIED_CODE)
      return 6;
    // Its own hive is its own.
    auto own = create_key(Hive::CurrentUser, "Software\\Aurvik", KEY_ALL_ACCESS_ACCESS);
    if (!own || !set_text(*own, "x", "1"))
      return 7;
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(sim::describe_registry("HKLM"), before);
}

TEST_F(Security, AccessListsAreEvaluatedAsWindowsDoes) {
  ScopedEnv token("AURVIK_TOKEN", "admin");
  const Sid admins = sid_administrators();
  const Sid everyone = sid_everyone();
  // Entries are walked in order until every requested right is granted or one is denied. Asking
  // for KEY_SET_VALUE with the denial first meets it while the right is still outstanding, giving
  // 5; with the full grant first, nothing is outstanding when the denial is reached, giving 0.
  struct Case {
    const char* what;
    // SYSTEM owns the key except where the owner's implicit rights are themselves the point;
    // otherwise those rights could hide what the list decides.
    Sid owner;
    Acl acl;
    // Generic rights are mapped to key rights before comparison, both here and in the entries, and
    // the registry view flags are ignored.
    uint32_t desired;
    uint32_t expect; // 0 for success
  } cases[] = {
      {"a grant", sid_system(), {{admins, KEY_READ_ACCESS, true, 0}}, KEY_READ_ACCESS, 0},
      {"a grant of less", sid_system(), {{admins, KEY_READ_ACCESS, true, 0}}, KEY_WRITE_ACCESS, 5},
      {"grants add up",
       sid_system(),
       {{admins, KEY_QUERY_VALUE_ACCESS, true, 0}, {everyone, KEY_SET_VALUE_ACCESS, true, 0}},
       KEY_QUERY_VALUE_ACCESS | KEY_SET_VALUE_ACCESS,
       0},
      {"a denial first wins",
       sid_system(),
       {{everyone, KEY_SET_VALUE_ACCESS, false, 0}, {admins, KEY_ALL_ACCESS_ACCESS, true, 0}},
       KEY_SET_VALUE_ACCESS,
       5},
      {"a denial after the grant is too late",
       sid_system(),
       {{admins, KEY_ALL_ACCESS_ACCESS, true, 0}, {everyone, KEY_SET_VALUE_ACCESS, false, 0}},
       KEY_SET_VALUE_ACCESS,
       0},
      {"a denial of other rights",
       sid_system(),
       {{everyone, KEY_SET_VALUE_ACCESS, false, 0}, {admins, KEY_ALL_ACCESS_ACCESS, true, 0}},
       KEY_READ_ACCESS,
       0},
      {"an inherit-only entry does not count",
       sid_system(),
       {{admins, KEY_ALL_ACCESS_ACCESS, true, CI | IO}},
       KEY_READ_ACCESS,
       5},
      {"an entry for another group",
       sid_system(),
       {{sid_users(), KEY_READ_ACCESS, true, 0}},
       KEY_QUERY_VALUE_ACCESS,
       0},
      {"an entry for nobody in the token",
       sid_system(),
       {{Sid{"S-1-5-32-551"}, KEY_READ_ACCESS, true, 0}},
       KEY_QUERY_VALUE_ACCESS,
       5},
      {"generic rights", sid_system(), {{admins, 0x80000000, true, 0}}, KEY_READ_ACCESS, 0},
      {"generic rights asked for",
       sid_system(),
       {{admins, KEY_READ_ACCESS, true, 0}},
       0x80000000,
       0},
      {"an empty list", sid_system(), {}, READ_CONTROL_ACCESS, 5},
      {"the owner reads and changes the list",
       admins,
       {},
       READ_CONTROL_ACCESS | WRITE_DAC_ACCESS,
       0},
      {"but no more", admins, {}, KEY_QUERY_VALUE_ACCESS, 5},
      {"OWNER RIGHTS replaces the owner's implicit rights",
       admins,
       {{kOwnerRights, READ_CONTROL_ACCESS, true, 0}},
       WRITE_DAC_ACCESS,
       5},
      {"the view flags are no rights",
       sid_system(),
       {{admins, KEY_READ_ACCESS, true, 0}},
       KEY_READ_ACCESS | KEY_WOW64_64KEY_ACCESS,
       0},
  };
  const Key top =
      create_key(Hive::LocalMachine, "SOFTWARE\\Aurvik Test", KEY_ALL_ACCESS_ACCESS).value();
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets a fresh key, so no owner or list carries over from the one before.
    const std::string name = "case" + std::to_string(n++);
    {
      // An admin token may not name SYSTEM as owner, so the key is prepared in this scope. It must
      // end before the open below, which has to be judged by the admin token.
      sim::SetupScope setup;
      auto k = create_key(top, name, KEY_ALL_ACCESS_ACCESS);
      ASSERT_TRUE(k);
      ASSERT_TRUE(set_owner(*k, c.owner));
      ASSERT_TRUE(set_acl(*k, c.acl));
    }
    EXPECT_EQ(code_of(open_key(top, name, c.desired)), c.expect) << c.what;
  }
}

TEST_F(Security, MaximumAllowedGrantsWhatTheListAllows) {
  ScopedEnv token("AURVIK_TOKEN", "admin");
  const Key top =
      create_key(Hive::LocalMachine, "SOFTWARE\\Aurvik Test", KEY_ALL_ACCESS_ACCESS).value();
  {
    sim::SetupScope setup;
    auto k = create_key(top, "max", KEY_ALL_ACCESS_ACCESS);
    ASSERT_TRUE(set_owner(*k, sid_administrators()));
    ASSERT_TRUE(set_acl(*k, {{sid_everyone(), KEY_SET_VALUE_ACCESS, false, 0},
                             {sid_administrators(), KEY_ALL_ACCESS_ACCESS, true, 0}}));
  }
  // Asks for whatever the list allows instead of a fixed set, so the open succeeds despite the
  // denial.
  auto k = open_key(top, "max", 0x02000000);
  ASSERT_TRUE(k);
  // The leading denial removes one right and the later grant supplies the rest; the cast keeps the
  // complement unsigned.
  EXPECT_EQ(k->access(), KEY_ALL_ACCESS_ACCESS & ~uint32_t(KEY_SET_VALUE_ACCESS));
  EXPECT_EQ(set_text(*k, "v", "1").error().code, ERROR_ACCESS_DENIED_CODE);
}

TEST_F(Security, NewKeysInheritTheirParentsEntries) {
  ScopedEnv token("AURVIK_TOKEN", "admin");
  const Sid admins = sid_administrators();
  auto k = create_key(Hive::LocalMachine, "SOFTWARE\\Aurvik Test", KEY_ALL_ACCESS_ACCESS);
  ASSERT_TRUE(k);
  EXPECT_EQ(*get_owner(*k), admins); // an elevated token's default owner
  // HKLM\SOFTWARE's list: CREATOR OWNER (generic all, inherit-only), SYSTEM
  // and Administrators full, Users read, all for subkeys.
  const Acl expected = {
      {admins, KEY_ALL_ACCESS_ACCESS, true, ID},
      {kCreatorOwner, 0x10000000, true, CI | IO | ID},
      {sid_system(), KEY_ALL_ACCESS_ACCESS, true, CI | ID},
      {admins, KEY_ALL_ACCESS_ACCESS, true, CI | ID},
      {sid_users(), KEY_READ_ACCESS, true, CI | ID},
  };
  EXPECT_EQ(*get_acl(*k), expected);

  // Entries that do not reach containers, or reach only the next level.
  ASSERT_TRUE(set_acl(*k, {{admins, KEY_ALL_ACCESS_ACCESS, true, 0},
                           {sid_users(), KEY_READ_ACCESS, true, CI | NP},
                           {sid_everyone(), KEY_QUERY_VALUE_ACCESS, true, OI}}));
  // Made in one go: the creator may go on below a key it has just made.
  auto grandchild = create_key(*k, "Child\\Grandchild", KEY_ALL_ACCESS_ACCESS);
  ASSERT_TRUE(grandchild);
  auto child = open_key(*k, "Child", READ_CONTROL_ACCESS); // the owner may read the list
  ASSERT_TRUE(child);
  // NP lets the Users entry reach this level and then strips CI and NP, so it stops here. The OI
  // entry does not apply to a key itself, so it gains IO and is merely carried along. The
  // Administrators entry had no inheritance flags and is gone.
  EXPECT_EQ(*get_acl(*child), (Acl{{sid_users(), KEY_READ_ACCESS, true, ID},
                                   {sid_everyone(), KEY_QUERY_VALUE_ACCESS, true, OI | IO | ID}}));
  // Child exists by now, so the ordinary check against its list applies and the creation is
  // refused.
  EXPECT_EQ(code_of(create_key(*k, "Child\\Other", KEY_READ_ACCESS)), ERROR_ACCESS_DENIED_CODE);
  // Only the entry meant for objects passes on; with nothing at all to
  // inherit, the token's default list (owner and SYSTEM) applies.
  EXPECT_EQ(*get_acl(*grandchild),
            (Acl{{sid_everyone(), KEY_QUERY_VALUE_ACCESS, true, OI | IO | ID}}));
  ASSERT_TRUE(
      set_acl(*grandchild, {{admins, KEY_READ_ACCESS | KEY_CREATE_SUB_KEY_ACCESS, true, 0}}));
  // The creation is judged by the parent's list, hence the create right granted just above. That
  // entry is not inheritable, which leaves nothing to inherit.
  auto last = create_key(*grandchild, "Last", KEY_ALL_ACCESS_ACCESS);
  ASSERT_TRUE(last);
  EXPECT_EQ(*get_acl(*last), (Acl{{admins, KEY_ALL_ACCESS_ACCESS, true, 0},
                                  {sid_system(), KEY_ALL_ACCESS_ACCESS, true, 0}}));

  // A key made by a user token is the user's.
  ScopedEnv user("AURVIK_TOKEN", "user");
  auto own = create_key(Hive::CurrentUser, "Software\\Aurvik", KEY_ALL_ACCESS_ACCESS);
  ASSERT_TRUE(own);
  // The owner is the user itself here, whereas the admin token's keys went to the Administrators
  // group.
  EXPECT_EQ(*get_owner(*own), sim::machine_user_sid());
}

TEST_F(Security, CreatingNeedsCreateSubKeyOnTheParent) {
  ScopedEnv token("AURVIK_TOKEN", "admin");
  const Key top =
      create_key(Hive::LocalMachine, "SOFTWARE\\Aurvik Test", KEY_ALL_ACCESS_ACCESS).value();
  ASSERT_TRUE(
      set_acl(top, {{sid_administrators(),
                     KEY_ALL_ACCESS_ACCESS & ~uint32_t(KEY_CREATE_SUB_KEY_ACCESS), true, 0}}));
  // The handle was opened with full access before the list changed, yet creation is refused: it is
  // the parent's current list that counts, not the rights on the handle.
  EXPECT_EQ(code_of(create_key(top, "Child", KEY_READ_ACCESS)), ERROR_ACCESS_DENIED_CODE);
  EXPECT_EQ(code_of(create_key(Hive::LocalMachine, "SOFTWARE\\Aurvik Test\\A\\B", KEY_READ_ACCESS)),
            ERROR_ACCESS_DENIED_CODE);
  // The refused two-level path must not leave its first level behind.
  EXPECT_TRUE(enum_subkeys(top)->empty());
  // Deleting asks the key itself for DELETE.
  ASSERT_TRUE(set_acl(top, {{sid_administrators(), KEY_ALL_ACCESS_ACCESS, true, 0}}));
  ASSERT_TRUE(create_key(top, "Child", KEY_READ_ACCESS));
  {
    // With nothing to inherit, Child got the token's default list, which lets Administrators open
    // it for this change.
    auto child = open_key(top, "Child", WRITE_DAC_ACCESS);
    ASSERT_TRUE(set_acl(*child, {{sid_administrators(), KEY_READ_ACCESS, true, 0}}));
  }
  // Full access on the parent does not help, because Child's list now grants only read, which does
  // not include DELETE.
  EXPECT_EQ(delete_key(top, "Child").error().code, ERROR_ACCESS_DENIED_CODE);
  EXPECT_EQ(delete_tree(top, "Child").error().code, ERROR_ACCESS_DENIED_CODE);
}

TEST_F(Security, TheDeviceKeysAreSystemsAndAdministratorsOnlyReadThem) {
  struct Case {
    const char* token;
    std::string path;
    uint32_t access;
    uint32_t expect;
  } cases[] = {
      {"admin", kRender, KEY_READ_ACCESS, 0},
      {"admin", kRender, KEY_CREATE_SUB_KEY_ACCESS, 5},
      {"admin", kRender + "\\" + kSpeakers, KEY_SET_VALUE_ACCESS, 5},
      {"admin", kRender + "\\" + kSpeakers + "\\Properties", KEY_SET_VALUE_ACCESS, 5},
      {"admin", kRender + "\\" + kSpeakers + "\\FxProperties",
       KEY_READ_ACCESS | KEY_SET_VALUE_ACCESS, 0},
      {"user", kRender + "\\" + kSpeakers + "\\FxProperties", KEY_READ_ACCESS, 0},
      {"user", kRender + "\\" + kSpeakers + "\\FxProperties", KEY_SET_VALUE_ACCESS, 5},
      {"system", kRender + "\\" + kSpeakers, KEY_ALL_ACCESS_ACCESS, 0},
      {"admin", "SOFTWARE\\EqualizerAPO", KEY_ALL_ACCESS_ACCESS, 0},
  };
  // Administrators can write to the speakers' FxProperties although the device key above it is
  // read-only to them, so rights have to be checked on the exact key.
  for (const auto& c : cases) {
    ScopedEnv token("AURVIK_TOKEN", std::string(c.token));
    EXPECT_EQ(code_of(open_key(Hive::LocalMachine, c.path, c.access)), c.expect)
        << c.token << " " << c.path;
  }
  ScopedEnv token("AURVIK_TOKEN", "admin");
  auto device = open_key(Hive::LocalMachine, kRender + "\\" + kSpeakers, READ_CONTROL_ACCESS);
  // SYSTEM's ownership is why an administrator has to take ownership before changing a device
  // key's list.
  EXPECT_EQ(*get_owner(*device), sid_system());
}

TEST_F(Security, SetEntriesReplacesTheTrusteesExplicitEntries) {
  const Sid admins = sid_administrators();
  const Acl old = {
      {sid_everyone(), KEY_SET_VALUE_ACCESS, false, 0},
      {admins, DELETE_ACCESS, false, 0},
      {admins, KEY_READ_ACCESS, true, 0},
      {sid_users(), KEY_READ_ACCESS, true, 0},
      {admins, KEY_READ_ACCESS, true, CI | ID},
      {sid_system(), KEY_ALL_ACCESS_ACCESS, true, CI | ID},
  };
  // Both explicit Administrators entries, the denial and the read grant, give way to one new
  // entry. It stands behind the remaining denial, and the inherited Administrators entry stays,
  // since only explicit ones are replaced.
  const Acl got = acl_set_entry(old, {admins, KEY_ALL_ACCESS_ACCESS, true, CI | OI});
  const Acl expected = {
      {sid_everyone(), KEY_SET_VALUE_ACCESS, false, 0},
      {admins, KEY_ALL_ACCESS_ACCESS, true, CI | OI},
      {sid_users(), KEY_READ_ACCESS, true, 0},
      {admins, KEY_READ_ACCESS, true, CI | ID},
      {sid_system(), KEY_ALL_ACCESS_ACCESS, true, CI | ID},
  };
  EXPECT_EQ(got, expected);
  EXPECT_EQ(*build_nt_sid({32, 544}), admins);
  // A SID needs at least one sub-authority, so an empty list is an invalid parameter.
  EXPECT_EQ(build_nt_sid({}).error().code, ERROR_INVALID_PARAMETER_CODE);
}

TEST_F(Security, ForcedFaultsFailTheTokenCalls) {
  testsupport::put_state_bytes("settings.json",
                               R"({"faults": {"OpenProcessToken": 5, "LookupPrivilegeValue": 1313,
                          "AllocateAndInitializeSid": 8, "RegCreateKeyExW": 5}})");
  // The cached machine state has to be dropped, or the fault settings just written might not be
  // picked up.
  sim::reset_machine_cache();
  EXPECT_EQ(open_process_token().error().code, 5u);
  // This name normally resolves, so the error can only come from the forced fault.
  EXPECT_EQ(lookup_privilege("SeTakeOwnershipPrivilege").error().code, 1313u);
  EXPECT_EQ(build_nt_sid({32, 544}).error().code, 8u);
  // The user's own hive is normally writable, so this 5 is the injected error and not a real
  // access check.
  EXPECT_EQ(code_of(create_key(Hive::CurrentUser, "Software\\Aurvik", KEY_READ_ACCESS)), 5u);
}

} // namespace
