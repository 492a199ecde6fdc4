/*
 * Turns Windows error codes into readable text, pairing code and message in an OsError whose
 * text() appends the number.
 */
#include "platform/error.hpp"

#include "wide.hpp"

namespace platform {

std::string OsError::text() const { return message + " (os error " + std::to_string(code) + ")"; }

std::string os_message(uint32_t code) {
  // FormatMessageW allocates this itself and stores the pointer here, which is why the address is
  // passed cast; LocalFree must release it.
  wchar_t* buffer = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // English first, as the messages of the program's logs are; then whatever
  // the system has.
  DWORD n = ::FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n == 0)
    n = ::FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n == 0 || !buffer)
    return "Unknown error " + std::to_string(code) + ".";
  // System messages end in a line break, which would split the line when text() adds the code.
  while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' '))
    --n;
  std::string text = win::narrow(buffer, n);
  ::LocalFree(buffer);
  return text;
}

OsError os_error(uint32_t code) { return OsError{code, os_message(code)}; }

} // namespace platform
