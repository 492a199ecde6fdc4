/*
 * Turns a request path into file contents and a content type. A linear scan finds the table row
 * whose path is exactly equal, its Brotli data is inflated into a fresh buffer of the recorded
 * size, and the type is chosen separately from the path's extension.
 */
#include "context/page_table.hpp"

#include <brotli/decode.h>
#include <cstring>

#include "platform/text.hpp"

namespace context {

const platform::shell::PageFile* find_page(const platform::shell::PageFile* pages, size_t count,
                                           const std::string& path) {
  // A null table counts as empty.
  for (size_t i = 0; pages && i < count; ++i)
    if (path == pages[i].path)
      return &pages[i];
  return nullptr;
}

std::optional<std::vector<uint8_t>> inflate_page(const platform::shell::PageFile& file) {
  std::vector<uint8_t> out(file.size);
  size_t size = out.size();
  // The size goes in as capacity and comes out as bytes written: longer data fails to decode, and
  // shorter data is caught by the comparison.
  if (BrotliDecoderDecompress(file.brotli_size, file.brotli, &size, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != file.size)
    return std::nullopt;
  return out;
}

std::string content_type_for(const std::string& path) {
  struct Type {
    const char* ext;
    const char* type;
  };
  static constexpr Type TYPES[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
      {".ogg", "audio/ogg"},
      {".webm", "video/webm"},
      {".mp4", "video/mp4"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  // The dot must follow the last slash: in "/v1.2/readme" it is at 3 and the slash at 5, so the
  // path has no extension and gets the fallback type.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    // Lowercased because the table is, so "/A.PNG" is still found as ".png".
    const std::string ext = platform::ascii_lower(path.substr(dot));
    for (const auto& t : TYPES)
      if (ext == t.ext)
        return t.type;
  }
  return "application/octet-stream";
}

} // namespace context
