#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "imaging/image_header.h"

namespace trawlix {

// What an image search said of a result; kept in the record with its image.
struct SearchResultInfo {
  std::string title{};
  std::string creator{};
  std::string licence{};
  std::string source{};  // the result's page

  bool Empty() const {
    return title.empty() && creator.empty() && licence.empty() && source.empty();
  }
};

// One image on its road from the link found to the row listed: what its link said, what its
// download learned, the file it is kept as. Each stage fills its part, always by name (a
// designated initialiser), so a field added anywhere shifts nothing; the record line and the
// list row are made from it.
struct ImageFacts {
  // The link.
  std::string url;
  std::string page{};       // the page or stylesheet that linked it (its Referer)
  std::string tag{};        // the element it stood in, lower case ("img", "a"); may be empty
  std::string attribute{};  // the attribute it was the value of ("src", "href")
  std::string alt{};        // the alt text of its img
  std::string title{};      // the title of the page it stood on
  SearchResultInfo result{};
  bool untyped = false;  // its URL names no image type: its content decides
  // The download.
  std::string contentType{};  // as the server said
  int64_t bytes = 0;
  std::string sha256{};  // of the content, lower-case hex
  std::optional<PixelSize> pixels{};
  // The whole path of its file: the one it wants while it is fetched, the one it is kept
  // under once it is.
  std::string path{};
  std::string time{};  // when it was recorded, UTC, ISO 8601
};

// How the road of one image link ended, told by the stage that decided it.
struct ImageEnd {
  enum class Kind : uint8_t {
    Saved,         // kept as its file
    AlreadyThere,  // the folder's record holds it (by its URL, or a file of its name holds it)
    SameContent,   // its bytes are kept already, as the file its facts name
    Refused,       // a rule of the job: which one, and the values that decided
    Failed,        // a status or a transfer, with its text
  };
  enum class Rule : uint8_t {
    None,
    Type,        // not a wanted image type (by its URL, or by its content)
    Size,        // its byte size is outside the job's range
    PixelSize,   // its header's pixel size is outside the job's limits
    UrlFilter,   // the URL keywords
    OffSite,     // another site than the start URL's, in a job that stays on its site
    RobotsTxt,   // robots.txt keeps it out
    Limit,       // the job's image limit was reached first
    NotAnImage,  // the server answered with something else (a page, a text)
  };
  Kind kind = Kind::Failed;
  Rule rule = Rule::None;
  std::string detail{};  // refused: the values; failed: the status or the transfer's text
};

// The rule's words: "type", "size", "pixel size", "URL filter", "off site", "robots.txt",
// "limit", "not an image".
std::string_view RuleName(ImageEnd::Rule rule);
// How it ended, as a person reads it: "saved as a.png", "already there as a.png", "the same
// content as a.png", "refused by pixel size: 150x100, outside 800x600-any", "failed: status 404".
std::string EndText(const ImageFacts& image, const ImageEnd& end);

}  // namespace trawlix
