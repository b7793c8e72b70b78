#pragma once

#include <string>

namespace trawlix {

// File commands on the local disk. Move and copy never overwrite an existing
// target; each returns false when nothing was done or the operation failed.
class FileOperations {
 public:
  virtual ~FileOperations() = default;
  virtual bool Exists(const std::string& path) const = 0;
  virtual bool Remove(const std::string& path) = 0;
  // Into the desktop's Trash, where it can be taken back; false where there is none for it.
  virtual bool MoveToTrash(const std::string& path) = 0;
  virtual bool MoveNoOverwrite(const std::string& from, const std::string& to) = 0;
  virtual bool CopyNoOverwrite(const std::string& from, const std::string& to) = 0;
};

class LocalFileOperations final : public FileOperations {
 public:
  bool Exists(const std::string& path) const override;
  bool Remove(const std::string& path) override;
  bool MoveToTrash(const std::string& path) override;
  bool MoveNoOverwrite(const std::string& from, const std::string& to) override;
  bool CopyNoOverwrite(const std::string& from, const std::string& to) override;
};

}  // namespace trawlix
