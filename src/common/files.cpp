#include "common/files.hpp"

#include <fstream>

namespace fs = std::filesystem;

namespace common {

std::optional<std::string> read_file(const fs::path& path, size_t max_bytes) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec))
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string out;
  char buf[16384];
  while (in) {
    in.read(buf, sizeof buf);
    out.append(buf, size_t(in.gcount()));
    if (out.size() > max_bytes)
      return std::nullopt;
  }
  if (in.bad())
    return std::nullopt;
  return out;
}

std::error_code write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out)
    return std::make_error_code(std::errc::permission_denied);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  out.close();
  if (!out)
    return std::make_error_code(std::errc::io_error);
  return {};
}

std::error_code write_file_via(const fs::path& path, const fs::path& tmp, const std::string& bytes) {
  if (auto ec = write_file(tmp, bytes)) {
    std::error_code ignore;
    fs::remove(tmp, ignore);
    return ec;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignore;
    fs::remove(tmp, ignore);
  }
  return ec;
}

} // namespace common
