#pragma once

#include <string>
#include <vector>

namespace trawlix::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() noexcept;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& contents);
// The names of the downloads still under way in folder (their temporary files), sorted.
std::vector<std::string> PartialFiles(const std::string& folder);
std::string ReadFile(const std::string& path);

}  // namespace trawlix::testing
