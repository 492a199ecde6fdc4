// Attaching the engine to a device, taking it off and cleaning other makers'
// effects, against golden registry texts of each layout and device shape.
#include <gtest/gtest.h>

#include "device_machine.hpp"
#include "engine_setup/device_attach.hpp"
#include "engine_setup/registry_values.hpp"
#include "platform/process.hpp"
#include "platform/security.hpp"

using namespace testdev;
using aurvik::attach_device;
using aurvik::clean_device;
using aurvik::detach_device;

namespace {

// Each test builds a simulated machine with one device, calls the engine with that device's id,
// and checks the returned text, the registry the call leaves, or both. The calls run under an
// administrator's token unless a test swaps it, while put() and SetupScope plant registry values
// without access checks. Long outcomes are gathered into one transcript and compared with a golden
// text; short ones are read back value by value. Tests that change a device row by row build a
// fresh machine for each row, so nothing carries over.
struct Shape {
  const char* golden;
  // Picks the first of the simulator's default devices when true and the second when false.
  bool speakers;
  // Effect slot number to effect id; an empty map gives a device without an FxProperties key.
  std::map<int, std::string> slots;
  // When true, PROP_VALUE_41 is written as the text "1" under the device's Properties key before
  // the first call.
  bool property_41;
};

// The first two rows hold the same slots and differ only in the speakers flag, so their goldens
// side by side show what that flag changes. Rows three and four share slots 5 and 7 but differ in
// both flags.
const Shape SHAPES[] = {
    // Only the pre- and post-mix pair: the engine takes it.
    {"pre_post.txt", false, {{1, VENDOR_A}, {2, VENDOR_B}}, false},
    // The same on speakers, which keep their effects named to the engine.
    {"pre_post_speakers.txt", true, {{1, VENDOR_A}, {2, VENDOR_B}}, false},
    // Stream and endpoint effects on a device that has processing modes.
    {"stream_mode.txt", false, {{5, VENDOR_A}, {7, VENDOR_B}}, true},
    {"stream_endpoint_speakers.txt", true, {{5, VENDOR_A}, {7, VENDOR_B}}, false},
    // A composite endpoint effect beside a pre-mix one.
    {"composite.txt", false, {{1, VENDOR_A}, {15, VENDOR_C}}, false},
    // No FxProperties key: the device key must be taken over to make one.
    {"no_fx_key.txt", false, {}, false},
};

// One step's answer and the registry after it (the call is made before the
// registry is shown: the arguments of one expression have no order).
std::string step(const std::string& what, const std::string& answer, const DeviceMachine& m) {
  return "== " + what + ": " + answer + "\n" + m.show();
}

DeviceMachine shaped(const Shape& s) {
  DeviceMachine m(device_spec(s.speakers, s.slots));
  if (s.property_41)
    m.put_property_41();
  // DeviceMachine holds its parts by unique_ptr, so it can be moved but not copied; a moved-from
  // one has null pointers and its destructor has nothing left to end.
  return m;
}

TEST(DeviceAttach, EachShapeBeforeAndAfterAttachDetachAndClean) {
  for (const Shape& s : SHAPES) {
    SCOPED_TRACE(s.golden);
    std::string text;
    {
      // The block ends this machine before the next one is built, so the two never overlap.
      DeviceMachine m = shaped(s);
      text += "== before\n" + m.show();
      text += step("attach_device", status_text(attach_device(m.id())), m);
      // Detach works on what attach has just left, so both calls must run on the same machine and
      // in this order.
      text += step("detach_device", status_text(detach_device(m.id())), m);
    }
    {
      // Cleaning has to meet the vendors' effects as they first stood, which the machine above no
      // longer guarantees after attach and detach.
      DeviceMachine m = shaped(s);
      text += step("clean_device before any attach", count_text(clean_device(m.id())), m);
    }
    // One golden holds four sections in a fixed order: before, attach, detach, clean. Changing a
    // heading or the order means writing every golden of the table again.
    expect_golden("device_attach/" + std::string(s.golden), text);
  }
}

TEST(DeviceAttach, AttachingAgainKeepsWhatTheFirstAttachRecorded) {
  struct Case {
    const char* golden;
    std::vector<std::string> dropped; // saved values removed from the child entry in between
  };
  // The first row leaves the child entry complete and its loop below does nothing; the second
  // takes out the saved value of slot 5, so the second attach meets a record with a gap.
  for (const Case& c :
       {Case{"reattach_complete.txt", {}}, Case{"reattach_partial.txt", {slot(5)}}}) {
    SCOPED_TRACE(c.golden);
    DeviceMachine m(device_spec(true, {{1, VENDOR_A}, {2, VENDOR_B}}));
    ASSERT_EQ(status_text(attach_device(m.id())), "ok");
    std::string text = "== after the first attach\n" + m.show();
    {
      // The scope lifts access checks only for this edit. It closes before the second attach,
      // which must run with the administrator's ordinary rights.
      sim::SetupScope scope;
      auto child = make_key(aurvik::child_entry_path(m.id()));
      for (const auto& name : c.dropped)
        ASSERT_TRUE(reg::delete_value(child, name));
    }
    text += step("attach_device again", status_text(attach_device(m.id())), m);
    expect_golden("device_attach/" + std::string(c.golden), text);
  }
}

TEST(DeviceAttach, EveryFailedStepOfTakingTheDeviceKeyOverGivesItsText) {
  struct Case {
    const char* fault;
    const char* text;
  };
  // The part after the colon tells apart two uses of one call: RegOpenKeyExW and RegSetKeySecurity
  // each appear twice, once for the owner and once for the access list, and each use has its own
  // text.
  for (const Case c :
       {Case{"OpenProcessToken", "OpenProcessToken failed"},
        Case{"LookupPrivilegeValue", "LookupPrivilegeValue failed"},
        Case{"AllocateAndInitializeSid", "AllocateAndInitializeSid failed"},
        Case{"RegOpenKeyExW:WRITE_OWNER", "cannot open the device key to take ownership"},
        Case{"RegSetKeySecurity:owner", "cannot take ownership of the device key"},
        Case{"RegOpenKeyExW:WRITE_DAC", "cannot open the device key to change permissions"},
        Case{"RegGetKeySecurity", "cannot read the device key permissions"},
        Case{"SetEntriesInAcl", "SetEntriesInAcl failed"},
        Case{"RegSetKeySecurity:dacl", "cannot change the device key permissions"}}) {
    // With no slots there is no FxProperties key, which forces attach down the path that takes the
    // device key over.
    DeviceMachine m(device_spec(false, {}));
    // 5 is the Windows code for access denied. The expected texts carry no code, so they name the
    // failed step and not the system's reason.
    testsupport::force_fault(c.fault, 5);
    EXPECT_EQ(status_text(attach_device(m.id())), c.text) << c.fault;
    // Nothing was made on the device: a restore of its backup has nothing to undo there.
    auto fx = aurvik::open_hklm_key(aurvik::fx_properties_path(m.id()), reg::KEY_READ_ACCESS);
    EXPECT_FALSE(fx) << c.fault;
  }
}

TEST(DeviceAttach, WithoutTheOwnershipStepAnAdministratorCannotMakeTheEffectKey) {
  DeviceMachine m(device_spec(false, {}));
  // This asks for the key directly with the same administrator token, to show that the refusal
  // comes from the device key's permissions and that attach needs its ownership step.
  auto direct = reg::create_key(reg::Hive::LocalMachine, aurvik::fx_properties_path(m.id()),
                                reg::KEY_READ_ACCESS | reg::KEY_SET_VALUE_ACCESS |
                                    reg::KEY_WOW64_64KEY_ACCESS);
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().code, platform::ERROR_ACCESS_DENIED_CODE);
  // A user's process gets no further than the engine's entry.
  testsupport::ScopedEnv user("AURVIK_TOKEN", "user");
  // The answer is the system's own text for code 5 and not one of the step texts above, so the
  // failure came before the ownership steps.
  EXPECT_EQ(status_text(attach_device(m.id())), "Access is denied. (os error 5)");
}

TEST(DeviceAttach, MissingDeviceFailsBeforeAnyChange) {
  DeviceMachine m(device_spec(false, {{1, VENDOR_A}}));
  // The snapshot takes in all of HKLM, so a stray key made anywhere for the unknown id would show
  // up, not just a change to the real device.
  const std::string before = sim::describe_registry("HKLM");
  EXPECT_EQ(status_text(attach_device("{0.0.0.00000000}.{missing}")),
            "The system cannot find the file specified. (os error 2)");
  EXPECT_EQ(count_text(clean_device("{0.0.0.00000000}.{missing}")),
            "The system cannot find the file specified. (os error 2)");
  EXPECT_EQ(sim::describe_registry("HKLM"), before);
}

TEST(DeviceAttach, DetachOfANeverAttachedDeviceOnlyTakesTheEngineOutOfItsSlots) {
  DeviceMachine m(device_spec(false, {{1, VENDOR_A}, {13, VENDOR_C}}));
  // No attach ran, so there are no saved values to put back and detach can judge a slot only by
  // its text. Near misses must stay: one differs in the last digit, one is a character short. The
  // lower-case id must still be recognised.
  m.put(aurvik::fx_properties_path(m.id()),
        {sz(slot(2), "{EACD2258-FCAC-4FF4-B36D-419E924A6D7A}"), // one character off
         sz(slot(5), "{ec1cc9ce-fac-4ff4-b36d-419e924a6d79}"),  // 37 characters
         sz(slot(6), "{eacd2258-fcac-4ff4-b36d-419e924a6d79}"), // the engine, lower case
         sz(slot(14), FIRST)});
  ASSERT_EQ(status_text(detach_device(m.id())), "ok");
  auto fx = aurvik::open_hklm_key(aurvik::fx_properties_path(m.id()), reg::KEY_READ_ACCESS);
  ASSERT_TRUE(fx);
  EXPECT_EQ(aurvik::read_text(*fx, slot(1)), VENDOR_A);
  EXPECT_TRUE(aurvik::read_text(*fx, slot(2)));
  EXPECT_TRUE(aurvik::read_text(*fx, slot(5)));
  EXPECT_FALSE(aurvik::read_text(*fx, slot(6)));
  EXPECT_EQ(aurvik::read_text(*fx, slot(14)), FIRST) << "composite slots are not touched";
}

TEST(DeviceAttach, DetachWithASavedMissingKeyDeletesTheEffectKeyWhateverItNowHolds) {
  DeviceMachine m(device_spec(false, {}));
  ASSERT_EQ(status_text(attach_device(m.id())), "ok");
  // This value arrives after attach, as if another program had written it. Attach recorded that
  // the key did not exist, so detach removes the whole key, this value included.
  m.put(aurvik::fx_properties_path(m.id()), {sz(slot(5), VENDOR_B)});
  ASSERT_EQ(status_text(detach_device(m.id())), "ok");
  EXPECT_FALSE(aurvik::open_hklm_key(aurvik::fx_properties_path(m.id()), reg::KEY_READ_ACCESS));
  EXPECT_FALSE(aurvik::open_hklm_key(aurvik::child_entry_path(m.id()), reg::KEY_READ_ACCESS));
}

TEST(DeviceAttach, ForeignEffectTest) {
  DeviceMachine m(device_spec(false, {}));
  const std::string path = aurvik::device_key_path(m.id()) + "\\Probe";
  m.put(path, {sz("first", FIRST),
               sz("second lower case", "{ec1cc9ce-faed-4822-828a-82a81a6f018f}"),
               sz("one character off", "{EACD2258-FCAC-4FF4-B36D-419E924A6D7A}"),
               sz("padded", std::string(FIRST) + " "),
               sz("empty", ""),
               sz("vendor", VENDOR_A),
               dword("number", 1),
               {"binary", reg::REG_BINARY_TYPE, {1, 2}}});
  auto key = aurvik::open_hklm_key(path, reg::KEY_READ_ACCESS);
  ASSERT_TRUE(key);
  struct Case {
    const char* name;
    bool foreign;
  };
  // A value counts as foreign when it exists and is not exactly one of the engine's ids, ignoring
  // letter case. One trailing space, an empty text or a type other than text is enough; only a
  // missing value is not foreign.
  for (const Case c :
       {Case{"first", false}, Case{"second lower case", false}, Case{"one character off", true},
        Case{"padded", true}, Case{"empty", true}, Case{"vendor", true}, Case{"number", true},
        Case{"binary", true}, Case{"missing", false}})
    EXPECT_EQ(aurvik::fx_slot_has_foreign_effect(*key, c.name), c.foreign) << c.name;
}

TEST(DeviceAttach, SpeakersFormFactorInEitherDoubleWordForm) {
  struct Case {
    RawValue value;
    bool speakers;
  };
  // Only a four-byte number equal to 1 counts, in either byte order: {0, 0, 0, 1} read big endian
  // is 1. A two-byte double word, a quad word and the text "1" all fail although each spells 1.
  const std::vector<Case> cases = {
      {dword(aurvik::PROP_FORM_FACTOR, 1), true},
      {{aurvik::PROP_FORM_FACTOR, reg::REG_DWORD_BIG_ENDIAN_TYPE, {0, 0, 0, 1}}, true},
      {dword(aurvik::PROP_FORM_FACTOR, 3), false},
      {{aurvik::PROP_FORM_FACTOR, reg::REG_DWORD_TYPE, {1, 0}}, false},
      {{aurvik::PROP_FORM_FACTOR, reg::REG_QWORD_TYPE, {1, 0, 0, 0, 0, 0, 0, 0}}, false},
      {sz(aurvik::PROP_FORM_FACTOR, "1"), false},
  };
  for (const Case& c : cases) {
    DeviceMachine m(device_spec(false, {{1, VENDOR_A}}));
    m.put(aurvik::device_key_path(m.id()) + "\\Properties", {c.value});
    EXPECT_EQ(aurvik::is_speakers_form_factor(device_key(m.id())), c.speakers);
    // The same answer steers cleaning: slot 1 holds a vendor's effect in every row, and it is
    // counted as cleaned only when the device is not speakers.
    EXPECT_EQ(count_text(clean_device(m.id())), c.speakers ? "ok 0" : "ok 1");
  }
}

} // namespace

namespace {

// The golden texts are what `aurvik-machine show DIR KEY...` prints.
TEST(DeviceAttach, GoldenTextIsWhatTheMachineToolShows) {
  DeviceMachine m(device_spec(false, {{1, VENDOR_A}}));
  ASSERT_EQ(status_text(attach_device(m.id())), "ok");
  platform::ProcessOptions o;
  o.program = AURVIK_MACHINE_TOOL;
  // The tool is a separate process and finds the machine by its root folder. The key order must
  // match show(), device key first and child entry second, or the texts differ.
  o.args = {"show", m.machine().root().string(), "HKLM\\" + aurvik::device_key_path(m.id()),
            "HKLM\\" + aurvik::child_entry_path(m.id())};
  o.pipe_stdout = true;
  auto p = platform::start_process(o);
  ASSERT_TRUE(p);
  std::string out;
  // The output is read to its end before the wait, because a child blocked on a full pipe would
  // not exit. Eof also shows that the limit of 1 << 20 bytes did not cut the text.
  EXPECT_EQ(p->read_all(out, 1 << 20, 10000000), platform::ReadStatus::Eof);
  EXPECT_EQ(p->wait(10000000), 0u);
  EXPECT_EQ(out, m.show());
}

} // namespace
