/*
 * Keeps a job's cookies in a libcurl share and moves them to and from cookies.txt files. The share
 * has no cookie calls of its own, so Add and Lines each attach a short-lived easy handle to it and
 * work through that. Cookies travel as text lines: ReadCookiesFile checks them before they go to
 * Add, and what Lines returns can go to WriteCookiesFile. The file functions hold no state and
 * report failures as text, while the share relies on the jar's mutexes whenever libcurl touches
 * it.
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

#include "platform/line_reader.h"
#include "platform/scope_guard.h"

namespace trawlix {
namespace {

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// A cookies.txt field of two values.
bool IsFlag(std::string_view field) { return field == "TRUE" || field == "FALSE"; }

// Splits at every tab, so an empty field still counts: a line that ends in a tab after the name
// has an empty value as its seventh field and passes. Only the domain, the name and the expiry
// must not be empty.
bool IsCookieLine(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (true) {
    const size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string_view::npos ? tab : tab - at));
    if (tab == std::string_view::npos) break;
    at = tab + 1;
  }
  if (fields.size() != 7 || fields[0].empty() || fields[5].empty()) return false;
  if (!IsFlag(fields[1]) || !IsFlag(fields[3])) return false;
  const std::string_view expiry = fields[4];
  // Digits alone, at most 19 of them: a sign, a blank or a decimal point refuses the line.
  return !expiry.empty() && expiry.find_first_not_of("0123456789") == std::string_view::npos &&
         expiry.size() <= 19;
}

}  // namespace

CookieJar::CookieJar() {
  CURLSH* share = curl_share_init();
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &CookieJar::Lock);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &CookieJar::Unlock);
  // The callbacks get this pointer back as self, so the jar must stay at its address for as long
  // as the share lives.
  curl_share_setopt(share, CURLSHOPT_USERDATA, this);
  share_ = share;
}

// Transfers that use the share must have let go of it by now: libcurl refuses to free a share that
// is still attached to a handle.
CookieJar::~CookieJar() { curl_share_cleanup(static_cast<CURLSH*>(share_)); }

void CookieJar::Lock(CURL* /*handle*/, curl_lock_data data, curl_lock_access /*access*/,
                     void* self) {
  // Unlock must pick the same mutex, so both use the same index. The access kind is ignored:
  // readers shut each other out as well.
  static_cast<CookieJar*>(self)->locks_[static_cast<size_t>(data) % kLockKinds].lock();
}

void CookieJar::Unlock(CURL* /*handle*/, curl_lock_data data, void* self) {
  static_cast<CookieJar*>(self)->locks_[static_cast<size_t>(data) % kLockKinds].unlock();
}

void CookieJar::Add(const std::vector<std::string>& lines) {
  const EasyHandle easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return;
  // The share is attached before any cookie is set, so the lines land in the shared engine and
  // outlive this handle.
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
  // libcurl allocates the list and leaves it to the caller, so the lines are copied out before it
  // is freed below.
  if (curl_easy_getinfo(easy.get(), CURLINFO_COOKIELIST, &cookies) == CURLE_OK) {
    for (const curl_slist* cookie = cookies; cookie != nullptr; cookie = cookie->next) {
      lines.emplace_back(cookie->data);
    }
  }
  curl_slist_free_all(cookies);
  return lines;
}

Expected<std::vector<std::string>, std::string> ReadCookiesFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return Unexpected(std::string("The cookies file cannot be read: ") + path + " (" +
                      std::strerror(errno) + ")");
  }
  const ScopeExit closeFile([fd] { ::close(fd); });
  std::vector<std::string> lines;
  LineReader reader(fd, kMaxCookieLineBytes);
  std::string line;
  size_t bytes = 0;
  const auto bad = [&](const char* why) {
    return Unexpected(path + " line " + std::to_string(reader.LineNumber()) + ": " + why);
  };
  while (true) {
    const LineReader::Status status = reader.Next(line);
    if (status == LineReader::Status::End) break;
    if (status == LineReader::Status::ReadError) return bad("the file cannot be read");
    if (status == LineReader::Status::TooLong) return bad("the line is too long");
    // Counted before blank lines and notes are skipped, with one byte for the line end, so the
    // limit holds for the file and not just for its cookies.
    bytes += line.size() + 1;
    if (bytes > kMaxCookieFileBytes) return bad("the file is too large for a cookies file");
    // The carriage return of a CRLF file goes before the tests below; left in, it would become
    // part of the cookie's value and keep an empty line from counting as blank.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (line.starts_with('#') && !line.starts_with("#HttpOnly_")) continue;
    if (!IsCookieLine(line)) {
      return bad(
          "not a cookies.txt line (domain, TRUE or FALSE, path, TRUE or FALSE, expiry, "
          "name and value, separated by tabs)");
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

Expected<void, std::string> CookieFileWritable(const std::string& path) {
  struct stat status {};
  // lstat looks at the link itself where stat would follow it. A file that does not exist yet
  // fails here and passes on to the folder check.
  if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
    return Unexpected("The cookies are not saved through a symbolic link: " + path);
  }
  std::error_code error;
  // Made absolute first because a bare "cookies.txt" has an empty parent path; this way its folder
  // is the current one.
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
  // Beside the target, so that the rename stays within one file system and swaps the file in a
  // single step. mkostemp writes the final name over the X's.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // made with mode 0600
  if (fd < 0) {
    return Unexpected("The cookies cannot be saved in " + path + " (" + std::strerror(errno) + ")");
  }
  bool written = ::fchmod(fd, 0600) == 0;
  for (size_t at = 0; written && at < text.size();) {
    // write may take only part of the text, so the loop goes on from where it stopped; 0 or an
    // error ends it as a failure.
    const ssize_t done = ::write(fd, text.data() + at, text.size() - at);
    written = done > 0;
    if (written) at += static_cast<size_t>(done);
  }
  // The call stands left of && here and below so that it runs even after a failed write; otherwise
  // the descriptor would stay open. Syncing before the rename gets the data to disk before the
  // file takes its final name.
  written = ::fsync(fd) == 0 && written;
  written = ::close(fd) == 0 && written;
  // rename() replaces a link put there meanwhile instead of following it.
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    // Taken before unlink, which may set errno itself.
    const std::string why = std::strerror(errno);
    ::unlink(temporary.c_str());
    return Unexpected("The cookies cannot be saved in " + path + " (" + why + ")");
  }
  return {};
}

}  // namespace trawlix
