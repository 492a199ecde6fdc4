#pragma once
// What the Windows backend's tests need to know about where they run.
#include <windows.h>

#include <functional>
#include <string>

namespace testwin {

// Wine's ntdll exports its version; Windows' does not.
inline bool under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

template <class R> uint32_t code_of(const R& r) { return r ? 0u : r.error().code; }

// Whether `done` came true within the time, asked every 20 ms.
inline bool wait_for(const std::function<bool()>& done, DWORD wait_ms = 60000) {
  const ULONGLONG deadline = ::GetTickCount64() + wait_ms;
  while (!done()) {
    if (::GetTickCount64() >= deadline)
      return false;
    ::Sleep(20);
  }
  return true;
}

} // namespace testwin
