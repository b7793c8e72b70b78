#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace trawlix {

// One URL-bearing value found in a page, as a browser reads it.
struct FoundValue {
  std::string value;          // character references decoded, blanks trimmed, tabs and
                              // line breaks dropped; a srcset's best candidate
  int32_t countArea = 0;      // 1-based position of the '=' for href, 0 otherwise
  std::string attribute;      // "href", "src", "srcset", "poster", "content", "style", ...
  std::string tag;            // the element, lower case ("img", "a"); "style" for a block
  bool imageContext = false;  // a place that names an image (img, source, CSS url(), og:image)
  bool isBase = false;        // <base href>: the base of what follows, not a link
  bool isStylesheet = false;  // a linked or imported stylesheet, to be fetched and scanned
  bool isFrame = false;       // an <iframe src> or <frame src>: fetched as part of its page
  bool isTitle = false;       // not a link: the page's <title>, in value
  // Not a link: a <meta http-equiv=refresh> that goes to value after refreshSeconds.
  bool isRefresh = false;
  double refreshSeconds = 0;
  // Found in a srcdoc frame this deep (0: the page itself); a srcdoc's base and title are
  // its own.
  int32_t srcdoc = 0;
  bool isSrcdocStart = false;  // not a link: a srcdoc frame of depth srcdoc begins
  std::string_view alt{};      // the alt text of the img it stands on (valid in the call)
};

// Walks through a page once, tag by tag, and hands each URL-bearing value to found, in page
// order: href and src of any element; srcset, the lazy-loading attributes (data-src,
// data-srcset, data-original, data-lazy-src, data-lazy-srcset) and poster; the og:image and
// twitter:image meta tags; url() in style attributes and <style> blocks. Comments and the
// text of scripts are skipped; a src that is a data: URI is no link. A value that never
// ends stops at the next tag or after kMaxValueBytes, so the scan stays linear in the page's
// size. progress is called every few thousand characters; false from it ends the scan.
void ScanLinkValues(std::string_view body, const std::function<void(const FoundValue&)>& found,
                    const std::function<bool()>& progress = {});

inline constexpr size_t kMaxValueBytes = 8192;

// An attribute value as HTML's tokenizer reads it: character references decoded (every
// named one; a legacy name followed by '=' or a letter or digit stays as written; numeric
// ones with or without ';'), U+0000 as U+FFFD.
std::string DecodeAttributeValue(std::string_view raw);
// An attribute value as a URL, as a browser takes it: decoded, then C0 controls and spaces
// trimmed at both ends and tabs and line breaks dropped.
std::string CleanAttributeValue(std::string_view raw);

// The candidate of a srcset (parsed by HTML's steps: blanks and commas as HTML reads them,
// candidates with a descriptor set that is not valid dropped) with the largest width
// descriptor, else the largest density (none is 1x), the first of equals; empty when no
// candidate is valid.
std::string BestSrcsetCandidate(std::string_view srcset);

}  // namespace trawlix
