#include "report/collection_service.hpp"

#include "common/override_slot.hpp"

namespace aurvik {
namespace {

common::OverrideSlot<CollectionService>& override_slot() {
  static auto* slot = new common::OverrideSlot<CollectionService>;
  return *slot;
}

} // namespace

CollectionService shipped_collection_service() {
  return {build_settings::COLLECT_URL, COLLECTION_PUBLIC_KEY};
}

CollectionService collection_service() {
  return override_slot().get().value_or(shipped_collection_service());
}

void set_collection_service_for_tests(std::optional<CollectionService> service) {
  override_slot().set(std::move(service));
}

std::string collection_url(std::string_view path) {
  return collection_service().base_url + std::string(path);
}

} // namespace aurvik
