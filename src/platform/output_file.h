#pragma once

#include <string>
#include <string_view>

namespace trawlix {

// Writes all of bytes to fd, going on after interrupted and partial writes.
bool WriteAllTo(int fd, std::string_view bytes);

// A file opened for binary writing, created or truncated; closed by its destructor.
class OutputFile {
 public:
  OutputFile() noexcept = default;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() noexcept;

  // Creates or truncates path; false when it cannot be opened.
  bool Open(const std::string& path);
  bool IsOpen() const noexcept { return fd_ >= 0; }
  bool Write(std::string_view bytes);
  // Writes all of bytes or, failing, takes back what it wrote of them (where the file can be
  // cut), so the file never ends in a piece of them.
  bool WriteWhole(std::string_view bytes);
  // False when the last buffered bytes could not be stored.
  bool Close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace trawlix
