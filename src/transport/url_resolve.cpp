/*
 * Turns a link and its base into one absolute URL. ResolveUrl gives http and https links to the
 * browser-style parser and falls back to ResolveUrlRfc3986 for the rest, which splits both texts
 * and puts the target together from their parts in the order scheme, authority, path, query,
 * fragment. Both refuse a result longer than the limit.
 */
#include "transport/url_resolve.h"

#include "transport/uri_parts.h"
#include "transport/url_limits.h"
#include "transport/web_url.h"

namespace trawlix {
namespace {

// Drops the last segment written to the output, with the '/' before it.
void PopSegment(std::string& output) {
  const size_t slash = output.rfind('/');
  output.erase(slash == std::string::npos ? 0 : slash);
}

// RFC 3986 section 5.2.4, appending to output.
void AppendWithoutDotSegments(std::string_view input, std::string& output) {
  // The path is built apart from output, which already holds the scheme and authority: a surplus
  // ".." can then only empty the path and never eats into the host.
  std::string pathOut;
  pathOut.reserve(input.size());
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./") || input.starts_with("/./")) {
      // Of "/./" only two characters go, so the second '/' stays to begin the next segment; "/../"
      // below loses three for the same reason.
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      PopSegment(pathOut);
    } else if (input == "/..") {
      input = "/";
      PopSegment(pathOut);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // Move the first segment, with its leading '/', to the output.
      const size_t next = input.find('/', input[0] == '/' ? 1 : 0);
      const size_t length = next == std::string_view::npos ? input.size() : next;
      pathOut.append(input.substr(0, length));
      input.remove_prefix(length);
    }
  }
  output.append(pathOut);
}

// RFC 3986 section 5.2.3: the base path up to its last '/', then the reference.
void AppendMerged(const UriParts& base, std::string_view referencePath, std::string& output) {
  std::string merged;
  if (base.hasAuthority && base.path.empty()) {
    merged.reserve(referencePath.size() + 1);
    merged.push_back('/');
  } else {
    const size_t slash = base.path.rfind('/');
    // Base path "/a/b" and reference "../c" merge to "/a/../c", which comes out as "/c".
    if (slash != std::string_view::npos) merged.assign(base.path.substr(0, slash + 1));
  }
  merged.append(referencePath);
  AppendWithoutDotSegments(merged, output);
}

}  // namespace

std::optional<std::string> ResolveUrl(std::string_view base, std::string_view reference) {
  const std::string scheme = SchemeOf(reference);
  if (scheme.empty() || scheme == "http" || scheme == "https") {
    const auto parsedBase = ParseWebUrl(base);
    // A reference with its own http or https scheme needs no usable base. One without a scheme, on
    // a base that is no web URL, goes on to the RFC 3986 way.
    if (parsedBase || !scheme.empty()) {
      const auto url = ParseWebUrl(reference, parsedBase ? &*parsedBase : nullptr);
      if (!url) return std::nullopt;
      std::string href = url->Href();
      // Measured on the finished text, because percent-encoding can make it longer than what came
      // in.
      if (href.size() > kMaxUrlLength) return std::nullopt;
      return href;
    }
  }
  return ResolveUrlRfc3986(base, reference);
}

std::optional<std::string> ResolveUrlRfc3986(std::string_view base, std::string_view reference) {
  if (reference.empty()) {
    if (base.size() > kMaxUrlLength) return std::nullopt;
    return std::string(base);
  }
  const UriParts ref = SplitUriReference(reference);
  const UriParts bas = SplitUriReference(base);
  if (!ref.hasScheme && !bas.hasScheme) return std::nullopt;

  std::string target;
  target.reserve(base.size() + reference.size() + 2);
  // Scheme and authority come from the reference when it has them.
  const UriParts& schemeFrom = ref.hasScheme ? ref : bas;
  target.append(schemeFrom.scheme).push_back(':');
  // A reference with a scheme keeps its own authority even when it has none, so "mailto:x" never
  // picks up the base's host.
  const UriParts& authorityFrom = (ref.hasScheme || ref.hasAuthority) ? ref : bas;
  if (authorityFrom.hasAuthority) target.append("//").append(authorityFrom.authority);

  std::string_view query = ref.query;
  bool hasQuery = ref.hasQuery;
  if (ref.hasScheme || ref.hasAuthority || ref.path.starts_with('/')) {
    AppendWithoutDotSegments(ref.path, target);
  } else if (ref.path.empty()) {
    target.append(bas.path);
    // The reference "#f" keeps the base's query, while "?x" replaces it; both keep the base's
    // path.
    if (!ref.hasQuery) {
      query = bas.query;
      hasQuery = bas.hasQuery;
    }
  } else {
    AppendMerged(bas, ref.path, target);
  }
  if (hasQuery) target.append("?").append(query);
  if (ref.hasFragment) target.append("#").append(ref.fragment);
  if (target.size() > kMaxUrlLength) return std::nullopt;
  return target;
}

}  // namespace trawlix
