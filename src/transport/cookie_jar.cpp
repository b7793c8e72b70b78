/*
 * Moves cookies between cookies.txt files and a libcurl share handle that several transfers can
 * use at once. Reading checks each line and rewrites it in one canonical seven-field form, the
 * form CookieJar::Add can hand to libcurl; lines that do not fit are gathered with their reasons
 * instead of ending the read. CookieJar::Lines gives the stored cookies back as text, and writing
 * puts such lines into a temporary file that then takes the target's place. The share calls back
 * into the jar for its locks, so the jar must outlive every handle attached to it.
 */
#include "transport/cookie_jar.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/line_reader.h"
#include "platform/scope_guard.h"
#include "platform/text.h"

namespace trawlix {
namespace {

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

bool IsFlag(std::string_view field) {
  return EqualsFoldedAscii(field, "TRUE") || EqualsFoldedAscii(field, "FALSE");
}

// Empty fields are kept, so "a", two tabs and "b" give three fields, and an empty line gives one.
// CookieLineOf needs them to tell an empty expiry or value from a doubled tab. The views point
// into line, which must outlive them.
std::vector<std::string_view> FieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (true) {
    const size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string_view::npos ? tab : tab - at));
    if (tab == std::string_view::npos) break;
    at = tab + 1;
  }
  return fields;
}

// The expiry as libcurl reads it: whole seconds, 0 for a session cookie (an empty expiry,
// which curl itself would not read); nothing when it is no number. A negative one stays,
// and is past, as curl takes it.
std::optional<std::string> ExpiryOf(std::string_view field) {
  field = TrimBlanks(field);
  if (field.empty()) return std::string("0");
  const bool negative = field.starts_with('-');
  if (negative) field.remove_prefix(1);
  // Browser export extensions write fractions of a second.
  const std::string_view whole = field.substr(0, field.find('.'));
  // The size test keeps substr within range when there is no point. "1700000000.25" splits into
  // "1700000000" and "25"; "12." has an empty fraction, which passes as digits.
  const std::string_view fraction =
      whole.size() < field.size() ? field.substr(whole.size() + 1) : std::string_view();
  const auto digits = [](std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // Eighteen digits always fit a signed 64-bit number. A lone "-" or ".5" has no whole part and is
  // turned down.
  if (whole.empty() || !digits(whole) || !digits(fraction) || whole.size() > 18) {
    return std::nullopt;
  }
  return (negative ? "-" : "") + std::string(whole);
}

}  // namespace

// Gives the line back with its flags in capitals and its expiry in whole seconds, the other fields
// unchanged, or says why it is no cookie line. A "#HttpOnly_" prefix is part of the first field
// and so is kept.
Expected<std::string, std::string> CookieLineOf(std::string_view line) {
  const auto bad = [](std::string why) { return Unexpected(std::move(why)); };
  std::vector<std::string_view> fields = FieldsOf(line);
  if (fields.size() == 1) {
    return bad(line.find(' ') != std::string_view::npos
                   ? "its fields are separated by blanks, not tabs"
                   : "it has 1 field, not 7");
  }
  // Seven fields with an empty expiry or value are as written; otherwise doubled tabs are
  // one, as curl reads them.
  const bool asWritten = fields.size() == 7 && !fields[0].empty() && !fields[1].empty() &&
                         !fields[2].empty() && !fields[3].empty() && !fields[5].empty();
  if (!asWritten) {
    // With a doubled tab after the domain, a full line splits into eight fields and is seven again
    // here. A line that ends after the name leaves six, and the empty value added next completes
    // it.
    std::erase_if(fields, [](std::string_view field) { return field.empty(); });
    if (fields.size() == 6) fields.emplace_back();  // a name without a value
  }
  if (fields.size() != 7) {
    return bad("it has " + std::to_string(fields.size()) + " fields, not 7");
  }
  // The flags also catch a line whose fields have shifted, for instance when the path was empty
  // and has been dropped above.
  if (!IsFlag(fields[1])) return bad("its second field (the domain flag) is not TRUE or FALSE");
  if (!IsFlag(fields[3])) return bad("its fourth field (the secure flag) is not TRUE or FALSE");
  const std::optional<std::string> expiry = ExpiryOf(fields[4]);
  if (!expiry) return bad("its fifth field (the expiry) is no number of seconds");
  std::string canonical;
  for (size_t at = 0; at < fields.size(); ++at) {
    if (at > 0) canonical += '\t';
    if (at == 1 || at == 3) {
      canonical += EqualsFoldedAscii(fields[at], "TRUE") ? "TRUE" : "FALSE";
    } else {
      canonical += at == 4 ? std::string_view(*expiry) : fields[at];
    }
  }
  return canonical;
}

namespace {}  // namespace

// The share holds cookies and TLS sessions. It keeps this object's address for the lock callbacks,
// so the jar must not move while the share exists.
CookieJar::CookieJar() {
  CURLSH* share = curl_share_init();
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &CookieJar::Lock);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &CookieJar::Unlock);
  curl_share_setopt(share, CURLSHOPT_USERDATA, this);
  share_ = share;
}

CookieJar::~CookieJar() { curl_share_cleanup(static_cast<CURLSH*>(share_)); }

// libcurl calls this before it touches shared data of the given kind, from whichever thread runs
// the transfer. Unlock works out the same index from the same kind, so each call releases the
// mutex taken here.
void CookieJar::Lock(CURL* /*handle*/, curl_lock_data data, curl_lock_access /*access*/,
                     void* self) {
  static_cast<CookieJar*>(self)->locks_[static_cast<size_t>(data) % kLockKinds].lock();
}

void CookieJar::Unlock(CURL* /*handle*/, curl_lock_data data, void* self) {
  static_cast<CookieJar*>(self)->locks_[static_cast<size_t>(data) % kLockKinds].unlock();
}

// A short-lived easy handle is the way into the share: it is attached first, so that the cookies
// set through it land in the shared store and outlast it. When no handle can be made, nothing is
// added.
void CookieJar::Add(const std::vector<std::string>& lines) {
  const EasyHandle easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return;
  curl_easy_setopt(easy.get(), CURLOPT_SHARE, static_cast<CURLSH*>(share_));
  curl_easy_setopt(easy.get(), CURLOPT_COOKIEFILE, "");
  for (const std::string& line : lines) {
    curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, line.c_str());
  }
}

std::vector<std::string> CookieJar::Lines() const {
  std::vector<std::string> lines;
  const EasyHandle easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return lines;
  curl_easy_setopt(easy.get(), CURLOPT_SHARE, static_cast<CURLSH*>(share_));
  curl_easy_setopt(easy.get(), CURLOPT_COOKIEFILE, "");
  curl_slist* cookies = nullptr;
  if (curl_easy_getinfo(easy.get(), CURLINFO_COOKIELIST, &cookies) == CURLE_OK) {
    for (const curl_slist* cookie = cookies; cookie != nullptr; cookie = cookie->next) {
      lines.emplace_back(cookie->data);
    }
  }
  // The list belongs to the caller, and its text has been copied into lines by now. A null list is
  // fine here.
  curl_slist_free_all(cookies);
  return lines;
}

// An unreadable or too large file fails as a whole, while a bad line only goes to skipped with its
// path and line number.
Expected<CookiesFile, std::string> ReadCookiesFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return Unexpected(std::string("The cookies file cannot be read: ") + path + " (" +
                      std::strerror(errno) + ")");
  }
  const ScopeExit closeFile([fd] { ::close(fd); });
  CookiesFile file;
  LineReader reader(fd, kMaxCookieLineBytes);
  std::string line;
  size_t bytes = 0;
  const auto where = [&] { return path + " line " + std::to_string(reader.LineNumber()) + ": "; };
  while (true) {
    const LineReader::Status status = reader.Next(line);
    if (status == LineReader::Status::End) break;
    if (status == LineReader::Status::ReadError) {
      return Unexpected(where() + "the file cannot be read");
    }
    if (status == LineReader::Status::TooLong) {
      file.skipped.push_back(where() + "the line is longer than 64 KiB");
      continue;
    }
    // The one added stands for the line's newline, so that a file of empty lines counts towards
    // the limit too.
    bytes += line.size() + 1;
    if (bytes > kMaxCookieFileBytes) {
      return Unexpected(where() + "the file is too large for a cookies file");
    }
    // The byte order mark has to go before the checks below, or a first line that is a comment
    // would not start with '#'.
    if (reader.LineNumber() == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    // Left in place, the carriage return of a Windows line ending would become part of the
    // cookie's value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (line.starts_with('#') && !line.starts_with("#HttpOnly_")) continue;
    if (auto read = CookieLineOf(line)) {
      file.lines.push_back(std::move(read).value());
    } else {
      file.skipped.push_back(where() + "not a cookies.txt line: " + read.error());
    }
  }
  // A file in which no line could be used fails with its first reason. One that is empty or holds
  // only comments succeeds with no lines.
  if (file.lines.empty() && !file.skipped.empty()) return Unexpected(file.skipped.front());
  return file;
}

Expected<void, std::string> CookieFileWritable(const std::string& path) {
  struct stat status {};
  // lstat looks at the link itself, where stat would follow it. A path that does not exist yet
  // passes this test and the next.
  if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    return Unexpected("The cookies are not saved through a symbolic link: " + path);
  }
  if (::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return Unexpected("The cookies cannot be saved in a folder: " + path);
  }
  std::error_code error;
  // Made absolute first, because a bare "cookies.txt" has an empty parent path, which is no
  // directory.
  const std::filesystem::path folder = std::filesystem::absolute(path, error).parent_path();
  if (error || !std::filesystem::is_directory(folder, error)) {
    return Unexpected("The folder of the cookies file does not exist: " + path);
  }
  return {};
}

Expected<void, std::string> WriteCookiesFile(const std::string& path,
                                             const std::vector<std::string>& lines) {
  if (auto writable = CookieFileWritable(path); !writable) return writable;
  std::string text = "# Netscape HTTP Cookie File\n";
  for (const std::string& line : lines) text += line + "\n";
  // Made beside the target so that the rename stays within one folder and replaces the old file in
  // one step; until then the old file is untouched. mkostemp fills in the X's in place.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // made with mode 0600
  if (fd < 0) {
    return Unexpected("The cookies cannot be saved in " + path + " (" + std::strerror(errno) + ")");
  }
  bool written = ::fchmod(fd, 0600) == 0;
  for (size_t at = 0; written && at < text.size();) {
    // write may take fewer bytes than asked: if 4096 of 10000 go out, the next turn starts at 4096
    // with 5904 left.
    const ssize_t done = ::write(fd, text.data() + at, text.size() - at);
    written = done > 0;
    if (written) at += static_cast<size_t>(done);
  }
  written = ::fsync(fd) == 0 && written;
  // The call stands before "&& written" so that the descriptor is closed even after a failed
  // write.
  written = ::close(fd) == 0 && written;
  // rename() replaces a link put there meanwhile instead of following it.
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    // Copied before unlink, which may change errno.
    const std::string why = std::strerror(errno);
    ::unlink(temporary.c_str());
    return Unexpected("The cookies cannot be saved in " + path + " (" + why + ")");
  }
  return {};
}

}  // namespace trawlix
