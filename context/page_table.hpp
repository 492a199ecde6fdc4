#pragma once
// The embedded page files: looked up by path, inflated on request, served
// with the content type of their extension.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace context {

// The table generated at build time from the interface's build output.
const platform::shell::PageFile* page_table();
size_t page_count();

const platform::shell::PageFile* find_page(const platform::shell::PageFile* pages, size_t count,
                                           const std::string& path);
// The file's bytes; none when its Brotli data does not inflate to its size.
std::optional<std::vector<uint8_t>> inflate_page(const platform::shell::PageFile& file);
std::string content_type_for(const std::string& path);

} // namespace context
