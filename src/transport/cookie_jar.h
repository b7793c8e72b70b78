#pragma once

#include <curl/curl.h>

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"

namespace trawlix {

// The cookies of one job: one libcurl cookie engine that every transfer of the job shares
// (with its TLS sessions), so that a cookie a site sets on one answer goes with the next
// request. Safe from any thread: the transport thread runs the transfers, the job loads and
// saves the cookies from its own.
class CookieJar {
 public:
  CookieJar();
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;
  ~CookieJar();

  // Adds cookies given as lines of a cookies.txt (as ReadCookiesFile gives them).
  void Add(const std::vector<std::string>& lines);
  // The cookies held now, as lines of a cookies.txt.
  std::vector<std::string> Lines() const;
  // The CURLSH* the job's transfers use.
  void* Share() const { return share_; }

 private:
  static void Lock(CURL* handle, curl_lock_data data, curl_lock_access access, void* self);
  static void Unlock(CURL* handle, curl_lock_data data, void* self);

  void* share_ = nullptr;
  // One lock for each kind of data libcurl shares, which it may hold one inside another.
  static constexpr size_t kLockKinds = 16;
  mutable std::array<std::mutex, kLockKinds> locks_;
};

// The longest cookies.txt read, and the longest line of one.
inline constexpr size_t kMaxCookieFileBytes = size_t{16} << 20;
inline constexpr size_t kMaxCookieLineBytes = size_t{64} * 1024;

// A cookies.txt line as libcurl is given it, or what is wrong with it (never a value): seven fields
// separated by tabs, "#HttpOnly_" before a domain kept. Read as the tools that write such files
// mean it: doubled tabs are one (as curl reads them), a name may have no value, the flags in any
// case, an empty expiry a session cookie (where curl would skip the line), an expiry with a
// fraction its whole seconds.
Expected<std::string, std::string> CookieLineOf(std::string_view line);

// What a cookies.txt held: its cookie lines, and the lines skipped ("FILE line N: why").
struct CookiesFile {
  std::vector<std::string> lines;
  std::vector<std::string> skipped;
};

// The cookie lines of a Netscape cookies.txt (the format browser extensions export and
// curl and wget read): "#" notes, blank lines and a byte order mark skipped, CR LF read as
// LF, each other line as CookieLineOf reads it. A file none of whose lines can be read is
// refused with what is wrong with the first; one that cannot be read says so.
Expected<CookiesFile, std::string> ReadCookiesFile(const std::string& path);

// Whether path may take a cookie jar: not a symbolic link nor a folder, in a folder that
// exists. Says why not.
Expected<void, std::string> CookieFileWritable(const std::string& path);
// Writes lines as a cookies.txt readable by its owner alone (mode 0600), through a temporary
// file in the same folder and a rename, never through a symbolic link.
Expected<void, std::string> WriteCookiesFile(const std::string& path,
                                             const std::vector<std::string>& lines);

}  // namespace trawlix
