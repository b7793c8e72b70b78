#include "platform/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <cerrno>
#include <cstdlib>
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

namespace {

// The freedesktop.org home Trash, made when it is not there yet (as its rules ask).
std::string HomeTrash() {
  const char* data = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  const std::string base = data != nullptr && data[0] == '/'
                               ? std::string(data)
                               : std::string(home != nullptr ? home : "") + "/.local/share";
  std::string trash = base + "/Trash";
  std::error_code error;
  std::filesystem::create_directories(base, error);
  if (::mkdir(trash.c_str(), 0700) != 0 && errno != EEXIST) return {};
  for (const char* part : {"/files", "/info"}) {
    if (::mkdir((trash + part).c_str(), 0700) != 0 && errno != EEXIST) return {};
  }
  return trash;
}

bool OnDevice(const std::string& folder, dev_t device) {
  struct stat status {};
  return !folder.empty() && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_dev == device;
}

}  // namespace

bool LocalFileOperations::MoveToTrash(const std::string& path) {
  // Qt moves a file into "files" under the working folder, and says it was trashed, when it
  // cannot set up a Trash for it: it is asked only where one is ready on the file's volume
  // (the home Trash, else the volume's own), and what it did is checked.
  struct stat file {};
  if (::lstat(path.c_str(), &file) != 0) return false;
  std::string trash = HomeTrash();
  if (!OnDevice(trash, file.st_dev)) {
    const QString root = QStorageInfo(QString::fromStdString(path)).rootPath();
    trash = root.toStdString() + "/.Trash-" + std::to_string(::getuid());
    if (root.isEmpty() || !OnDevice(trash, file.st_dev)) return false;
  }
  QString inTrash;
  if (!QFile::moveToTrash(QString::fromStdString(path), &inTrash)) return false;
  const QString files = QFileInfo(QString::fromStdString(trash + "/files")).canonicalFilePath();
  if (!files.isEmpty() && QFileInfo(inTrash).canonicalFilePath().startsWith(files + "/")) {
    return true;
  }
  // Put back what went elsewhere: the caller deletes it, as where there is no Trash.
  ::rename(inTrash.toLocal8Bit().constData(), path.c_str());
  return false;
}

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
