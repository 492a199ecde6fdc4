#include "update/web_host.hpp"

#include <mutex>

#include "build_settings.hpp"

namespace aurvik {
namespace {

struct Override {
  std::mutex mutex;
  std::optional<WebHost> host;
};
Override& override_slot() {
  static auto* slot = new Override; // never destroyed: fetches may run while the process ends
  return *slot;
}

} // namespace

WebHost shipped_web_host() {
  return {build_settings::WEB_URL, build_settings::UPDATE_INSTALLER_URL,
          build_settings::MANIFEST_PUBLIC_KEY_HEX};
}

WebHost web_host() {
  auto& slot = override_slot();
  std::lock_guard g(slot.mutex);
  return slot.host ? *slot.host : shipped_web_host();
}

void set_web_host_for_tests(std::optional<WebHost> host) {
  auto& slot = override_slot();
  std::lock_guard g(slot.mutex);
  slot.host = std::move(host);
}

std::string web_url(std::string_view path) { return web_host().base_url + std::string(path); }

} // namespace aurvik
