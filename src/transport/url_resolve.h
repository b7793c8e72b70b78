#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trawlix {

// Resolves a link against the absolute URL of the page it stands on. An http(s) result is
// parsed as a browser does (the WHATWG URL Standard: encoded, its host in ASCII, its dot
// segments gone); nothing when the standard finds no URL in it. A link of another scheme,
// or against a base of another scheme, is resolved by RFC 3986 section 5.2 and left as it
// is written. Nothing when the base is not absolute (and the reference is not either) or
// the result is too long.
std::optional<std::string> ResolveUrl(std::string_view base, std::string_view reference);
// The same by RFC 3986 alone.
std::optional<std::string> ResolveUrlRfc3986(std::string_view base, std::string_view reference);

}  // namespace trawlix
