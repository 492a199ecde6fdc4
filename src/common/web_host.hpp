#pragma once
// The maker's web host as this build knows it: the base address of latest.json
// and community.json, the installer's address and the key that verifies
// update manifests, all build settings. Tests of this process may put a local
// peer and a test key in their place; nothing outside the process can.
#include <optional>
#include <string>
#include <string_view>

namespace aurvik {

struct WebHost {
  std::string base_url;      // scheme and host, no trailing slash (AURVIK_WEB_URL)
  std::string installer_url; // AURVIK_UPDATE_INSTALLER_URL
  std::string manifest_key;  // AURVIK_MANIFEST_PUBLIC_KEY: 64 hex digits, empty in a keyless build
};

WebHost shipped_web_host();
WebHost web_host();
void set_web_host_for_tests(std::optional<WebHost> host);

// The full URL of a path ("/aurvik/latest.json") on the current host.
std::string web_url(std::string_view path);

} // namespace aurvik
