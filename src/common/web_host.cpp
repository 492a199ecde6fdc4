#include "common/web_host.hpp"

#include "build_settings.hpp"
#include "common/override_slot.hpp"

namespace aurvik {
namespace {

common::OverrideSlot<WebHost>& override_slot() {
  static auto* slot = new common::OverrideSlot<WebHost>;
  return *slot;
}

} // namespace

WebHost shipped_web_host() {
  return {build_settings::WEB_URL, build_settings::UPDATE_INSTALLER_URL,
          build_settings::MANIFEST_PUBLIC_KEY_HEX};
}

WebHost web_host() { return override_slot().get().value_or(shipped_web_host()); }

void set_web_host_for_tests(std::optional<WebHost> host) { override_slot().set(std::move(host)); }

std::string web_url(std::string_view path) { return web_host().base_url + std::string(path); }

} // namespace aurvik
