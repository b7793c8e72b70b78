#pragma once

#include <string_view>

namespace trawlix {

// The five parts of a URI reference as RFC 3986 appendix B cuts them. Views
// point into the text that was split; a part that is absent is not "defined".
struct UriParts {
  std::string_view scheme;
  std::string_view authority;
  std::string_view path;
  std::string_view query;     // without the '?'
  std::string_view fragment;  // without the '#'
  bool hasScheme = false;
  bool hasAuthority = false;
  bool hasQuery = false;
  bool hasFragment = false;
};

UriParts SplitUriReference(std::string_view text);

}  // namespace trawlix
