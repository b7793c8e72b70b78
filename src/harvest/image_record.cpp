#include "harvest/image_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/line_reader.h"
#include "platform/output_file.h"

namespace trawlix {
namespace {

// Appends text as a JSON string. Bytes that are no UTF-8 become \u00XX, so that every line
// stays valid JSON whatever a server sent.
void AppendJsonString(std::string& out, std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  const auto escaped = [&](unsigned char byte) {
    out += "\\u00";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  };
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte < 0x20) {
      escaped(byte);
    } else if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else {
      // A whole UTF-8 sequence goes as it is.
      const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
      bool whole = length != 0 && byte < 0xF5 && i + length <= text.size();
      for (size_t k = 1; whole && k < length; ++k) {
        whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      }
      if (whole) {
        out.append(text.substr(i, length));
        i += length - 1;
      } else {
        escaped(byte);
      }
    }
  }
  out += '"';
}

std::string Why(const std::string& path) { return path + ": " + std::strerror(errno); }

}  // namespace

std::string TImageRecord::UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::optional<std::time_t> TImageRecord::TimeOf(const std::string& text) {
  std::tm utc{};
  const char* end = ::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return ::timegm(&utc);
}

namespace {

// The record line's texts, each once, in the order they are written: the one table the line
// is written and read by. "file", the numbers and the size are written around them.
struct TextField {
  const char* key;
  std::string ImageFacts::*member = nullptr;
  std::string SearchResultInfo::*resultMember = nullptr;
  bool always = false;  // written when empty too
};
constexpr TextField kTextFields[] = {
    {.key = "url", .member = &ImageFacts::url, .always = true},
    {.key = "page", .member = &ImageFacts::page, .always = true},
    {.key = "type", .member = &ImageFacts::contentType, .always = true},
    // What the image is, for people who keep a harvest as a collection.
    {.key = "alt", .member = &ImageFacts::alt},
    {.key = "title", .member = &ImageFacts::title},
    {.key = "result_title", .resultMember = &SearchResultInfo::title},
    {.key = "creator", .resultMember = &SearchResultInfo::creator},
    {.key = "licence", .resultMember = &SearchResultInfo::licence},
    {.key = "source", .resultMember = &SearchResultInfo::source},
};

const std::string& TextOf(const ImageFacts& facts, const TextField& field) {
  return field.member != nullptr ? facts.*field.member : facts.result.*field.resultMember;
}
std::string& TextOf(ImageFacts& facts, const TextField& field) {
  return field.member != nullptr ? facts.*field.member : facts.result.*field.resultMember;
}

void AppendText(std::string& line, const char* key, std::string_view text) {
  line += ",\"";
  line += key;
  line += "\":";
  AppendJsonString(line, text);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string TImageRecord::Line(const ImageFacts& entry) {
  std::string line = "{\"file\":";
  AppendJsonString(line, NameOf(entry.path));
  for (const TextField& field : kTextFields) {
    const std::string& text = TextOf(entry, field);
    if (field.always || !text.empty()) AppendText(line, field.key, text);
    if (field.member == &ImageFacts::contentType) {
      line += ",\"bytes\":" + std::to_string(entry.bytes);
      AppendText(line, "sha256", entry.sha256);
      if (entry.pixels) {
        line += ",\"width\":" + std::to_string(entry.pixels->width) +
                ",\"height\":" + std::to_string(entry.pixels->height);
      }
    }
  }
  AppendText(line, "time", entry.time);
  line += "}\n";
  return line;
}

std::optional<ImageFacts> TImageRecord::FromLine(std::string_view line, std::string_view folder) {
  QJsonParseError error{};
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(line.data(), static_cast<qsizetype>(line.size())), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  if (!object.value("file").isString() || !object.value("url").isString()) return std::nullopt;
  const auto text = [&](const char* key) { return object.value(key).toString().toStdString(); };
  const std::string name = text("file");
  // A name that is no plain file name of the folder is no entry of ours.
  // Nor is one with a byte no file name can hold.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string::npos) {
    return std::nullopt;
  }
  ImageFacts entry{.url = {},
                   .bytes = object.value("bytes").toInteger(),
                   .sha256 = text("sha256"),
                   .path = std::string(folder) + "/" + name,
                   .time = text("time")};
  for (const TextField& field : kTextFields) TextOf(entry, field) = text(field.key);
  if (object.value("width").isDouble() && object.value("height").isDouble()) {
    entry.pixels = PixelSize{object.value("width").toInt(), object.value("height").toInt()};
  }
  if (entry.url.empty()) return std::nullopt;
  return entry;
}

RecordResult TImageRecord::Open(const std::string& folder, RecordAccess access) {
  Close();
  const std::string path = folder + "/" + std::string(kFileName);
  folder_ = folder;
  const bool writable = access == RecordAccess::ReadWrite;
  // What was read of another folder, or by another kind of access, is no help here.
  if (path != path_ || writable != writable_) Forget();
  path_ = path;
  writable_ = writable;
  const int flags = writable_ ? O_RDWR | O_APPEND | O_CREAT : O_RDONLY;
  fd_ = ::open(path_.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
  // Nothing to read is no failure for a run that only reads.
  if (fd_ < 0 && !writable_ && errno == ENOENT) {
    Forget();
    device_ = 0;
    inode_ = 0;
    return {};
  }
  if (fd_ < 0) return Unexpected(RecordError{Why(path_)});
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    Close();
    return Unexpected(RecordError{path_ + ": not a regular file"});
  }
  // Another file in its place: what was read of the old one does not hold.
  if (info.st_dev != device_ || info.st_ino != inode_) Forget();
  device_ = info.st_dev;
  inode_ = info.st_ino;
  return ReadOn();
}

bool TImageRecord::TryLock() {
  if (fd_ < 0) return true;
  int result = 0;
  do {
    result = ::flock(fd_, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

void TImageRecord::Unlock() noexcept {
  if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

RecordResult TImageRecord::ReadOn() {
  if (fd_ < 0) return {};
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return Unexpected(RecordError{Why(path_)});
  auto size = static_cast<uint64_t>(info.st_size);
  // Cut since the last read: read it again from the start.
  if (size < readTo_) Forget();
  if (size == readTo_) return {};
  // A line torn by a crash stays a line of its own, which reading skips.
  char last = '\n';
  if (writable_ && ::pread(fd_, &last, 1, info.st_size - 1) == 1 && last != '\n') {
    if (!WriteAllTo(fd_, "\n")) {
      std::string why = Why(path_);
      Close();
      return Unexpected(RecordError{std::move(why)});
    }
    ++size;
  }
  if (::lseek(fd_, static_cast<off_t>(readTo_), SEEK_SET) < 0) {
    return Unexpected(RecordError{Why(path_)});
  }
  // Read a line at a time: a record of one endless line costs no more than a line's cap.
  // Only up to the size seen, so that no line appended meanwhile is read twice.
  LineReader reader(fd_, kMaxLineBytes, size - readTo_);
  std::string line;
  for (LineReader::Status status; (status = reader.Next(line)) != LineReader::Status::End;) {
    if (status == LineReader::Status::ReadError) return Unexpected(RecordError{Why(path_)});
    if (status != LineReader::Status::Line) continue;
    if (auto entry = FromLine(line, folder_)) Remember(std::move(*entry));
  }
  readTo_ = size;
  return {};
}

void TImageRecord::Close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TImageRecord::Forget() {
  entries_.clear();
  byUrl_.clear();
  bySha256_.clear();
  readTo_ = 0;
  lineTorn_ = false;
}

const ImageFacts* TImageRecord::ByUrl(const std::string& url) const {
  const auto found = byUrl_.find(url);
  return found == byUrl_.end() ? nullptr : &entries_[found->second];
}

const ImageFacts* TImageRecord::BySha256(const std::string& sha256) const {
  if (sha256.empty()) return nullptr;
  const auto found = bySha256_.find(sha256);
  return found == bySha256_.end() ? nullptr : &entries_[found->second];
}

void TImageRecord::Remember(ImageFacts entry) {
  const size_t index = entries_.size();
  byUrl_.emplace(entry.url, index);
  if (!entry.sha256.empty()) bySha256_.emplace(entry.sha256, index);
  entries_.push_back(std::move(entry));
}

RecordResult TImageRecord::Append(ImageFacts entry) {
  if (entry.time.empty()) entry.time = UtcNow();
  if (fd_ < 0 || !writable_) return Unexpected(RecordError{path_ + ": not open for writing"});
  // One write: with O_APPEND a line is never interleaved with another writer's. After a
  // write that failed half-way the next line starts a line of its own.
  const std::string line = (lineTorn_ ? "\n" : "") + Line(entry);
  lineTorn_ = !WriteAllTo(fd_, line);
  if (lineTorn_) return Unexpected(RecordError{Why(path_)});
  // The line is read already when it ends where the last read did plus itself; when another
  // writer came between, the next read takes both (a second entry of one URL changes nothing).
  const off_t end = ::lseek(fd_, 0, SEEK_CUR);
  if (end >= 0 && static_cast<uint64_t>(end) == readTo_ + line.size()) readTo_ += line.size();
  // Held as a line read back holds it: its file in this folder.
  entry.path = folder_ + "/" + NameOf(entry.path);
  Remember(std::move(entry));
  return {};
}

}  // namespace trawlix
