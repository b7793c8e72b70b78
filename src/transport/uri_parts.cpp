/*
 * Cuts a URI reference from left to right, each step taking its part off the front of the text, so
 * the order of the steps decides which part a character belongs to. Nothing is decoded, copied or
 * refused: whatever is no scheme, authority, query or fragment ends up in the path. The text must
 * outlive the parts.
 */
#include "transport/uri_parts.h"

namespace trawlix {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsSchemeChar(char c) {
  return IsAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Length of the scheme before the ':' that ends it; 0 when the text has none.
size_t SchemeLength(std::string_view text) {
  if (text.empty() || !IsAlpha(text[0])) return 0;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == ':') return i;
    // A '/', '?' or '#' before the ':' lands here, so "/a:b" has no scheme and stays a path.
    if (!IsSchemeChar(text[i])) return 0;
  }
  return 0;
}

}  // namespace

UriParts SplitUriReference(std::string_view text) {
  UriParts parts;
  if (const size_t length = SchemeLength(text); length > 0) {
    parts.hasScheme = true;
    parts.scheme = text.substr(0, length);
    text.remove_prefix(length + 1);
  }
  if (text.size() >= 2 && text[0] == '/' && text[1] == '/') {
    text.remove_prefix(2);
    const size_t end = text.find_first_of("/?#");
    parts.hasAuthority = true;
    parts.authority = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  }
  const size_t pathEnd = text.find_first_of("?#");
  parts.path = text.substr(0, pathEnd);
  text.remove_prefix(pathEnd == std::string_view::npos ? text.size() : pathEnd);
  if (!text.empty() && text[0] == '?') {
    const size_t end = text.find('#');
    parts.hasQuery = true;
    // end counts from the '?': for "?a=1#f" it is 4, and the query is the 3 characters "a=1".
    parts.query = text.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  }
  if (!text.empty() && text[0] == '#') {
    parts.hasFragment = true;
    parts.fragment = text.substr(1);
  }
  return parts;
}

}  // namespace trawlix
