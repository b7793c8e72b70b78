#include "harvest/folder_listing.h"

#include <filesystem>
#include <set>

#include "harvest/image_record.h"
#include "imaging/image_formats.h"

namespace trawlix {
namespace {

bool IsListableImage(const std::filesystem::directory_entry& entry) {
  std::error_code error;
  // A plain file of the folder: a link may lead anywhere, and the window hands its files on.
  if (entry.is_symlink(error) || !entry.is_regular_file(error)) return false;
  const std::string name = entry.path().filename().string();
  // Hidden files are the record and the partial files of downloads under way.
  if (name.empty() || name.front() == '.') return false;
  const std::string extension = entry.path().extension().string();
  return extension.size() > 1 && FormatByExtension(std::string_view(extension).substr(1));
}

std::string PathIn(const std::string& folder, const std::string& name) {
  std::string path = folder;
  path.append("/").append(name);
  return path;
}

}  // namespace

Expected<std::vector<ImageFacts>, std::string> ListJobFolder(const std::string& chosen) {
  namespace fs = std::filesystem;
  std::string folder = chosen;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::error_code error;
  fs::directory_iterator files(folder, error);
  if (error) return Unexpected(folder + ": " + error.message());
  std::set<std::string> present;
  for (const fs::directory_entry& entry : files) {
    if (!IsListableImage(entry)) continue;
    present.insert(entry.path().filename().string());
  }

  std::vector<ImageFacts> listed;
  std::set<std::string> recorded;
  TImageRecord record;
  // A record that cannot be read leaves the folder's files, listed as files alone.
  if (record.Open(folder, RecordAccess::ReadOnly)) {
    for (const ImageFacts& entry : record.Entries()) {
      const std::string name = std::filesystem::path(entry.path).filename().string();
      if (!present.contains(name) || !recorded.insert(name).second) continue;
      listed.push_back(entry);
    }
    record.Close();
  }
  for (const std::string& name : present) {  // a set: by name
    if (!recorded.contains(name)) listed.push_back({.url = {}, .path = PathIn(folder, name)});
  }
  return listed;
}

}  // namespace trawlix
