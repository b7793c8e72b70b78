/*
 * Gives a test a folder of its own and reads, writes and lists files as whole strings or sorted
 * names. The folder lives exactly as long as its TempDir object.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "platform/partial_file.h"

namespace trawlix::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "trawlix-test-XXXXXX").string();
  // mkdtemp overwrites the six X characters in place, so it needs the string's writable buffer.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() noexcept {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> PartialFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be opened yields an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (PartialFile::IsTemporaryName(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace trawlix::testing
