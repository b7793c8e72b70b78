#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trawlix {

// Scheme numbers as the URL splitter reports them; only http and https are fetched.
enum class TInternetScheme : int32_t {
  Unknown = -1,
  Ftp = 1,
  Gopher = 2,
  Http = 3,
  Https = 4,
  File = 5,
  News = 6,
  Mailto = 7,
};

// 1-based position of the last occurrence of c in s; 0 when there is none.
int LastCharPos(char c, std::string_view s);

// Splits an absolute URL of the form scheme "://" [user[:password]@] host [:port] path
// [?query] [#fragment] into its components, percent-escapes decoded. One splitter is
// reused: every Crack overwrites the previous result.
class TCrackUrl {
 public:
  bool Crack(std::string_view url);
  // The text given to the last Crack, unchanged.
  const std::string& Url() const { return UrlText; }

  std::string UrlText;
  std::string Scheme;
  TInternetScheme SchemeKind = TInternetScheme::Unknown;
  std::string HostName;
  uint32_t HostNameLength = 0;
  uint16_t Port = 0;
  std::string UserName;
  std::string Password;
  std::string UrlPath;
  uint32_t UrlPathLength = 0;
  std::string ExtraInfo;  // query and/or fragment with the leading '?' or '#'
  std::string PathDir = "/";
  bool Valid = false;

 private:
  bool Split(std::string_view url);
  void Clear();
  void DerivePathDir();
};

}  // namespace trawlix
