#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace trawlix {

// What the crawler needs to know about a queued page when its fetch ends.
struct TObjectUrlInQueue {
  int32_t Tries = 1;      // fetch attempt this entry stands for
  int32_t Level = 1;      // link depth, 1 for the starting URL
  int32_t CountArea = 0;  // reported with the link when it was found
  char HrefOrSrc = ' ';
  uint64_t NotBeforeMs = 0;  // a server asked to wait: not fetched before (monotonic, ms)
  bool Stylesheet = false;   // a stylesheet, scanned for url() values
  bool Frame = false;        // a frame's document, part of the page that named it
  bool ImagesWanted = true;  // a stylesheet's images take its page's filter verdict
  // A stylesheet: how many more its page may fetch, shared by the page's whole import tree.
  std::shared_ptr<int32_t> SheetsLeft{};
  // A frame: how many more its page may fetch, shared by the page's nested frames.
  std::shared_ptr<int32_t> FramesLeft{};
};

struct TUrlQueueEntry {
  std::string Url;
  TObjectUrlInQueue Record;
  std::string From{};       // the page that named it; empty for the starting URL
  std::string FromTitle{};  // that page's title
};

// Pages still to fetch, oldest first. Duplicates are kept: the crawler's seen-URL set
// decides what is queued, and a failed URL comes back once per retry.
class TUrlInQueue {
 public:
  void Add(std::string url, int32_t level, int32_t countArea, char hrefOrSrc, int32_t tries);
  void Delete(size_t index);
  void Clear() { Urls.clear(); }
  // The first entry that may be fetched at nowMs; Count() when none may.
  size_t FirstReady(uint64_t nowMs) const;

  size_t Count() const { return Urls.size(); }
  const std::string& UrlAt(size_t index) const { return Urls[index].Url; }
  const TObjectUrlInQueue& RecordAt(size_t index) const { return Urls[index].Record; }

  // Taking from the front is constant time, so a long crawl never shifts the whole queue.
  std::deque<TUrlQueueEntry> Urls;
};

}  // namespace trawlix
