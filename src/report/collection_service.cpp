#include "report/collection_service.hpp"

#include <mutex>

namespace aurvik {
namespace {

struct Override {
  std::mutex mutex;
  std::optional<CollectionService> service;
};
Override& override_slot() {
  static auto* slot = new Override; // never destroyed: senders may run while the process ends
  return *slot;
}

} // namespace

CollectionService shipped_collection_service() {
  return {build_settings::COLLECT_URL, COLLECTION_PUBLIC_KEY};
}

CollectionService collection_service() {
  auto& slot = override_slot();
  std::lock_guard g(slot.mutex);
  return slot.service ? *slot.service : shipped_collection_service();
}

void set_collection_service_for_tests(std::optional<CollectionService> service) {
  auto& slot = override_slot();
  std::lock_guard g(slot.mutex);
  slot.service = std::move(service);
}

std::string collection_url(std::string_view path) {
  return collection_service().base_url + std::string(path);
}

} // namespace aurvik
