/*
 * Cuts a descriptor's bytes into lines out of one buffer. Next searches from start_ and calls Fill
 * only when no line feed is buffered; Fill drops the consumed bytes and appends a chunk. Once the
 * end or an error is seen, Fill reads no more, so later calls keep giving that status.
 */
#include "platform/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace trawlix {
namespace {

constexpr size_t kChunkBytes = size_t{64} * 1024;

}  // namespace

bool LineReader::Fill() {
  if (ended_ || failed_) return false;
  // What was read already is dropped first: the buffer never holds more than a line and a
  // chunk.
  buffer_.erase(0, start_);
  start_ = 0;
  const size_t had = buffer_.size();
  // With 100 bytes left the chunk is 100, not 65536; with none left it is 0, which counts as the
  // end without a read.
  const auto chunk = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, bytesLeft_));
  buffer_.resize(had + chunk);
  ssize_t got = 0;
  do {
    got = chunk == 0 ? 0 : ::read(fd_, buffer_.data() + had, chunk);
  } while (got < 0 && errno == EINTR);
  buffer_.resize(had + static_cast<size_t>(got > 0 ? got : 0));
  if (got < 0) failed_ = true;
  if (got == 0) ended_ = true;
  if (got > 0) bytesLeft_ -= static_cast<uint64_t>(got);
  return got > 0;
}

LineReader::Status LineReader::Next(std::string& line) {
  while (true) {
    const size_t feed = buffer_.find('\n', start_);
    if (skipping_) {
      if (feed == std::string::npos) {
        start_ = buffer_.size();
        if (!Fill()) return failed_ ? Status::ReadError : Status::End;
        continue;
      }
      start_ = feed + 1;
      skipping_ = false;
      continue;
    }
    const size_t length = (feed == std::string::npos ? buffer_.size() : feed) - start_;
    // Tested before a line feed is found: with a cap of 10, 11 buffered bytes are enough to refuse
    // the line. start_ stays put, and the next call skips from there.
    if (length > maxLineBytes_) {
      ++lineNumber_;
      skipping_ = true;
      return Status::TooLong;
    }
    if (feed != std::string::npos) {
      line.assign(buffer_, start_, length);
      start_ = feed + 1;
      ++lineNumber_;
      return Status::Line;
    }
    if (!Fill()) {
      // After a read error the unfinished tail is not passed off as a last line.
      if (failed_) return Status::ReadError;
      if (start_ == buffer_.size()) return Status::End;
      // The last line has no line feed.
      line.assign(buffer_, start_, std::string::npos);
      start_ = buffer_.size();
      ++lineNumber_;
      return Status::Line;
    }
  }
}

}  // namespace trawlix
