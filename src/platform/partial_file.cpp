/*
 * Writes a file under a temporary name and gives it the final one when it is complete. Create
 * makes and locks the file and records its device and inode; CommitAs and Discard compare the path
 * with that record through StillOurs before they touch it. The lock lasts as long as the
 * descriptor stays open, which is how RemoveLeftovers tells abandoned files from live ones.
 */
#include "platform/partial_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/output_file.h"
#include "platform/text.h"

namespace trawlix {
namespace {

constexpr std::string_view kSuffix = ".part";

// ".name.PID[-N].part", the name cut so that the whole stays within one file name.
std::string TemporaryName(std::string_view name, int attempt) {
  std::string tail = "." + std::to_string(::getpid());
  if (attempt > 0) tail += "-" + std::to_string(attempt);
  tail += kSuffix;
  // One byte is kept for the leading dot. The name is cut rather than the tail, because the tail
  // holds the process number, the attempt and the suffix that IsTemporaryName looks for.
  const size_t room = kMaxFileNameBytes - 1 - tail.size();
  if (name.size() > room) name = name.substr(0, room);
  return "." + std::string(name) + tail;
}

}  // namespace

PartialFile::PartialFile(PartialFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      tempPath_(std::move(other.tempPath_)),
      device_(other.device_),
      inode_(other.inode_),
      written_(other.written_) {
  // A moved-from string may keep its text; clearing it makes the other object's Discard leave the
  // file alone.
  other.tempPath_.clear();
}

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::exchange(other.fd_, -1);
    tempPath_ = std::move(other.tempPath_);
    other.tempPath_.clear();
    device_ = other.device_;
    inode_ = other.inode_;
    written_ = other.written_;
  }
  return *this;
}

bool PartialFile::Create(const std::string& finalPath) {
  Discard();
  const size_t slash = finalPath.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = folder + TemporaryName(name, attempt);
    // O_EXCL turns an existing name into EEXIST, and the next attempt adds -1, then -2, and so on.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    struct stat info {};
    // A sweep by RemoveLeftovers may hold the lock at this moment; LOCK_NB then gives up at once
    // instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &info) != 0) {
      ::unlink(path.c_str());
      ::close(fd);
      return false;
    }
    fd_ = fd;
    tempPath_ = path;
    device_ = info.st_dev;
    inode_ = info.st_ino;
    written_ = 0;
    return true;
  }
  return false;
}

bool PartialFile::Write(std::string_view bytes) {
  if (fd_ < 0 || !WriteAllTo(fd_, bytes)) return false;
  written_ += static_cast<int64_t>(bytes.size());
  return true;
}

// lstat examines the name itself, so a symbolic link put in its place does not match, even one
// that leads to the same file.
bool PartialFile::StillOurs() const {
  struct stat info {};
  return !tempPath_.empty() && ::lstat(tempPath_.c_str(), &info) == 0 && info.st_dev == device_ &&
         info.st_ino == inode_;
}

PartialFile::Commit PartialFile::CommitAs(const std::string& finalPath, bool replace) {
  if (fd_ < 0 || !StillOurs()) return Commit::Failed;
  if (replace) {
    if (::rename(tempPath_.c_str(), finalPath.c_str()) != 0) return Commit::Failed;
  } else if (::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, finalPath.c_str(),
                         RENAME_NOREPLACE) != 0) {
    // The descriptor and the temporary path are kept, so the caller can commit again under another
    // name.
    if (errno == EEXIST) return Commit::NameTaken;
    if (errno != EINVAL && errno != ENOSYS) return Commit::Failed;
    // A file system that cannot refuse a replace on rename: a hard link can.
    if (::link(tempPath_.c_str(), finalPath.c_str()) != 0) {
      return errno == EEXIST ? Commit::NameTaken : Commit::Failed;
    }
    ::unlink(tempPath_.c_str());
  }
  // The file now belongs to its final name; with the path empty, a later Discard has nothing to
  // remove.
  tempPath_.clear();
  Close();
  return Commit::Done;
}

void PartialFile::Close() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

void PartialFile::Discard() noexcept {
  // Done before Close: while the descriptor is open, the inode number cannot pass to another file
  // and mislead the comparison.
  if (StillOurs()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
  Close();
}

bool PartialFile::IsTemporaryName(std::string_view fileName) {
  // At least one character must stand between the dot and the suffix: ".a.part" qualifies,
  // "..part" does not.
  return fileName.size() > 1 + kSuffix.size() && fileName.front() == '.' &&
         fileName.ends_with(kSuffix);
}

size_t PartialFile::RemoveLeftovers(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!IsTemporaryName(name)) continue;
    const std::string path = folder + "/" + std::string(name);
    // O_NONBLOCK keeps a FIFO with a matching name from blocking the open, and O_NOFOLLOW refuses
    // symbolic links.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat info {};
    // A lock that is free means no running download holds the file.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (::unlink(path.c_str()) == 0) ++removed;
    }
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

}  // namespace trawlix
