#include "platform/registry.hpp"

#include "wide.hpp" // <windows.h> before the headers that need it
#include <sddl.h>

#include <vector>

#include "key_path.hpp"

namespace platform::reg {

struct Key::Handle {
  HKEY key = nullptr;
  ~Handle() {
    if (key)
      ::RegCloseKey(key);
  }
};

struct Watch::State {
  HKEY key = nullptr;
  win::Handle event;
  ~State() {
    if (key)
      ::RegCloseKey(key);
  }
};

struct KeyAccess {
  static Key make(Hive hive, std::string path, uint32_t access, HKEY h) {
    Key k;
    k.hive_ = hive;
    k.path_ = std::move(path);
    k.access_ = access;
    k.handle_ = std::make_unique<Key::Handle>();
    k.handle_->key = h;
    return k;
  }
  static HKEY handle(const Key& k) { return k.handle_ ? k.handle_->key : nullptr; }
  static void set_state(Watch& w, std::unique_ptr<Watch::State> s) { w.state_ = std::move(s); }
  static Watch::State* state(Watch& w) { return w.state_.get(); }
};

namespace {

// The registry calls return their error instead of setting the last error.
Unexpected<OsError> reg_fail(LSTATUS code) { return os_fail(uint32_t(code)); }

HKEY root_of(Hive hive) {
  switch (hive) {
  case Hive::LocalMachine:
    return HKEY_LOCAL_MACHINE;
  case Hive::CurrentUser:
    return HKEY_CURRENT_USER;
  case Hive::Users:
    return HKEY_USERS;
  }
  return HKEY_LOCAL_MACHINE;
}

// Every key is opened in the 64-bit view, whatever the caller asked.
REGSAM sam_of(uint32_t access) { return REGSAM(access | KEY_WOW64_64KEY_ACCESS); }

OsResult<Key> open_below(HKEY base, Hive hive, std::string path, const std::string& sub,
                         uint32_t access) {
  HKEY h = nullptr;
  const LSTATUS s = ::RegOpenKeyExW(base, win::wide(sub).c_str(), 0, sam_of(access), &h);
  if (s != ERROR_SUCCESS)
    return reg_fail(s);
  return KeyAccess::make(hive, std::move(path), access, h);
}

OsResult<Key> create_below(HKEY base, Hive hive, std::string path, const std::string& sub,
                           uint32_t access, bool* created) {
  if (created)
    *created = false;
  HKEY h = nullptr;
  DWORD disposition = 0;
  const LSTATUS s =
      ::RegCreateKeyExW(base, win::wide(sub).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        sam_of(access), nullptr, &h, &disposition);
  if (s != ERROR_SUCCESS)
    return reg_fail(s);
  if (created)
    *created = disposition == REG_CREATED_NEW_KEY;
  return KeyAccess::make(hive, std::move(path), access, h);
}

HKEY handle_of(const Key& key) { return KeyAccess::handle(key); }

// The security descriptor of a key for the parts asked.
OsResult<std::vector<uint8_t>> key_security(const Key& key, SECURITY_INFORMATION what) {
  HKEY h = handle_of(key);
  if (!h)
    return os_fail(ERROR_INVALID_HANDLE_CODE);
  DWORD size = 256;
  std::vector<uint8_t> sd(size);
  for (;;) {
    const LSTATUS s = ::RegGetKeySecurity(h, what, sd.data(), &size);
    if (s == ERROR_SUCCESS)
      return sd;
    if (s != ERROR_INSUFFICIENT_BUFFER)
      return reg_fail(s);
    sd.resize(size);
  }
}

// A binary SID of its text form; empty when the text is not a SID.
std::vector<uint8_t> sid_bytes(const Sid& sid) {
  PSID p = nullptr;
  if (!::ConvertStringSidToSidW(win::wide(sid.text).c_str(), &p))
    return {};
  std::vector<uint8_t> out(::GetLengthSid(p));
  ::CopySid(DWORD(out.size()), out.data(), p);
  ::LocalFree(p);
  return out;
}

OsStatus set_security(const Key& key, SECURITY_INFORMATION what, SECURITY_DESCRIPTOR& sd) {
  HKEY h = handle_of(key);
  if (!h)
    return os_fail(ERROR_INVALID_HANDLE_CODE);
  const LSTATUS s = ::RegSetKeySecurity(h, what, &sd);
  if (s != ERROR_SUCCESS)
    return reg_fail(s);
  return {};
}

// The errors of an index that say the key itself cannot be walked.
bool key_level_error(LSTATUS s) {
  return s == ERROR_ACCESS_DENIED || s == ERROR_INVALID_HANDLE || s == ERROR_KEY_DELETED;
}

// Past this many indexes a walk stops, so a key that keeps failing cannot hold it.
constexpr uint32_t MAX_WALK = 1u << 20;

} // namespace

Key::Key() = default;
Key::~Key() = default;
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;

OsResult<Key> open_key(Hive hive, const std::string& path, uint32_t access) {
  return open_below(root_of(hive), hive, path, path, access);
}

OsResult<Key> open_key(const Key& parent, const std::string& subpath, uint32_t access) {
  if (!parent.valid())
    return os_fail(ERROR_INVALID_HANDLE_CODE);
  return open_below(handle_of(parent), parent.hive(), child_path(parent.path(), subpath), subpath,
                    access);
}

OsResult<Key> create_key(Hive hive, const std::string& path, uint32_t access, bool* created) {
  return create_below(root_of(hive), hive, path, path, access, created);
}

OsResult<Key> create_key(const Key& parent, const std::string& subpath, uint32_t access,
                         bool* created) {
  if (!parent.valid())
    return os_fail(ERROR_INVALID_HANDLE_CODE);
  return create_below(handle_of(parent), parent.hive(), child_path(parent.path(), subpath), subpath,
                      access, created);
}

OsResult<Value> query_value(const Key& key, const std::string& name) {
  HKEY h = handle_of(key);
  if (!h)
    return os_fail(ERROR_INVALID_HANDLE_CODE);
  const std::wstring w = win::wide(name);
  DWORD type = 0, size = 0;
  std::vector<uint8_t> data(64);
  for (;;) {
    size = DWORD(data.size());
    const LSTATUS s = ::RegQueryValueExW(h, w.c_str(), nullptr, &type, data.data(), &size);
    if (s == ERROR_SUCCESS) {
      data.resize(size);
      return Value{uint32_t(type), std::move(data)};
    }
    if (s != ERROR_MORE_DATA)
      return reg_fail(s);
    data.resize(size + 2);
  }
}

OsStatus set_value(const Key& key, const std::string& name, uint32_t type,
                   const std::vector<uint8_t>& data) {
  HKEY h = handle_of(key);
  if (!h)
    return os_fail(ERROR_INVALID_HANDLE_CODE);
  // RegSetValueExW gives a string value a terminator of its own when the two
  // bytes after the data happen to be zero: a non-zero guard after the data
  // keeps the bytes exactly as given.
  std::vector<uint8_t> guarded(data);
  guarded.push_back(0xFF);
  guarded.push_back(0xFF);
  const LSTATUS s = ::RegSetValueExW(h, win::wide(name).c_str(), 0, DWORD(type), guarded.data(),
                                     DWORD(data.size()));
  if (s != ERROR_SUCCESS)
    return reg_fail(s);
  return {};
}

OsStatus delete_value(const Key& key, const std::string& name) {
  HKEY h = handle_of(key);
  if (!h)
    return os_fail(ERROR_INVALID_HANDLE_CODE);
  const LSTATUS s = ::RegDeleteValueW(h, win::wide(name).c_str());
  if (s != ERROR_SUCCESS)
    return reg_fail(s);
  return {};
}

OsResult<std::string> enum_subkey(const Key& key, uint32_t index) {
  HKEY h = handle_of(key);
  if (!h)
    return os_fail(ERROR_INVALID_HANDLE_CODE);
  // The name buffer of the device walks: 2048 units.
  wchar_t name[2048];
  DWORD len = DWORD(std::size(name));
  const LSTATUS s = ::RegEnumKeyExW(h, index, name, &len, nullptr, nullptr, nullptr, nullptr);
  if (s != ERROR_SUCCESS)
    return reg_fail(s);
  return win::narrow(name, len);
}

OsResult<NamedValue> enum_value(const Key& key, uint32_t index) {
  HKEY h = handle_of(key);
  if (!h)
    return os_fail(ERROR_INVALID_HANDLE_CODE);
  DWORD max_name = 0, max_data = 0;
  LSTATUS s = ::RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 &max_name, &max_data, nullptr, nullptr);
  if (s != ERROR_SUCCESS)
    return reg_fail(s);
  std::vector<wchar_t> name(max_name + 2);
  std::vector<uint8_t> data(max_data + 2);
  // A value may grow between the query and the read: a few tries with more room.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD name_len = DWORD(name.size()), data_len = DWORD(data.size()), type = 0;
    s = ::RegEnumValueW(h, index, name.data(), &name_len, nullptr, &type, data.data(), &data_len);
    if (s == ERROR_SUCCESS) {
      data.resize(data_len);
      return NamedValue{win::narrow(name.data(), name_len), Value{uint32_t(type), std::move(data)}};
    }
    if (s != ERROR_MORE_DATA)
      return reg_fail(s);
    name.resize(name.size() * 2 + 16384);
    data.resize(std::max<size_t>(data.size() * 2, data_len + 2));
  }
  return reg_fail(s);
}

namespace {

template <class T, class At> OsResult<std::vector<OsResult<T>>> walk(const Key& key, At at) {
  std::vector<OsResult<T>> out;
  for (uint32_t i = 0; i < MAX_WALK; ++i) {
    auto entry = at(key, i);
    if (!entry) {
      const uint32_t code = entry.error().code;
      if (code == ERROR_NO_MORE_ITEMS_CODE)
        break;
      if (key_level_error(LSTATUS(code)))
        return fail(entry.error());
    }
    out.push_back(std::move(entry));
  }
  return out;
}

} // namespace

OsResult<std::vector<SubkeyEntry>> enum_subkeys(const Key& key) {
  return walk<std::string>(key, [](const Key& k, uint32_t i) { return enum_subkey(k, i); });
}

OsResult<std::vector<ValueEntry>> enum_values(const Key& key) {
  return walk<NamedValue>(key, [](const Key& k, uint32_t i) { return enum_value(k, i); });
}

OsStatus delete_tree(const Key& key, const std::string& subpath) {
  HKEY h = handle_of(key);
  if (!h)
    return os_fail(ERROR_INVALID_HANDLE_CODE);
  const std::wstring w = win::wide(subpath);
  const LSTATUS s = ::RegDeleteTreeW(h, subpath.empty() ? nullptr : w.c_str());
  if (s != ERROR_SUCCESS)
    return reg_fail(s);
  return {};
}

OsStatus delete_key(const Key& parent, const std::string& subkey) {
  HKEY h = handle_of(parent);
  if (!h)
    return os_fail(ERROR_INVALID_HANDLE_CODE);
  const LSTATUS s = ::RegDeleteKeyExW(h, win::wide(subkey).c_str(), KEY_WOW64_64KEY, 0);
  if (s != ERROR_SUCCESS)
    return reg_fail(s);
  return {};
}

OsResult<Sid> get_owner(const Key& key) {
  auto sd = key_security(key, OWNER_SECURITY_INFORMATION);
  if (!sd)
    return fail(sd.error());
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!::GetSecurityDescriptorOwner(sd->data(), &owner, &defaulted) || !owner)
    return os_fail(ERROR_INVALID_OWNER_CODE);
  return Sid{win::sid_text(owner)};
}

OsStatus set_owner(const Key& key, const Sid& owner) {
  std::vector<uint8_t> sid = sid_bytes(owner);
  if (sid.empty())
    return os_fail(ERROR_INVALID_PARAMETER_CODE);
  SECURITY_DESCRIPTOR sd;
  ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  ::SetSecurityDescriptorOwner(&sd, sid.data(), FALSE);
  return set_security(key, OWNER_SECURITY_INFORMATION, sd);
}

OsResult<Acl> get_acl(const Key& key) {
  auto sd = key_security(key, DACL_SECURITY_INFORMATION);
  if (!sd)
    return fail(sd.error());
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(sd->data(), &present, &dacl, &defaulted))
    return win::last_error();
  Acl out;
  if (!present || !dacl)
    return out;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!::GetAce(dacl, i, &raw))
      continue;
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE)
      continue; // object and callback entries are not part of what the program reads
    // Allowed and denied entries share one layout: header, mask, SID.
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    Ace a;
    a.sid = Sid{win::sid_text(const_cast<DWORD*>(&ace->SidStart))};
    a.mask = ace->Mask;
    a.allow = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
    a.flags = header->AceFlags;
    out.push_back(std::move(a));
  }
  return out;
}

OsStatus set_acl(const Key& key, const Acl& acl) {
  std::vector<std::vector<uint8_t>> sids;
  DWORD size = sizeof(ACL);
  for (const Ace& a : acl) {
    sids.push_back(sid_bytes(a.sid));
    if (sids.back().empty())
      return os_fail(ERROR_INVALID_PARAMETER_CODE);
    size += DWORD(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sids.back().size());
  }
  size = (size + 3) & ~DWORD(3);
  std::vector<uint8_t> buffer(size);
  auto* list = reinterpret_cast<PACL>(buffer.data());
  if (!::InitializeAcl(list, size, ACL_REVISION))
    return win::last_error();
  for (size_t i = 0; i < acl.size(); ++i) {
    const Ace& a = acl[i];
    const BOOL added =
        a.allow ? ::AddAccessAllowedAceEx(list, ACL_REVISION, a.flags, a.mask, sids[i].data())
                : ::AddAccessDeniedAceEx(list, ACL_REVISION, a.flags, a.mask, sids[i].data());
    if (!added)
      return win::last_error();
  }
  SECURITY_DESCRIPTOR sd;
  ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
  ::SetSecurityDescriptorDacl(&sd, TRUE, list, FALSE);
  return set_security(key, DACL_SECURITY_INFORMATION, sd);
}

namespace {

// Asks for the next change under the key; the event is set when one comes.
LSTATUS arm(Watch::State& s) {
  constexpr DWORD filter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
  // Not tied to the arming thread, so a watch may be waited on from any thread.
  constexpr DWORD thread_agnostic = 0x10000000;
  return ::RegNotifyChangeKeyValue(s.key, TRUE, filter | thread_agnostic, s.event.get(), TRUE);
}

} // namespace

Watch::Watch() = default;
Watch::~Watch() = default;
Watch::Watch(Watch&&) noexcept = default;
Watch& Watch::operator=(Watch&&) noexcept = default;

bool Watch::wait(uint64_t timeout_ms) {
  if (!state_)
    return false;
  const DWORD ms = timeout_ms >= 0xFFFFFFFFull ? INFINITE : DWORD(timeout_ms);
  if (::WaitForSingleObject(state_->event.get(), ms) != WAIT_OBJECT_0)
    return false;
  ::ResetEvent(state_->event.get());
  (void)arm(*state_);
  return true;
}

OsResult<Watch> watch_subtree(Hive hive, const std::string& path) {
  auto state = std::make_unique<Watch::State>();
  const LSTATUS s = ::RegOpenKeyExW(root_of(hive), win::wide(path).c_str(), 0,
                                    KEY_NOTIFY | KEY_WOW64_64KEY, &state->key);
  if (s != ERROR_SUCCESS) {
    state->key = nullptr;
    return reg_fail(s);
  }
  state->event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!state->event.ok())
    return win::last_error();
  if (const LSTATUS a = arm(*state); a != ERROR_SUCCESS)
    return reg_fail(a);
  Watch w;
  KeyAccess::set_state(w, std::move(state));
  return w;
}

} // namespace platform::reg
