#include "platform/service.hpp"

#include "platform/time.hpp"
#include "wide.hpp"

namespace platform {

namespace {

class ServiceHandle {
public:
  explicit ServiceHandle(SC_HANDLE h = nullptr) : h_(h) {}
  ~ServiceHandle() {
    if (h_)
      ::CloseServiceHandle(h_);
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;
  SC_HANDLE get() const { return h_; }

private:
  SC_HANDLE h_;
};

// Runs `use` on the named service opened with `access`.
template <class T, class Use>
OsResult<T> with_service(const std::string& name, DWORD access, Use use) {
  ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!manager.get())
    return win::last_error();
  ServiceHandle service(::OpenServiceW(manager.get(), win::wide(name).c_str(), access));
  if (!service.get())
    return win::last_error();
  return use(service.get());
}

} // namespace

OsResult<uint32_t> service_state(const std::string& name) {
  return with_service<uint32_t>(name, SERVICE_QUERY_STATUS, [](SC_HANDLE s) -> OsResult<uint32_t> {
    SERVICE_STATUS status{};
    if (!::QueryServiceStatus(s, &status))
      return win::last_error();
    return uint32_t(status.dwCurrentState);
  });
}

OsStatus service_start(const std::string& name) {
  auto r = with_service<bool>(name, SERVICE_START, [](SC_HANDLE s) -> OsResult<bool> {
    if (!::StartServiceW(s, 0, nullptr))
      return win::last_error();
    return true;
  });
  if (!r)
    return fail(r.error());
  return {};
}

OsStatus service_stop(const std::string& name) {
  auto r = with_service<bool>(name, SERVICE_STOP, [](SC_HANDLE s) -> OsResult<bool> {
    SERVICE_STATUS status{};
    if (!::ControlService(s, SERVICE_CONTROL_STOP, &status))
      return win::last_error();
    return true;
  });
  if (!r)
    return fail(r.error());
  return {};
}

OsResult<uint32_t> service_wait(const std::string& name, uint32_t state, uint64_t timeout_ms) {
  const uint64_t start = monotonic_ms();
  for (;;) {
    auto now = service_state(name);
    if (!now)
      return now;
    if (*now == state || monotonic_ms() - start >= timeout_ms)
      return now;
    sleep_ms(250);
  }
}

} // namespace platform
