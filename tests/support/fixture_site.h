#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "support/loopback_server.h"

namespace trawlix::testing {

// A small site for whole harvests: pages over four levels, images of every wanted type
// linked relatively, from the root and absolutely, a page on a second server, links in
// other letter case, unwanted and filtered links, a missing image and a slow page.
// Start at /index.html of the main server.
struct FixtureSite {
  FixtureSite(uint16_t mainPort, uint16_t otherPort);

  // Path -> route of each server.
  std::map<std::string, Route> main;
  std::map<std::string, Route> other;

  void ServeOn(LoopbackServer& mainServer, LoopbackServer& otherServer) const;
  // Writes the main server's files below folder, for a server that serves files.
  void WriteTo(const std::string& folder) const;

  // What a harvest at depth 3 with --url-exclude ads and --timeout 1 saves.
  static std::set<std::string> SavedFiles(bool slowPageTimesOut);
  // The results file's lines, in any order, on a server that answers every page in time.
  std::set<std::string> ResultLines(bool slowPageTimesOut) const;

 private:
  std::string mainBase_;
  std::string otherBase_;
};

}  // namespace trawlix::testing
