#pragma once
// The SHA-256 check of an installer before it runs: the engine's, shipped
// beside the program, and the program's own update, downloaded.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_io.hpp"
#include "platform/result.hpp"

namespace common {

// The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
// Whether the bytes' SHA-256 is `expected`: 64 hexadecimal digits, letters in
// either case. Any other text matches nothing.
bool sha256_matches(std::string_view bytes, std::string_view expected);

enum class HeldDigestFault {
  Unreadable, // missing, a folder, not opened or read, larger than max_bytes
  Mismatch,   // read whole, but its SHA-256 is not `expected`
};
// The file held open (platform::hold_file: no one may write, rename or delete
// it while the result lives), read whole from that handle and its SHA-256
// compared with `expected` as sha256_matches does: the bytes that were checked
// are the bytes that a start made while it is held runs. On a mismatch the
// hold is already let go, so the caller may delete the file.
platform::Result<platform::HeldFile, HeldDigestFault> hold_checked_file(
    const std::filesystem::path& path, std::string_view expected, size_t max_bytes);

} // namespace common
