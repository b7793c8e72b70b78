#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/expected.h"
#include "transport/image_facts.h"

namespace trawlix {

// Why the record could not be opened or written: the path and the system's reason.
struct RecordError {
  std::string why;
};
using RecordResult = Expected<void, RecordError>;

enum class RecordAccess { ReadWrite, ReadOnly };

// Where every image of a job folder came from: ".trawlix-record.jsonl" in the folder, a JSON
// object a line, appended as each image is saved. Each line goes out in one write, so a
// crash leaves at most the last line torn; reading skips whatever is not a whole object.
class TImageRecord {
 public:
  static constexpr std::string_view kFileName = ".trawlix-record.jsonl";
  // A longer line is no entry: it is passed over without being held.
  static constexpr size_t kMaxLineBytes = size_t{64} * 1024;

  TImageRecord() = default;
  TImageRecord(const TImageRecord&) = delete;
  TImageRecord& operator=(const TImageRecord&) = delete;
  ~TImageRecord() noexcept { Close(); }

  // Opens the record of a folder and reads what it holds: for appending, made when missing;
  // or only to read (a missing record is then an empty one). Opened again for the same
  // folder, it reads on from where its last read stopped, unless the file was replaced or
  // cut meanwhile.
  RecordResult Open(const std::string& folder, RecordAccess access = RecordAccess::ReadWrite);
  // Takes the folder for this run alone (an advisory lock on the record, let go by Unlock
  // or Close); false while another run holds it.
  bool TryLock();
  void Unlock() noexcept;
  // Reads the lines added since the last read (another run's, after a wait).
  RecordResult ReadOn();
  // Closes the file; what was read stays known for the next Open of the folder.
  void Close() noexcept;
  bool IsOpen() const { return fd_ >= 0 && writable_; }
  const std::string& Path() const { return path_; }
  // How far the file has been read: it changes only when lines are added (or it is read
  // again from the start).
  uint64_t ReadTo() const { return readTo_; }

  // The entries hold their files' whole paths, in the folder the record was opened for.
  const ImageFacts* ByUrl(const std::string& url) const;
  const ImageFacts* BySha256(const std::string& sha256) const;
  size_t Size() const { return entries_.size(); }
  // Every entry read, in the record's order (a URL recorded twice is there twice).
  const std::vector<ImageFacts>& Entries() const { return entries_; }

  // Appends an image kept in the record's folder (the time filled in when empty).
  RecordResult Append(ImageFacts entry);

  // The line of an image (with its line feed): its file by its name in the folder, and what
  // it is (the link's and the download's facts, the search result's, the time).
  static std::string Line(const ImageFacts& entry);
  // The image a line stands for, its file in folder; nothing for a line that is none of
  // ours (no JSON object, no URL, a name that is no plain file name).
  static std::optional<ImageFacts> FromLine(std::string_view line, std::string_view folder);
  // The current time as the record writes it: 2026-12-15T14:08:21Z.
  static std::string UtcNow();
  // The moment a time of the record stands for; nothing for another text.
  static std::optional<std::time_t> TimeOf(const std::string& text);

 private:
  void Remember(ImageFacts entry);
  void Forget();

  int fd_ = -1;
  bool writable_ = false;
  std::string path_;
  bool lineTorn_ = false;
  // How far the file has been read (whole lines), and which file that was.
  uint64_t readTo_ = 0;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::string folder_;
  std::vector<ImageFacts> entries_;
  std::unordered_map<std::string, size_t> byUrl_;
  std::unordered_map<std::string, size_t> bySha256_;
};

}  // namespace trawlix
