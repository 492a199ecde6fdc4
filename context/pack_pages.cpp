// Build tool: packs the interface's build output into a C++ table of Brotli
// compressed files, and embeds single files as byte arrays.
//   aurvik-pack-pages pages OUT.cpp FOLDER
//   aurvik-pack-pages blob OUT.hpp NAME FILE
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are on disk, which both the packed data and the comparison
// in write_if_changed depend on.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(std::ostream& out, const std::string& name, const uint8_t* data, size_t size) {
  out << "alignas(16) const unsigned char " << name << "[] = {";
  // The longest entry, "255,", takes four characters and the closing null.
  char buf[8];
  for (size_t i = 0; i < size; ++i) {
    if (i % 24 == 0)
      out << "\n";
    std::snprintf(buf, sizeof buf, "%u,", unsigned(data[i]));
    out << buf;
  }
  // C++ has no arrays of length zero, so an empty input still gets one element; its real size of 0
  // is written separately by the callers.
  if (size == 0)
    out << "0";
  out << "\n};\n";
}

// Makes a path fit inside a C++ string literal, where a bare quote or backslash would end or alter
// it.
std::string escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\')
      out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Leaves an identical file untouched, so its modification time does not change and a build that
// goes by times need not recompile it.
bool write_if_changed(const fs::path& path, const std::string& text) {
  if (fs::exists(path) && read_all(path) == text)
    return true;
  std::ofstream out(path, std::ios::binary);
  out << text;
  return bool(out);
}

int pack_pages(const fs::path& out_path, const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      files.push_back(e.path());
  // Directory iteration has no fixed order. Sorting keeps the array numbers and rows the same from
  // run to run, without which write_if_changed would see a difference in equal input.
  std::sort(files.begin(), files.end());
  std::ostringstream out;
  out << "// Generated from " << folder.filename().string() << " at build time; never edit.\n"
      << "#include \"context/page_table.hpp\"\n\nnamespace {\n";
  std::vector<std::string> rows;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string bytes = read_all(files[i]);
    std::vector<uint8_t> packed(BrotliEncoderMaxCompressedSize(bytes.size()) + 64);
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    size_t packed_size = packed.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()),
                               &packed_size, packed.data())) {
      std::fprintf(stderr, "cannot compress %s\n", files[i].c_str());
      return 1;
    }
    // Numbered names, because a path is not a valid identifier.
    const std::string name = "file" + std::to_string(i);
    write_bytes(out, name, packed.data(), packed_size);
    // A leading slash and forward slashes on every system, the form find_page compares against.
    const std::string web_path = "/" + fs::relative(files[i], folder).generic_string();
    // Holds path, array, packed size and original size in PageFile's order; inflate_page needs the
    // last one to size its buffer and check the result.
    rows.push_back("{\"" + escaped(web_path) + "\", " + name + ", " + std::to_string(packed_size) +
                   ", " + std::to_string(bytes.size()) + "}");
  }
  out << "const platform::shell::PageFile PAGES[] = {\n";
  for (const auto& r : rows)
    out << "    " << r << ",\n";
  // A placeholder row keeps the array from being empty, while page_count still returns 0, so
  // lookups never reach it.
  if (rows.empty())
    out << "    {\"\", nullptr, 0, 0},\n";
  out << "};\n} // namespace\n\nnamespace context {\n"
      << "const platform::shell::PageFile* page_table() { return PAGES; }\n"
      << "size_t page_count() { return " << rows.size() << "; }\n} // namespace context\n";
  return write_if_changed(out_path, out.str()) ? 0 : 1;
}

// Stores the file uncompressed, as NAME with its length in NAME_SIZE, inside an unnamed namespace
// so that several sources can include the header.
int blob(const fs::path& out_path, const std::string& name, const fs::path& file) {
  const std::string bytes = read_all(file);
  std::ostringstream out;
  out << "#pragma once\n// Generated from " << file.filename().string() << "; never edit.\n"
      << "#include <cstddef>\n\nnamespace {\n";
  write_bytes(out, name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  out << "constexpr size_t " << name << "_SIZE = " << bytes.size() << ";\n} // namespace\n";
  return write_if_changed(out_path, out.str()) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv, argv + argc);
  if (a.size() == 4 && a[1] == "pages")
    return pack_pages(a[2], a[3]);
  if (a.size() == 5 && a[1] == "blob")
    return blob(a[2], a[3], a[4]);
  std::fprintf(stderr, "usage: %s pages OUT.cpp FOLDER | blob OUT.hpp NAME FILE\n", argv[0]);
  // Wrong usage returns 2, to tell it from the 1 of a failed pack or write.
  return 2;
}
