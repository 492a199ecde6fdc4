#pragma once
// UTF-8 texts of the seam as the wide texts of the Windows API, and back.
#include <windows.h>

#include <string>

#include "platform/error.hpp"
#include "platform/text.hpp"

namespace platform::win {

inline std::wstring wide(const std::string& utf8) {
  const std::u16string u = utf8_to_utf16(utf8);
  return std::wstring(u.begin(), u.end());
}
inline std::string narrow(const wchar_t* units, size_t count) {
  return utf16_to_utf8(reinterpret_cast<const char16_t*>(units), count);
}
inline std::string narrow(const std::wstring& w) { return narrow(w.data(), w.size()); }

// The calling thread's last error as a failure.
inline Unexpected<OsError> last_error() { return os_fail(uint32_t(::GetLastError())); }

// Closes a kernel handle when it goes.
class Handle {
public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(Handle&& o) noexcept : h_(o.release()) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.release();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool ok() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (ok())
      ::CloseHandle(h_);
    h_ = h;
  }

private:
  HANDLE h_ = nullptr;
};

} // namespace platform::win
