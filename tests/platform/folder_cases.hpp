#pragma once
// The cases of listing a folder and removing a tree that both backends meet
// alike, so the simulated machine and Windows are held to one table.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_io.hpp"

namespace foldercases {

namespace fs = std::filesystem;

inline void file(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// The sorted names of a listing.
inline std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const fs::path& p : paths)
    out.push_back(p.filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A file, a folder with a file in it and an empty folder: only these three
// names are listed, each as a path in `dir`.
inline void fill(const fs::path& dir) {
  file(dir / "a.txt");
  file(dir / "sub" / "deep.txt");
  fs::create_directories(dir / "empty");
}

struct ListingFailure {
  const char* what;
  fs::path folder;
  uint32_t code;
};
// In a `dir` made by fill().
inline std::vector<ListingFailure> listing_failures(const fs::path& dir) {
  return {
      {"nothing there", dir / "missing", platform::ERROR_PATH_NOT_FOUND_CODE},
      {"below a missing folder", dir / "missing" / "deeper", platform::ERROR_PATH_NOT_FOUND_CODE},
      {"a file", dir / "a.txt", platform::ERROR_DIRECTORY_CODE},
  };
}

struct Tree {
  const char* what;
  std::function<void(const fs::path&)> make;
};
inline std::vector<Tree> trees() {
  return {
      {"nothing there", [](const fs::path&) {}},
      {"an empty folder", [](const fs::path& p) { fs::create_directories(p); }},
      {"a file", [](const fs::path& p) { file(p); }},
      {"nested folders and files", [](const fs::path& p) { fill(p); }},
  };
}

} // namespace foldercases
