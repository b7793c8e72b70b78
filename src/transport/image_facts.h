#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "transport/image_header.h"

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

}  // namespace trawlix
