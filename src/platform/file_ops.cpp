/*
 * Checks, removes, moves and copies files through POSIX calls and reports failure as false. A move
 * first tries a rename that refuses to replace, then a hard link, then a copy followed by removing
 * the source. Each of these steps itself fails when the target name exists, so no separate check
 * is made that another process could slip past.
 */
#include "platform/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/output_file.h"

namespace trawlix {
namespace {

// Owns one descriptor; a negative value means there is none, and the destructor then does nothing.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() noexcept {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }
  bool Close() noexcept {
    const int fd = fd_;
    // Cleared before closing, so that the destructor cannot close the same number again after
    // another open has reused it.
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool CopyContents(int source, int target) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t got = ::read(source, buffer.data(), buffer.size());
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!WriteAllTo(target, {buffer.data(), static_cast<size_t>(got)})) return false;
  }
}

}  // namespace

bool LocalFileOperations::Exists(const std::string& path) const {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool LocalFileOperations::Remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool LocalFileOperations::MoveNoOverwrite(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  // A taken target or a missing source would stop the fallbacks as well.
  if (errno == EEXIST || errno == ENOENT) return false;
  if (errno == EINVAL || errno == ENOSYS) {
    // The file system cannot refuse a replace on rename: a hard link can.
    if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0;
    if (errno == EEXIST) return false;
  }
  // Another file system (or no hard links): copy, then remove the original.
  if (!CopyNoOverwrite(from, to)) return false;
  // When the original cannot be removed, the copy is taken away again, so a failed move does not
  // leave two files.
  if (::unlink(from.c_str()) == 0) return true;
  ::unlink(to.c_str());
  return false;
}

bool LocalFileOperations::CopyNoOverwrite(const std::string& from, const std::string& to) {
  FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return false;
  struct stat info {};
  if (::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // O_EXCL makes the open fail on an existing name. Only the permission bits of the source are
  // carried over, less those the umask takes away.
  FileDescriptor target(
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777));
  if (target.get() < 0) return false;
  // A half-written copy is worse than none.
  if (!CopyContents(source.get(), target.get()) || !target.Close()) {
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

}  // namespace trawlix
