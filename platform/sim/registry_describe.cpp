// The registry as sorted, readable text: golden files of scenario tests and
// aurvik-machine's "show" compare and print this.
#include <algorithm>
#include <cstdio>

#include "platform/text.hpp"
#include "registry_store.hpp"
#include "sim_machine.hpp"
#include "token.hpp"

namespace sim {
namespace {

using namespace regstore;
using platform::reg::Value;

// The array index is the type number, so the order must not change. Type 11 gives REG_QWORD, and
// 12 is printed as "type 12".
std::string type_name(uint32_t t) {
  static const char* names[] = {"REG_NONE",
                                "REG_SZ",
                                "REG_EXPAND_SZ",
                                "REG_BINARY",
                                "REG_DWORD",
                                "REG_DWORD_BIG_ENDIAN",
                                "REG_LINK",
                                "REG_MULTI_SZ",
                                "REG_RESOURCE_LIST",
                                "REG_FULL_RESOURCE_DESCRIPTOR",
                                "REG_RESOURCE_REQUIREMENTS_LIST",
                                "REG_QWORD"};
  return t < 12 ? names[t] : "type " + std::to_string(t);
}

// The bytes 01 ab become hex:01,ab, and empty data just hex: with nothing after it.
std::string hex_bytes(const std::vector<uint8_t>& d) {
  std::string out = "hex:";
  // Exactly enough for a comma, two digits and the terminating zero.
  char b[4];
  for (size_t i = 0; i < d.size(); ++i) {
    std::snprintf(b, sizeof b, "%s%02x", i ? "," : "", d[i]);
    out += b;
  }
  return out;
}

// Escapes quotes and backslashes with a backslash and writes a newline as \n, so that a value
// stays on one line of the output.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\')
      out.push_back('\\');
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  return out + "\"";
}

// Joins byte pairs, low byte first: 61 00 becomes the unit 0x0061. A single byte left at the end
// is dropped, so callers must test for an odd size themselves.
std::u16string units(const std::vector<uint8_t>& d) {
  std::u16string u;
  for (size_t i = 0; i + 1 < d.size(); i += 2)
    u.push_back(char16_t(d[i] | (d[i + 1] << 8)));
  return u;
}

std::string render(const Value& v) {
  using namespace platform::reg;
  const auto& d = v.data;
  switch (v.type) {
  case REG_SZ_TYPE:
  case REG_EXPAND_SZ_TYPE: {
    const std::u16string u = units(d);
    // The first zero must be the last unit. 61 00 00 00 prints as "a", 61 00 as "a" (no
    // terminator), and 61 00 00 00 00 00 as bytes, because its first zero is unit 1 of 0 to 2. For
    // empty data u.size() - 1 wraps round to npos and equals zero, which is why u.empty() is
    // tested too; such data prints as an empty string without terminator.
    const size_t zero = u.find(char16_t(0));
    // Only a well-formed string is shown as text: anything else as bytes, so
    // that a missing terminator or trailing bytes show in a golden file.
    if (d.size() % 2 == 0 && zero == u.size() - 1 && !u.empty())
      return quoted(platform::utf16_to_utf8(u.data(), zero));
    if (d.size() % 2 == 0 && zero == std::u16string::npos)
      return quoted(platform::utf16_to_utf8(u)) + " (no terminator)";
    return hex_bytes(d);
  }
  case REG_MULTI_SZ_TYPE: {
    const std::u16string u = units(d);
    // The last unit must be zero, or the search in the loop below could run off the end with npos.
    if (d.size() % 2 != 0 || u.size() < 1 || u.back() != 0)
      return hex_bytes(d);
    std::string out = "[";
    size_t start = 0;
    bool first = true;
    // Stops before the final zero, which closes the list. For the units a 0 b 0 0 the size is 5:
    // start goes 0, 2, 4 and the result is ["a", "b"]. A lone zero gives [].
    while (start < u.size() - 1) {
      const size_t end = u.find(char16_t(0), start);
      if (!first)
        out += ", ";
      out += quoted(platform::utf16_to_utf8(u.data() + start, end - start));
      first = false;
      start = end + 1;
    }
    return out + "]";
  }
  case REG_DWORD_TYPE:
  case REG_DWORD_BIG_ENDIAN_TYPE:
    // The bytes 01 00 00 00 print as 1 for REG_DWORD and as 16777216 for the big-endian type. Data
    // of another size is shown as bytes, so the odd length stays visible.
    if (d.size() == 4) {
      const uint32_t n =
          v.type == REG_DWORD_TYPE
              ? uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24
              : uint32_t(d[3]) | uint32_t(d[2]) << 8 | uint32_t(d[1]) << 16 | uint32_t(d[0]) << 24;
      return std::to_string(n);
    }
    return hex_bytes(d);
  case REG_QWORD_TYPE:
    if (d.size() == 8) {
      uint64_t n = 0;
      // Starts at the highest byte because the data is little-endian.
      for (int i = 7; i >= 0; --i)
        n = n << 8 | d[size_t(i)];
      return std::to_string(n);
    }
    return hex_bytes(d);
  default:
    return hex_bytes(d);
  }
}

// A SID without a known display name is printed alone.
std::string sid_text(const std::string& sid) {
  const std::string name = sid_display_name(sid);
  return name.empty() ? sid : sid + " (" + name + ")";
}

// Flags come last and in a fixed order, so equal entries give equal lines. Bits outside the five
// tested here are not shown.
std::string ace_line(const platform::Ace& a) {
  std::string flags;
  if (a.flags & 0x1)
    flags += " OI";
  if (a.flags & 0x2)
    flags += " CI";
  if (a.flags & 0x4)
    flags += " NP";
  if (a.flags & 0x8)
    flags += " IO";
  if (a.flags & 0x10)
    flags += " inherited";
  char mask[16];
  std::snprintf(mask, sizeof mask, "0x%08x", a.mask);
  return std::string(a.allow ? "allow " : "deny ") + sid_text(a.sid.text) + " " + mask + flags;
}

// Prints a key and, by recursion, everything below it. Two paths are carried along: folded finds
// the record, shown is what the reader sees, so HKCU can be printed while HKU is searched. A key
// that is not found adds nothing.
void describe_key(const json& doc, const std::string& folded, const std::string& shown,
                  std::string& out) {
  const json* rec = find_key(doc, folded);
  if (!rec)
    return;
  out += shown + "\n";
  out += "  owner " + sid_text(key_owner(*rec)) + "\n";
  bool null_acl = false;
  const auto acl = key_acl(*rec, &null_acl);
  // Keeps a missing list apart from an empty one, which prints no line at all.
  if (null_acl)
    out += "  no access list (everyone allowed)\n";
  for (const auto& a : acl)
    out += "  " + ace_line(a) + "\n";
  std::vector<const json*> values;
  for (const auto& v : (*rec)["values"])
    values.push_back(&v);
  // Sorted by folded name, so neither the order of writing nor the case of a name moves a line.
  // The pointers lead into doc, which must outlive them.
  std::stable_sort(values.begin(), values.end(), [](const json* a, const json* b) {
    return fold((*a)[0].get_ref<const std::string&>()) <
           fold((*b)[0].get_ref<const std::string&>());
  });
  for (const json* v : values) {
    const std::string& name = (*v)[0].get_ref<const std::string&>();
    const Value val = value_of(*v);
    // The unnamed value is shown as a bare @; a value really named @ appears in quotes.
    out += "  " + (name.empty() ? std::string("@") : quoted(name)) + " " + type_name(val.type) +
           " " + render(val) + "\n";
  }
  // Subkeys are printed in the order in which the record lists them.
  for (const auto& s : (*rec)["subkeys"]) {
    const std::string& name = s.get_ref<const std::string&>();
    describe_key(doc, folded + "\\" + fold(name), shown + "\\" + name, out);
  }
}

} // namespace

// Without a path both roots are printed. An unknown hive or a missing key gives an empty string,
// not an error.
std::string describe_registry(const std::string& key_path) {
  auto doc = snapshot();
  auto parts = split_path(key_path);
  if (parts.empty()) {
    std::string out;
    describe_key(*doc, "HKLM", "HKLM", out);
    describe_key(*doc, "HKU", "HKU", out);
    return out;
  }
  const std::string hive = fold(parts.front());
  std::string folded, shown;
  if (hive == "HKLM" || hive == "HKEY_LOCAL_MACHINE") {
    folded = "HKLM";
    shown = "HKLM";
  } else if (hive == "HKU" || hive == "HKEY_USERS") {
    folded = "HKU";
    shown = "HKU";
  } else if (hive == "HKCU" || hive == "HKEY_CURRENT_USER") {
    // The lookup goes to the user's key under HKU while the output says HKCU, so the user's SID
    // does not appear in the printed paths.
    folded = hive_root(platform::reg::Hive::CurrentUser);
    shown = "HKCU";
  } else {
    return {};
  }
  // Shown with the names as stored, whatever case the caller wrote.
  for (size_t i = 1; i < parts.size(); ++i) {
    // Looks at the parent's subkeys for the stored spelling: hklm\software is found as
    // HKLM\SOFTWARE but shown as HKLM\Software if that is how it was created.
    const json* rec = find_key(*doc, folded);
    if (!rec)
      return {};
    const std::string want = fold(parts[i]);
    std::string stored(parts[i]);
    for (const auto& s : (*rec)["subkeys"])
      if (fold(s.get_ref<const std::string&>()) == want)
        stored = s.get<std::string>();
    folded += "\\" + want;
    shown += "\\" + stored;
  }
  std::string out;
  describe_key(*doc, folded, shown, out);
  return out;
}

} // namespace sim
