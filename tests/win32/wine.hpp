#pragma once
// What the Windows backend's tests need to know about where they run.
#include <windows.h>

#include <string>

namespace testwin {

// Wine's ntdll exports its version; Windows' does not.
inline bool under_wine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

template <class R> uint32_t code_of(const R& r) { return r ? 0u : r.error().code; }

} // namespace testwin
