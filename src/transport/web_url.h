#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trawlix {

// An http or https URL as the WHATWG URL Standard parses it, in parts already encoded and
// ready to serialise.
struct WebUrl {
  std::string scheme;  // "http" or "https"
  std::string username;
  std::string password;
  std::string host;   // a domain in ASCII, dotted IPv4, or [IPv6]
  int32_t port = -1;  // -1: the scheme's own
  std::string path;   // "/" and each segment after a "/"
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // The URL as a browser writes it (the fragment with it).
  std::string Href() const;
  // The URL as it goes on the wire: no fragment.
  std::string WithoutFragment() const;
};

// Parses input as a browser does, against base when input is relative. Only http and https
// URLs come out: nothing for another scheme, or for input the standard finds no URL in (a
// host with a forbidden code point, a wrong IPv4 or IPv6 form, a port out of range).
std::optional<WebUrl> ParseWebUrl(std::string_view input, const WebUrl* base = nullptr);

// The scheme an input names, lower case (before any relative resolution); empty when it
// names none. Blanks and controls around it and tabs and line breaks in it do not count.
std::string SchemeOf(std::string_view input);

}  // namespace trawlix
