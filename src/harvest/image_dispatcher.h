#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>

#include "harvest/image_queue.h"
#include "jobs/publicvar.h"
#include "platform/clock.h"
#include "transport/image_download.h"

namespace trawlix {

inline constexpr int kDownloadSlots = 8;
// A download slot goes 0 -> 1 on the main thread and back to 0 from the download that was
// given it (release store, acquire load).
using DownloadSlots = std::array<std::atomic<int32_t>, kDownloadSlots>;

// Every file name handed out since start-up, compared without regard to ASCII case.
class TUsedNames {
 public:
  bool Contains(std::string_view name) const;
  void Add(std::string_view name);
  void Remove(std::string_view name);
  void Clear() { folded_.clear(); }

 private:
  std::unordered_set<std::string> folded_;
};

// Gives the oldest queued image URLs to the free download slots, at most eight
// downloads at once, each with the file name its URL gives; the names of the images kept
// stay unique (NameFor).
class TImageDispatcher {
 public:
  // job, slots and the rest must outlive the dispatcher; job is read at each pass.
  TImageDispatcher(const Tjobinfo& job, DownloadSlots& slots, TImageQueue& queue,
                   TImageDownloads& downloads, const MonotonicClock& clock, uint32_t seed);

  // One pass over the eight slots, starting at most `allowed` downloads.
  void Tick(size_t allowed = kDownloadSlots);
  // The path an image that is kept takes: the one it wants, or, when a name handed out
  // before (or a file in the folder) has it, the name with a number before it. The name is
  // handed out from then on.
  std::string NameFor(const std::string& wantedPath);

  // The file name of an image URL: its last segment without the query; in a "Google
  // image search" job a name.gif becomes name.jpg.
  static std::string FileNameFromUrl(std::string_view url, int32_t enginekind);
  // A safe file name for an URL's name that does not start with a dot.
  static std::string VisibleName(std::string_view urlName);

  TUsedNames usednames;
  // The User-Agent images are asked with: the one of the pages.
  std::string Agent;
  // And the pages' headers, robots.txt, pace and speed.
  std::shared_ptr<const HostManners> Manners;

 private:
  std::string UniqueName(std::string name);

  const Tjobinfo& job_;
  DownloadSlots& slots_;
  TImageQueue& queue_;
  TImageDownloads& downloads_;
  const MonotonicClock& clock_;
  std::mt19937 random_;
};

}  // namespace trawlix
