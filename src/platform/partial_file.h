#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace trawlix {

// A download in progress: written under a hidden temporary name next to its final name
// (".name.PID.part"), created exclusively and never through a link, and held with a lock so
// that another run can tell a live one from a leftover. Nothing is ever seen under the final
// name until Commit; whatever does not commit is removed, and only the file this object
// created is ever removed. Move-only; the destructor discards.
class PartialFile {
 public:
  enum class Commit { Done, NameTaken, Failed };

  PartialFile() noexcept = default;
  PartialFile(PartialFile&& other) noexcept;
  PartialFile& operator=(PartialFile&& other) noexcept;
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile() noexcept { Discard(); }

  // Creates the temporary file for finalPath; false (and nothing made) when it cannot.
  bool Create(const std::string& finalPath);
  bool IsOpen() const noexcept { return fd_ >= 0; }
  bool Write(std::string_view bytes);
  // Gives the complete file its final name. Without replace an existing name is never
  // replaced: NameTaken, and the file stays temporary for another try. With replace the
  // name is taken over (for a caller that asked to overwrite).
  Commit CommitAs(const std::string& finalPath, bool replace = false);
  // Removes the temporary file, if this object still holds one.
  void Discard() noexcept;

  const std::string& TemporaryPath() const { return tempPath_; }
  int64_t BytesWritten() const { return written_; }

  // Whether a file name is one of these temporary names.
  static bool IsTemporaryName(std::string_view fileName);
  // Removes the temporary files in folder that no running download holds (left by a run
  // that crashed or was killed); returns how many.
  static size_t RemoveLeftovers(const std::string& folder);

 private:
  bool StillOurs() const;
  void Close() noexcept;

  int fd_ = -1;
  std::string tempPath_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int64_t written_ = 0;
};

}  // namespace trawlix
