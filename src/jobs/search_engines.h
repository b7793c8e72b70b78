#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.h"
#include "transport/image_download.h"

namespace trawlix {

class SettingsBackend;

// An image search that answers in JSON, described as data: what to ask and where in its
// answer each result's image, page, title, creator and licence stand.
//
// A place in the answer is a path of keys separated by dots, with [N] for an array's item
// and [] once for the array of results: "results[].url",
// "query.pages[].imageinfo[0].extmetadata.Artist.value". A field may also be a list of
// paths, whose values are joined with a space ("license" and "license_version").
struct EngineDescription {
  std::string id;    // the file's name without .json; --engine takes it
  std::string name;  // the Add Job dialog's combo item
  // The request: {base} the engine's scheme and host, {keyword} the keyword percent-encoded,
  // {page} the result page's number, {offset} the results before it.
  std::string base;
  std::string request;
  int32_t firstPage = 1;
  int32_t pageSize = 20;  // results a page, for {offset}
  std::string agent{};    // the User-Agent its usage rules ask for; empty: the job's
  std::vector<std::string> image, page, title, creator, licence;
};

// One result of an answer, its texts free of markup.
struct EngineResult {
  std::string image;
  SearchResultInfo about;
};

// Reads a description; why it cannot be used otherwise.
Expected<EngineDescription, std::string> ParseEngineDescription(std::string_view id,
                                                                std::string_view json);

// The URL of a result page, counted from 0.
std::string EngineRequestUrl(const EngineDescription& engine, std::string_view keyword,
                             int32_t pageIndex);

// The results of an answer; why it is no answer of the engine otherwise. An answer without
// the results' array has none (a search that found nothing may leave it out).
Expected<std::vector<EngineResult>, std::string> ReadEngineAnswer(const EngineDescription& engine,
                                                                  std::string_view body);

// The engines a keyword job may use besides the two of the Add Job dialog: the built-in
// descriptions, then the user's own (*.json in userFolder; one with a built-in's id takes
// its place). A description that cannot be read is left out, and problems says which and
// why. The stored "enginebase_ID" points an engine at another scheme and host.
struct EngineCatalog {
  std::vector<EngineDescription> engines;
  std::vector<std::string> problems;

  // By its combo item or its id; null when there is none.
  const EngineDescription* Find(std::string_view nameOrId) const;
};
EngineCatalog LoadEngineCatalog(const std::string& userFolder, SettingsBackend* settings);
// $XDG_CONFIG_HOME/Trawlix/engines (~/.config/Trawlix/engines).
std::string UserEngineFolder();

}  // namespace trawlix
