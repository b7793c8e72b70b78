#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace trawlix {

// Reads a file a line at a time with a cap on a line's length, so that a file without line
// feeds (or /dev/zero) costs no more memory than the cap. The descriptor stays the caller's.
class LineReader {
 public:
  enum class Status {
    Line,       // a line, without its line feed
    TooLong,    // a line past the cap; the next call goes on after it
    End,        // nothing more
    ReadError,  // the descriptor could not be read
  };

  LineReader(int fd, size_t maxLineBytes) : fd_(fd), maxLineBytes_(maxLineBytes) {}
  // Reads no more than maxBytes from where the descriptor stands.
  LineReader(int fd, size_t maxLineBytes, uint64_t maxBytes)
      : fd_(fd), maxLineBytes_(maxLineBytes), bytesLeft_(maxBytes) {}

  Status Next(std::string& line);
  // The number of the line Next last gave or refused, from 1.
  size_t LineNumber() const { return lineNumber_; }

 private:
  // More bytes into the buffer; false at the end or on an error.
  bool Fill();

  int fd_;
  size_t maxLineBytes_;
  uint64_t bytesLeft_ = std::numeric_limits<uint64_t>::max();
  std::string buffer_;
  size_t start_ = 0;       // where the unread part of the buffer begins
  bool skipping_ = false;  // the rest of a line that was too long is passed over
  bool ended_ = false;
  bool failed_ = false;
  size_t lineNumber_ = 0;
};

}  // namespace trawlix
