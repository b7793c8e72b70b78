#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trawlix {

// Resolves a link against the absolute URL of the page it stands on (RFC 3986
// section 5.2, strict). Characters are left as they are: nothing is encoded or
// decoded. An empty reference gives the base unchanged. Nothing when the base is
// not absolute (and the reference is not either) or the result is too long.
std::optional<std::string> ResolveUrl(std::string_view base, std::string_view reference);

}  // namespace trawlix
