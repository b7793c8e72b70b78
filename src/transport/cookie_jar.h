#pragma once

#include <curl/curl.h>

#include <array>
#include <cstddef>
#include <mutex>
#include <string>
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

// The cookie lines of a Netscape cookies.txt (the format browser extensions export and
// curl and wget read): seven fields separated by tabs, "#" notes and blank lines skipped,
// "#HttpOnly_" before a domain kept. What does not read says the file and the line number,
// never a value.
Expected<std::vector<std::string>, std::string> ReadCookiesFile(const std::string& path);

// Whether path may take a cookie jar: not a symbolic link, in a folder that exists. Says
// why not.
Expected<void, std::string> CookieFileWritable(const std::string& path);
// Writes lines as a cookies.txt readable by its owner alone (mode 0600), through a temporary
// file in the same folder and a rename, never through a symbolic link.
Expected<void, std::string> WriteCookiesFile(const std::string& path,
                                             const std::vector<std::string>& lines);

}  // namespace trawlix
