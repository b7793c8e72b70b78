/*
 * Wraps a POSIX descriptor for writing, with -1 meaning closed. Open, move assignment and the
 * destructor all go through Close first, so an object holds one descriptor at most.
 */
#include "platform/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace trawlix {

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OutputFile::~OutputFile() noexcept { Close(); }

bool OutputFile::Open(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd_ >= 0;
}

bool WriteAllTo(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A partial write only shortens the view: 60 of 100 bytes written leaves 40 for the next
    // round.
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool OutputFile::Write(std::string_view bytes) { return fd_ >= 0 && WriteAllTo(fd_, bytes); }

bool OutputFile::WriteWhole(std::string_view bytes) {
  if (fd_ < 0) return false;
  // Gives -1 where the descriptor cannot seek, such as a pipe; nothing is cut back then.
  const off_t before = ::lseek(fd_, 0, SEEK_CUR);
  if (WriteAllTo(fd_, bytes)) return true;
  // Cutting the file does not move the offset; without the seek the next write would leave a gap
  // of zeros.
  if (before >= 0 && ::ftruncate(fd_, before) == 0) ::lseek(fd_, before, SEEK_SET);
  return false;
}

bool OutputFile::Close() noexcept {
  if (fd_ < 0) return true;
  return ::close(std::exchange(fd_, -1)) == 0;
}

}  // namespace trawlix
